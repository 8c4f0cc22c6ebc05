/*
 * Covers the SQLite stores for film, print and camera profiles, whose rows hold a MessagePack
 * record beside the columns used for selection. Most tests prepare a database file in a scratch
 * folder, open a store on it and compare the answers. The second constructor argument chooses the
 * mode: a read-only store leaves its file alone, while a writable one checks, fills or repairs
 * rows as it opens. Failed lookups give 602 when no row qualifies and 400 when the store or record
 * cannot be read; writing through a read-only store gives 604.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "LutFixtures.h"
#include "StoreFixtures.h"
#include "kopravel/platform/ProfileStorage.h"

namespace kopravel::platform {
namespace {

using namespace kopravel::test;
namespace fs = std::filesystem;
using Ids = std::vector<std::string>;

TEST(ProfileIdHash, IsFnv1a) {
    // With no bytes to mix in, the hash is just the FNV-1a 64-bit starting value.
    EXPECT_EQ(profile_id_hash(""), 14695981039346656037ull);
    EXPECT_EQ(profile_id_hash("kodak-vision3-250d"), fnv("kodak-vision3-250d"));
}

TEST(FilmProfileStorage, ListsActualVideoPublishedIdsOnce) {
    // Keeps the variable unset for this test; a value inherited from the environment would let
    // b-unpublished into the first list.
    EnvGuard env("KOPRAVEL_TEST_MODE_PROFILES", nullptr);
    const std::string dir = scratch_folder();
    write_film_store(dir + "/film_profiles_1_4.db");
    film::ProfileStorage store(dir, true);
    // The listing does not depend on the records being readable: e-bad-blob, f-trailing and
    // h-no-datetime appear here, although get_profile fails for them with 400.
    EXPECT_EQ(store.get_profile_ids(),
              (Ids{"a-stock", "e-bad-blob", "f-trailing", "g-old", "h-no-datetime"}));
    {
        // Read at every call, whatever the value.
        EnvGuard test_mode("KOPRAVEL_TEST_MODE_PROFILES", "");
        // Test mode adds only the unpublished stock; c-not-actual and d-no-video stay out.
        EXPECT_EQ(store.get_profile_ids(), (Ids{"a-stock", "b-unpublished", "e-bad-blob",
                                                "f-trailing", "g-old", "h-no-datetime"}));
    }
    // The inner guard has ended, and the same store object goes back to the shorter list without
    // being reopened.
    EXPECT_EQ(store.get_profile_ids().size(), 5u);
}

TEST(FilmProfileStorage, LookupFollowsHashActualityAndRevision) {
    const std::string dir = scratch_folder();
    write_film_store(dir + "/film_profiles_1_4.db");
    film::ProfileStorage store(dir, true);

    auto a = store.get_profile("a-stock");
    ASSERT_TRUE(a.has_value()) << a.error().get_message();
    EXPECT_EQ(a->revision, 2);
    EXPECT_EQ(a->caption, "A v2");
    // Publication and video support limit the listing, not a lookup by id, so both of these are
    // found although the normal listing omits them.
    EXPECT_TRUE(store.get_profile("b-unpublished").has_value());
    EXPECT_TRUE(store.get_profile("d-no-video").has_value());
    // A version limit of 1100 shuts out g-old, which the listing without a limit includes.
    EXPECT_FALSE(store.get_profile("g-old", 1100).has_value());

    // A row that is no longer actual is reported just like an id that was never stored.
    for (const char* id : {"c-not-actual", "nothing"}) {
        auto r = store.get_profile(id);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().get_code(), 602);
        EXPECT_EQ(r.error().get_message(), "Film profile has not been found...");
    }
    // Here the row is found but its record cannot be used, so the code is 400 and a caller can
    // tell damage from absence.
    for (const char* id : {"e-bad-blob", "f-trailing", "h-no-datetime"}) {
        auto r = store.get_profile(id);
        ASSERT_FALSE(r.has_value()) << id;
        EXPECT_EQ(r.error().get_code(), 400) << id;
        EXPECT_FALSE(r.error().get_message().empty());
    }
    // The index is not the position in the listing: a-stock comes first there, yet its index is 5.
    // Asking by id or by record gives the same answer, and -1 means no qualifying row.
    EXPECT_EQ(store.find_index("a-stock"), 5);
    EXPECT_EQ(store.find_index(*a), 5);
    EXPECT_EQ(store.find_index("c-not-actual"), -1);
    EXPECT_EQ(store.find_index("nothing"), -1);
}

TEST(FilmProfileStorage, PrintStoreUsesItsOwnFile) {
    const std::string dir = scratch_folder();
    write_film_store(dir + "/print_profiles_1_4.db");
    print::ProfileStorage print(dir, true);
    film::ProfileStorage film(dir, true);
    EXPECT_EQ(print.get_profile_ids().size(), 5u);
    // Both stores look in the same folder, but the film store does not fall back to the print file
    // beside it.
    EXPECT_TRUE(film.get_profile_ids().empty());
    EXPECT_EQ(print.get_database_path(), dir + "/print_profiles_1_4.db");
}

// A read-only store never creates, changes or repairs its file.
TEST(FilmProfileStorage, BrokenOrMissingFilesAreLeftAlone) {
    const std::string dir = scratch_folder();
    const std::string path = dir + "/film_profiles_1_4.db";
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"missing", [] {}},
        {"empty file", [&] { write_text(path, ""); }},
        {"no tables",
         [&] {
             // The connection is local to the lambda and gone before the file's bytes are taken
             // for comparison.
             RawDb db(path);
             db.exec("CREATE TABLE other (x INTEGER)");
         }},
        {"not a database", [&] { write_text(path, std::string(4096, 'x')); }},
    };
    for (const auto& c : cases) {
        // Each case starts without a file, so what the previous one wrote cannot carry over.
        fs::remove(path);
        c.make();
        // Taken before the store is opened, so the comparison at the end covers the constructor as
        // well as the calls.
        const bool existed = fs::exists(path);
        const std::string before = existed ? read_text(path) : std::string();
        film::ProfileStorage store(dir, true);
        // A listing has no way to report an error, so a broken store looks empty here; get_profile
        // is the call that reveals the failure.
        EXPECT_TRUE(store.get_profile_ids().empty()) << c.what;
        auto r = store.get_profile("a-stock");
        ASSERT_FALSE(r.has_value()) << c.what;
        EXPECT_EQ(r.error().get_code(), 400) << c.what;
        EXPECT_EQ(store.find_index("a-stock"), -1) << c.what;
        // Even a forced write, as asked for by the last argument, is refused.
        EXPECT_EQ(
            store.put_profile(film_record("a", 1, "A").get<FilmProfileInfo>(), true).get_code(),
            604);
        // SQLite can create a missing database merely by opening it for writing; a file that
        // appeared here would show that the store had done so.
        EXPECT_EQ(fs::exists(path), existed) << c.what;
        if (existed) {
            EXPECT_EQ(read_text(path), before) << c.what;
        }
    }
}

TEST(FilmProfileStorage, WritableStoreWritesAndRenumbers) {
    EnvGuard env("KOPRAVEL_TEST_MODE_PROFILES", nullptr);
    const std::string dir = scratch_folder();
    // There is no file yet, so the writable store has to create the database and its tables before
    // the first write.
    film::ProfileStorage store(dir, false);
    auto rec = [](const char* id, int rev, bool published) {
        auto info = film_record(id, rev, std::string("cap ") + id).get<FilmProfileInfo>();
        info.is_published = published;
        return info;
    };
    // b is written before a, yet a ends up with index 0 and b with 1: the indexes follow the
    // sorted order of the stocks, not the order of writing.
    EXPECT_FALSE(store.put_profile(rec("b", 1, true), false));
    EXPECT_FALSE(store.put_profile(rec("a", 3, true), false));
    EXPECT_FALSE(store.put_profile(rec("a", 5, true), false));
    EXPECT_EQ(store.get_profile_ids(), (Ids{"a", "b"}));
    EXPECT_EQ(store.get_profile("a")->revision, 5);
    EXPECT_EQ(store.find_index("a"), 0);
    EXPECT_EQ(store.find_index("b"), 1);

    // This second connection sees only what the store has committed, so the counts below also show
    // that no write is left pending.
    RawDb db(dir + "/film_profiles_1_4.db");
    const auto rows = [&] { return db.scalar("SELECT COUNT(*) FROM profiles"); };
    EXPECT_EQ(rows(), 2);  // writing a:5 removed a:3
    // Same revision and publication: nothing written unless forced.
    db.exec("UPDATE profiles SET updated_at = 1");
    EXPECT_FALSE(store.put_profile(rec("a", 5, true), false));
    // Both rows still carry the marker value 1, so the unforced write replaced neither.
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM profiles WHERE updated_at = 1"), 2);
    EXPECT_FALSE(store.put_profile(rec("a", 4, true), true));
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM profiles WHERE id = 'a'"),
              2);  // a:4 written, a:5 kept
    // The highest revision wins, not the one written last: revision 4 was stored after 5 and is
    // still passed over.
    EXPECT_EQ(store.get_profile("a")->revision, 5);
    // Written rows are stamped with version 1100, so they pass the limit that shuts out g-old in
    // the lookup test.
    EXPECT_EQ(db.scalar("SELECT db_version FROM profiles WHERE id = 'b'"), 1100);
}

TEST(FilmProfileStorage, StartUpPassChecksFilesAndFillsExpandMode) {
    const std::string dir = scratch_folder();
    // The LUT file must be in place before the writable store is built, because the check runs
    // inside the constructor.
    fs::create_directories(dir + "/LUTs/film");
    PacketFixture packet;
    packet.mlut = true;
    // The record inserted below is given neither value explicitly; mode 3 and impact 0.5 are
    // expected to arrive from these attributes of the LUT file.
    packet.attributes = {{"nsexpandBlendingMode", "3"}, {"nsexpandImpact", "0.5"}};
    write_text(dir + "/LUTs/film/have.mlut", make_packet(packet));
    {
        // The block ends this connection before the store opens the same file and starts writing
        // to it.
        RawDb db(dir + "/film_profiles_1_4.db");
        db.exec(kFilmSchemaSql);
        // The record uses backslashes while the file was written under forward slashes, so the
        // pass has to translate the path to find it.
        auto have = film_record("have", 1, "Have", "\\LUTs\\film\\have.mlut");
        have["is_published"] = true;
        insert_film_row(db, {.id = "have", .caption = "Have", .data = msgpack(have)});
        // No file is written for this one, so the pass has to take it out of use.
        insert_film_row(
            db, {.id = "lost",
                 .caption = "Lost",
                 .data = msgpack(film_record("lost", 1, "Lost", "\\LUTs\\film\\lost.mlut"))});
        // The path climbs out of the store's folder, and the row must end up like one whose file
        // is missing.
        insert_film_row(
            db, {.id = "escape",
                 .caption = "Escape",
                 .data = msgpack(film_record("escape", 1, "Escape", "\\..\\..\\etc\\passwd"))});
    }
    film::ProfileStorage store(dir, false);
    EXPECT_EQ(store.get_profile_ids(), (Ids{"have"}));
    auto have = store.get_profile("have");
    ASSERT_TRUE(have.has_value());
    EXPECT_EQ(have->expand_mode, 3);
    EXPECT_FLOAT_EQ(have->expand_impact, 0.5f);
    // 602 instead of 400: both records are readable, but their rows no longer count as actual
    // after the pass.
    EXPECT_EQ(store.get_profile("lost").error().get_code(), 602);
    EXPECT_EQ(store.get_profile("escape").error().get_code(), 602);
}

// An impact in the LUT file that is not a finite number would be written into a record no read
// accepts: the start-up pass would replace a good profile with one that is never found again.
// It reads as the impact of a file without one.
TEST(FilmProfileStorage, StartUpPassKeepsProfilesWhoseFileHasNoFiniteImpact) {
    // Number parsers such as strtod accept all of these spellings, so a successful parse does not
    // show that the value is finite.
    for (const char* impact : {"nan", "-nan", "inf", "-inf", "infinity"}) {
        SCOPED_TRACE(impact);
        // A fresh folder for each spelling, so a row changed by one pass is not seen by the next.
        const std::string dir = scratch_folder();
        fs::create_directories(dir + "/LUTs/film");
        PacketFixture packet;
        packet.mlut = true;
        packet.attributes = {{"nsexpandBlendingMode", "2"}, {"nsexpandImpact", impact}};
        write_text(dir + "/LUTs/film/odd.mlut", make_packet(packet));
        {
            RawDb db(dir + "/film_profiles_1_4.db");
            db.exec(kFilmSchemaSql);
            auto odd = film_record("odd", 1, "Odd", "/LUTs/film/odd.mlut");
            odd["is_published"] = true;
            insert_film_row(db, {.id = "odd", .caption = "Odd", .data = msgpack(odd)});
        }
        film::ProfileStorage store(dir, false);
        EXPECT_EQ(store.get_profile_ids(), (Ids{"odd"}));
        auto odd = store.get_profile("odd");
        ASSERT_TRUE(odd.has_value()) << odd.error().get_message();
        // The mode beside the unusable impact is still taken from the file; only the impact falls
        // back, to 1.
        EXPECT_EQ(odd->expand_mode, 2);
        EXPECT_EQ(odd->expand_impact, 1.0f);
    }
}

TEST(CameraProfileStorage, ListingsFollowPublicationAndVideo) {
    EnvGuard env("KOPRAVEL_TEST_MODE_PROFILES", nullptr);
    const std::string dir = scratch_folder();
    write_camera_store(dir + "/camera_profile_1_4.db");
    camera::ProfileStorage store(dir, true);

    // Two vendors are visible in normal mode; the same file yields three once a store is built in
    // test mode.
    auto vendors = store.get_vendors();
    ASSERT_EQ(vendors.size(), 2u);
    EXPECT_EQ(vendors[0].id, "arri");
    EXPECT_EQ(vendors[1].id, "blackmagic");
    auto models = store.get_models("arri");
    ASSERT_EQ(models.size(), 2u);
    EXPECT_EQ(models[0].name, "Alexa");
    EXPECT_EQ(models[1].formats, (std::vector<std::string>{"f1"}));
    // A vendor can be listed although none of its models is.
    EXPECT_TRUE(store.get_models("blackmagic").empty());

    auto profiles = store.get_profiles("arri", "alexa");
    ASSERT_EQ(profiles.size(), 2u);
    EXPECT_EQ(profiles[0].id, "arri-logc3");
    EXPECT_EQ(profiles[1].id, "arri-old");
    // Of the two profiles listed above, one is too old for a limit of 1100.
    EXPECT_TRUE(store.get_profiles("arri", "alexa", 1100).size() == 1);
    // One undecodable record empties the whole listing.
    EXPECT_TRUE(store.get_profiles("arri", "amira").empty());

    // arri-photo is missing from the listing above but can still be fetched by id.
    auto photo = store.get_profile("arri-photo");
    ASSERT_TRUE(photo.has_value());
    EXPECT_EQ(photo->format_id, "photo");
    // Unlike the film store, which returns an unpublished stock by id, this store hides arri-logc4
    // from lookups too until test mode is on.
    auto hidden = store.get_profile("arri-logc4");
    ASSERT_FALSE(hidden.has_value());
    EXPECT_EQ(hidden.error().get_code(), 602);
    EXPECT_EQ(hidden.error().get_message(), "Camera profile has not been found...");
    EXPECT_EQ(store.get_profile("arri-amira-bad").error().get_code(), 400);

    // The switch is read when the store is built; setting it later changes nothing.
    EnvGuard later("KOPRAVEL_TEST_MODE_PROFILES", "1");
    EXPECT_EQ(store.get_vendors().size(), 2u);
    // A second store on the same file picks up the variable and shows one more vendor, model and
    // profile. The film store differs in reading the variable at each call, so there an open store
    // changes its answers.
    camera::ProfileStorage test_store(dir, true);
    EXPECT_EQ(test_store.get_vendors().size(), 3u);
    EXPECT_EQ(test_store.get_models("arri").size(), 3u);
    EXPECT_EQ(test_store.get_profiles("arri", "alexa").size(), 3u);
    EXPECT_TRUE(test_store.get_profile("arri-logc4").has_value());
}

TEST(CameraProfileStorage, BrokenFilesGiveEmptyResults) {
    const std::string dir = scratch_folder();
    const std::string path = dir + "/camera_profile_1_4.db";
    {
        // Kept in its own block so that this store is gone before a damaged file is put at the
        // same path.
        camera::ProfileStorage missing(dir, true);
        EXPECT_TRUE(missing.get_vendors().empty());
        EXPECT_EQ(missing.get_profile("x").error().get_code(), 400);
        EXPECT_FALSE(fs::exists(path));
    }
    // The text resembles the start of an SQLite header, so a look at the opening words is not
    // enough to recognise a database.
    write_text(path, "SQLite format 3 but not really");
    camera::ProfileStorage broken(dir, true);
    EXPECT_TRUE(broken.get_models("arri").empty());
    EXPECT_TRUE(broken.get_profiles("arri", "alexa").empty());
    EXPECT_EQ(broken.get_profile("x").error().get_code(), 400);
    EXPECT_EQ(read_text(path), "SQLite format 3 but not really");
}

// Records whose MessagePack nests far deeper than any record (array or map headers, one per
// level) are refused like any other undecodable record: the decoder called itself once per level
// and such a row ran the host out of stack.
TEST(ProfileStores, DeeplyNestedRecordsAreRefusedWithoutExhaustingTheStack) {
    for (const std::uint8_t header : {std::uint8_t(0x91), std::uint8_t(0x81)}) {
        SCOPED_TRACE(int(header));
        ByteVector deep;
        // The array form grows to 300000 bytes and the map form, with a key at each level, to
        // 600000, before the closing value is added.
        for (int i = 0; i < 300000; ++i) {
            deep.push_back(header);
            if (header == 0x81) deep.push_back(0xa0);  // the key "" of a one-member map
        }
        // A nil fills the innermost container, which makes the data complete: its depth is the
        // only reason to refuse it.
        deep.push_back(0xc0);
        // Each header gets its own folder, since the writable store alters the film row it finds.
        const std::string dir = scratch_folder();
        {
            RawDb film(dir + "/film_profiles_1_4.db");
            film.exec(kFilmSchemaSql);
            insert_film_row(film, {.id = "deep", .caption = "Deep", .data = deep});
            RawDb camera(dir + "/camera_profile_1_4.db");
            camera.exec(kCameraSchemaSql);
            insert_camera_profile(camera, "deep", "Deep", "arri", "alexa", "f", true, true, 1100,
                                  true, deep);
        }
        // Read-only has to come first. Once the writable film store has set the row aside, a
        // read-only one would answer 602 instead of 400.
        for (const bool read_only : {true, false}) {
            // A writable film store's start-up pass sets the record aside as not actual.
            film::ProfileStorage film(dir, read_only);
            EXPECT_EQ(film.get_profile("deep").error().get_code(), read_only ? 400 : 602);
            camera::ProfileStorage camera(dir, read_only);
            // The camera store's start-up pass does not set such a row aside, so the answer is 400
            // in both modes.
            EXPECT_EQ(camera.get_profile("deep").error().get_code(), 400);
            EXPECT_TRUE(camera.get_profiles("arri", "alexa").empty());
        }
    }
}

// A store file that is no regular file is answered as a broken one, at once and left in place:
// SQLite opens a read-only store's file for reading, which on a FIFO waits for a writer.
TEST(ProfileStores, FifoOrFolderInPlaceOfTheFileIsAnsweredWithoutWaiting) {
    // Each kind brings a function that puts the object in place and one that recognises it
    // afterwards. The lambdas capture nothing, so they convert to plain function pointers.
    const struct {
        const char* what;
        bool (*make)(const std::string&);
        bool (*still)(const fs::path&);
    } kinds[] = {
        {"FIFO", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; },
         [](const fs::path& p) { return fs::is_fifo(p); }},
        {"folder", [](const std::string& p) { return fs::create_directory(p); },
         [](const fs::path& p) { return fs::is_directory(p); }},
    };
    for (const auto& kind : kinds) {
        for (const bool read_only : {true, false}) {
            SCOPED_TRACE(testing::Message() << kind.what << (read_only ? ", read-only" : ""));
            const std::string dir = scratch_folder();
            const std::string film_path = dir + "/film_profiles_1_4.db";
            const std::string camera_path = dir + "/camera_profile_1_4.db";
            // If the object could not be created, the checks below would pass for a missing file
            // and prove nothing, so the test stops here.
            ASSERT_TRUE(kind.make(film_path));
            ASSERT_TRUE(kind.make(camera_path));
            // A store that waited for a writer on the FIFO would hang the test at this point
            // instead of failing it.
            film::ProfileStorage film(dir, read_only);
            EXPECT_TRUE(film.get_profile_ids().empty());
            EXPECT_EQ(film.get_profile("a-stock").error().get_code(), 400);
            EXPECT_EQ(film.find_index("a-stock"), -1);
            camera::ProfileStorage camera(dir, read_only);
            EXPECT_TRUE(camera.get_vendors().empty());
            EXPECT_EQ(camera.get_profile("x").error().get_code(), 400);
            // Checks the kind of object, not mere existence, because a store that replaced it with
            // a new database would also leave something at this path.
            EXPECT_TRUE(kind.still(film_path));
            EXPECT_TRUE(kind.still(camera_path));
        }
    }
}

TEST(CameraProfileStorage, WritableStoreRepairsMissingHashes) {
    const std::string dir = scratch_folder();
    {
        RawDb db(dir + "/camera_profile_1_4.db");
        db.exec(kCameraSchemaSql);
        // The last argument leaves both rows without a hash; apart from id, caption and format,
        // they differ in version, 1100 against 1200.
        insert_camera_profile(db, "fixme", "Fix", "v", "m", "f1", true, true, 1100, false);
        insert_camera_profile(db, "newer", "Newer", "v", "m", "f2", true, true, 1200, false);
    }
    // Opened before the writable store, while the hashes are still missing.
    camera::ProfileStorage ro(dir, true);
    // Lookup goes through the hash, so an otherwise valid row is not found, and a read-only store
    // does not fill the gap.
    EXPECT_EQ(ro.get_profile("fixme").error().get_code(), 602);
    camera::ProfileStorage rw(dir, false);
    // The hash was filled in while the writable store opened; no separate repair call is needed.
    EXPECT_TRUE(rw.get_profile("fixme").has_value());
    // The row of version 1200 is not repaired and stays out of reach, even for the writable store.
    EXPECT_EQ(rw.get_profile("newer").error().get_code(), 602);
}

}  // namespace
}  // namespace kopravel::platform
