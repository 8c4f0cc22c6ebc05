// Listing a large film or print store: the records of every listed profile are read over one
// opening of the file. SQLite opens go through a counting wrapper of the default file system,
// registered by the test (the code under test is unchanged by it).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdio>

#include "StoreFixtures.h"
#include "kopravel/PrintMedia.h"
#include "kopravel/platform/ProfileStorage.h"

namespace kopravel {
namespace {

using namespace kopravel::test;

std::atomic<int> g_database_opens{0};
sqlite3_vfs* g_base_vfs = nullptr;

int counting_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags,
                  int* out_flags) {
    if (flags & SQLITE_OPEN_MAIN_DB) ++g_database_opens;
    return g_base_vfs->xOpen(g_base_vfs, name, file, flags, out_flags);
}

// While it lives, every database file SQLite opens in this process is counted.
class CountedOpens {
public:
    CountedOpens() {
        g_base_vfs = sqlite3_vfs_find(nullptr);
        vfs_ = *g_base_vfs;  // the same methods and data; only the opening is wrapped
        vfs_.zName = "kopravel-counting";
        vfs_.pNext = nullptr;
        vfs_.xOpen = &counting_open;
        EXPECT_EQ(sqlite3_vfs_register(&vfs_, 1), SQLITE_OK);
        g_database_opens = 0;
    }
    ~CountedOpens() {
        sqlite3_vfs_register(g_base_vfs, 1);
        sqlite3_vfs_unregister(&vfs_);
    }
    int opens() const { return g_database_opens; }

private:
    sqlite3_vfs vfs_{};
};

// Ten thousand listed profiles, and rows the listing leaves out, in a store written with raw
// SQL. The fixture's schema has no index on "hash", as older stores do.
std::string write_large_store(const std::string& path, int count) {
    RawDb db(path);
    db.exec(kFilmSchemaSql);
    db.exec("BEGIN");
    char id[32];
    for (int i = 0; i < count; ++i) {
        std::snprintf(id, sizeof id, "stock-%05d", i);
        insert_film_row(db, {.id = id, .revision = 1, .caption = std::string("Old ") + id});
        insert_film_row(db, {.id = id, .revision = 2, .caption = std::string("Stock ") + id});
    }
    insert_film_row(db, {.id = "zz-hidden", .published = false, .caption = "Hidden"});
    insert_film_row(db, {.id = "zz-gone", .actual = false, .caption = "Gone"});
    db.exec("COMMIT");
    return path;
}

TEST(FilmStoreListing, TenThousandProfilesAreReadOverOneOpening) {
    const std::string dir = scratch_folder();
    write_large_store(dir + "/film_profiles_1_4.db", 10000);
    platform::film::ProfileStorage store(dir, true);

    CountedOpens counted;
    const auto start = std::chrono::steady_clock::now();
    const auto records = store.get_profiles();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(counted.opens(), 1);
    ASSERT_EQ(records.size(), 10000u);
    EXPECT_EQ(records.front().id, "stock-00000");
    EXPECT_EQ(records.front().caption, "Stock stock-00000");  // the higher revision
    EXPECT_EQ(records.back().id, "stock-09999");
    // Looked up one by one without an index on "hash", ten thousand profiles took over a
    // minute; read in one pass, well under a second. The bound leaves room for a busy machine.
    EXPECT_LT(seconds, 5.0);
}

// The listing gives what the listed ids and a lookup of each give.
TEST(FilmStoreListing, RecordsAreThoseOfTheListedIds) {
    const std::string dir = scratch_folder();
    write_film_store(dir + "/film_profiles_1_4.db");
    platform::film::ProfileStorage store(dir, true);
    std::vector<std::string> expected;
    for (const auto& id : store.get_profile_ids())
        if (auto record = store.get_profile(id, -1)) expected.push_back(record->caption);
    std::vector<std::string> listed;
    for (const auto& record : store.get_profiles()) listed.push_back(record.caption);
    EXPECT_EQ(listed, expected);
    // The fixture lists "a-stock" (two revisions), "e-bad-blob", "f-trailing", "g-old" and
    // "h-no-datetime"; the records of e, f and h do not decode.
    EXPECT_EQ(listed, (std::vector<std::string>{"A v2", "G"}));

    platform::film::ProfileStorage missing(dir + "/none", true);
    EXPECT_TRUE(missing.get_profiles().empty());
}

TEST(FilmStoreListing, PrintMediaAreRebuiltOverOneOpening) {
    const std::string dir = scratch_folder();
    write_large_store(dir + "/print_profiles_1_4.db", 2000);
    platform::print::ProfileStorage store(dir, true);
    PrintMediaList list;
    const std::size_t builtin = list.entries()->size();

    CountedOpens counted;
    list.rebuild(store);
    EXPECT_EQ(counted.opens(), 1);
    EXPECT_EQ(list.entries()->size(), builtin + 2000);
}

}  // namespace
}  // namespace kopravel
