// Tool-profile repositories over hand-written index files in a scratch folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "kopravel/ofx/Identity.h"
#include "kopravel/ofx/ProfileRepository.h"

namespace {

using namespace kopravel::ofx;
namespace fs = std::filesystem;

// Gives each test a scratch folder under its own name and puts the installation variable back
// afterwards, since the environment is shared by the tests of one process.
class ProfileRepositoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tmp = std::getenv("KOPRAVEL_TEST_TMP");
        // The folder carries the name of the running test, so different tests do not see each
        // other's index files.
        root_ = fs::path(tmp ? tmp : "/tmp") /
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Files of an earlier run are removed at the start and not in TearDown, so a stale index
        // cannot turn into a group that the test never wrote.
        fs::remove_all(root_);
        fs::create_directories(root_);
        if (const char* installation = std::getenv(kInstallationPathVariable))
            installation_ = installation;
    }
    // The installation path as it was before the test.
    void TearDown() override {
        // An unset variable and one set to an empty text are different states. The optional keeps
        // them apart, and the variable is removed again if it was not there before.
        if (installation_)
            ::setenv(kInstallationPathVariable, installation_->c_str(), 1);
        else
            ::unsetenv(kInstallationPathVariable);
    }
    void write(const std::string& relative, const std::string& text) {
        // Creates the tool's folder as well, because std::ofstream does not make missing
        // directories and would fail without a message.
        fs::create_directories((root_ / relative).parent_path());
        // The stream is a temporary, closed at the end of the statement, so the text is on disk
        // before the test goes on to load it.
        std::ofstream(root_ / relative) << text;
    }
    // Adds the closing slash that the joined path lacks. The tests hand load() a folder in this
    // form.
    std::string folder(const std::string& tool) const { return (root_ / tool).string() + "/"; }
    // The scratch folder as the installation the process-wide repositories read.
    void install_here() const { ::setenv(kInstallationPathVariable, root_.c_str(), 1); }
    fs::path root_;
    // Empty if the variable was not set when the test began.
    std::optional<std::string> installation_;
};

// A process-wide repository is read once per process, on its first init. Each test of that
// reading has repositories of its own: the same template, record, kind and tool key text, but a
// key array of its own makes another instance, unread however many others this process read.
template <const char* Key>
using OwnHalationRepository = ProfileRepository<kopravel::states::Halation, Key, profile_kinds::kFilm>;
// The text also names the folder below Contents/Resources/profiles in which the tests write, so it
// must stay equal to the tool's name. Only the array is what differs between the instances.
constexpr char kHalationOfMissing[] = "halation";
constexpr char kDamageOfMissing[] = "damage";
constexpr char kHalationReadOnce[] = "halation";
constexpr char kHalationOfFind[] = "halation";
constexpr char kBloomOfFind[] = "bloom";

// Two halation items sharing an id, one with an empty name, and a range without its output
// interval.
const char* kHalationList = R"({
  "film": {
    "cereal_class_version": 1, "name": "halation", "group_name": "film", "revision": 2,
    "default_id": "b",
    "profiles": [
      {"cereal_class_version": 1, "name": "First", "id": "a",
       "profile": {"cereal_class_version": 3, "enabled": true, "basic_size": 1080,
         "mask_view": {"mode": false, "level": 1},
         "exposure": {"threshold": {"value": 70, "min": 0, "max": 100},
                      "low": {"value": 1, "min": 0, "max": 100},
                      "high": {"value": 60, "min": 0, "max": 100}},
         "local_diffusion": {"value": 11, "min": 0, "max": 100},
         "hue": {"value": 12, "min": 0, "max": 100}, "power": {"value": 13, "min": 0, "max": 100},
         "blue_compensation": {"value": 14, "min": 0, "max": 100},
         "global_diffusion": {"value": 15, "min": 0, "max": 100},
         "opacity": {"value": 16, "min": 0, "max": 100},
         "smoothness": {"value": 17, "min": 0, "max": 100}}},
      {"name": "Second", "id": "b",
       "profile": {"enabled": false, "basic_size": 720, "mask_view": {"mode": true, "level": 1},
         "exposure": {"threshold": {"value": 70, "min": 0, "max": 100},
                      "low": {"value": 2, "min": 0, "max": 100},
                      "high": {"value": 61, "min": 0, "max": 100}},
         "local_diffusion": {"value": 21, "min": 0, "max": 100},
         "hue": {"value": 22, "min": 0, "max": 100}, "power": {"value": 23, "min": 0, "max": 100},
         "blue_compensation": {"value": 24, "min": 0, "max": 100},
         "global_diffusion": {"value": 25, "min": 0, "max": 100},
         "opacity": {"value": 26, "min": 0, "max": 100},
         "smoothness": {"value": 27, "min": 0, "max": 100}}},
      {"name": "Again", "id": "a",
       "profile": {"enabled": true, "basic_size": 1080, "mask_view": {"mode": false, "level": 1},
         "exposure": {"threshold": {"value": 70, "min": 0, "max": 100},
                      "low": {"value": 3, "min": 0, "max": 100},
                      "high": {"value": 62, "min": 0, "max": 100}},
         "local_diffusion": {"value": 31, "min": 0, "max": 100},
         "hue": {"value": 32, "min": 0, "max": 100}, "power": {"value": 33, "min": 0, "max": 100},
         "blue_compensation": {"value": 34, "min": 0, "max": 100},
         "global_diffusion": {"value": 35, "min": 0, "max": 100},
         "opacity": {"value": 36, "min": 0, "max": 100},
         "smoothness": {"value": 37, "min": 0, "max": 100}}}
    ]
  }
})";

