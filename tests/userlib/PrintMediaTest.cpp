/*
 * Exercises the list of print media: its built-in entries, stocks added one at a time, and a full
 * rebuild from a profile store. While the built-ins are present, stored stocks go in front of the
 * last one, so the paper entry stays at the end. Readers work on the snapshot that entries() hands
 * out, so another thread may reload or rebuild the list meanwhile.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "StoreFixtures.h"
#include "kopravel/PrintMedia.h"
#include "kopravel/platform/ProfileStorage.h"

namespace kopravel {
namespace {

using namespace kopravel::test;

std::vector<std::string> ids(const PrintMediaList& list) {
    std::vector<std::string> out;
    for (const auto& m : *list.entries()) out.push_back(m.id);
    return out;
}

platform::FilmProfileInfo stock(const std::string& id) {
    platform::FilmProfileInfo info;
    info.id = id;
    info.caption = "Caption " + id;
    info.local_path = "\\LUTs\\print\\" + id + ".mlut";
    return info;
}

TEST(PrintMediaList, BuiltInsThenStoredStocksBeforeTheLast) {
    PrintMediaList list;
    ASSERT_EQ(ids(list),
              (std::vector<std::string>{"linear", "cineon:film-log", "kodak:endura-glossy:paper"}));
    const auto& e = *list.entries();
    EXPECT_EQ(e[0].caption, "Linear");
    EXPECT_TRUE(e[0].normalize && e[0].is_builtin && e[0].in_user_container &&
                !e[0].compensate_paper);
    EXPECT_TRUE(e[1].compensate_paper && e[1].cineon_print_space && !e[1].normalize);
    EXPECT_EQ(e[2].caption, "Kodak Endura Glossy Paper");
    for (const auto& m : e) {
        EXPECT_FALSE(m.iso_index_enabled);
        EXPECT_EQ(m.hash, fnv(m.id));
    }

    // A is placed before the paper entry, then B before it too, so stocks keep the order in which
    // they were added: linear, film-log, A, B, paper.
    list.add(stock("A"));
    list.add(stock("B"));
    EXPECT_EQ(ids(list), (std::vector<std::string>{"linear", "cineon:film-log", "A", "B",
                                                   "kodak:endura-glossy:paper"}));
    const PrintMedia& a = list.entries()->at(2);
    EXPECT_EQ(a.path, "\\LUTs\\print\\A.mlut");
    EXPECT_TRUE(!a.is_builtin && a.compensate_paper && a.iso_index_enabled && a.in_user_container);
    EXPECT_TRUE(!a.normalize && !a.cineon_print_space);

    // Reloading drops A and B and leaves just the three built-ins.
    list.reload();
    EXPECT_EQ(list.entries()->size(), 3u);
    list.clear();
    // After clear() there is no last entry to insert before, so add() must also cope with an empty
    // list.
    list.add(stock("C"));
    EXPECT_EQ(ids(list), (std::vector<std::string>{"C"}));
}

TEST(PrintMediaList, RebuildFromTheStoreWhileOthersRead) {
    const std::string dir = scratch_folder();
    write_film_store(dir + "/print_profiles_1_4.db");
    platform::print::ProfileStorage store(dir, true);
    PrintMediaList list;
    list.rebuild(store);
    // Stocks whose record cannot be fetched are left out.
    EXPECT_EQ(ids(list), (std::vector<std::string>{"linear", "cineon:film-log", "a-stock", "g-old",
                                                   "kodak:endura-glossy:paper"}));

    // Readers hold snapshots that a concurrent rebuild never changes under them.
    std::atomic<bool> stop{false};
    // Readers count mismatches, and the main thread judges the total once they have finished.
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!stop) {
                auto snap = list.entries();
                const std::size_t n = snap->size();
                // Three entries are the list after reload(), and five the list after rebuild(),
                // with a-stock and g-old added. Another size would mean a reader saw a list still
                // being filled.
                if (n != 3 && n != 5) ++bad;
                if (snap->back().id != "kodak:endura-glossy:paper") ++bad;
            }
        });
    }
    for (int i = 0; i < 20; ++i) {
        list.reload();
        // Each turn ends with a rebuild, so the list is back at five entries when the loop is
        // over.
        list.rebuild(store);
    }
    stop = true;
    // The threads use the local list and counters by reference, so they must end before those go
    // out of scope.
    for (auto& r : readers) r.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(list.entries()->size(), 5u);
}

}  // namespace
}  // namespace kopravel
