// Textures on OpenCL: creation and its failures, crop, flip, quarter turns,
// pass and resample kernels, and RGBA buffer transfers.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "GpuTestSupport.h"
#include "OpenCL.h"
#include "kopravel/gpu/Command.h"
#include "kopravel/gpu/Kernel.h"
#include "kopravel/gpu/MemoryHolder.h"
#include "kopravel/gpu/Rgba.h"

namespace kopravel::test {
namespace {

// Channel c of texel (x, y) of unique_texture(w, h).
float unique_value(std::size_t w, std::size_t x, std::size_t y, std::size_t c) {
    // The value is the channel's own index in a row-major buffer of four floats per texel, so it
    // tells which source texel was read. With w = 8, texel (2, 1) channel 0 holds (1 * 8 + 2) * 4
    // = 40. A float holds such indices exactly up to 2^24.
    return static_cast<float>((y * w + x) * 4 + c);
}

// Checks that texel (x, y) of a result w wide holds texel (sx, sy) of a unique_texture sw wide.
// The two widths are separate because cropping and turning change the row length. The comparison
// is exact, so it suits operations that move texels without filtering them.
void expect_texel(const std::vector<float>& pixels, std::size_t w, std::size_t x, std::size_t y,
                  std::size_t sw, std::size_t sx, std::size_t sy) {
    for (std::size_t c = 0; c < 4; ++c) {
        EXPECT_EQ(pixels[(y * w + x) * 4 + c], unique_value(sw, sx, sy, c))
            << "at (" << x << ", " << y << ") channel " << c;
    }
}

// A texture beyond the device's image size fails as such, naming both sizes (the frame of a
// render says "The frame ..."); one the device cannot allocate fails as a memory exception.
TEST_F(GpuTest, MakeFailuresNameTheirCauseAndReadsReportErrors) {
    // The zeros matter: the queries' return codes are not looked at, so a failed width query
    // leaves 0 and the assertion below stops the test before any message is built from it.
    std::size_t width = 0, height = 0;
    const cl_device_id device = opencl::Context(queue).device;
    clGetDeviceInfo(device, CL_DEVICE_IMAGE2D_MAX_WIDTH, sizeof width, &width, nullptr);
    clGetDeviceInfo(device, CL_DEVICE_IMAGE2D_MAX_HEIGHT, sizeof height, &height, nullptr);
    ASSERT_GT(width, 0u);
    const std::string exceeds = " pixels exceeds the device's image size of " +
                                std::to_string(width) + " x " + std::to_string(height) + " pixels.";
    // The first two cases pass one limit by a single pixel and stay small on the other side, so
    // width and height are each checked alone. The third passes large numbers on both sides, 2^24
    // = 16777216.
    const struct {
        std::size_t w, h;
        std::string message;
    } oversize[] = {
        {width + 1, 4, "The image of " + std::to_string(width + 1) + " x 4" + exceeds},
        {4, height + 1, "The image of 4 x " + std::to_string(height + 1) + exceeds},
        {std::size_t{1} << 24, std::size_t{1} << 24, "The image of 16777216 x 16777216" + exceeds},
    };
    for (const auto& c : oversize) {
        TextureDesc desc;
        desc.width = c.w;
        desc.height = c.h;
        try {
            // A null data pointer is enough here, since the size is expected to be refused before
            // any texel is needed.
            TextureHolder::Make(queue, desc, nullptr);
            ADD_FAILURE() << "expected a size exception for " << c.w << " x " << c.h;
        } catch (const texture::size_exception& e) {
            EXPECT_EQ(e.what(), c.message);
        }
        try {
            check_image_extent(queue, c.w, c.h, "The frame");
            ADD_FAILURE() << "expected a size exception for the frame " << c.w << " x " << c.h;
        } catch (const texture::size_exception& e) {
            // "The image" is 9 characters long, so dropping them and putting "The frame" in front
            // gives the message expected for the other caller. Both must share the wording after
            // the subject.
            EXPECT_EQ(std::string(e.what()), "The frame" + c.message.substr(9));
        }
    }
    // The limits themselves are allowed: a frame of exactly width x height passes, and one pixel
    // more on either side throws as above.
    EXPECT_NO_THROW(check_image_extent(queue, width, height, "The frame"));

    // Within the 3D limits, far beyond the memory a single allocation may take.
    std::size_t max_alloc = 0;
    clGetDeviceInfo(device, CL_DEVICE_MAX_MEM_ALLOC_SIZE, sizeof max_alloc, &max_alloc, nullptr);
    // All three sides take the device's 3D width limit. A limit of 2048 would mean 2^33 texels,
    // which keeps the request valid in shape while its memory need is far out of reach.
    TextureDesc cube;
    clGetDeviceInfo(device, CL_DEVICE_IMAGE3D_MAX_WIDTH, sizeof cube.width, &cube.width, nullptr);
    cube.height = cube.depth = cube.width;
    cube.type = TextureDesc::i3d;
    // The failure is expected only when the cube needs more than four times the largest single
    // allocation. On a device with a small 3D limit or a large allocation limit the creation might
    // succeed, so the check is left out there.
    if (cube.get_length() > 4 * max_alloc) {
        try {
            TextureHolder::Make(queue, cube, nullptr);
            FAIL() << "expected a memory exception";
        } catch (const texture::memory_exception& e) {
            // Only the start of the message is compared, with rfind at position 0 acting as a
            // prefix test, because the rest depends on the device.
            EXPECT_EQ(std::string(e.what()).rfind("Unable to create texture: ", 0), 0u) << e.what();
        }
    }

    auto t = unique_texture(4, 4);
    // One byte less than the texture needs, the nearest size that must be refused. A 4 x 4 texture
    // of four 32-bit floats per texel takes 256 bytes, so the buffer has 255.
    std::vector<unsigned char> buffer(t->get_length() - 1);
    auto error = t->get_bytes(buffer.data(), buffer.size());
    EXPECT_EQ(error.get_code(), 603);
    EXPECT_EQ(error.get_message(), "Texture length greater then buffer length");
    error = t->copy_to_device(nullptr);
    EXPECT_EQ(error.get_code(), 603);
    EXPECT_EQ(error.get_message(), "Target buffer is undefined");

    TextureDesc small;
    small.width = 4;
    small.height = 4;
    small.pixel_format = TextureDesc::rgba8uint;
    auto bytes8 = TextureHolder::Make(queue, small, nullptr);
    // Four channels of one byte each: 4 * 4 texels * 4 bytes = 64.
    EXPECT_EQ(bytes8->get_length(), 64u);
    small.pixel_format = TextureDesc::rgba16float;
    small.mem_flags = TextureDesc::device_only;
    EXPECT_EQ(TextureHolder::Make(queue, small, nullptr)->get_desc(), small);
}

TEST_F(GpuTest, CropCutsMarginsExactly) {
    auto source = unique_texture(8, 4);
    // The margins are fractions of the side they cut, the first two of the width and the last two
    // of the height. Here 8 * (1 - 0.25 - 0.25) = 4 columns and 4 * (1 - 0.25) = 3 rows remain,
    // starting at source column 2 and row 1. The fractions fall on whole texels, so no rounding
    // enters the comparison.
    auto cropped = TextureHolder::Crop(source, 0.25f, 0.25f, 0.25f, 0.0f);
    ASSERT_TRUE(cropped);
    ASSERT_EQ(cropped->get_width(), 4u);
    ASSERT_EQ(cropped->get_height(), 3u);
    const auto pixels = read(cropped);
    for (std::size_t y = 0; y < 3; ++y)
        for (std::size_t x = 0; x < 4; ++x) expect_texel(pixels, 4, x, y, 8, x + 2, y + 1);
    // Margins that leave nothing give a null result instead of an empty texture: 0.5 + 0.5 takes
    // the whole width here, and 0.75 + 0.5 more than the whole height below. Callers have to test
    // the pointer.
    EXPECT_FALSE(TextureHolder::Crop(source, 0.5f, 0.5f, 0.0f, 0.0f));
    EXPECT_FALSE(TextureHolder::Crop(source, 0.0f, 0.0f, 0.75f, 0.5f));
    // With no margins the crop keeps the whole picture and serves as a change of pixel format.
    auto half = TextureHolder::Crop(source, 0.0f, 0.0f, 0.0f, 0.0f, TextureDesc::rgba16float);
    EXPECT_EQ(half->get_pixel_format(), TextureDesc::rgba16float);
}

TEST_F(GpuTest, FlipMirrorsAndTurnsHalfWay) {
    auto source = unique_texture(4, 3);
    // h and v say which axis is mirrored. In a 4 x 3 picture column x then comes from 3 - x and
    // row y from 2 - y, so texel (0, 0) of flip_both is source texel (3, 2).
    const struct {
        FlipMode mode;
        bool h, v;
    } cases[] = {{flip_none, false, false},
                 {flip_horizontal, true, false},
                 {flip_vertical, false, true},
                 {flip_both, true, true}};
    for (const auto& c : cases) {
        const auto pixels = read(TextureHolder::Flip(source, c.mode));
        for (std::size_t y = 0; y < 3; ++y)
            for (std::size_t x = 0; x < 4; ++x)
                expect_texel(pixels, 4, x, y, 4, c.h ? 3 - x : x, c.v ? 2 - y : y);
    }
}

TEST_F(GpuTest, Rotate90TurnsAQuarter) {
    auto source = unique_texture(4, 2);
    // A quarter turn swaps the sides, 4 x 2 becoming 2 x 4. Turning counter-clockwise, result
    // texel (x, y) comes from source texel (3 - y, x), so the source's last column becomes the
    // first row.
    auto ccw = TextureHolder::Rotate90(source, rotate_counter_clockwise);
    ASSERT_EQ(ccw->get_width(), 2u);
    ASSERT_EQ(ccw->get_height(), 4u);
    auto pixels = read(ccw);
    expect_texel(pixels, 2, 0, 0, 4, 3, 0);  // top-right lands top-left
    for (std::size_t y = 0; y < 4; ++y)
        for (std::size_t x = 0; x < 2; ++x) expect_texel(pixels, 2, x, y, 4, 4 - 1 - y, x);

    // The opposite turn reads source texel (y, 1 - x): the source's first column, taken from the
    // bottom up, becomes the first row.
    pixels = read(TextureHolder::Rotate90(source, rotate_clockwise));
    expect_texel(pixels, 2, 0, 0, 4, 0, 1);  // bottom-left lands top-left
    for (std::size_t y = 0; y < 4; ++y)
        for (std::size_t x = 0; x < 2; ++x) expect_texel(pixels, 2, x, y, 4, y, 2 - 1 - x);

    auto same = TextureHolder::Rotate90(source, rotate_none);
    EXPECT_EQ(read(same), read(source));
}

// Bilinear reference of the kernels: -0.1 texel shift, edge-clamped reads.
float bilinear_ref(const std::vector<float>& p, int w, int h, float x, float y, int c) {
    // The shift means that even a whole position is a blend: x = 2 becomes 1.9 and gives 0.1 of
    // texel 1 and 0.9 of texel 2.
    x -= 0.1f;
    y -= 0.1f;
    // Floor, not a plain cast: position 0 becomes -0.1, which a cast would turn into texel 0 with
    // a fraction of -0.1, reading beyond the two neighbours. Floor gives texel -1 and a fraction
    // of 0.9, and the clamp below makes both neighbours texel 0.
    const int u = static_cast<int>(std::floor(x));
    const int v = static_cast<int>(std::floor(y));
    const float fx = x - static_cast<float>(u);
    const float fy = y - static_cast<float>(v);
    const auto at = [&](int xx, int yy) {
        xx = std::clamp(xx, 0, w - 1);
        yy = std::clamp(yy, 0, h - 1);
        return p[static_cast<std::size_t>((yy * w + xx) * 4 + c)];
    };
    // Blends along x in the two rows first, then along y between them.
    const float top = at(u, v) + (at(u + 1, v) - at(u, v)) * fx;
    const float bottom = at(u, v + 1) + (at(u + 1, v + 1) - at(u, v + 1)) * fx;
    return top + (bottom - top) * fy;
}

TEST_F(GpuTest, PassCopiesEqualSizesAndResamplesOthers) {
    auto source = unique_texture(5, 4);
    auto same = blank_texture(5, 4);
    // The exact comparison shows that no sampling took place: with the 0.1 texel shift, a sampled
    // copy of this picture would differ from its source.
    PassKernel(queue, source, same).process();
    EXPECT_EQ(read(same), read(source));

    auto smaller = blank_texture(3, 2);
    PassKernel(queue, source, smaller).process();
    const auto src = read(source);
    const auto out = read(smaller);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 4; ++c) {
                // Corners map to corners: the last texel of the result reads the last texel of the
                // source. For 3 columns from 5, x = 1 gives 1 / 2 * 4 = 2. For 2 rows from 4, y =
                // 1 gives 3.
                const float sx = static_cast<float>(x) / 2.0f * 4.0f;
                const float sy = static_cast<float>(y) / 1.0f * 3.0f;
                EXPECT_NEAR(out[static_cast<std::size_t>((y * 3 + x) * 4 + c)],
                            bilinear_ref(src, 5, 4, sx, sy, c), 1e-3);
            }

