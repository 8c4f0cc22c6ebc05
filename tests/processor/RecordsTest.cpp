/*
 * Checks the behaviour of the state records in memory: range mapping, id hashes, path joining,
 * tolerant comparison, copying and locking. Most tests run a table of small cases against a fresh
 * record and name the failing case in the message. The last test lets three threads copy and
 * change the same records at once, and it can only finish if copying in opposite directions does
 * not block.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kopravel/Hash.h"
#include "kopravel/states/Records.h"

using namespace kopravel::states;

// The position of the value between min and max is carried over to out_min..out_max, and min may
// be larger than max. For 75 in 100..0 the position is (75 - 100) / (0 - 100) = 0.25, which gives
// 0.1 + 15.9 * 0.25 = 4.075. The inverse uses 1 - 0.25 = 0.75 and gives 12.025.
TEST(MappedRange, MapsForwardInverseAndEmptyRange) {
    struct Case {
        MappedRange range;
        bool inverse;
        float expected;
    };
    const Case cases[] = {
        {{75, 100, 0, 0.1f, 16}, false, 4.075f},  // grain resolution factor default
        {{75, 100, 0, 0.1f, 16}, true, 0.1f + 15.9f * 0.75f},
        {{0, -50, 50, 0.5f, 1.5f}, false, 1.0f},
        {{-50, -50, 50, 0.5f, 1.5f}, false, 0.5f},
        {{10, 0, 100, 0, 0.2f}, false, 0.02f},
        {{7, 5, 5, 0.25f, 3}, false, 0.25f},  // empty range: out_min, no division
        {{7, 5, 5, 0.25f, 3}, true, 0.25f},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(c.range.map(c.inverse), c.expected, 1e-5f)
            << c.range.value << " in " << c.range.min << ".." << c.range.max;
    }
}

TEST(CLutFile, CopyAssignmentRehashesCopyConstructionDoesNot) {
    CLutFile source;
    source.id = "kodak";
    // A hash that does not match the id shows which kind of copy recomputes it and which takes it
    // over unchanged.
    source.id_hash = 42;  // stale on purpose
    CLutFile constructed(source);
    EXPECT_EQ(constructed.id_hash, 42u);
    CLutFile assigned;
    // Has to be a statement of its own: written as an initializer, it would call the copy
    // constructor and keep the 42.
    assigned = source;
    EXPECT_EQ(assigned.id_hash, kopravel::fnv1a64("kodak"));
    // A record without an id has all bits of the hash set, not zero.
    EXPECT_EQ(CLutFile{}.id_hash, ~std::uint64_t{0});
}

TEST(CLutFile, PathStaysInsideItsFolder) {
    struct Case {
        const char* storage;
        const char* local;
        const char* expected;
    };
    // With a folder set, backslashes count as separators, exactly one slash joins the two parts,
    // and an empty result stands for no file. That is the outcome for an empty local path, one
    // with ".." in it or one with a drive letter. Without a folder the local path is returned
    // unchanged, even an absolute one.
    const Case cases[] = {
        {"", "luts/film.clut", "luts/film.clut"},  // no folder: the local path as it is
        {"", "/opt/media/p.mlut", "/opt/media/p.mlut"},
        {"/data/container", "/LUTs/film/k.mlut", "/data/container/LUTs/film/k.mlut"},
        {"/data/container", "LUTs/film/k.mlut", "/data/container/LUTs/film/k.mlut"},
        {"/data/container/", "/LUTs/film/k.mlut", "/data/container/LUTs/film/k.mlut"},
        // written by the download application on Windows
        {"/data/container", "\\LUTs\\film\\k.mlut", "/data/container/LUTs/film/k.mlut"},
        // a path that leaves the folder names no file
        {"/data/container", "/LUTs/../../etc/passwd", ""},
        {"/data/container", "\\..\\secret.mlut", ""},
        {"/data/container", "C:\\LUTs\\k.mlut", ""},
        {"/data/container", "", ""},
    };
    for (const auto& c : cases) {
        CLutFile file;
        file.set("a", c.local);
        file.set_storage_dir_path(c.storage);
        EXPECT_EQ(file.get_path(), c.expected) << c.storage << " + " << c.local;
        EXPECT_EQ(file.id_hash, kopravel::fnv1a64("a"));
    }
}

TEST(Overscan, TolerantEquality) {
    const Overscan base;
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*change)(Overscan&);
        bool equal;
    };
    // Equality leaves out enabled, include and the bounds of a range, and the tolerance differs by
    // field: exposure may be off by 0.0005, whereas 0.00002 already counts as a change of scale.
    // Ids, flags and modes must match exactly.
    const Case cases[] = {
        {"enabled", [](Overscan& o) { o.enabled = true; }, true},
        {"include", [](Overscan& o) { o.include = false; }, true},
        {"exposure +0.0005", [](Overscan& o) { o.exposure += 0.0005f; }, true},
        {"exposure +0.002", [](Overscan& o) { o.exposure += 0.002f; }, false},
        {"scale bound", [](Overscan& o) { o.scale.max = 50; }, true},
        {"scale +0.00002", [](Overscan& o) { o.scale.value += 0.00002f; }, false},
        {"lens_zoom +0.000001", [](Overscan& o) { o.lens_zoom.value += 0.000001f; }, true},
        {"id", [](Overscan& o) { o.id = "other"; }, false},
        {"gate_shape_id", [](Overscan& o) { o.gate_shape_id = "x"; }, false},
        {"flip", [](Overscan& o) { o.flip = true; }, false},
        {"film_orientation", [](Overscan& o) { o.film_orientation = 1; }, false},
        {"perforation_mode", [](Overscan& o) { o.perforation_mode = 2; }, false},
        {"static_gate", [](Overscan& o) { o.static_gate = false; }, false},
    };
    for (const auto& c : cases) {
        Overscan changed = base;
        c.change(changed);
        EXPECT_EQ(changed == base, c.equal) << c.what;
    }
}

TEST(FilmDamage, SetDamageTypeReplacesByIdOrAppends) {
    FilmDamage damage;
    PatchState dust;
    dust.id = "dust";
    dust.amount.value = 1;
    damage.set_damage_type(dust);
    PatchState hair;
    hair.id = "hair";
    damage.set_damage_type(hair);
    dust.amount.value = 5;
    dust.amount_factor = 0.5f;
    // The id is already in the list, so the entry is replaced where it stands: dust remains first,
    // now with amount 5, and hair remains second.
    damage.set_damage_type(dust);
    const auto& types = damage.get_damage_types();
    ASSERT_EQ(types.size(), 2u);
    EXPECT_EQ(types[0].id, "dust");
    EXPECT_EQ(types[0].amount.value, 5);
    EXPECT_EQ(types[0].amount_factor, 0.5f);
    EXPECT_EQ(types[1].id, "hair");
}

TEST(FilmDamage, CopiesAndCompares) {
    FilmDamage damage;
    PatchState dust;
    dust.id = "dust";
    damage.set_damage_type(dust);
    damage.enabled = true;
    FilmDamage copy(damage);
    EXPECT_EQ(copy, damage);
    // Had the copy shared its damage types with the original, this change would show in both and
    // they would still compare equal.
    copy.damage_types[0].enabled = !copy.damage_types[0].enabled;
    EXPECT_NE(copy, damage);
    copy = damage;
    EXPECT_EQ(copy, damage);
    copy = copy;  // self-assignment keeps the record
    EXPECT_EQ(copy, damage);
}

// Two threads copy two records into each other in opposite directions while a third
// writes damage types. With target-then-source locking taken one at a time this
// deadlocks; run under ThreadSanitizer (-DKOPRAVEL_TSAN=ON) it must stay clean.
TEST(StateRecordLocks, CrossCopiesDoNotDeadlockOrRace) {
    FilmDamage a, b;
    Overscan oa, ob;
    // Once the threads run, only the third one touches this object, so it needs no lock of its
    // own.
    PatchState dust;
    dust.id = "dust";
    a.set_damage_type(dust);
    constexpr int kRounds = 2000;
    // Holds the threads back until all three exist, so that their loops overlap instead of running
    // one after another.
    std::atomic<bool> go{false};
    auto spin = [&] {
        while (!go.load()) std::this_thread::yield();
    };
    std::thread t1([&] {
        spin();
        for (int i = 0; i < kRounds; ++i) {
            a = b;
            oa = ob;
        }
    });
    std::thread t2([&] {
        spin();
        for (int i = 0; i < kRounds; ++i) {
            b = a;
            ob = oa;
        }
    });
    std::thread t3([&] {
        spin();
        for (int i = 0; i < kRounds; ++i) {
            dust.amount.value = static_cast<float>(i);
            a.set_damage_type(dust);
            // Copying b and comparing the copy with a adds readers on both records while the other
            // two threads assign to them.
            FilmDamage copy(b);
            (void)(copy == a);
        }
    });
    go = true;
    t1.join();
    t2.join();
    t3.join();
    FilmDamage final_copy(a);
    // Which copy came last is open, so a may hold the dust entry or be empty like b was at the
    // start. Two entries would mean that the search by id and the append were not done as one
    // step.
    EXPECT_LE(final_copy.damage_types.size(), 1u);
}

