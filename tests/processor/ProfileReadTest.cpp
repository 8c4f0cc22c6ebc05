// Read rules of the tool records in packaged profiles. Every document is hand-written.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "kopravel/states/ProfileList.h"

using namespace kopravel::states;
using namespace kopravel::states::detail;

namespace {

// ProfileList takes its keys as template arguments, and a string literal cannot be one, so each
// key is a named array with static storage.
inline constexpr char kHalationKey[] = "halation";
inline constexpr char kGrainKey[] = "grain";
inline constexpr char kDamageKey[] = "damage";
inline constexpr char kFilm[] = "film";
inline constexpr char kDirt[] = "dirt";

using HalationList = ProfileList<ProfileItem<Halation>, kHalationKey, kFilm>;
using GrainList = ProfileList<ProfileItem<Grain>, kGrainKey, kFilm>;
using DamageList = ProfileList<ProfileItem<FilmDamage>, kDamageKey, kDirt>;

// A list document with one item holding `profile` (an object body without braces).
std::string document(const char* kind, int list_version, int item_version,
                     const std::string& profile, const std::string& second_profile = {}) {
    // The first item states a version for itself, and its profile body brings its own. These are
    // the versions cereal remembers per type for the rest of the archive.
    std::string items = R"({"cereal_class_version": )" + std::to_string(item_version) +
                        R"(, "name": "First", "id": "first", "profile": {)" + profile + "}}";
    // The second item has no version of its own, so it can be read only with the one remembered
    // from the first. An empty second_profile gives a list of one item.
    if (!second_profile.empty())
        items += R"(, {"name": "Second", "id": "second", "profile": {)" + second_profile + "}}";
    return std::string("{\"") + kind + R"(": {"cereal_class_version": )" +
           std::to_string(list_version) +
           R"(, "name": "n", "group_name": "g", "revision": 4, "default_id": "first", "profiles": [)" +
           items + "]}}";
}

// Holds no out_min or out_max, so a mapped range read from it must get its output interval from
// somewhere else: the record's defaults.
const std::string kMr = R"({"value": 10, "min": 0, "max": 100})";

// The version and the presence of smoothness are set separately, so a test can build a version 1
// body that carries the key although that version does not read it. Opacity comes last before
// smoothness, which the missing-key test relies on when it cuts opacity out together with the
// comma after it.
std::string halation_body(int version, bool with_smoothness) {
    std::string body = R"("cereal_class_version": )" + std::to_string(version) + R"(,
        "enabled": true, "basic_size": 720.0, "mask_view": {"mode": true, "level": 0.5},
        "exposure": {"threshold": )" +
                       kMr + R"(, "low": )" + kMr + R"(, "high": )" + kMr + R"(},
        "local_diffusion": )" +
                       kMr + R"(, "hue": )" + kMr + R"(, "power": )" + kMr + R"(,
        "blue_compensation": )" +
                       kMr + R"(, "global_diffusion": )" + kMr + R"(,
        "opacity": {"value": 33, "min": 0, "max": 100})";
    if (with_smoothness) body += R"(, "smoothness": {"value": 70, "min": 0, "max": 100})";
    return body;
}

// Writes amount_jitter from version 2 and freeze from version 3, each with the opposite of its
// default, so a value that was read differs from one that was left alone. The key period_jitter
// follows its own flag because the reader goes by its presence.
std::string damage_body(int version, bool with_period_jitter) {
    std::string body = R"("cereal_class_version": )" + std::to_string(version) + R"(,
        "enabled": true, "opacity": )" +
                       kMr + R"(, "chromaticity": )" + kMr + R"(,
        "total_amount": {"value": 5, "min": -50, "max": 50}, "period": 4, "length": 48,
        "damage_types": [{"cereal_class_version": 2, "enabled": true, "id": "dust", "name": "Dust",
          "amount": )" +
                       kMr + R"(, "opacity": )" + kMr + R"(, "scale": )" + kMr + R"(,
          "size_balance": )" +
                       kMr + R"(, "negative_balance": )" + kMr + R"(,
          "chromaticity": )" +
                       kMr + "}]";
    if (version >= 2) body += R"(, "amount_jitter": false)";
    if (version >= 3) body += R"(, "freeze": true)";
    if (with_period_jitter) body += R"(, "period_jitter": true)";
    return body;
}