    // One texel wide: the middle of the source, not a division by zero.
    auto column = blank_texture(1, 4);
    PassKernel(queue, source, column).process();
    for (float v : read(column)) EXPECT_TRUE(std::isfinite(v));
}

TEST_F(GpuTest, ResampleKernelsAlwaysSample) {
    // The modes run from 0 to 3, so 4 is the first number without a kernel.
    EXPECT_EQ(ResampleKernel::kernel_name(2), "kernel_smooth_bicubic");
    EXPECT_THROW(ResampleKernel::kernel_name(4), std::out_of_range);
    auto source = unique_texture(4, 4);
    auto destination = blank_texture(4, 4);
    // Unlike the pass kernel, this one samples even when the sizes are equal, so the reference
    // includes the shift. Texel (1, 0) channel 0 is 4 in the source and 3.6 in the result: 0.1 of
    // the 0 beside it and 0.9 of 4.
    ResampleKernel(queue, source, destination, 0).process();
    const auto src = read(source);
    const auto out = read(destination);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(
                    out[static_cast<std::size_t>((y * 4 + x) * 4 + c)],
                    bilinear_ref(src, 4, 4, static_cast<float>(x), static_cast<float>(y), c), 1e-3);
    // Only finiteness is checked for these modes here; ResampleKernelsMatchTheirSamplingFunctions
    // compares their values.
    for (int mode = 1; mode < 4; ++mode) {
        auto d = blank_texture(3, 3);
        ResampleKernel(queue, source, d, mode).process();
        for (float v : read(d)) EXPECT_TRUE(std::isfinite(v)) << mode;
    }
}

// Uniform cubic B-spline weights of a fraction.
std::array<float, 4> bspline(float a) {
    // The weights belong to the texels at -1, 0, 1 and 2 from the floor of the position and add up
    // to 1, so a flat colour is kept. At a = 0 they are 1/6, 4/6, 1/6 and 0: the curve smooths
    // even at a texel and does not pass through its value.
    return {(1 - a) * (1 - a) * (1 - a) / 6, (3 * a * a * a - 6 * a * a + 4) / 6,
            (-3 * a * a * a + 3 * a * a + 3 * a + 1) / 6, a * a * a / 6};
}

// One channel of the filtered read of a normalised position (linear filter,
// mirrored-repeat addressing), as the sampler of the kernels does it.
float linear_read_ref(const std::vector<float>& p, int w, int h, float u, float v, int c) {
    const auto mirror = [](float s) {  // mirrored repeat of a normalised coordinate
        // Subtracts the nearest even number and takes the distance: 1.2 gives |1.2 - 2| = 0.8, and
        // -0.25 gives 0.25. At an odd s, such as 1, rounding the tie either way gives the same
        // result, |1 - 0| = |1 - 2|.
        const float period = 2.0f * std::round(0.5f * s);
        return std::fabs(s - period);
    };
    // Texel centres lie at half positions, so 0.5 is taken off to get an index and a fraction. As
    // mirror returns 0 to 1, x stays within -0.5 to w - 0.5 and at most one neighbour lies
    // outside. Clamping it gives the edge texel, the same one that mirroring would give.
    const float x = mirror(u) * static_cast<float>(w) - 0.5f;
    const float y = mirror(v) * static_cast<float>(h) - 0.5f;
    const int i = static_cast<int>(std::floor(x)), j = static_cast<int>(std::floor(y));
    const float a = x - std::floor(x), b = y - std::floor(y);
    const auto at = [&](int xx, int yy) {
        xx = std::clamp(xx, 0, w - 1);
        yy = std::clamp(yy, 0, h - 1);
        return p[static_cast<std::size_t>((yy * w + xx) * 4 + c)];
    };
    // The four weights add up to 1, each the product of the nearness along x and along y.
    return (1 - a) * (1 - b) * at(i, j) + a * (1 - b) * at(i + 1, j) + (1 - a) * b * at(i, j + 1) +
           a * b * at(i + 1, j + 1);
}

// Bicubic (mode 1), smooth bicubic (mode 2) and box average (mode 3) of the
// kernels at source position (x, y), from the formulas of the sampling layer.
float resample_ref(const std::vector<float>& p, int w, int h, float x, float y, int c, int mode) {
    x -= 0.1f;
    y -= 0.1f;
    const float fu = std::floor(x), fv = std::floor(y);
    const int u = static_cast<int>(fu), v = static_cast<int>(fv);
    const auto at = [&](int xx, int yy) {
        xx = std::clamp(xx, 0, w - 1);
        yy = std::clamp(yy, 0, h - 1);
        return p[static_cast<std::size_t>((yy * w + xx) * 4 + c)];
    };
    if (mode == 3) {
        // The box average writes a constant 1 into the fourth channel and ignores the source's own
        // value there.
        if (c == 3) return 1.0f;
        // The box is the 3 x 3 block around the floored position. The fraction is not used, so the
        // result changes in steps as the position moves.
        float sum = 0;
        for (int j = -1; j <= 1; ++j)
            for (int i = -1; i <= 1; ++i) sum += at(u + i, v + j);
        return sum / 9.0f;
    }
    const auto wx = bspline(x - fu), wy = bspline(y - fv);
    float result = 0;
    for (int j = 0; j < 4; ++j) {
        float row = 0;
        for (int i = 0; i < 4; ++i) {
            // Mode 1 weighs the texels themselves, mode 2 filtered reads at normalised positions.
            // These divide by w - 1, not w, so they fall between texel centres: with w = 6, index
            // 2 reads at 2 / 5 * 6 - 0.5 = 1.9. Mode 2 therefore needs a source at least two
            // texels wide and high.
            const float t = mode == 1
                                ? at(u + i - 1, v + j - 1)
                                : linear_read_ref(p, w, h, (fu + i - 1) / static_cast<float>(w - 1),
                                                  (fv + j - 1) / static_cast<float>(h - 1), c);
            // Rows are summed along x first and then weighted along y, which equals weighting each
            // of the 16 reads by wx[i] * wy[j].
            row += wx[i] * t;
        }
        result += wy[j] * row;
    }
    return result;
}

TEST_F(GpuTest, ResampleKernelsMatchTheirSamplingFunctions) {
    // The width shrinks from 6 to 4 while the height grows from 5 to 7, so a mix-up of the axes
    // shows. Every side is above 1, because the position formula below divides by dw - 1 and dh -
    // 1 and the reference for mode 2 by sw - 1 and sh - 1.
    const int sw = 6, sh = 5, dw = 4, dh = 7;
    auto source = unique_texture(sw, sh);
    const auto src = read(source);
    for (int mode = 1; mode < 4; ++mode) {
        auto d = blank_texture(dw, dh);
        ResampleKernel(queue, source, d, mode).process();
        const auto out = read(d);
        for (int y = 0; y < dh; ++y)
            for (int x = 0; x < dw; ++x)
                for (int c = 0; c < 4; ++c) {
                    // The cast comes before the division, so the division is done in float: x = 1
                    // gives 1 / 3 * 5 = 1.667, where integers would give 0.
                    const float sx = static_cast<float>(x) / (dw - 1) * (sw - 1);
                    const float sy = static_cast<float>(y) / (dh - 1) * (sh - 1);
                    const float expected = resample_ref(src, sw, sh, sx, sy, c, mode);
                    // Hardware filtering keeps 8 fraction bits: the smooth form is coarser.
                    const float tolerance = mode == 2 ? 0.05f : 1e-3f;
                    EXPECT_NEAR(out[static_cast<std::size_t>((y * dw + x) * 4 + c)], expected,
                                tolerance)
                        << "mode " << mode << " at (" << x << ", " << y << ") channel " << c;
                }
    }
}

TEST_F(GpuTest, ResamplingAPictureOneTexelWideKeepsItsColour) {
    // A 1 x 3 picture of one colour upsampled by every mode stays that colour.
    const std::vector<float> colour{0.25f, 0.5f, 0.75f, 1.0f};
    std::vector<float> pixels;
    for (int i = 0; i < 3; ++i) pixels.insert(pixels.end(), colour.begin(), colour.end());
    TextureDesc d;
    d.width = 1;
    d.height = 3;
    auto source = TextureHolder::Make(queue, d, pixels.data());
    // A flat colour survives each mode because its weights add up to 1. The fourth channel of the
    // colour has to be 1, since mode 3 writes that value whatever the source holds.
    for (int mode = 0; mode < 4; ++mode) {
        auto destination = blank_texture(3, 3);
        ResampleKernel(queue, source, destination, mode).process();
        const auto out = read(destination);
        for (std::size_t i = 0; i < out.size(); ++i)
            EXPECT_NEAR(out[i], colour[i % 4], 1e-3f) << "mode " << mode << " element " << i;
    }
}

// The bilinear and bicubic resizes read their source through tiles of 16 x 16 work items
// where that pays (up to about 2:1 reduction, and every enlargement) and per texel
// elsewhere. Both paths, across several groups, odd sizes, partial groups at the edges and
// one-texel pictures, give the per-texel sample: the bilinear pass (which samples per texel)
// and the formulas of the sampling layer.
TEST_F(GpuTest, TiledResizesEqualThePerTexelSamples) {
    struct Case {
        int sw, sh, dw, dh;
    };
    const Case cases[] = {
        {70, 37, 35, 19},   // about 2:1, several groups
        {83, 45, 37, 20},   // about 2.2:1: bicubic tiles, bilinear per texel
        {37, 23, 70, 45},   // enlargement
        {50, 33, 50, 33},   // same size (the resizes still sample)
        {200, 150, 19, 14}, // far reduction: per texel
        {1, 1, 17, 18},     // one texel everywhere
        {40, 30, 1, 1},     // one texel from the middle
        {33, 1, 40, 3},     // one source row
        {9, 21, 1, 40},     // one destination column
    };
    for (const Case& k : cases) {
        std::vector<float> pixels(static_cast<std::size_t>(k.sw * k.sh * 4));
        // The seed comes from the source size, so the picture is the same on each run and a
        // failure can be repeated.
        unsigned seed = static_cast<unsigned>(k.sw * 131 + k.sh);
        for (float& v : pixels) {
            // Unsigned arithmetic wraps by definition, which the generator relies on. Dropping the
            // low 8 bits leaves 24, which a float holds exactly, and dividing by 2^24 = 16777216
            // gives values from 0 up to but not including 1.
            seed = seed * 1664525u + 1013904223u;
            v = static_cast<float>(seed >> 8) / 16777216.0f;
        }
        TextureDesc d;
        d.width = static_cast<std::size_t>(k.sw);
        d.height = static_cast<std::size_t>(k.sh);
        auto source = TextureHolder::Make(queue, d, pixels.data());
        const auto dw = static_cast<std::size_t>(k.dw), dh = static_cast<std::size_t>(k.dh);
        // The source position of result index g: corner to corner as elsewhere, and the middle of
        // the source when the result has one texel on that axis. From 40 columns to 1 that is 0.5
        // * 39 = 19.5, where the usual formula would divide by zero.
        const auto position = [](int g, int s, int dsize) {
            return dsize > 1 ? static_cast<float>(g) / static_cast<float>(dsize - 1) *
                                   static_cast<float>(s - 1)
                             : 0.5f * static_cast<float>(s - 1);
        };
        auto pass = blank_texture(dw, dh);
        PassKernel(queue, source, pass).process();
        const auto per_texel = read(pass);
        // Only modes 0 and 1, bilinear and bicubic, have a tiled path. Mode 0 is also held against
        // the pass result made above.
        for (int mode = 0; mode < 2; ++mode) {
            auto destination = blank_texture(dw, dh);
            ResampleKernel(queue, source, destination, mode).process();
            const auto out = read(destination);
            for (int y = 0; y < k.dh; ++y)
                for (int x = 0; x < k.dw; ++x)
                    for (int c = 0; c < 4; ++c) {
                        const auto i = static_cast<std::size_t>((y * k.dw + x) * 4 + c);
                        const float sx = position(x, k.sw, k.dw), sy = position(y, k.sh, k.dh);
                        const float want = mode == 0 ? bilinear_ref(pixels, k.sw, k.sh, sx, sy, c)
                                                     : resample_ref(pixels, k.sw, k.sh, sx, sy, c, 1);
                        // An assertion, so the first wrong value ends the test instead of printing
                        // a line for each of the thousands of channels.
                        ASSERT_NEAR(out[i], want, 1e-4f)
                            << k.sw << "x" << k.sh << " -> " << k.dw << "x" << k.dh << " mode "
                            << mode << " at (" << x << ", " << y << ") channel " << c;
                        // The pass kernel copies when the sizes are equal and so gives no sample
                        // to compare with; the 50 x 33 case is left out here. Elsewhere the two
                        // kernels have to agree far more closely than either does with the
                        // reference.
                        if (mode == 0 && (k.sw != k.dw || k.sh != k.dh)) {
                            ASSERT_NEAR(out[i], per_texel[i], 1e-6f) << "pass at " << x << ", " << y;
                        }
                    }
        }
    }
}

std::vector<float> rgba_fixture(std::size_t w, std::size_t h) {
    std::vector<float> v(w * h * 4);
    for (std::size_t i = 0; i < v.size(); ++i) {
        // The factors leave most values with more bits than a half can hold, and the sign varies,
        // so the half path really has to round.
        v[i] = (static_cast<float>(i) - 7.3f) * 0.3183f * ((i % 3 == 0) ? -1.0f : 1.0f);
    }
    // The largest finite half, followed by a value below the smallest normal half, which survives
    // only as a subnormal.
    v[1] = 65504.0f;
    v[2] = 1e-6f;
    v[3] = 1.0f + 1.0f / 4096.0f;  // between two halves: rounds to even
    return v;
}

TEST_F(GpuTest, Rgba32RoundTripIsBitExact) {
    const std::size_t w = 5, h = 3;
    const auto input = rgba_fixture(w, h);
    // The fifth argument tells whether the pointer is a device buffer, as it is further down, and
    // the last one selects 16-bit floats. With both false, host floats go into a 32-bit texture
    // unchanged.
    Rgba2Texture to(queue, input.data(), w, h, false, false);
    auto texture = to.get_texture();
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->get_pixel_format(), TextureDesc::rgba32float);
    // Filled with a value the fixture does not contain, so an element that is never written shows
    // up as a difference.
    std::vector<float> output(input.size(), -1.0f);
    RgbaFromTexture(queue, output.data(), texture, false, false);
    EXPECT_EQ(std::memcmp(output.data(), input.data(), input.size() * sizeof(float)), 0);

