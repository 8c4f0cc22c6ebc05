/*
 * Exercises the readers of single-LUT and multi-LUT profile files together with their on-disk
 * cache. Each test writes a profile with the fixture helpers, reads it with a key and a cache
 * folder, and compares the payloads with the PNG bytes that went in. Cache files are named after a
 * hash of the profile's path, so deleting the profile and reading the same path again shows
 * whether the cache alone can serve it. Damage to the cache must lead back to the profile, and
 * trouble with the cache must not make a read fail.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "LutFixtures.h"
#include "kopravel/Hash.h"
#include "kopravel/LutXmpFile.h"

namespace kopravel {
namespace {

using namespace kopravel::test;
namespace fs = std::filesystem;

// Attribute maps are keyed by this prefix followed by the short name. Holding it as std::string
// lets the tests append a literal with +.
const std::string kClutAttr = xmp_keys::kClutAttributes;
const std::string kMlutAttr = xmp_keys::kMlutAttributes;

struct Folder {
    // Must stay declared before cache, whose initializer uses it; members are initialized in
    // declaration order.
    std::string root = scratch_folder();
    std::string cache = root + "/cache";
    Folder() { fs::create_directories(cache); }
    std::vector<std::string> cache_files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(cache))
            names.push_back(e.path().filename().string());
        // Directory iteration has no defined order, so the names are sorted to let tests compare
        // them with a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Writes a profile with one payload, whose chain therefore starts at the key's IV. The matrix
// includes -1 so that a reader dropping the sign would be noticed.
std::string write_clut(const std::string& path, const ByteVector& png, const CipherKey& key) {
    PacketFixture packet;
    packet.attributes = {{"nsid", "arri-logc3"}, {"nscaption", "ARRI LogC3"}, {"nsrevision", "4"}};
    packet.license_matrix = {3, -1, 7};
    packet.payloads = {base64_lines(encipher_chain({png}, key)[0])};
    write_text(path, make_packet(packet));
    return path;
}

// Enciphers all images in one call, so each payload continues from the last cipher block of the
// one before it. A reader must decipher them in list order with a single cipher object.
std::string write_mlut(const std::string& path, const std::vector<ByteVector>& pngs,
                       const CipherKey& key, std::map<std::string, std::string> attributes = {}) {
    PacketFixture packet;
    packet.mlut = true;
    packet.attributes = attributes;
    // Set after the caller's attributes are copied, so this id replaces any nsid passed in.
    packet.attributes["nsid"] = "kodak-vision3-250d";
    for (const auto& c : encipher_chain(pngs, key)) packet.payloads.push_back(base64_lines(c));
    write_text(path, make_packet(packet));
    return path;
}

TEST(ClutXmpFile, ReadsAttributesLicenceAndPayloadThenServesTheCache) {
    Folder f;
    const ByteVector png = identity_lut_png();
    const std::string path = write_clut(f.root + "/arri.clut", png, test_key());

    auto first = CLutXmpFile::read(path, test_key(), f.cache);
    ASSERT_TRUE(first.has_value()) << first.error().get_message();
    EXPECT_EQ(first->path, path);
    EXPECT_EQ(first->payload, png);
    EXPECT_EQ(first->license_matrix, (std::vector<std::int32_t>{3, -1, 7}));
    EXPECT_EQ(first->attributes.at(kClutAttr + "nsid").text, "arri-logc3");
    EXPECT_EQ(first->attributes.at(kClutAttr + "nsrevision").to_long(), 4);
    // Licence elements are kept as attributes as well; the payload is not.
    EXPECT_TRUE(first->attributes.contains(kClutAttr + "nslicenseMatrix[2]"));
    EXPECT_FALSE(first->attributes.contains(std::string(xmp_keys::kPayloads) + "clutList[1]"));

    // The hash covers the full path text, not the file's content, which lets the test predict the
    // names and lets the cache be found once the profile is gone.
    const std::string base = "clut_" + std::to_string(fnv1a64(path));
    EXPECT_EQ(f.cache_files(), (std::vector<std::string>{base + ".clut", base + ".meta"}));

    // The profile file is gone: the second read is served by the decoded cache.
    fs::remove(path);
    auto second = CLutXmpFile::read(path, test_key(), f.cache);
    ASSERT_TRUE(second.has_value()) << second.error().get_message();
    EXPECT_EQ(second->payload, png);
    EXPECT_EQ(second->license_matrix, first->license_matrix);
    // Comparing the number of attributes catches entries lost or added on the way through the meta
    // file, which the single lookups would miss.
    EXPECT_EQ(second->attributes.size(), first->attributes.size());
    EXPECT_EQ(second->attributes.at(kClutAttr + "nscaption").text, "ARRI LogC3");
    // The cached data file is enciphered, not the plain image.
    EXPECT_NE(read_bytes(f.cache + "/" + base + ".clut"), png);
}

TEST(ClutXmpFile, CacheNameIgnoresTrailingSlashButFollowsPathText) {
    EXPECT_EQ(lut_cache_base_name("/c", "/p/a.clut", false),
              lut_cache_base_name("/c/", "/p/a.clut", false));
    // Paths differing only in case hash differently, so they get separate cache entries even where
    // a file system would treat them as one file.
    EXPECT_NE(lut_cache_base_name("/c", "/p/a.clut", false),
              lut_cache_base_name("/c", "/p/A.clut", false));
    EXPECT_EQ(lut_cache_base_name("/c", "/p/a.mlut", true),
              "/c/mlut_" + std::to_string(fnv1a64("/p/a.mlut")));
}

TEST(ClutXmpFile, ErrorsNameTheFile) {
    Folder f;
    auto missing = CLutXmpFile::read(f.root + "/none.clut", test_key(), f.cache);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().get_code(), 602);
    EXPECT_EQ(missing.error().get_message(), "Kopravel error: clut xmp file " + f.root +
                                                 "/none.clut could not be opened or found");

    // A folder exists but is no profile, and it must give the same code and message as a missing
    // file.
    auto folder = CLutXmpFile::read(f.cache, test_key(), "");
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error().get_code(), 602);
    EXPECT_EQ(folder.error().get_message(),
              "Kopravel error: clut xmp file " + f.cache + " could not be opened or found");

    write_text(f.root + "/bad.mlut", "<x:xmpmeta><rdf:RDF> not closed");
    auto bad = MLutXmpFile::read(f.root + "/bad.mlut", test_key(), f.cache);
    ASSERT_FALSE(bad.has_value());
    // Unparsable text has its own code, 604, apart from the 602 of a file that cannot be opened.
    EXPECT_EQ(bad.error().get_code(), 604);
    EXPECT_EQ(bad.error().get_message(),
              "Kopravel error: mlut xmp file " + f.root + "/bad.mlut could not be parsed");
    EXPECT_TRUE(f.cache_files().empty());
}

// A profile file larger than any profile of the largest usable table (64 points: a 512 x 512
// image) is refused by its size before it is read: the XMP parse of a 37 MB file took 31 s. The
// largest usable profile, three such images as 32-bit float RGBA TIFF files in base64 text, stays
// within the limit.
TEST(MlutXmpFile, AFileLargerThanAnyUsableProfileIsRefusedUnread) {
    Folder f;
    std::vector<uchar> tiff;
    // A 64-point table has 64 x 64 x 64 = 262144 entries, which is 512 x 512 pixels. At four
    // 4-byte floats per pixel an image takes 4194304 bytes before the TIFF structure is added.
    cv::Mat noise(512, 512, CV_32FC4);
    cv::randu(noise, 0.0f, 1.0f);
    ASSERT_TRUE(cv::imencode(".tiff", noise, tiff, {cv::IMWRITE_TIFF_COMPRESSION, 1}));
    // Padding adds between 1 and 8 bytes, so 8 covers the worst case. Only the length of the
    // Base64 text matters here, hence the zeros.
    const std::size_t text = base64_lines(ByteVector(tiff.size() + 8, 0)).size();
    // Three payloads plus 64 KiB for the attributes and markup must fit; lowering the limit below
    // this would refuse usable profiles.
    EXPECT_LE(3 * text + 64 * 1024, kMaxProfileFileBytes);

    const std::string path = f.root + "/large.mlut";
    write_mlut(path, {identity_lut_png()}, test_key());
    fs::resize_file(path, 37'000'000);  // the packet, then zeros (sparse)
    const auto start = std::chrono::steady_clock::now();
    const auto large = MLutXmpFile::read(path, test_key(), f.cache);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_FALSE(large.has_value());
    EXPECT_EQ(large.error().get_code(), 604);
    EXPECT_NE(large.error().get_message().find("mlut xmp file " + path + " holds 37000000 bytes"),
              std::string::npos)
        << large.error().get_message();
    // The time bound is what shows that the file was refused before parsing; the error code alone
    // is shared with a failed parse.
    EXPECT_LT(seconds, 1.0);
    EXPECT_TRUE(f.cache_files().empty());
    EXPECT_FALSE(CLutXmpFile::read(path, test_key(), "").has_value());
}

TEST(ClutXmpFile, WithoutKeyNothingIsDecodedOrCached) {
    Folder f;
    const std::string path = write_clut(f.root + "/a.clut", identity_lut_png(), test_key());
    // A missing key is no error: attributes and licence matrix are still returned, and only the
    // payload stays empty. Nothing is cached, so a later read with the right key is not answered
    // by an entry without a payload.
    auto r = CLutXmpFile::read(path, CipherKey{}, f.cache);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->payload.empty());
    EXPECT_EQ(r->license_matrix.size(), 3u);
    EXPECT_TRUE(f.cache_files().empty());

    // A wrong key deciphers nothing usable: no payload, no cache.
    CipherKey wrong = test_key();
    // Changing a single key byte is enough, since the whole key schedule depends on it.
    wrong.key[0] ^= 0xff;
    auto w = CLutXmpFile::read(path, wrong, f.cache);
    ASSERT_TRUE(w.has_value());
    EXPECT_TRUE(w->payload.empty());
    EXPECT_TRUE(f.cache_files().empty());
}

TEST(MlutXmpFile, PayloadsFormOneChainAndCacheSeparately) {
    Folder f;
    // The shifts make the four images differ, so payloads returned in the wrong order or
    // deciphered with a broken chain cannot compare equal.
    const std::vector<ByteVector> pngs = {identity_lut_png(2, 0), identity_lut_png(2, 10),
                                          identity_lut_png(2, 20), identity_lut_png(2, 30)};
    const std::string path =
        write_mlut(f.root + "/v3.mlut", pngs, test_key(),
                   {{"nsexpandBlendingMode", "2"}, {"nsexpandImpact", "0.25"}});
    auto r = MLutXmpFile::read(path, test_key(), f.cache);
    ASSERT_TRUE(r.has_value()) << r.error().get_message();
    // The fourth item is no payload: it stays an attribute.
    ASSERT_EQ(r->payloads.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(r->payloads[i], pngs[i]);
    EXPECT_TRUE(r->attributes.contains(std::string(xmp_keys::kPayloads) + "clutList[4]"));
    EXPECT_EQ(r->get_expand_blending_mode(), 2);
    EXPECT_FLOAT_EQ(r->get_expand_impact(), 0.25f);
    // get_attribute takes the short name and adds the prefix itself, unlike a lookup in the
    // attributes map. An unknown name gives an empty result.
    EXPECT_EQ(r->get_attribute("nsid")->text, "kodak-vision3-250d");
    EXPECT_FALSE(r->get_attribute("nsnothing").has_value());

    const std::string base = "mlut_" + std::to_string(fnv1a64(path));
    // Data files count from 0 while the profile's list items count from 1, so clutList[1] is
    // stored as .clut0. The fourth item gets no data file.
    EXPECT_EQ(f.cache_files(), (std::vector<std::string>{base + ".clut0", base + ".clut1",
                                                         base + ".clut2", base + ".meta"}));
    fs::remove(path);
    auto cached = MLutXmpFile::read(path, test_key(), f.cache);
    ASSERT_TRUE(cached.has_value()) << cached.error().get_message();
    ASSERT_EQ(cached->payloads.size(), 3u);
    EXPECT_EQ(cached->payloads[2], pngs[2]);
    EXPECT_EQ(cached->get_expand_blending_mode(), 2);
}

TEST(MlutXmpFile, AttributesOnlyReadHasDefaults) {
    Folder f;
    const std::string path = write_mlut(f.root + "/p.mlut", {identity_lut_png()}, test_key());
    // Without a key and cache folder only the attributes are read. This profile sets neither
    // expand attribute, so the getters return their defaults, 0 and 1.
    auto r = MLutXmpFile::read(path);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->payloads.empty());
    EXPECT_EQ(r->get_expand_blending_mode(), 0);
    EXPECT_FLOAT_EQ(r->get_expand_impact(), 1.0f);
}

// Every kind of damaged cache is a clean miss: the profile file is read again
// and the cache is written anew.
TEST(MlutXmpFile, CorruptCacheFallsBackToTheProfileFile) {
    Folder f;
    const std::vector<ByteVector> pngs = {identity_lut_png(2, 0), identity_lut_png(2, 50)};
    const std::string path = write_mlut(f.root + "/v.mlut", pngs, test_key());
    const std::string base = f.cache + "/mlut_" + std::to_string(fnv1a64(path));
    ASSERT_TRUE(MLutXmpFile::read(path, test_key(), f.cache).has_value());
    // Kept from a first good read. Every later rewrite must reproduce this meta file exactly, so
    // its content may not depend on time or on the order of writing.
    const std::string good_meta = read_text(base + ".meta");
    const ByteVector good_data = read_bytes(base + ".clut0");

    struct Case {
        const char* what;
        std::function<void()> damage;
    };
    const Case cases[] = {
        {"not JSON", [&] { write_text(base + ".meta", "{\"lut_count\": 2, \"meta\": ["); }},
        {"huge lut_count",
         [&] {
             // The count is 2^64 - 1, the largest unsigned 64-bit value, which turns into -1 in a
             // signed type and must be rejected before it sizes or drives anything.
             write_text(base + ".meta",
                        R"({"license_matrix":[],"lut_count":18446744073709551615,"meta":[]})");
         }},
        {"lut_count as text",
         [&] { write_text(base + ".meta", R"({"license_matrix":[],"lut_count":"2","meta":[]})"); }},
        {"value of wrong kind",
         [&] {
             write_text(
                 base + ".meta",
                 R"({"license_matrix":[],"lut_count":2,"meta":[{"key":"k","type_id":1,"value":5}]})");
         }},
        {"matrix of texts",
         [&] {
             write_text(base + ".meta", R"({"license_matrix":["x"],"lut_count":2,"meta":[]})");
         }},
        {"matrix element beyond int",
         [&] {
             // Cut to 32 bits, 4294967295 becomes -1, a value that a real matrix may hold, so the
             // range has to be checked before the conversion.
             write_text(base + ".meta",
                        R"({"license_matrix":[3,4294967295,7],"lut_count":2,"meta":[]})");
         }},
        {"matrix element below int",
         [&] {
             // The same trap from below: -4294967295 cut to 32 bits becomes 1.
             write_text(base + ".meta",
                        R"({"license_matrix":[3,-4294967295,7],"lut_count":2,"meta":[]})");
         }},
        {"odd data length",
         [&] {
             ByteVector d = good_data;
             d.pop_back();
             write_text(base + ".clut0", std::string(d.begin(), d.end()));
         }},
        {"empty data file", [&] { write_text(base + ".clut1", ""); }},
        {"bad padding",
         [&] {
             ByteVector d = good_data;
             // Changing any byte of the last cipher block scrambles the whole last plaintext
             // block, including its padding.
             d[d.size() - 1] ^= 0x55;
             write_text(base + ".clut0", std::string(d.begin(), d.end()));
         }},
        {"missing data file", [&] { fs::remove(base + ".clut1"); }},
    };
    // Cases build on one another: each read repairs the cache, so the next case damages a complete
    // entry. A new case must therefore damage only what a read writes anew.
    for (const auto& c : cases) {
        c.damage();
        auto r = MLutXmpFile::read(path, test_key(), f.cache);
        ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error().get_message();
        ASSERT_EQ(r->payloads.size(), 2u) << c.what;
        EXPECT_EQ(r->payloads[1], pngs[1]) << c.what;
        EXPECT_EQ(read_text(base + ".meta"), good_meta) << c.what;
    }
    // No temporary file is left behind by the rewrites.
    for (const auto& name : f.cache_files())
        EXPECT_EQ(name.find(".meta."), std::string::npos) << name;
}

// Damage the cipher's padding check cannot see (it covers the last block only), and cache
// entries that are not files: each is a miss, never a wrong LUT, a failed read or a wait.
TEST(MlutXmpFile, CacheDamageBeyondThePaddingIsAMiss) {
    Folder f;
    const std::vector<ByteVector> pngs = {identity_lut_png(2, 0), identity_lut_png(2, 50)};
    const std::string path = write_mlut(f.root + "/v.mlut", pngs, test_key());
    const std::string base = f.cache + "/mlut_" + std::to_string(fnv1a64(path));
    ASSERT_TRUE(MLutXmpFile::read(path, test_key(), f.cache).has_value());
    const std::string good_meta = read_text(base + ".meta");
    const std::string good_data = read_text(base + ".clut0");
    // The damage below needs two whole blocks to swap and a block ahead of the last one.
    ASSERT_GT(good_data.size(), 16u);

    const auto flip = [&](std::size_t at) {
        std::string d = good_data;
        d[at] ^= 0x01;
        write_text(base + ".clut0", d);
    };
    const auto replace_meta = [&](const std::function<void(const std::string&)>& make) {
        // The regular file has to go first, because neither a folder nor a FIFO can be created
        // under a name already in use.
        fs::remove(base + ".meta");
        make(base + ".meta");
    };
    struct Case {
        const char* what;
        std::function<void()> damage;
    };
    const Case cases[] = {
        {"byte of the first block flipped", [&] { flip(0); }},
        {"byte of the block before the last flipped", [&] { flip(good_data.size() - 9); }},
        {"two blocks swapped",
         [&] {
             std::string d = good_data;
             std::swap_ranges(d.begin(), d.begin() + 8, d.begin() + 8);
             write_text(base + ".clut0", d);
         }},
        {"folder in place of the meta file",
         [&] { replace_meta([](const std::string& p) { fs::create_directory(p); }); }},
        {"FIFO in place of the meta file",
         [&] {
             // Opening a FIFO for reading normally waits for a writer, so a reader that did not
             // check the file type first would hang here. A failed ASSERT leaves only this lambda,
             // not the test.
             replace_meta([](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); });
         }},
    };
    for (const auto& c : cases) {
        c.damage();
        auto r = MLutXmpFile::read(path, test_key(), f.cache);
        ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error().get_message();
        EXPECT_TRUE(r->payloads == pngs) << c.what << ": a wrong LUT was served";
        // remove_all handles the folder as well as a file. It must come before write_text, which
        // could not replace a folder and would wait on a FIFO.
        fs::remove_all(base + ".meta");
        write_text(base + ".meta", good_meta);
        write_text(base + ".clut0", good_data);
    }

    // A meta file without the data hashes (an earlier version's) is still served.
    nlohmann::json meta = nlohmann::json::parse(good_meta);
    ASSERT_TRUE(meta.contains("data_fnv1a"));
    meta.erase("data_fnv1a");
    write_text(base + ".meta", meta.dump());
    // With the profile removed, only the cache can answer, so success proves that the meta file
    // without hashes was accepted.
    fs::remove(path);
    auto cached = MLutXmpFile::read(path, test_key(), f.cache);
    ASSERT_TRUE(cached.has_value()) << cached.error().get_message();
    EXPECT_EQ(cached->payloads, pngs);
}

TEST(MlutXmpFile, UnwritableCacheFolderStillReads) {
    Folder f;
    const std::string path = write_mlut(f.root + "/v.mlut", {identity_lut_png()}, test_key());
    // Failing to store the cache does not turn a good read into an error; the payload is returned
    // all the same.
    auto r = MLutXmpFile::read(path, test_key(), f.root + "/no-such-folder");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->payloads.size(), 1u);
}

// Four threads read the same four profiles in rotated order, so reads and cache writes of one
// entry can overlap. All profiles hold the same images, which lets one expected value serve every
// read.
TEST(MlutXmpFile, ParallelReadsAgree) {
    Folder f;
    const std::vector<ByteVector> pngs = {identity_lut_png(2, 0), identity_lut_png(2, 5)};
    std::vector<std::string> paths;
    for (int i = 0; i < 4; ++i)
        paths.push_back(write_mlut(f.root + "/p" + std::to_string(i) + ".mlut", pngs, test_key()));
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the thread runs. The other
        // captures are references, which stay valid because the threads are joined before the
        // locals go away.
        threads.emplace_back([&, t] {
            for (int k = 0; k < 5; ++k) {
                // Odd rounds use the shared cache and even rounds pass an empty folder name, so
                // each thread makes two cached and three uncached reads.
                auto r = MLutXmpFile::read(paths[(t + k) % 4], test_key(),
                                           k % 2 ? f.cache : std::string());
                if (r && r->payloads.size() == 2 && r->payloads[1] == pngs[1]) ++good;
            }
        });
    }
    for (auto& t : threads) t.join();
    // Four threads with five reads each give 20; any failed or wrong read leaves the count short.
    EXPECT_EQ(good.load(), 20);
}

}  // namespace
}  // namespace kopravel