// Reads into the caller's list, so a test can fill the list beforehand and see which old values
// survive. The returned Error is false on success.
template <typename List>
kopravel::Error read(const std::string& text, List& list) {
    std::istringstream stream(text);
    return read_profile_list(stream, list);
}

}  // namespace

TEST(ProfileRead, HalationVersionGatesSmoothnessAndKeepsOutputIntervals) {
    struct Case {
        int version;
        bool with_smoothness;
        float expected_smoothness;
    };
    // Version 1 leaves smoothness as the record had it, even when the key is there.
    const Case cases[] = {{1, false, 0.0f}, {1, true, 0.0f}, {3, true, 70.0f}};
    // Each case gets a new list, otherwise the smoothness of an earlier case could pass for the
    // value the record had before reading.
    for (const auto& c : cases) {
        HalationList list;
        ASSERT_FALSE(read(document(kFilm, 1, 1, halation_body(c.version, c.with_smoothness)), list))
            << c.version;
        ASSERT_EQ(list.profiles.size(), 1u);
        const Halation& h = list.profiles[0].profile;
        EXPECT_EQ(h.smoothness.value, c.expected_smoothness) << c.version;
        EXPECT_TRUE(h.enabled);
        EXPECT_TRUE(h.mask_view.mode);
        EXPECT_EQ(h.opacity.value, 33.0f);
        // out_min/out_max keep the record's defaults
        EXPECT_EQ(h.power.out_min, -0.5f);
        // The power range in the document is 10 in 0..100 with no output interval, so -0.5 and 2
        // can come only from the record.
        EXPECT_EQ(h.power.out_max, 2.0f);
        EXPECT_EQ(h.exposure.low.out_max, 0.95f);
        EXPECT_TRUE(h.include);
        EXPECT_EQ(list.revision, 4);
        EXPECT_EQ(list.default_id, "first");
    }
}

// Grain treats its ranges in two ways: a mapped range takes only the value from the document,
// while a plain range takes its bounds as well. The document's bounds differ from the defaults to
// tell the two apart.
TEST(ProfileRead, GrainResetsToDefaultsAndKeepsDefaultBounds) {
    const std::string body = R"("cereal_class_version": 1,
        "enabled": false, "scale": {"value": 7, "min": 5, "max": 10},
        "canvas_size": {"width": 100, "height": 50},
        "amount": )" + kMr + R"(, "shadows": )" +
                             kMr + R"(, "midtones": )" + kMr + R"(,
        "highlights": )" + kMr +
                             R"(, "color": {"value": 3, "min": 2, "max": 4},
        "cluster_size": 2.5, "rotation": 0.5, "is_colored": false, "is_clustered": false,
        "resolution_factor": {"value": 20, "min": 1, "max": 2}, "type": 1)";
    GrainList list;
    // An item is put in place before the read, with values that are neither the defaults nor those
    // of the document, to prove that reading resets the record.
    list.profiles.resize(1);
    list.profiles[0].profile.resolution_factor.value = 11;  // stale value must not survive
    list.profiles[0].profile.type = 5;
    ASSERT_FALSE(read(document(kFilm, 1, 1, body), list));
    const Grain& g = list.profiles[0].profile;
    const Grain d;
    // The document says 7 in 5..10, yet the bounds stay at the default 1..48; only the 7 is taken
    // over.
    EXPECT_EQ(g.scale, (MappedRange{7, 1, 48, 1, 2.5f}));
    EXPECT_EQ(g.color, (Range{3, 2, 4}));  // plain ranges take their bounds from the document
    EXPECT_EQ(g.canvas_size, (Size{100, 50}));
    EXPECT_FALSE(g.enabled);
    // version 1: no resolution factor, resolution type or type; they are the defaults
    EXPECT_EQ(g.resolution_factor, d.resolution_factor);
    // Three values compete here: 5 was in the record, 1 is in the document and 0 is the default.
    // The default wins because version 1 does not read the key.
    EXPECT_EQ(g.type, 0);

    const std::string v5 = body;
    std::string body5 = v5;
    // The search text is 25 characters long, so exactly the key and its version number are
    // exchanged, and the rest of the body stays the same for version 5.
    body5.replace(body5.find("\"cereal_class_version\": 1"), 25, "\"cereal_class_version\": 5");
    body5 += R"(, "resolution_type": 1)";
    GrainList list5;
    ASSERT_FALSE(read(document(kFilm, 1, 1, body5), list5));
    const Grain& g5 = list5.profiles[0].profile;
    // Version 5 reads the value 20, but the reversed default bounds 100 and 0 stay in place of the
    // document's 1 and 2.
    EXPECT_EQ(g5.resolution_factor, (MappedRange{20, 100, 0, 0.1f, 16}));
    EXPECT_EQ(g5.resolution_type, 1);
    EXPECT_EQ(g5.type, 1);
}