    // A null buffer keeps the texture made before.
    to.set(nullptr, w, h, false);
    EXPECT_EQ(to.get_texture(), texture);

    // OpenCL buffers both ways: device copies, no kernel.
    auto in_buffer = MemoryHolder::Make(queue, input.data(), input.size() * sizeof(float));
    auto out_buffer = MemoryHolder::Make(queue, nullptr, input.size() * sizeof(float));
    Rgba2Texture from_device(queue, static_cast<const float*>(in_buffer->get_memory()), w, h, true,
                             false);
    // get_memory returns a const pointer while the output parameter is not const, hence the cast.
    // What is passed is the OpenCL buffer, not host memory, so the flag after the texture has to
    // be true.
    RgbaFromTexture(queue, static_cast<float*>(const_cast<void*>(out_buffer->get_memory())),
                    from_device.get_texture(), true, false);
    std::vector<std::uint8_t> bytes;
    ASSERT_FALSE(out_buffer->get_bytes(bytes));
    EXPECT_EQ(std::memcmp(bytes.data(), input.data(), bytes.size()), 0);
}

TEST_F(GpuTest, RgbaHalfPathRoundsToHalf) {
    const std::size_t w = 4, h = 2;
    const auto input = rgba_fixture(w, h);
    Rgba2Texture to(queue, input.data(), w, h, false, true);
    auto texture = to.get_texture();
    ASSERT_EQ(texture->get_pixel_format(), TextureDesc::rgba16float);
    // Two bytes per channel: 4 * 2 texels * 4 channels * 2 bytes = 64.
    EXPECT_EQ(texture->get_length(), 64u);
    std::vector<float> output(input.size());
    RgbaFromTexture(queue, output.data(), texture, false, true);
    for (std::size_t i = 0; i < input.size(); ++i) {
        // The host conversion rounds to the nearest half and serves as the reference. 1e-6 becomes
        // 17 / 2^24, about 1.013e-6, so a device that flushed subnormal halves to zero would fail
        // here.
        const float expected = static_cast<float>(static_cast<_Float16>(input[i]));
        EXPECT_EQ(output[i], expected) << i << ": " << input[i];
    }
}

}  // namespace
}  // namespace kopravel::test