TEST_F(ProfileRepositoryTest, DefaultGroupOnlyAndLookups) {
    // A file name without a group word, index_film.json, belongs to the default group.
    write("halation/index_film.json", kHalationList);
    const auto groups = HalationRepository::load(folder("halation"));
    // A group appears in the result only if its file exists, so one file written means one entry.
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_TRUE(groups.count(kDefaultProfileGroup));
    const auto& list = groups.at(kDefaultProfileGroup);
    EXPECT_EQ(list.revision, 2);
    EXPECT_EQ(list.default_id, "b");
    // Loading keeps both items with the id "a". Which of them counts is decided later, in find().
    ASSERT_EQ(list.profiles.size(), 3u);

    const auto b = list.find("b");
    ASSERT_TRUE(b.has_value());
    EXPECT_FALSE(b->profile.enabled);
    EXPECT_TRUE(b->profile.mask_view.mode);
    EXPECT_FLOAT_EQ(b->profile.basic_size, 720.0f);
    EXPECT_FLOAT_EQ(b->profile.smoothness.value, 27.0f);
    // The JSON has no output interval for this range, so the value has to come from the record's
    // own defaults.
    EXPECT_FLOAT_EQ(b->profile.power.out_min, -0.5f);  // output bounds keep the record's

    const auto a = list.find("a");  // the later of two items with one id
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->name, "Again");
    EXPECT_FLOAT_EQ(a->profile.exposure.low.value, 3.0f);

    const auto missing = list.find("nope");
    ASSERT_FALSE(missing.has_value());
    // 602 is the code for something not found. The tests below expect the same code when a whole
    // repository is missing.
    EXPECT_EQ(missing.error().get_code(), 602);
}

TEST_F(ProfileRepositoryTest, GroupsLoadFromTheirOwnFiles) {
    write("halation/index_film.json", kHalationList);
    write("halation/index_photo_film.json", kHalationList);
    const auto groups = HalationRepository::load(folder("halation"));
    EXPECT_TRUE(groups.count(kDefaultProfileGroup));
    // No cinematic file was written, so group 0 is left out instead of being given an empty list.
    // The default group has a key of its own and does not replace it.
    EXPECT_FALSE(groups.count(0));
    EXPECT_TRUE(groups.count(1));
    // The group number selects the middle word, 0 for cinematic and 1 for photo, and the kind
    // forms the end of the name.
    EXPECT_EQ(profile_index_file_name(0, "film"), "index_cinematic_film.json");
    EXPECT_EQ(profile_index_file_name(1, "dirt"), "index_photo_dirt.json");
}

TEST_F(ProfileRepositoryTest, WrongRootKeyGivesAnEmptyListAndAReadError) {
    // A film list in the damage folder: the damage repository looks for "dirt".
    write("damage/index_dirt.json", kHalationList);
    const auto groups = FilmDamageRepository::load(folder("damage"));
    // The file exists, so its group does too, although nothing could be read from it. That differs
    // from a missing file, which leaves no entry.
    ASSERT_TRUE(groups.count(kDefaultProfileGroup));
    EXPECT_TRUE(groups.at(kDefaultProfileGroup).profiles.empty());

    FilmDamageRepository::List list;
    std::ifstream file(root_ / "damage/index_dirt.json");
    // load() gives back only the groups, so the reason for the empty list is visible only by
    // reading the stream directly.
    const auto error = FilmDamageRepository::read(list, file);
    EXPECT_EQ(error.get_code(), 400);
    EXPECT_FALSE(error.get_message().empty());
}

