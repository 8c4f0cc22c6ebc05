/*
 * Loads film and camera profiles through their process-wide caches on a real OpenCL queue, and
 * skips the tests where no queue can be had. A test enciphers PNG payloads, packs them into a
 * profile file in its scratch folder and asks a cache for that path. A film stock that cannot be
 * loaded comes back null, while a camera profile comes back as an object without a table. The
 * caches are singletons that outlive a test, so the tests clear them before the first lookup and
 * again at the end.
 */
#include <gtest/gtest.h>

#include "LutFixtures.h"
#include "kopravel/Profiles.h"
#include "kopravel/gpu/DeviceCache.h"

namespace kopravel {
namespace {

using namespace kopravel::test;

const void* test_queue() {
    // The lambda runs once per process, so a failed start is remembered as null too and later
    // tests skip without trying the device again.
    static const void* queue = []() -> const void* {
        try {
            // Static, so that the cache outlives the lambda and the queue it handed out is not
            // left behind by a destroyed owner. If its constructor throws, the catch below turns
            // that into the null that makes tests skip.
            static gpu_device_cache cache;
            return cache.get_default_command_queue();
        } catch (const std::exception&) {
            return nullptr;
        }
    }();
    return queue;
}

// Writes one profile file, replacing what was at the path, and returns the path so that a call can
// initialise a constant. The order of the payloads is the order of the table indexes that get_clut
// takes.
std::string write_profile(const std::string& path, bool mlut,
                          const std::vector<ByteVector>& payloads) {
    PacketFixture packet;
    packet.mlut = mlut;
    // The payloads are enciphered in one call as a chain, then encoded one by one.
    for (const auto& c : encipher_chain(payloads, test_key()))
        packet.payloads.push_back(base64_lines(c));
    write_text(path, make_packet(packet));
    return path;
}

TEST(ProfileCaches, FilmStocksLoadIntoSharedLuts) {
    const void* queue = test_queue();
    if (!queue) GTEST_SKIP() << "no OpenCL device";
    const std::string dir = scratch_folder();
    const std::string path =
        write_profile(dir + "/v.mlut", true, {identity_lut_png(), identity_lut_png(2, 40)});
    StreamSpace space;
    auto& cache = FilmProfileCache::instance();
    cache.clear();
    auto a = cache.get(queue, path, dir, test_key(), space, 1);
    ASSERT_NE(a, nullptr);
    // The same arguments must give the very same object, not an equal one: the comparison is of
    // pointers.
    EXPECT_EQ(cache.get(queue, path, dir, test_key(), space, 1), a);
    ASSERT_NE(a->get_clut(0), nullptr);
    ASSERT_NE(a->get_clut(1), nullptr);
    // Two payloads give indexes 0 and 1; an index past the last gives null.
    EXPECT_EQ(a->get_clut(2), nullptr);
    // Four points per axis is L = 2 in the rule further down: 8 x 8 = 64 pixels hold 4 x 4 x 4
    // entries.
    EXPECT_EQ(a->get_clut(0)->get_lut_size(), 4u);
    EXPECT_EQ(a->get_clut(0)->get_lut_type(), CLut::lut_3d);
    // The last argument is part of what identifies an entry. The first profile is still held here,
    // so a new one cannot sit at its address by chance.
    EXPECT_NE(cache.get(queue, path, dir, test_key(), space, 2), a);

    // A stock whose second LUT is no image is not kept.
    const std::string bad =
        write_profile(dir + "/bad.mlut", true, {identity_lut_png(), ByteVector(64, 7)});
    // The first table of this file is good, so a null result shows that one bad table rejects the
    // whole stock.
    EXPECT_EQ(cache.get(queue, bad, dir, test_key(), space, 1), nullptr);
    EXPECT_EQ(cache.get(queue, dir + "/missing.mlut", dir, test_key(), space, 1), nullptr);
    cache.clear();
}

TEST(ProfileCaches, BrokenCameraProfileIsKeptWithoutLut) {
    const void* queue = test_queue();
    if (!queue) GTEST_SKIP() << "no OpenCL device";
    const std::string dir = scratch_folder();
    const std::string path = write_profile(dir + "/c.clut", false, {ByteVector(64, 7)});
    StreamSpace space;
    auto& cache = CameraProfileCache::instance();
    cache.clear();
    auto broken = cache.get(queue, path, "", test_key(), space, 2);
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(broken->get_clut(), nullptr);
    // The file is now good, but the lookup goes by its arguments and still returns the broken
    // entry. Only the clear below makes the cache read the file again.
    write_profile(path, false, {identity_lut_png()});
    EXPECT_EQ(cache.get(queue, path, "", test_key(), space, 2), broken);
    cache.clear();
    auto good = cache.get(queue, path, "", test_key(), space, 2);
    ASSERT_NE(good, nullptr);
    ASSERT_NE(good->get_clut(), nullptr);
    EXPECT_EQ(good->get_clut()->get_lut_size(), 4u);
    cache.clear();
}

// A payload image of L^3 x L^3 pixels with 2 <= L <= 8 is a LUT (of L^2 points, 64 at most: the
// tables the profile stages use); any other image is none: one pixel (a table of one point,
// which flattened the whole picture), a table larger than the stages use (81 or 256 points,
// which took seconds and gigabytes), any other shape. The profile loads no LUT (a camera
// profile passes images through, a film stock is not kept), and no render throws.
TEST(ProfileCaches, PayloadsOfOtherShapesLoadNoLut) {
    const void* queue = test_queue();
    if (!queue) GTEST_SKIP() << "no OpenCL device";
    const std::string dir = scratch_folder();
    // The fill is a flat grey because only the shape matters here. cv::Mat takes rows first, hence
    // height before width.
    const auto png = [](int width, int height, int type) {
        cv::Mat image(height, width, type, cv::Scalar::all(128));
        std::vector<uchar> bytes;
        cv::imencode(".png", image, bytes);
        return ByteVector(bytes.begin(), bytes.end());
    };
    // Each case breaks the shape rule in its own way. 8 x 7 and 8 x 1 have one side of 2^3 but are
    // not square; 9 x 9 is square but 9 is no cube. 729 = 9^3 would give 9^2 = 81 points and 4096
    // = 16^3 would give 256, both above 64.
    const struct {
        const char* what;
        ByteVector payload;
    } cases[] = {
        {"not square", png(8, 7, CV_8UC3)},
        {"square, side not a cube", png(9, 9, CV_8UC3)},
        {"one wide row", png(20000, 1, CV_8UC3)},
        {"one tall column", png(1, 20000, CV_8UC3)},
        {"16-bit grey, not square", png(8, 1, CV_16UC1)},
        {"one pixel", png(1, 1, CV_8UC3)},
        {"81 points", png(729, 729, CV_8UC3)},
        {"256 points", png(4096, 4096, CV_8UC3)},
    };
    StreamSpace space;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string camera = write_profile(dir + "/c.clut", false, {c.payload});
        const std::string film = write_profile(dir + "/f.mlut", true, {c.payload});
        // Every pass reuses the same two paths, so without clearing, the camera entry kept from
        // the previous case would answer for this one.
        CameraProfileCache::instance().clear();
        FilmProfileCache::instance().clear();
        // Declared outside the macro, whose statement runs in a block of its own.
        std::shared_ptr<CameraProfile> camera_profile;
        ASSERT_NO_THROW(camera_profile = CameraProfileCache::instance().get(queue, camera, "",
                                                                            test_key(), space, 2));
        ASSERT_NE(camera_profile, nullptr);
        EXPECT_EQ(camera_profile->get_clut(), nullptr);
        std::shared_ptr<FilmProfile> film_profile;
        ASSERT_NO_THROW(
            film_profile = FilmProfileCache::instance().get(queue, film, "", test_key(), space, 1));
        EXPECT_EQ(film_profile, nullptr);
    }
    CameraProfileCache::instance().clear();
    FilmProfileCache::instance().clear();
}

}  // namespace
}  // namespace kopravel