namespace kopravel::test {
namespace {

TEST_F(GpuTest, PackedHalfBuffersUseHalfLoadsAndStores) {
    const std::size_t w = 3, h = 2, row_bytes = 4 * 8;  // one pixel of row padding
    std::vector<_Float16> packed(h * row_bytes / 2, static_cast<_Float16>(0.0f));
    // Rows start row_bytes / 8 = 4 pixels apart although only 3 are filled, so row 1 begins at
    // element 16. The values run from -1 to 4.75 in steps of 0.25, which halves hold exactly, so
    // the upload can be compared without a tolerance.
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x)
            for (std::size_t c = 0; c < 4; ++c)
                packed[(y * row_bytes / 8 + x) * 4 + c] =
                    static_cast<_Float16>(0.25f * (y * 12 + x * 4 + c) - 1.0f);
    auto in = MemoryHolder::Make(queue, packed.data(), packed.size() * 2);
    auto texture = blank_texture(w, h);
    Function to(queue, "kernel_bgra16f_to_texture");
    // The callback binds the arguments by index, which must match the order of the kernel's
    // parameters, and returns the grid: one work item per pixel, without the padding.
    to.execute([&](CommandEncoder& e) {
        e.set(in, 0);
        e.set(texture, 1);
        e.set(static_cast<std::uint32_t>(row_bytes), 2);
        return CommandEncoder::Size{w, h, 1};
    });
    const auto pixels = read(texture);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            // The buffer holds blue first and the texture red first, so channels 0 and 2 change
            // places. The two indices differ because only the buffer's rows are padded.
            const _Float16* p = &packed[(y * row_bytes / 8 + x) * 4];
            const float* t = &pixels[(y * w + x) * 4];
            EXPECT_EQ(t[0], static_cast<float>(p[2]));
            EXPECT_EQ(t[1], static_cast<float>(p[1]));
            EXPECT_EQ(t[2], static_cast<float>(p[0]));
            EXPECT_EQ(t[3], static_cast<float>(p[3]));
        }

