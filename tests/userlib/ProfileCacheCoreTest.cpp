/*
 * Tests the profile cache key and the generic cache that turns a LUT file into a profile through
 * two callables: one reads the file, the other makes the profile and says whether to keep it. The
 * cached type here holds only a LUT count, so no graphics device is involved. Counting the reads
 * shows whether a request was served from memory, also when several threads ask for one key at
 * once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "LutFixtures.h"
#include "kopravel/LutXmpFile.h"
#include "kopravel/ProfileCacheCore.h"

namespace kopravel {
namespace {

using namespace kopravel::test;

struct FakeProfile {
    std::size_t luts = 0;
};

TEST(ProfileCacheKey, SumsItsParts) {
    // The pointer is not meant to be followed; its numeric value enters the key with a weight of
    // 10. Here 0x1000 is 4096 and adds 40960, while the last argument, 30, adds 3000000.
    const void* q = reinterpret_cast<const void*>(std::uintptr_t{0x1000});
    EXPECT_EQ(profile_cache_key("/p", "rec_709_g22", 2, q, 30),
              fnv1a64("/p") + fnv1a64("rec_709_g22") + 2 + 10 * 0x1000 + 100000 * 30);
    EXPECT_NE(profile_cache_key("/p", "s", 2, q, 1), profile_cache_key("/p", "s", 2, nullptr, 1));
    EXPECT_EQ(platform::default_film_profile_id, "kodak-vision3-250d");
}

TEST(ProfileCacheCore, LoadsOnceKeepsWhatMakeKeepsAndClears) {
    const std::string dir = scratch_folder();
    const std::string path = dir + "/v.mlut";
    PacketFixture packet;
    packet.mlut = true;
    // Each enciphered LUT becomes a payload of its own, which gives the count of 2 checked on the
    // loaded profile.
    for (const auto& c : encipher_chain({identity_lut_png(), identity_lut_png(2, 9)}, test_key())) {
        packet.payloads.push_back(base64_lines(c));
    }
    write_text(path, make_packet(packet));

    ProfileCacheCore<FakeProfile> cache;
    std::atomic<int> reads{0};
    // The flag passes straight into the maker's result, so each call chooses whether the cache
    // retains what it loaded.
    const auto get = [&](std::uint64_t key, const std::string& p, bool keep) {
        return cache.get(
            key, p,
            [&] {
                ++reads;
                return MLutXmpFile::read(p, test_key(), "");
            },
            [&](const MLutXmpFile& file) {
                return std::make_pair(
                    std::make_shared<FakeProfile>(FakeProfile{file.payloads.size()}), keep);
            });
    };
    // An empty path and a missing file are turned away before the reader runs, so the read count
    // stays at 0.
    EXPECT_EQ(get(1, "", true), nullptr);
    EXPECT_EQ(get(1, dir + "/missing.mlut", true), nullptr);
    EXPECT_EQ(reads.load(), 0);

    auto a = get(1, path, true);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->luts, 2u);
    EXPECT_EQ(get(1, path, true), a);
    EXPECT_EQ(reads.load(), 1);
    auto b = get(2, path, true);  // another queue or space: a second copy
    EXPECT_NE(b, a);
    EXPECT_EQ(cache.size(), 2u);

    // Not kept: read again on the next request.
    auto c = get(3, path, false);
    ASSERT_NE(c, nullptr);
    get(3, path, false);
    // Keys 1 and 2 cost one read each and the two requests for key 3 one each, which makes 4.
    EXPECT_EQ(reads.load(), 4);

    // A file that cannot be parsed keeps nothing.
    write_text(dir + "/bad.mlut", "garbage");
    EXPECT_EQ(get(4, dir + "/bad.mlut", true), nullptr);
    EXPECT_EQ(cache.size(), 2u);

    cache.clear();
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_EQ(a->luts, 2u);  // still alive in the hands of its user
    // The old profile is still held through a, so the new one cannot reuse its address and
    // comparing pointers proves a fresh load.
    EXPECT_NE(get(1, path, true), a);
}

TEST(ProfileCacheCore, ConcurrentRequestsLoadOnce) {
    const std::string dir = scratch_folder();
    const std::string path = dir + "/c.clut";
    PacketFixture packet;
    packet.payloads = {base64_lines(encipher_chain({identity_lut_png()}, test_key())[0])};
    write_text(path, make_packet(packet));
    ProfileCacheCore<FakeProfile> cache;
    std::atomic<int> reads{0};
    std::vector<std::thread> threads;
    // Sized before the threads start: each writes its own slot and the vector never grows, so no
    // lock is needed.
    std::vector<std::shared_ptr<FakeProfile>> got(4);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            got[t] = cache.get(
                7, path,
                [&] {
                    ++reads;
                    return CLutXmpFile::read(path, test_key(), "");
                },
                [](const CLutXmpFile& f) {
                    return std::make_pair(
                        std::make_shared<FakeProfile>(FakeProfile{f.payload.empty() ? 0u : 1u}),
                        true);
                });
        });
    }
    for (auto& t : threads) t.join();
    // A thread that arrives during the first load has to wait for its result; starting its own
    // would raise the count above 1.
    EXPECT_EQ(reads.load(), 1);
    // Equal pointers show that the threads share one profile, not four equal copies.
    for (auto& g : got) EXPECT_EQ(g, got[0]);
    EXPECT_EQ(got[0]->luts, 1u);
}

}  // namespace
}  // namespace kopravel
