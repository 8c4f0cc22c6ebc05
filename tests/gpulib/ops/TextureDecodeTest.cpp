/*
 * Checks how encoded images become RGBA pixels, and how a PNG's size is found without decoding it.
 * Images are built as OpenCV matrices, encoded in memory, decoded to a chosen pixel format and
 * compared value by value. Failures are told apart by code: 300 for an image whose layout is not
 * supported, 400 for bytes that do not decode.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "PngFixtures.h"
#include "kopravel/gpu/TextureInput.h"

namespace {

// PNG is lossless, so the decoder sees exactly the matrix values. EXPECT is used because a gtest
// ASSERT can only stand in a function returning void.
std::vector<std::uint8_t> png(const cv::Mat& image) {
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(cv::imencode(".png", image, bytes));
    return bytes;
}

// Views the decoder's raw bytes as typed samples by copying them, which avoids an aliasing cast.
// Bytes left over after the last whole T are dropped.
template <typename T>
std::vector<T> as(const std::vector<std::uint8_t>& bytes) {
    std::vector<T> out(bytes.size() / sizeof(T));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
    return out;
}

struct Decoded {
    kopravel::Error error;
    std::vector<std::uint8_t> pixels;
    std::size_t width = 0, height = 0, channels = 0;
};

// Gathers the error and the output arguments in one value, so a test can check what a failed call
// left in the pixels as well as its code.
Decoded decode(const std::vector<std::uint8_t>& bytes, kopravel::TextureDesc::PixelFormat format) {
    Decoded d;
    d.error = kopravel::decode_image(bytes, d.pixels, d.width, d.height, d.channels, format);
    return d;
}

}  // namespace

TEST(TextureDecode, Grey8BitBecomesRgbaScaledByPowersOfTwo) {
    cv::Mat grey(2, 3, CV_8UC1, cv::Scalar(128));
    // at takes row, then column: this is the last of the 3 x 2 pixels, number 1 * 3 + 2 = 5, which
    // is why its samples start at 5 * 4 below.
    grey.at<std::uint8_t>(1, 2) = 255;
    const auto f = decode(png(grey), kopravel::TextureDesc::rgba32float);
    ASSERT_FALSE(f.error) << f.error.get_message();
    EXPECT_EQ(f.width, 3u);
    EXPECT_EQ(f.height, 2u);
    EXPECT_EQ(f.channels, 4u);
    const auto v = as<float>(f.pixels);
    ASSERT_EQ(v.size(), 24u);
    EXPECT_FLOAT_EQ(v[0], 0.5f);
    EXPECT_FLOAT_EQ(v[1], 0.5f);
    EXPECT_FLOAT_EQ(v[3], 255.0f / 256.0f);  // alpha 255/256, not 1
    EXPECT_FLOAT_EQ(v[5 * 4 + 2], 255.0f / 256.0f);

    const auto u16 = as<std::uint16_t>(decode(png(grey), kopravel::TextureDesc::rgba16uint).pixels);
    // Widening multiplies by 256, not 257, so 8-bit white would become 65280 and not 65535.
    EXPECT_EQ(u16[0], 128 * 256);
    const auto u8 = decode(png(grey), kopravel::TextureDesc::rgba8uint).pixels;
    EXPECT_EQ(u8[0], 128);
    EXPECT_EQ(u8[3], 255);
}

TEST(TextureDecode, SixteenBitKeepsItsValuesAndColourOrderBecomesRgba) {
    // OpenCV keeps colour as B, G, R, so the 3000 stored last has to come out first.
    cv::Mat bgr(1, 2, CV_16UC3, cv::Scalar(1000, 2000, 3000));  // B, G, R
    const auto d = decode(png(bgr), kopravel::TextureDesc::rgba16uint);
    ASSERT_FALSE(d.error) << d.error.get_message();
    const auto v = as<std::uint16_t>(d.pixels);
    ASSERT_EQ(v.size(), 8u);
    EXPECT_EQ(v[0], 3000);
    EXPECT_EQ(v[1], 2000);
    EXPECT_EQ(v[2], 1000);
    // A source without alpha gets the largest value of its own depth: 65535 here, 255 for the
    // 8-bit grey above.
    EXPECT_EQ(v[3], 65535);
    const auto f = as<float>(decode(png(bgr), kopravel::TextureDesc::rgba32float).pixels);
    EXPECT_FLOAT_EQ(f[0], 3000.0f / 65536.0f);

    // With four channels only red and blue trade places; the alpha of 40 is kept and not replaced
    // by an opaque one.
    cv::Mat bgra(1, 1, CV_8UC4, cv::Scalar(10, 20, 30, 40));
    const auto b = decode(png(bgra), kopravel::TextureDesc::rgba8uint).pixels;
    EXPECT_EQ(std::vector<std::uint8_t>(b.begin(), b.end()),
              (std::vector<std::uint8_t>{30, 20, 10, 40}));
}

TEST(TextureDecode, UnsupportedLayoutsGiveTheirCodes) {
    // Two channels: a grey-alpha PAM written by hand.
    const std::string header =
        "P7\nWIDTH 2\nHEIGHT 2\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n";
    // 2 x 2 pixels of two channels make the 8 bytes given as the length.
    const std::string pam = header + std::string("\x0a\xff\x14\xff\x1e\xff\x28\xff", 8);
    const std::vector<std::uint8_t> two(pam.begin(), pam.end());
    auto d = decode(two, kopravel::TextureDesc::rgba32float);
    EXPECT_EQ(d.error.get_code(), 300);
    EXPECT_EQ(d.error.get_message(), "Kopravel error: Image channels depth is not supported");

    // PNG samples are unsigned, so signed ones need a TIFF. A single channel is a supported count,
    // which leaves the depth as the reason for refusal.
    std::vector<std::uint8_t> signed16;
    ASSERT_TRUE(cv::imencode(".tiff", cv::Mat(2, 2, CV_16SC1, cv::Scalar(-5)), signed16));
    d = decode(signed16, kopravel::TextureDesc::rgba32float);
    EXPECT_EQ(d.error.get_code(), 300);
    EXPECT_EQ(d.error.get_message(), "Kopravel error: Image pixel depth is not supported");

    d = decode(std::vector<std::uint8_t>{1, 2, 3, 4, 5}, kopravel::TextureDesc::rgba32float);
    EXPECT_EQ(d.error.get_code(), 400);
    EXPECT_TRUE(d.pixels.empty());
}

// The size a PNG declares is read from its header alone: a header over no pixels still gives
// it (a decoder fails there), so a caller can refuse an image before paying its decoding.
TEST(TextureDecode, PngHeadersGiveTheirSizeWithoutDecoding) {
    using Extent = std::optional<std::pair<std::size_t, std::size_t>>;
    std::vector<std::uint8_t> tiff;
    ASSERT_TRUE(cv::imencode(".tiff", cv::Mat(5, 7, CV_8UC3, cv::Scalar::all(9)), tiff));
    // cv::Mat takes rows first, so 5 x 7 here is an extent of width 7, height 5.
    const auto whole = png(cv::Mat(5, 7, CV_8UC3, cv::Scalar::all(9)));
    // The cut case keeps 20 bytes: 8 of signature, 4 of chunk length, 4 of chunk type and 4 of
    // width. The height is missing, so no extent may be given. A TIFF is a valid image yet gives
    // none either, as only PNG headers are read.
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        Extent extent;
    } cases[] = {
        {"a PNG", whole, Extent{{7, 5}}},
        {"one pixel", png(cv::Mat(1, 1, CV_16UC1, cv::Scalar(3))), Extent{{1, 1}}},
        {"a header of 4096 x 4096 without pixels", gpuops_test::png_declaring(4096, 4096),
         Extent{{4096, 4096}}},
        {"a header beyond libpng's own limit", gpuops_test::png_declaring(3000000, 2),
         Extent{{3000000, 2}}},
        {"cut inside the header", std::vector<std::uint8_t>(whole.begin(), whole.begin() + 20),
         std::nullopt},
        {"a TIFF", tiff, std::nullopt},
        {"no image", std::vector<std::uint8_t>{1, 2, 3}, std::nullopt},
        {"nothing", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(kopravel::encoded_image_extent(c.bytes), c.extent);
    }
    // The header without pixels decodes to nothing.
    EXPECT_EQ(decode(gpuops_test::png_declaring(4096, 4096), kopravel::TextureDesc::rgba32float)
                  .error.get_code(),
              400);
}