    // Back to halves, rounded toward zero.
    const std::vector<float> values = {1.0f + 3.0f / 2048.0f, -1.0f - 3.0f / 2048.0f, 0.1f, 2.0f};
    std::vector<float> one(values);
    TextureDesc d;
    d.width = 1;
    d.height = 1;
    auto single = TextureHolder::Make(queue, d, one.data());
    // One pixel of four halves is 8 bytes, which is also the row length passed as argument 2.
    auto out = MemoryHolder::Make(queue, nullptr, 8);
    Function back(queue, "kernel_texture_to_bgra16f", true);
    back.execute([&](CommandEncoder& e) {
        e.set(single, 0);
        e.set(out, 1);
        e.set(std::uint32_t{8}, 2);
        return CommandEncoder::Size{1, 1, 1};
    });
    std::vector<std::uint8_t> bytes;
    ASSERT_FALSE(out->get_bytes(bytes));
    _Float16 halves[4];
    std::memcpy(halves, bytes.data(), 8);
    EXPECT_EQ(static_cast<float>(halves[2]),
              1.0f + 1.0f / 1024.0f);  // R, truncated (nearest would be 1 + 2/1024)
    EXPECT_EQ(static_cast<float>(halves[1]), -1.0f - 1.0f / 1024.0f);  // G, toward zero
    EXPECT_EQ(static_cast<float>(halves[3]), 2.0f);
}