// Two rules meet here: amount_jitter and freeze depend on the version, while period_jitter depends
// on whether its key is there and is false without it. The version 2 case shows both, with
// period_jitter read and freeze left at false.
TEST(ProfileRead, FilmDamageJitterAndVersionRules) {
    struct Case {
        int version;
        bool with_period_jitter;
        bool period_jitter, amount_jitter, freeze;
    };
    // prior values before reading: amount_jitter true, freeze false (the defaults)
    const Case cases[] = {
        {3, false, false, false, true},
        {3, true, true, false, true},
        {1, false, false, true, false},  // version 1 keeps amount_jitter and freeze
        {2, true, true, false, false},
    };
    for (const auto& c : cases) {
        DamageList list;
        ASSERT_FALSE(
            read(document(kDirt, 3, 3, damage_body(c.version, c.with_period_jitter)), list))
            << c.version;
        const FilmDamage& f = list.profiles[0].profile;
        EXPECT_EQ(f.period_jitter, c.period_jitter) << c.version << c.with_period_jitter;
        EXPECT_EQ(f.amount_jitter, c.amount_jitter) << c.version;
        EXPECT_EQ(f.freeze, c.freeze) << c.version;
        EXPECT_EQ(f.period, 4);
        EXPECT_EQ(f.length, 48);
        // The bounds equal those in the document, and the output interval 0.5..1.5 is the record's
        // own.
        EXPECT_EQ(f.total_amount, (MappedRange{5, -50, 50, 0.5f, 1.5f}));
        ASSERT_EQ(f.damage_types.size(), 1u);
        EXPECT_EQ(f.damage_types[0].id, "dust");
        EXPECT_EQ(f.damage_types[0].name, "Dust");
        EXPECT_TRUE(f.damage_types[0].enabled);
    }
}

TEST(ProfileRead, FailuresBecomeCode400) {
    const std::string missing_opacity = [] {
        std::string b = halation_body(3, true);
        // The erased text includes the comma that follows opacity, so the body stays valid JSON
        // and the failure is due to the missing key alone.
        b.erase(b.find(R"("opacity")"),
                std::string(R"("opacity": {"value": 33, "min": 0, "max": 100},)").size());
        return b;
    }();
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"missing required key", document(kFilm, 1, 1, missing_opacity)},
        {"wrong type", document(kFilm, 1, 1,
                                [] {
                                    std::string b = halation_body(3, true);
                                    // Replaces the 15 characters of the key and its value, turning
                                    // the boolean into a string.
                                    b.replace(b.find(R"("enabled": true)"), 15,
                                              R"("enabled": "yes")");
                                    return b;
                                }())},
        {"first record without version",
         document(
             kFilm, 1, 1,
             halation_body(3, true).substr(std::string(R"("cereal_class_version": 3,)").size()))},
        {"broken JSON", "{\"film\": {"},
        {"root key is not the kind", "{\"dirt\": {}}"},
    };
    for (const auto& c : cases) {
        HalationList list;
        const auto error = read(c.text, list);
        EXPECT_EQ(error.get_code(), 400) << c.what;
        EXPECT_FALSE(error.get_message().empty()) << c.what;
    }
    // period_jitter present with the wrong type is an error, not "absent"
    DamageList damage;
    // An optional key may be absent, but once it is there its value has to be a boolean; the
    // number 7 must not be taken as a missing key.
    std::string body = damage_body(3, false) + R"(, "period_jitter": 7)";
    EXPECT_EQ(read(document(kDirt, 3, 3, body), damage).get_code(), 400);
}