TEST_F(ProfileRepositoryTest, BrokenItemKeepsWhatWasReadBeforeTheFailure) {
    std::string broken = kHalationList;
    // The quoted key is six characters long and is replaced by another of the same length.
    // Searching for the key together with "Again" hits the third item alone.
    broken.replace(broken.find("\"name\": \"Again\""), 6, "\"nome\"");  // third item lacks "name"
    write("halation/index_film.json", broken);
    const auto groups = HalationRepository::load(folder("halation"));
    ASSERT_TRUE(groups.count(kDefaultProfileGroup));
    const auto& list = groups.at(kDefaultProfileGroup);
    // The default id stands before the profiles in the file, so it had been read when the third
    // item failed.
    EXPECT_EQ(list.default_id, "b");
    // The list already has its full length of three when the third item fails, so code going
    // through it must expect an entry without a name.
    ASSERT_EQ(list.profiles.size(), 3u);
    EXPECT_EQ(list.profiles[1].id, "b");
    EXPECT_TRUE(list.profiles[2].name.empty());  // created but never filled
    EXPECT_TRUE(list.find("b").has_value());
}

// An index "file" that is a folder or a FIFO leaves its group out, without waiting on the FIFO
// for a writer (the bundle is read while the host loads the plug-in).
TEST_F(ProfileRepositoryTest, IndexThatIsNoFileLeavesItsGroupOut) {
    // A proper index beside the two odd entries shows that they cost only their own groups and do
    // not end the whole load.
    write("halation/index_film.json", kHalationList);
    fs::create_directories(root_ / "halation/index_cinematic_film.json");
    // Opening a FIFO for reading normally blocks until a writer appears, so a plain open would
    // hang this test. The assertion makes sure the FIFO exists, as group 1 would otherwise be
    // missing for a trivial reason.
    ASSERT_EQ(::mkfifo((root_ / "halation/index_photo_film.json").c_str(), 0600), 0);
    const auto groups = HalationRepository::load(folder("halation"));
    EXPECT_TRUE(groups.count(kDefaultProfileGroup));
    EXPECT_FALSE(groups.count(0));
    EXPECT_FALSE(groups.count(1));
}

// The process-wide repository reads the bundle named by the installation path; without a
// default group every get fails with 602 and the kind in the message.
TEST_F(ProfileRepositoryTest, MissingRepositoryIsNotFound) {
    using Halation = OwnHalationRepository<kHalationOfMissing>;
    using Damage =
        ProfileRepository<kopravel::states::FilmDamage, kDamageOfMissing, profile_kinds::kDirt>;
    // The profiles folder exists but is empty, so the failure below comes from missing index files
    // and not from a missing bundle.
    fs::create_directories(root_ / "Contents/Resources/profiles");
    // Has to come before init(), which reads the bundle only once. A later change of the variable
    // would have no effect on this repository.
    install_here();
    Halation::init();
    const auto list = Halation::get();
    ASSERT_FALSE(list.has_value());
    EXPECT_EQ(list.error().get_code(), 602);
    // Looks for a part of the message only, so text around it may change. The name in it is the
    // kind, "film", and not the tool.
    EXPECT_NE(list.error().get_message().find("Could not find profile repository: film"),
              std::string::npos);
    Damage::init();
    const auto damage = Damage::get();
    ASSERT_FALSE(damage.has_value());
    // Here tool and kind differ, "damage" and "dirt", which makes it clear that the message names
    // the kind.
    EXPECT_NE(damage.error().get_message().find("Could not find profile repository: dirt"),
              std::string::npos);
}

TEST_F(ProfileRepositoryTest, InstalledRepositoryIsReadOnce) {
    using Halation = OwnHalationRepository<kHalationReadOnce>;
    // Written before the first init(), since a file added after it would not be seen by this
    // repository.
    write("Contents/Resources/profiles/halation/index_film.json", kHalationList);
    install_here();
    Halation::init();
    auto list = Halation::get();
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(list->profiles.size(), 3u);
    // With the files gone, a second reading could only end in an error. The list still being there
    // proves that init() kept the first result.
    fs::remove_all(root_ / "Contents");  // later inits read nothing again
    Halation::init();
    list = Halation::get();
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(list->default_id, "b");
}

