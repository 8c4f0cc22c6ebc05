/*
 * Pins down how film, camera, model and vendor records convert to and from JSON, and how a stored
 * path is mapped into a container folder. Film records are strict about required keys, value kinds
 * and ranges, while a camera profile can be read from an empty object. The rejection cases each
 * start from an accepted record and change one thing, so a failure points at that field. Stored
 * paths may use either kind of slash and are refused, not trimmed, if they contain a parent step.
 */
#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "kopravel/platform/ProfileInfo.h"

namespace kopravel::platform {
namespace {

using nlohmann::json;

// Accepted as it stands, and parsed anew at each call, so a test can edit its copy without
// affecting another.
json minimal_film() {
    return json::parse(
        R"({"id":"kodak-vision3-250d","author":"a","caption":"Vision3 250D","maintainer":"m",
                           "revision":3,"url":"https://x/y","file_size":1234,"datetime":1700000000})");
}

TEST(FilmProfileInfoJson, MinimalRecordTakesDefaults) {
    FilmProfileInfo info = minimal_film().get<FilmProfileInfo>();
    EXPECT_EQ(info.id, "kodak-vision3-250d");
    EXPECT_EQ(info.revision, 3);
    EXPECT_EQ(info.file_size, 1234u);
    EXPECT_EQ(info.datetime, 1700000000);
    EXPECT_EQ(info.local_path, "");
    // A missing mode reads as -1, which keeps it apart from a stored mode of 0.
    EXPECT_EQ(info.expand_mode, -1);
    EXPECT_TRUE(info.is_video_enabled);
    EXPECT_TRUE(info.is_photo_enabled);
    EXPECT_FALSE(info.is_published);
    EXPECT_TRUE(info.license_matrix.empty());
}

TEST(FilmProfileInfoJson, RequiredKeysAndKindsAreEnforced) {
    struct Case {
        const char* what;
        std::function<void(json&)> edit;
    };
    const Case cases[] = {
        {"no datetime", [](json& j) { j.erase("datetime"); }},
        {"no id", [](json& j) { j.erase("id"); }},
        {"no file_size", [](json& j) { j.erase("file_size"); }},
        {"exports without files",
         [](json& j) {
             // The exports object may be absent altogether, but once present it needs its files
             // key.
             j["exports"] = json{{"count", 1}};
         }},
        {"revision as text", [](json& j) { j["revision"] = "3"; }},
        {"caption as number", [](json& j) { j["caption"] = 5; }},
        {"published as number", [](json& j) { j["is_published"] = 1; }},
        {"matrix of texts", [](json& j) { j["license_matrix"] = json::array({"a"}); }},
        {"matrix as number", [](json& j) { j["license_matrix"] = 7; }},
        {"matrix as null", [](json& j) { j["license_matrix"] = nullptr; }},
        {"revision beyond int", [](json& j) { j["revision"] = 1e300; }},
        {"file size negative", [](json& j) { j["file_size"] = -5.0; }},
        {"matrix element beyond int",
         [](json& j) {
             // This is the floating-point form: 3e12 exceeds the 2147483647 that a 32-bit int can
             // hold, and converting it unchecked would be undefined behaviour.
             j["license_matrix"] = {1, 3e12};
         }},
        {"revision integer beyond int", [](json& j) { j["revision"] = std::int64_t{1} << 40; }},
        {"file size negative integer", [](json& j) { j["file_size"] = -5; }},
        {"download count beyond 32 bits",
         [](json& j) { j["download_count"] = std::uint64_t{1} << 33; }},
        {"exports count negative",
         [](json& j) {
             // The range check has to reach into the nested object: files is valid here, and the
             // negative count alone must cause the refusal.
             j["exports"] = {{"count", -1}, {"files", 1}};
         }},
        {"matrix element integer beyond int",
         [](json& j) {
             // JSON integers are a separate number kind from the 3e12 above and need their own
             // check; 3 shifted left by 40 is 3298534883328.
             j["license_matrix"] = {1, std::int64_t{3} << 40};
         }},
        {"impact beyond float", [](json& j) { j["expand_impact"] = 1e300; }},
        {"impact not a number",
         [](json& j) { j["expand_impact"] = std::numeric_limits<double>::quiet_NaN(); }},
    };
    for (const auto& c : cases) {
        json j = minimal_film();
        c.edit(j);
        // Missing keys, wrong kinds and values out of range must all surface as json::exception,
        // so callers can handle a bad record with one catch.
        EXPECT_THROW(j.get<FilmProfileInfo>(), json::exception) << c.what;
    }
    json j = minimal_film();
    j.erase("updated_at");
    EXPECT_NO_THROW(j.get<FilmProfileInfo>());
    // Any number is taken, a fraction cut towards zero.
    j["revision"] = 3.7;
    // The negative value tells cutting from rounding down: -2.5 becomes -2, where rounding down
    // would give -3.
    j["expand_mode"] = -2.5;
    const auto info = j.get<FilmProfileInfo>();
    EXPECT_EQ(info.revision, 3);
    EXPECT_EQ(info.expand_mode, -2);
}

TEST(FilmProfileInfoJson, RoundTripKeepsEveryField) {
    FilmProfileInfo info = minimal_film().get<FilmProfileInfo>();
    // A field moved away from its default shows up as a difference if its key is lost in writing
    // or reading; one left at its default would hide that.
    info.local_path = "\\LUTs\\film\\v3.mlut";
    info.tags = "a,b";
    info.is_published = true;
    info.is_video_enabled = false;
    info.license_matrix = {1, -2, 3};
    info.download_count = 9;
    info.ISO_index = 250;
    info.expand_mode = 2;
    info.expand_impact = 0.5f;
    info.color_type = 1;
    info.film_type = 2;
    info.exports = {4, 5};
    info.updated_at = 77;
    json j = info;
    // This count changes as soon as a key is added to or dropped from the written record, and has
    // to be updated together with the format.
    EXPECT_EQ(j.size(), 23u);
    EXPECT_EQ(j.get<FilmProfileInfo>(), info);
    // Keys are kept in ascending byte order, so the MessagePack map is too.
    EXPECT_EQ(j.begin().key(), "ISO_index");
}

TEST(CameraRecordsJson, EveryKeyOptional) {
    auto p =
        json::parse(R"({"id":"arri-lc","vendor_id":"arri","model_id":"alexa","format_id":"logc3",
                             "datetime":"ignored","local_path":"\\LUTs\\camera\\a.clut"})")
            .get<CameraProfileInfo>();
    // The text under datetime does not make a camera profile fail, whereas a film record cannot do
    // without that key.
    EXPECT_EQ(p.vendor_id, "arri");
    EXPECT_EQ(p.format_id, "logc3");
    EXPECT_EQ(p.local_path, "\\LUTs\\camera\\a.clut");
    EXPECT_EQ(json::object().get<CameraProfileInfo>(), CameraProfileInfo{});