// Covers three rules with one document: members are found by name whatever their order, a later
// record without a version uses the one read earlier for its type, and a lookup with a repeated id
// returns the later item.
TEST(ProfileRead, KeysInAnyOrderLaterRecordsReuseVersionAndFindTakesLaterId) {
    // Second item without versions; members shuffled.
    std::string second = R"("opacity": {"value": 44, "min": 0, "max": 100}, "enabled": false,
        "basic_size": 1.0, "mask_view": {"level": 0.25, "mode": false},
        "exposure": {"high": )" +
                         kMr + R"(, "low": )" + kMr + R"(, "threshold": )" + kMr + R"(},
        "hue": )" + kMr + R"(, "local_diffusion": )" +
                         kMr + R"(, "power": )" + kMr + R"(,
        "global_diffusion": )" +
                         kMr + R"(, "blue_compensation": )" + kMr + R"(,
        "smoothness": {"value": 9, "min": 0, "max": 100})";
    std::string text = document(kFilm, 1, 1, halation_body(3, true), second);
    // give both items the same id: the later wins
    text.replace(text.find(R"("id": "second")"), 14, R"("id": "first")");
    HalationList list;
    ASSERT_FALSE(read(text, list));
    ASSERT_EQ(list.profiles.size(), 2u);
    EXPECT_EQ(list.profiles[1].profile.opacity.value, 44.0f);
    // Smoothness is read only if version 3 carried over from the first item; under version 1 it
    // would have stayed at 0 as in the version test above.
    EXPECT_EQ(list.profiles[1].profile.smoothness.value, 9.0f);
    EXPECT_EQ(list.profiles[1].profile.mask_view.level, 0.25f);
    auto found = list.find("first");
    ASSERT_TRUE(found);
    // Both items now have the id "first", so the name is what tells them apart.
    EXPECT_EQ(found->name, "Second");
    auto absent = list.find("none");
    ASSERT_FALSE(absent);
    // An unknown id gives an error with code 602, not an empty item or the default one.
    EXPECT_EQ(absent.error().get_code(), 602);
}

// The document says include is false for both versions. Version 1 takes that over, while version 2
// ignores the key and leaves the default true, so the expected value is simply version >= 2.
TEST(ProfileRead, DeveloperReadsIncludeOnlyBelowVersion2) {
    const std::string mrs = R"("contrast": )" + kMr + R"(, "midtone_point": )" + kMr +
                            R"(, "color_contrast": )" + kMr + R"(, "color_boost": )" + kMr;
    for (int version : {1, 2}) {
        std::istringstream stream(R"({"developer": {"cereal_class_version": )" +
                                  std::to_string(version) +
                                  R"(, "include": false, "enabled": true, )" + mrs + "}}");
        Developer developer;
        // The record is read straight from a cereal archive without the list reader, so a failure
        // here would surface as an exception instead of an Error.
        cereal::JSONInputArchive archive(stream);
        archive(cereal::make_nvp("developer", developer));
        EXPECT_EQ(developer.include, version >= 2) << version;
        EXPECT_TRUE(developer.enabled);
        EXPECT_EQ(developer.contrast, (MappedRange{10, 0, 100, -1, 1}));
    }
}
