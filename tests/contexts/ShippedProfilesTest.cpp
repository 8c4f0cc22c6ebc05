// Every packaged tool-profile file: readable by its repository, unique non-empty ids and
// names, a default id that names an item, and every range with max != min and its value
// inside it. Checked with an independent JSON reader as well as the repository's own.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "kopravel/ofx/ProfileRepository.h"

namespace {

using namespace kopravel::ofx;
using nlohmann::json;

// The build has to supply KOPRAVEL_SHIPPED_PROFILES as a string. Each use adds its own "/" after
// it, so the path needs no trailing slash.
const std::string kRoot = KOPRAVEL_SHIPPED_PROFILES;

// One packaged file. The kind serves twice, as part of the file name and as the top-level JSON
// key: {"damage", "dirt"} means damage/index_dirt.json with its list under "dirt".
struct Shipped {
    std::string tool;
    std::string kind;
};

const Shipped kShipped[] = {{"halation", "film"},    {"bloom", "film"},      {"grain", "film"},
                            {"film_breath", "film"}, {"gate_weave", "film"}, {"damage", "dirt"}};

// Walks every object; a range is an object holding exactly "value", "min" and "max" numbers.
void check_ranges(const json& node, const std::string& path, int& ranges) {
    if (node.is_object()) {
        // The size test makes the match exact: an object with a fourth key is walked as an
        // ordinary node and its bounds are not compared. Only the type of "value" is tested here,
        // so a min or max that is not a number throws in the conversion below.
        if (node.size() == 3 && node.contains("value") && node.contains("min") &&
            node.contains("max") && node["value"].is_number()) {
            ++ranges;
            const double v = node["value"], lo = node["min"], hi = node["max"];
            // The bounds may come in either order, hence std::min and std::max below. With min 10,
            // max 0 and value 4 the range passes; with min and max both 5 it fails here.
            EXPECT_NE(lo, hi) << path;
            EXPECT_GE(v, std::min(lo, hi)) << path;
            EXPECT_LE(v, std::max(lo, hi)) << path;
            return;
        }
        for (const auto& [key, child] : node.items()) check_ranges(child, path + "/" + key, ranges);
    } else if (node.is_array()) {
        for (std::size_t i = 0; i < node.size(); ++i)
            check_ranges(node[i], path + "/" + std::to_string(i), ranges);
    }
}

TEST(ShippedProfiles, EveryFileIsWellFormed) {
    for (const auto& shipped : kShipped) {
        SCOPED_TRACE(shipped.tool);
        std::ifstream file(kRoot + "/" + shipped.tool + "/index_" + shipped.kind + ".json");
        // A failed ASSERT leaves the whole test, so the files after this one in kShipped go
        // unchecked, while a failed EXPECT lets the loop go on.
        ASSERT_TRUE(file.is_open());
        // Malformed JSON throws from parse, which gtest reports as a failure of this test.
        const json doc = json::parse(file);
        ASSERT_TRUE(doc.contains(shipped.kind));
        // doc is const, and operator[] on a const json must not be given a missing key, so the
        // contains check has to come first.
        const json& list = doc[shipped.kind];
        const auto& profiles = list.at("profiles");
        EXPECT_GE(profiles.size(), 2u);
        std::set<std::string> ids;
        for (const auto& item : profiles) {
            const std::string id = item.at("id"), name = item.at("name");
            EXPECT_FALSE(id.empty());
            EXPECT_FALSE(name.empty());
            // insert returns second == false when the id is already in the set, which is how a
            // repeated id shows up.
            EXPECT_TRUE(ids.insert(id).second) << "duplicate id " << id;
            ASSERT_TRUE(item.contains("profile"));
        }
        const std::string default_id = list.at("default_id");
        EXPECT_TRUE(ids.count(default_id)) << "default id " << default_id;
        int ranges = 0;
        check_ranges(profiles, shipped.tool, ranges);
        // Without this count the test would pass on a file where check_ranges recognised no range
        // and so compared nothing.
        EXPECT_GT(ranges, 0);
    }
}

// The repositories read every shipped file without an error and see the same items.
template <class Repo>
void expect_readable(const std::string& tool, std::size_t min_items) {
    SCOPED_TRACE(tool);
    typename Repo::List list;
    std::ifstream file(kRoot + "/" + tool + "/" +
                       profile_index_file_name(kDefaultProfileGroup, Repo::List::kind()));
    ASSERT_TRUE(file.is_open());
    // The returned error is true in a boolean test when reading failed, so EXPECT_FALSE means
    // success.
    const auto error = Repo::read(list, file);
    EXPECT_FALSE(error) << error.get_message();
    EXPECT_GE(list.profiles.size(), min_items);
    // Looking up each id through find checks the list's own search as well as the parsed data.
    for (const auto& item : list.profiles) {
        EXPECT_TRUE(list.find(item.id).has_value()) << item.id;
    }
    EXPECT_TRUE(list.find(list.default_id).has_value());
}

TEST(ShippedProfiles, RepositoriesReadThemWithoutError) {
    expect_readable<HalationRepository>("halation", 3);
    expect_readable<BloomRepository>("bloom", 1);
    expect_readable<GrainRepository>("grain", 1);
    expect_readable<FilmBreathRepository>("film_breath", 1);
    expect_readable<GateWeaveRepository>("gate_weave", 1);
    expect_readable<FilmDamageRepository>("damage", 1);
}

TEST(ShippedProfiles, HalationPresetValuesReachTheRecord) {
    auto groups = HalationRepository::load(kRoot + "/halation/");
    // The count check guards the at() below, which would throw for a missing group.
    ASSERT_TRUE(groups.count(kDefaultProfileGroup));
    const auto& list = groups.at(kDefaultProfileGroup);
    const auto item = list.find("soft_glow");
    ASSERT_TRUE(item.has_value());
    EXPECT_FLOAT_EQ(item->profile.local_diffusion.value, 30.0f);
    EXPECT_FLOAT_EQ(item->profile.smoothness.value, 35.0f);
    EXPECT_FLOAT_EQ(item->profile.exposure.high.value, 65.0f);
    // Output intervals are not in the file: they keep the record's own.
    EXPECT_FLOAT_EQ(item->profile.local_diffusion.out_max, 16.0f);
    EXPECT_TRUE(item->profile.enabled);
}

TEST(ShippedProfiles, DamagePresetsCarryTheThreeDamageTypes) {
    auto groups = FilmDamageRepository::load(kRoot + "/damage/");
    ASSERT_TRUE(groups.count(kDefaultProfileGroup));
    for (const auto& item : groups.at(kDefaultProfileGroup).profiles) {
        const auto types = item.profile.damage_types;
        // The size is asserted first because the lines below index entries 0 to 2; the order of
        // the types is checked along with their ids.
        ASSERT_EQ(types.size(), 3u) << item.id;
        EXPECT_EQ(types[0].id, "dust");
        EXPECT_EQ(types[1].id, "hairs");
        EXPECT_EQ(types[2].id, "scratches");
    }
}

}  // namespace
