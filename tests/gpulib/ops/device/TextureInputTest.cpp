/*
 * Checks how encoded images and raw floats become device textures, and how a square LUT image gets
 * its table size. The tests encode small pictures in memory, load them into an input bound to the
 * fixture's queue, and read the texture back to compare values, type and format. Refused loads are
 * checked for their error code and for leaving the earlier texture in place, so those tests first
 * load something valid.
 */
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "../PngFixtures.h"
#include "GpuFixture.h"
#include "kopravel/gpu/CLut.h"
#include "kopravel/gpu/TextureInput.h"

using kopravel::TextureDesc;
using kopravel::TextureInput;

namespace {

// PNG is lossless, so the tests can derive the expected texels from the exact values put into the
// matrix.
std::vector<std::uint8_t> png(const cv::Mat& image) {
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(cv::imencode(".png", image, bytes));
    return bytes;
}

class TextureInputTest : public gpuops_test::GpuTest {};

}  // namespace

TEST_F(TextureInputTest, GreyPngBecomesAFloatTextureWithPowerOfTwoScale) {
    TextureInput input(queue, TextureDesc::rgba32float);
    EXPECT_FALSE(input.get_texture());
    // cv::Mat takes rows before columns, so this picture is 5 wide and 3 high.
    cv::Mat grey(3, 5, CV_8UC1, cv::Scalar(64));
    const auto bytes = png(grey);
    auto error = input.load(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    ASSERT_FALSE(error) << error.get_message();
    auto texture = input.get_texture();
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->get_width(), 5u);
    EXPECT_EQ(texture->get_height(), 3u);
    EXPECT_EQ(texture->get_type(), TextureDesc::i2d);
    const auto pixels = read(texture);
    // Eight-bit values are divided by 256, not 255: 64 gives exactly 0.25. The same scale puts the
    // opaque alpha, added to a grey image, at 255 / 256 rather than 1.
    EXPECT_FLOAT_EQ(pixels[0], 0.25f);
    EXPECT_FLOAT_EQ(pixels[2], 0.25f);
    EXPECT_FLOAT_EQ(pixels[3], 255.0f / 256.0f);
}

TEST_F(TextureInputTest, SixteenBitPngKeepsItsValuesInA16BitTexture) {
    TextureInput input(queue, TextureDesc::rgba16uint);
    cv::Mat grey(2, 2, CV_16UC1, cv::Scalar(40000));
    ASSERT_FALSE(input.load(png(grey)));
    auto texture = input.get_texture();
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->get_pixel_format(), TextureDesc::rgba16uint);
    // get_length() counts bytes, so half of it is the number of 16-bit components.
    std::vector<std::uint16_t> pixels(texture->get_length() / 2);
    ASSERT_FALSE(texture->get_bytes(pixels.data(), texture->get_length()));
    // Integer texels are stored unscaled, and the added alpha is the full 16-bit value.
    EXPECT_EQ(pixels[0], 40000);
    EXPECT_EQ(pixels[3], 65535);
}

TEST_F(TextureInputTest, HalfFloatTextureHoldsTheDecodedValues) {
    TextureInput input(queue, TextureDesc::rgba16float);
    ASSERT_FALSE(input.load(png(cv::Mat(2, 2, CV_8UC1, cv::Scalar(128)))));
    auto texture = input.get_texture();
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->get_pixel_format(), TextureDesc::rgba16float);
    std::vector<cv::float16_t> halves(texture->get_length() / 2);
    ASSERT_FALSE(texture->get_bytes(halves.data(), texture->get_length()));
    // Both expected values fit a half float exactly (128 / 256 = 0.5, and 255 / 256 needs only
    // eight significant bits), so the narrower format costs no precision here.
    EXPECT_FLOAT_EQ(static_cast<float>(halves[0]), 0.5f);
    EXPECT_FLOAT_EQ(static_cast<float>(halves[3]), 255.0f / 256.0f);
}

TEST_F(TextureInputTest, FailuresKeepTheCurrentTexture) {
    TextureInput input(queue, TextureDesc::rgba32float);
    ASSERT_FALSE(input.load(png(cv::Mat(2, 2, CV_8UC3, cv::Scalar(1, 2, 3)))));
    const auto before = input.get_texture();
    const std::string header =
        "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n";
    // One grey and alpha pixel. The explicit length takes exactly these two bytes, matching the
    // size the header declares.
    const std::string pam = header + std::string("\x0a\xff", 2);
    const std::vector<std::uint8_t> two(pam.begin(), pam.end());
    auto error = input.load(two);
    EXPECT_EQ(error.get_code(), 300);
    EXPECT_EQ(error.get_message(), "Kopravel error: Image channels depth is not supported");
    EXPECT_EQ(input.load(std::vector<std::uint8_t>{'n', 'o', 'p', 'e'}).get_code(), 400);
    // A 2 x 2 picture needs 16 floats, four for each texel, and only 8 are given.
    EXPECT_EQ(input.load(std::vector<float>(8, 0.0f), 2, 2).get_code(), 400);  // too few floats
    // The cast selects the float pointer overload, which a bare nullptr would not settle.
    EXPECT_EQ(input.load(static_cast<const float*>(nullptr), 4).get_code(), 300);
    EXPECT_EQ(input.load(std::string("picture.png")).get_code(), 300);
    // Compares the handles, so a new texture with equal contents would fail too.
    EXPECT_EQ(input.get_texture(), before);
}