TEST_F(GpuTest, HistogramCountsEveryChannelAndLuma) {
    const std::size_t w = 20, h = 3;  // more than one work group wide on small devices
    std::vector<float> pixels(w * h * 4);
    // The 257 bins follow value * 256, so 0.5 falls in bin 128 and 1.0 has bin 256 to itself. The
    // -1.0 of the even pixels is counted in bin 0 rather than dropped.
    for (std::size_t i = 0; i < w * h; ++i) {
        pixels[i * 4 + 0] = 1.0f;                    // bin 256
        pixels[i * 4 + 1] = 0.0f;                    // bin 0
        pixels[i * 4 + 2] = (i % 2) ? 0.5f : -1.0f;  // bins 128 / 0
        pixels[i * 4 + 3] = 1.0f;
    }
    TextureDesc d;
    d.width = w;
    d.height = h;
    auto image = TextureHolder::Make(queue, d, pixels.data());
    Function partial(queue, "kernel_histogram_image");
    // Each work group counts into a histogram of its own, so the number of groups has to be known
    // before the buffer is made. The size asked about must be the size dispatched below, or the
    // buffer and the groups would not match.
    const auto size = partial.ask_compute_size(w, h, 1);
    const int groups = static_cast<int>(size.threads_in_grid);
    // Per group, four histograms of 257 counters of 4 bytes, 4112 bytes in all.
    auto partial_buffer =
        MemoryHolder::Make(queue, nullptr, static_cast<std::size_t>(groups) * 4 * 257 * 4);
    partial.execute([&](CommandEncoder& e) {
        e.set(image, 0);
        e.set(std::int32_t{0}, 1);
        e.set(partial_buffer, 2);
        e.set(std::int32_t{groups}, 3);
        return CommandEncoder::Size{w, h, 1};
    });
    auto histogram = MemoryHolder::Make(queue, nullptr, 4 * 257 * 4);
    Function sum(queue, "kernel_sum_partial_histogram_image", true);
    // The second step adds up the groups' counts, with one work item for each of the 4 * 257 =
    // 1028 bins. It reads what the first kernel wrote, so it has to follow it.
    sum.execute([&](CommandEncoder& e) {
        e.set(partial_buffer, 0);
        e.set(std::int32_t{groups}, 1);
        e.set(histogram, 2);
        return CommandEncoder::Size{4 * 257, 1, 1};
    });
    std::vector<std::uint8_t> bytes;
    ASSERT_FALSE(histogram->get_bytes(bytes));
    std::vector<std::uint32_t> bins(4 * 257);
    std::memcpy(bins.data(), bytes.data(), bytes.size());
    // The four histograms lie one after another, 257 counters each, so channel k starts at k *
    // 257. All 60 pixels have 1.0 in channel 0; in channel 2 the odd and the even pixels give 30
    // each.
    EXPECT_EQ(bins[256], w * h);
    EXPECT_EQ(bins[257 + 0], w * h);
    EXPECT_EQ(bins[2 * 257 + 128], w * h / 2);
    EXPECT_EQ(bins[2 * 257 + 0], w * h / 2);
    // Only the total is checked for luma, not the bins: it shows that each pixel was counted,
    // without repeating the kernel's weights here.
    std::uint32_t luma_total = 0;
    for (int i = 0; i < 257; ++i) luma_total += bins[3 * 257 + i];
    EXPECT_EQ(luma_total, w * h);
}

}  // namespace
}  // namespace kopravel::test