TEST_F(ProfileRepositoryTest, FindLooksUpTheDefaultGroupInPlace) {
    using Halation = OwnHalationRepository<kHalationOfFind>;
    using Bloom = ProfileRepository<kopravel::states::Bloom, kBloomOfFind, profile_kinds::kFilm>;
    write("Contents/Resources/profiles/halation/index_film.json", kHalationList);
    install_here();
    Halation::init();
    const auto a = Halation::find("a");
    ASSERT_TRUE(a.has_value());
    // The static find() follows the same rule as a loaded list: of two items with one id the later
    // one wins.
    EXPECT_EQ(a->name, "Again");
    // The repository is present and only the id is unknown, yet the code is again 602. The message
    // is what tells the two cases apart.
    EXPECT_EQ(Halation::find("zzz").error().get_code(), 602);
    // Another tool without files: the repository itself is missing.
    Bloom::init();
    const auto bloom = Bloom::find("a");
    ASSERT_FALSE(bloom.has_value());
    EXPECT_NE(bloom.error().get_message().find("Could not find profile repository: film"),
              std::string::npos);
}
}  // namespace

namespace {

// A packaged preset's numbers are held to the ranges of the parameters they set: "Period" 1 to
// 120 frames, the sliders 0 to 100 (film damage's "Total Amount" -50 to 50, a damage type's
// amount 0 to 128), and a range's own min and max are the parameter's.
TEST_F(ProfileRepositoryTest, PresetNumbersAreHeldToTheirParameters) {
    // 3e38 is close to the largest float, about 3.4e38, but still finite, and the integers are the
    // limits of 32 bits. They can be read as numbers, so it is the limiting that gets tested and
    // not a parse error.
    write("film_breath/index_film.json", R"({"film": {"cereal_class_version": 1,
      "name": "film_breath", "group_name": "film", "revision": 1, "default_id": "", "profiles": [
      {"cereal_class_version": 1, "name": "Large", "id": "large", "profile": {
        "cereal_class_version": 2, "enabled": true, "period": 2147483647, "length": 2147483647,
        "exposure": {"cereal_class_version": 0, "impact": {"value": 3e38, "min": 3e38, "max": 3e38}},
        "contrast": {"impact": {"value": 100, "min": 0, "max": 1e-38}},
        "color": {"impact": {"value": 40, "min": -5, "max": 7}},
        "impact": {"value": 55, "min": 0, "max": 100}}},
      {"name": "Small", "id": "small", "profile": {"enabled": true, "period": -2147483648,
        "length": -2147483648,
        "exposure": {"impact": {"value": -3e38, "min": -3e38, "max": -3e38}},
        "contrast": {"impact": {"value": -1, "min": 0, "max": 100}},
        "color": {"impact": {"value": 0.5, "min": 0, "max": 100}},
        "impact": {"value": -3e38, "min": 0, "max": 100}}}]}})");
    const auto breath = FilmBreathRepository::load(folder("film_breath"));
    const auto& list = breath.at(kDefaultProfileGroup);
    // Copies the profile out of the temporary result, so the checks below do not depend on its
    // lifetime. value() throws if the preset is missing.
    const auto large = list.find("large").value().profile;
    EXPECT_EQ(large.period, 120);
    EXPECT_EQ(large.length, 2147483647);  // no parameter: the animation curve bounds it
    // The file gives these three ranges quite different limits, such as -5 to 7 for colour, and
    // the parameter's 0 to 100 replaces each of them.
    for (const auto* range :
         {&large.exposure.impact, &large.contrast.impact, &large.color.impact}) {
        EXPECT_EQ(range->min, 0.0f);
        EXPECT_EQ(range->max, 100.0f);
    }
    EXPECT_EQ(large.exposure.impact.value, 100.0f);
    // The value is held to the parameter's range and not to the file's, whose maximum of 1e-38
    // would have pushed it to almost zero.
    EXPECT_EQ(large.contrast.impact.value, 100.0f);
    // For the same reason 40 stays 40, although the file gives 7 as the maximum.
    EXPECT_EQ(large.color.impact.value, 40.0f);
    // The file has no output interval, so the record's default applies, and the full 100 maps to
    // its upper end, 0.2.
    EXPECT_FLOAT_EQ(large.exposure.impact.map(), 0.2f);  // its largest amplitude
    EXPECT_EQ(large.impact.value, 55.0f);
    const auto small = list.find("small").value().profile;
    // The lower limit is 1 and not 0, so even the smallest integer leaves a period of at least one
    // frame.
    EXPECT_EQ(small.period, 1);
    EXPECT_EQ(small.exposure.impact.value, 0.0f);
    // The file has -3e38 as both min and max here. Taking that over would leave the slider a range
    // without width.
    EXPECT_EQ(small.exposure.impact.max, 100.0f);
    EXPECT_EQ(small.contrast.impact.value, 0.0f);
    // A value inside the range passes unchanged. 0.5 has an exact binary form, so comparing for
    // equality works.
    EXPECT_EQ(small.color.impact.value, 0.5f);
    EXPECT_EQ(small.impact.value, 0.0f);

    // The same check for a record with nested entries: the damage types have ranges of their own,
    // and these must be limited as well as the ranges of the record.
    write("damage/index_dirt.json", R"({"dirt": {"cereal_class_version": 3, "name": "damage",
      "group_name": "dirt", "revision": 1, "default_id": "", "profiles": [
      {"cereal_class_version": 3, "name": "Large", "id": "large", "profile": {
        "cereal_class_version": 3, "enabled": true,
        "opacity": {"value": 3e38, "min": 0, "max": 100},
        "chromaticity": {"value": -3e38, "min": 0, "max": 100},
        "total_amount": {"value": 3e38, "min": -3e38, "max": 3e38},
        "period": 2, "length": 2147483647, "period_jitter": true,
        "damage_types": [{"cereal_class_version": 2, "enabled": true, "id": "dust",
          "name": "Dust",
          "amount": {"value": 3e38, "min": 0, "max": 128},
          "opacity": {"value": 100, "min": 0, "max": 100},
          "scale": {"value": -3e38, "min": 0, "max": 100},
          "size_balance": {"value": 3e38, "min": 0, "max": 100},
          "negative_balance": {"value": 0, "min": 0, "max": 100},
          "chromaticity": {"value": 100, "min": 0, "max": 100}}],
        "amount_jitter": true, "freeze": false}}]}})");
    const auto damage = FilmDamageRepository::load(folder("damage"));
    const auto d = damage.at(kDefaultProfileGroup).find("large").value().profile;
    EXPECT_EQ(d.period, 2);
    EXPECT_EQ(d.opacity.value, 100.0f);
    EXPECT_EQ(d.chromaticity.value, 0.0f);
    // This range reaches below zero, so 3e38 ends at 50, and the limits from the file give way to
    // -50 and 50.
    EXPECT_EQ(d.total_amount.value, 50.0f);
    EXPECT_EQ(d.total_amount.min, -50.0f);
    EXPECT_EQ(d.total_amount.max, 50.0f);
    const auto types = d.get_damage_types();
    // The entry is indexed below, so an empty list must end the test here.
    ASSERT_EQ(types.size(), 1u);
    // The amount of a type goes up to 128, unlike the sliders beside it, which stop at 100 as
    // size_balance does.
    EXPECT_EQ(types[0].amount.value, 128.0f);
    EXPECT_EQ(types[0].scale.value, 0.0f);
    EXPECT_EQ(types[0].size_balance.value, 100.0f);
}