    // The values follow the order of the struct's members, so reordering those means changing this
    // list as well.
    CameraModel m{"alexa", "Alexa", "ALEXA", "d", {"logc3", "logc4"}, "arri"};
    EXPECT_EQ(json(m).get<CameraModel>(), m);
    CameraVendor v{"arri", "ARRI", "Arri", "d"};
    EXPECT_EQ(json(v).get<CameraVendor>(), v);
}

TEST(ProfilePaths, FileNameAndExtension) {
    EXPECT_EQ(path_file_name("\\LUTs\\film\\a.b.mlut"), "a.b.mlut");
    // Only the backslash counts as a separator here, so a path written with forward slashes comes
    // back whole.
    EXPECT_EQ(path_file_name("LUTs/film/a.mlut"), "LUTs/film/a.mlut");
    // Just the last extension is removed; an inner dot belongs to the name.
    EXPECT_EQ(path_remove_extension("a.b.mlut"), "a.b");
    EXPECT_EQ(path_remove_extension("name"), "name");
}

TEST(ProfilePaths, LocalPathStaysInsideContainer) {
    const std::string c = "/home/u/.local/share/kopravel/id";
    struct Case {
        const char* local;
        const char* expected;  // nullptr: refused
    };
    const Case cases[] = {
        {"\\LUTs\\film\\a.mlut", "/home/u/.local/share/kopravel/id/LUTs/film/a.mlut"},
        {"/LUTs/film/a.mlut", "/home/u/.local/share/kopravel/id/LUTs/film/a.mlut"},
        {"LUTs/./film//a.mlut", "/home/u/.local/share/kopravel/id/LUTs/film/a.mlut"},
        {"\\LUTs\\..\\..\\secret", nullptr},
        {"../x", nullptr},
        {"LUTs/film/..", nullptr},
        {"C:\\Windows\\x", nullptr},
        {"", nullptr},
        {"\\", nullptr},
    };
    for (const auto& k : cases) {
        // A leading separator does not make the path absolute, and empty or "." parts are dropped,
        // so the first three cases give the same kind of path below the container. A parent step
        // is refused even in "LUTs/film/..", which would still end inside. An empty path or a lone
        // separator would name the container itself and is refused too.
        auto r = resolve_local_path(c, k.local);
        if (k.expected) {
            // Stops the test here on a refusal, because the next line reads the value.
            ASSERT_TRUE(r.has_value()) << k.local;
            EXPECT_EQ(*r, k.expected);
        } else {
            EXPECT_FALSE(r.has_value()) << k.local;
        }
    }
    // A container given with a trailing slash must not lead to a doubled one in the result.
    EXPECT_EQ(resolve_local_path(c + "/", "a.mlut"), c + "/a.mlut");
}

}  // namespace
}  // namespace kopravel::platform