namespace kopravel::test {
namespace {

// Lookup tables (3D textures) are read at a colour. Light above 1 (halation and bloom make it)
// and below 0 reads the table's edge: the read equals the read at the colour held to 0..1, where
// mirrored addressing would fold 1.2 back to 0.8 and 2 to 0. Inside 0..1 the read keeps the
// bits of the mirrored read it replaced, in 32-bit and 16-bit float tables.
TEST_F(GpuTest, LookupTablesReadTheirEdgeOutsideZeroToOne) {
    const std::size_t n = 5;
    std::vector<float> cells(n * n * n * 4);
    std::uint32_t seed = 7;
    for (float& v : cells) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float>(seed >> 8) / 16777216.0f;
    }
    // Inside: the corners, the faces and texel centres, and points between; outside: the
    // folds of the issue (1.2, 2) and more.
    std::vector<float> inside, outside;
    // 0.99999994 is the largest float below 1 and 1e-7 lies just above 0, so the read is tested
    // right beside the edges as well as on them. With three values of b this makes 8 * 8 * 3 = 192
    // colours.
    const float in_values[] = {0.0f, 1.0f, 0.1f, 0.5f, 0.9f, 0.3333f, 0.99999994f, 1e-7f};
    for (float r : in_values)
        for (float g : in_values)
            for (float b : {0.0f, 0.62f, 1.0f}) inside.insert(inside.end(), {r, g, b});
    // r is outside 0 to 1 in every one of these colours, g in some, while b stays at 0.7. One axis
    // alone and two axes at once are both covered.
    const float out_values[] = {1.2f, 2.0f, -0.3f, 7.5f, -1.0f};
    for (float r : out_values)
        for (float g : {0.4f, 1.2f, -0.1f}) outside.insert(outside.end(), {r, g, 0.7f});
    std::vector<float> held = outside;
    for (float& v : held) v = std::clamp(v, 0.0f, 1.0f);