// A preset the read stops in (a number given as text) is left out, not offered half-read with
// the defaults of what was not read; the presets before it stay.
TEST_F(ProfileRepositoryTest, APresetReadOnlyInPartIsLeftOut) {
    // The middle preset has the text "NaN" where the integer period belongs, which stops the
    // reading there. The default id names this very preset, so the list ends up with a default
    // that find() cannot deliver.
    write("gate_weave/index_film.json", R"({"film": {"cereal_class_version": 1,
      "name": "gate_weave", "group_name": "film", "revision": 1, "default_id": "half",
      "profiles": [
      {"cereal_class_version": 1, "name": "Whole", "id": "whole", "profile": {
        "cereal_class_version": 2, "enabled": true, "auto_zoom": false, "period": 7,
        "length": 30, "scale": 1, "translate_x": 0, "translate_y": 0, "angle": 0,
        "translate_curve_x": {"cereal_class_version": 0, "impact": {"value": 20, "min": 0, "max": 100}},
        "translate_curve_y": {"impact": {"value": 30, "min": 0, "max": 100}},
        "rotate": {"impact": {"value": 40, "min": 0, "max": 100}},
        "impact": {"value": 50, "min": 0, "max": 100}}},
      {"name": "Half", "id": "half", "profile": {"enabled": true, "auto_zoom": false,
        "period": "NaN", "length": 30}},
      {"name": "After", "id": "after", "profile": {"enabled": true}}]}})");
    const auto groups = GateWeaveRepository::load(folder("gate_weave"));
    const auto& list = groups.at(kDefaultProfileGroup);
    const auto whole = list.find("whole");
    ASSERT_TRUE(whole.has_value());
    // 7 comes from the file, so the preset before the failure kept what was read and did not fall
    // back to defaults.
    EXPECT_EQ(whole->profile.period, 7);
    EXPECT_FALSE(list.find("half").has_value());
    // Goes through the list itself as well, because a caller that shows the items in a menu does
    // not use find() and would still offer a half-read one.
    for (const auto& item : list.profiles) {
        EXPECT_NE(item.id, "half");
        EXPECT_NE(item.id, "after");  // never reached: no id
    }
}

}  // namespace