TEST_F(TextureInputTest, FloatLoadsPickTheTextureTypeFromTheExtent) {
    TextureInput input(queue, TextureDesc::rgba32float);
    std::vector<float> row(8 * 4, 0.5f);
    // A height of 1 selects the 1D type, and the depth of 2 further down selects the 3D one.
    ASSERT_FALSE(input.load(row.data(), 8, 1));
    EXPECT_EQ(input.get_texture()->get_type(), TextureDesc::i1d);
    std::vector<float> cube(2 * 2 * 2 * 4, 0.25f);
    ASSERT_FALSE(input.load(cube, 2, 2, 2));
    EXPECT_EQ(input.get_texture()->get_type(), TextureDesc::i3d);
    // Component 5 is the green of the second texel, so the check reaches past the first one.
    EXPECT_EQ(read(input.get_texture())[5], 0.25f);
}

TEST_F(TextureInputTest, SquareLutSizeFollowsTheLoadedWidth) {
    kopravel::CLutSquareInput square(queue);
    EXPECT_EQ(square.get_lut_size(), 0u);
    EXPECT_EQ(square.get_channels(), 0u);
    ASSERT_FALSE(square.load(std::vector<float>(512 * 512 * 4, 0.0f), 512, 512, 1));
    // A square image of side s holds a cube of n points when n * n * n = s * s: 64 cubed and 512
    // squared are both 262144. Likewise a side of 27 holds 9 points, since both give 729.
    EXPECT_EQ(square.get_lut_size(), 64u);
    EXPECT_EQ(square.get_lut_type(), kopravel::CLut::lut_2d);
    // The direct vector entry leaves the size as it was; the moving one updates it.
    const std::vector<float> cells(27 * 27 * 4, 0.0f);
    ASSERT_FALSE(square.load(cells, 27, 27));
    EXPECT_EQ(square.get_lut_size(), 64u);
    ASSERT_FALSE(square.load(std::vector<float>(cells), 27, 27));
    EXPECT_EQ(square.get_lut_size(), 9u);
}

// Profile LUT images outside the table sizes a stage uses are refused with their sizes: a table
// of one point, and one larger than the input's limit, before it is decoded when the PNG header
// tells (a header without pixels is refused for its size, not for failing to decode), else
// before it is uploaded. A refused image leaves the input as it was.
TEST_F(TextureInputTest, SquareLutImagesOutsideTheTableSizesAreRefused) {
    // Gives a case whose size cannot come from a PNG header.
    const auto tiff = [](int side) {
        std::vector<std::uint8_t> bytes;
        EXPECT_TRUE(cv::imencode(".tiff", cv::Mat(side, side, CV_8UC3, cv::Scalar::all(7)), bytes));
        return bytes;
    };
    const struct {
        const char* what;
        std::vector<std::uint8_t> image;
        const char* message;  // a part of it
    } cases[] = {
        {"one pixel", png(cv::Mat(1, 1, CV_8UC3, cv::Scalar::all(200))), "a table of one point"},
        {"256 points, header only", gpuops_test::png_declaring(4096, 4096),
         "4096 x 4096 pixels holds a table of 256 points, more than the 64 points"},
        {"81 points", png(cv::Mat(729, 729, CV_8UC3, cv::Scalar::all(7))),
         "holds a table of 81 points"},
        {"81 points, a TIFF", tiff(729), "holds a table of 81 points"},
    };
    // The second argument is the largest number of points accepted for each axis of the table.
    kopravel::CLutSquareInput square(queue, 64);
    // A side of 8 holds 4 points (both give 64). This valid table is the state that each refused
    // image below must leave untouched.
    ASSERT_FALSE(square.load(png(cv::Mat(8, 8, CV_8UC3, cv::Scalar::all(7)))));
    const auto kept = square.get_texture();
    for (const auto& c : cases) {
        // Names the case in a failure message, since the checks below are the same lines for each
        // image.
        SCOPED_TRACE(c.what);
        const auto error = square.load(c.image);
        EXPECT_EQ(error.get_code(), 300);
        EXPECT_NE(error.get_message().find(c.message), std::string::npos) << error.get_message();
        EXPECT_EQ(square.get_texture(), kept);
        EXPECT_EQ(square.get_lut_size(), 4u);
    }
    // The largest table it takes.
    ASSERT_FALSE(square.load(png(cv::Mat(512, 512, CV_8UC3, cv::Scalar::all(7)))));
    // The limit is inclusive, and the input still accepts an image after the refusals.
    EXPECT_EQ(square.get_lut_size(), 64u);
}