    // Runs the test kernel once per colour and returns 8 floats for each: elements 0 to 3 are the
    // read under test, 4 to 7 the mirrored one.
    const auto reads = [&](const TextureHolder::Ptr& lut, const std::vector<float>& colours) {
        const int count = static_cast<int>(colours.size() / 3);
        auto in = MemoryHolder::Make(queue, colours.data(), colours.size() * sizeof(float));
        auto out = MemoryHolder::Make(queue, nullptr, std::size_t(count) * 8 * sizeof(float));
        Function function(queue, "kernel_test_lut_reads", true, kTestProgram);
        function.execute([&](CommandEncoder& e) {
            e.set(lut, 0);
            e.set(in, 1);
            e.set(out, 2);
            e.set(count, 3);
            return CommandEncoder::Size{std::size_t(count), 1, 1};
        });
        std::vector<std::uint8_t> bytes;
        // A non-fatal check, because the fatal kind returns without a value and cannot be used in
        // a function that returns one.
        EXPECT_FALSE(out->get_bytes(bytes));
        std::vector<float> values(bytes.size() / sizeof(float));
        std::memcpy(values.data(), bytes.data(), bytes.size());
        return values;  // per colour: the stages' read, then the mirrored read
    };
    TextureDesc d;
    d.width = d.height = d.depth = n;
    d.type = TextureDesc::i3d;
    // Each cell is rounded to a half. This does not disturb the test, as reads are compared only
    // within the same table.
    std::vector<_Float16> halves(cells.begin(), cells.end());
    TextureDesc h = d;
    h.pixel_format = TextureDesc::rgba16float;
    for (const auto& lut : {TextureHolder::Make(queue, d, cells.data()),
                            TextureHolder::Make(queue, h, halves.data())}) {
        SCOPED_TRACE(lut->get_pixel_format() == TextureDesc::rgba16float ? "half" : "float");
        const auto in = reads(lut, inside);
        // Compared as bit patterns, so even a zero of the other sign counts as a difference, which
        // == would let pass.
        for (std::size_t i = 0; i < in.size() / 8; ++i)
            for (std::size_t c = 0; c < 4; ++c)
                ASSERT_EQ(std::bit_cast<std::uint32_t>(in[8 * i + c]),
                          std::bit_cast<std::uint32_t>(in[8 * i + 4 + c]))
                    << "colour " << inside[3 * i] << ", " << inside[3 * i + 1] << ", "
                    << inside[3 * i + 2] << " channel " << c;
        const auto out = reads(lut, outside);
        const auto edge = reads(lut, held);
        // Only the first four floats of each colour are compared. The mirrored read in the other
        // four folds back into the table for such colours and may differ.
        for (std::size_t i = 0; i < out.size() / 8; ++i)
            for (std::size_t c = 0; c < 4; ++c)
                ASSERT_EQ(out[8 * i + c], edge[8 * i + c])
                    << "colour " << outside[3 * i] << ", " << outside[3 * i + 1] << " channel "
                    << c;
    }
}

}  // namespace
}  // namespace kopravel::test
