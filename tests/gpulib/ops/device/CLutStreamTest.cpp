/*
 * Runs table conversions and stream transforms on the device and compares the texels read back
 * with values worked out on the CPU. A conversion test wraps float cells as a table source, hands
 * it to CLutTransform and reads the new texture; a stream test sends a small RGBA picture through
 * run_stream. Smooth tables are compared within loose tolerances, noise tables against CPU copies
 * of the samplers, and curves against scalar formulas. Loaded tables are shared by a key that
 * includes the space's id, so a test that sets up its own space also gives it its own id.
 */
#include <cfloat>
#include <cmath>

#include "GpuFixture.h"
#include "kopravel/gpu/CLut.h"
#include "kopravel/gpu/CLutLayout.h"
#include "kopravel/gpu/StreamTransform.h"

using namespace kopravel;
using gpuops_test::max_difference;

namespace {

class CLutTest : public gpuops_test::GpuTest {};
class StreamTransformTest : public gpuops_test::GpuTest {};

// A table handed over as a texture of a given layout (Hald by default).
class FixedLut : public CLut {
public:
    // The size is stored as given and not compared with the texture. HaldSourcesMustBeCubeLayouts
    // relies on that when it pairs an 8 x 8 image with a size of 5.
    FixedLut(std::shared_ptr<TextureHolder> texture, std::size_t size, Type type = hald)
        : texture_(std::move(texture)), size_(size), type_(type) {}
    std::shared_ptr<TextureHolder> get_texture() override { return texture_; }
    std::shared_ptr<TextureHolder> get_texture() const override { return texture_; }
    std::size_t get_lut_size() const override { return size_; }
    Type get_lut_type() const override { return type_; }

private:
    std::shared_ptr<TextureHolder> texture_;
    std::size_t size_;
    Type type_;
};

// A smooth non-identity table: f(r, g, b) = (r^2, (g + b) / 2, 1 - b).
std::array<float, 3> curve(float r, float g, float b) { return {r * r, (g + b) / 2.0f, 1.0f - b}; }

// Starts from the identity, where the colour of a cell is its own coordinate, and puts curve of
// that colour in its place; the fourth value stays as the identity wrote it. For n = 3 the cell at
// (0.5, 1, 0) becomes (0.25, 0.5, 1).
std::vector<float> curve_cube(std::size_t n) {
    std::vector<float> cube = clut_identity_3d(n);
    for (std::size_t i = 0; i < n * n * n; ++i) {
        const auto c = curve(cube[i * 4], cube[i * 4 + 1], cube[i * 4 + 2]);
        cube[i * 4] = c[0];
        cube[i * 4 + 1] = c[1];
        cube[i * 4 + 2] = c[2];
    }
    return cube;
}

}  // namespace

TEST_F(CLutTest, IdentitiesHoldTheirCoordinates) {
    CLut1DIdentity one(queue, 5, true, "");
    EXPECT_EQ(one.get_lut_type(), CLut::lut_1d);
    EXPECT_EQ(one.get_texture()->get_type(), TextureDesc::i1d);
    EXPECT_LT(max_difference(read(one.get_texture()), clut_identity_1d(5)), 1e-6f);

    CLut2DIdentity two(queue, 64, true, "");
    EXPECT_EQ(two.get_texture()->get_width(), 512u);
    const auto square = read(two.get_texture());
    EXPECT_LT(max_difference(square, clut_identity_2d(64)), 1e-6f);
    // Texel (70, 5) lies in the second tile of the first row: 70 - 64 = 6 is its red step and tile
    // 1 its blue step. The steps are divided by the size, 64, not by 63, so the square's
    // coordinates stop short of 1.
    EXPECT_FLOAT_EQ(square[(5 * 512 + 70) * 4 + 0], 6.0f / 64);
    EXPECT_FLOAT_EQ(square[(5 * 512 + 70) * 4 + 2], 1.0f / 64);

    // A table of one entry maps to 0, not to a division by zero.
    EXPECT_EQ(read(CLut1DIdentity(queue, 1, true, "").get_texture())[0], 0.0f);
    EXPECT_EQ(read(CLut3DIdentity(queue, 1, true, "").get_texture())[0], 0.0f);

    CLut3DIdentity three(queue, 2, true, "");
    EXPECT_EQ(read(three.get_texture()), clut_identity_3d(2));
    EXPECT_EQ(three.get_channels(), 4u);
}

TEST_F(CLutTest, LayoutsConvertIntoEachOther) {
    const std::size_t n = 16;  // level 4: a 64 x 64 square
    auto cube = std::make_shared<CLutCubeInput>(queue);
    ASSERT_FALSE(cube->load(curve_cube(n), n));
    StreamSpace space;

    // 3D -> 3D at the same size: the table read at its own nodes.
    CLutTransform same(queue, cube, CLut::lut_3d, 0, space, 0, true, "");
    // A requested size of 0 takes the size of the source, here 16.
    EXPECT_EQ(same.get_lut_size(), n);
    // Without half-texel correction a node reads up to half a texel off: a
    // tolerance of one cell of the steepest channel.
    EXPECT_LT(max_difference(read(same.get_texture()), curve_cube(n)), 2.0f / n);

    // 3D -> 2D -> 3D.
    auto square = std::make_shared<CLutTransform>(queue, cube, CLut::lut_2d, 0, space, 0, true, "");
    EXPECT_EQ(square->get_texture()->get_width(), 64u);
    CLutTransform back(queue, square, CLut::lut_3d, 0, space, 0, true, "");
    // Two conversions in a row add up their sampling shifts, so the bound grows from 2 / 16 =
    // 0.125 to 3 / 16 = 0.1875.
    EXPECT_LT(max_difference(read(back.get_texture()), curve_cube(n)), 3.0f / n);

    // 3D -> 1D: the grey axis of the table.
    CLutTransform line(queue, cube, CLut::lut_1d, 33, space, 0, true, "");
    const auto grey = read(line.get_texture());
    ASSERT_EQ(grey.size(), 33u * 4u);
    for (std::size_t i = 0; i < 33; ++i) {
        const float v = i / 32.0f;
        const auto c = curve(v, v, v);
        EXPECT_NEAR(grey[i * 4 + 0], c[0], 2.0f / n) << i;
        EXPECT_NEAR(grey[i * 4 + 2], c[2], 2.0f / n) << i;
    }
}

TEST_F(CLutTest, CurvesSpreadIntoCubesAndSquaresAndBack) {
    // A 1D table of 33 entries holding per-channel curves (v^2, sqrt v, 1 - v).
    const std::size_t n = 33;
    std::vector<float> cells;
    for (std::size_t i = 0; i < n; ++i) {
        const float v = i / float(n - 1);
        cells.insert(cells.end(), {v * v, std::sqrt(v), 1.0f - v, 1.0f});
    }
    kopravel::TextureDesc desc;
    desc.width = n;
    desc.height = 1;
    desc.type = TextureDesc::i1d;
    auto curve1d =
        std::make_shared<FixedLut>(TextureHolder::Make(queue, desc, cells.data()), n, CLut::lut_1d);
    auto expected = [](float r, float g, float b) {
        return std::array<float, 3>{r * r, std::sqrt(g), 1 - b};
    };
    const float tolerance = 1.0f / 16;  // sqrt is steep near 0; no half-texel correction

    CLutTransform cube(queue, curve1d, CLut::lut_3d, 9, StreamSpace{}, 0, true, "");
    const auto c = read(cube.get_texture());
    for (std::size_t i = 0; i < 9 * 9 * 9; ++i) {
        // Red runs fastest, then green, then blue. Cell 100 is 1 * 81 + 2 * 9 + 1, so it stands
        // for r = 1/8, g = 2/8, b = 1/8.
        const float r = (i % 9) / 8.0f, g = (i / 9 % 9) / 8.0f, b = (i / 81) / 8.0f;
        const auto e = expected(r, g, b);
        for (int k = 0; k < 3; ++k) ASSERT_NEAR(c[i * 4 + k], e[k], tolerance) << i << " " << k;
    }

    auto square = std::make_shared<CLutTransform>(queue, curve1d, CLut::lut_2d, 16, StreamSpace{},
                                                  0, true, "");
    CLutTransform back(queue, square, CLut::lut_1d, 17, StreamSpace{}, 0, true, "");
    const auto b = read(back.get_texture());
    ASSERT_EQ(b.size(), 17u * 4u);
    for (std::size_t i = 0; i < 17; ++i) {
        const float v = i / 16.0f;
        const auto e = expected(v, v, v);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(b[i * 4 + k], e[k], 2 * tolerance) << i << " " << k;
    }
}

TEST_F(CLutTest, SquareSourceOfSize64BecomesA64Cube) {
    auto square = std::make_shared<CLut2DIdentity>(queue, 64, true, "");
    CLutTransform cube(queue, square, CLut::lut_3d, 0, StreamSpace{}, 0, true, "");
    auto texture = cube.get_texture();
    EXPECT_EQ(texture->get_width(), 64u);
    EXPECT_EQ(texture->get_depth(), 64u);
    EXPECT_EQ(cube.get_lut_type(), CLut::lut_3d);
}

TEST_F(CLutTest, HaldSourcesMustBeCubeLayouts) {
    // 8 x 8 pixels: level 2, size 4: the cube in row order.
    const auto cells = curve_cube(4);
    auto image = texture(8, 8, cells);
    auto hald = std::make_shared<FixedLut>(image, 4);
    CLutHaldTo3DTransform cube(queue, hald);
    EXPECT_EQ(cube.get_lut_size(), 4u);
    EXPECT_EQ(read(cube.get_texture()), cells);

    // Both sources are rejected in the constructor, before a texture is asked for: 9 x 9 = 81
    // pixels is not the cube of a whole number, and 8 x 8 = 64 pixels cannot hold the 5 * 5 * 5 =
    // 125 cells claimed next.
    auto wrong = std::make_shared<FixedLut>(texture(9, 9, std::vector<float>(81 * 4, 0.0f)), 4);
    EXPECT_THROW(CLutHaldTo3DTransform(queue, wrong), std::runtime_error);
    auto mismatched = std::make_shared<FixedLut>(image, 5);
    EXPECT_THROW(CLutHaldTo3DTransform(queue, mismatched), std::runtime_error);

    // Out-of-range target for a Hald source: no texture.
    CLutTransform none(queue, hald, 7, 0, StreamSpace{}, 0, true, "");
    // The unknown layout 7 does not throw here. The object exists, but its texture is empty and
    // its channel count is 0, so a caller has to check before using it.
    EXPECT_FALSE(none.get_texture());
    EXPECT_EQ(none.get_channels(), 0u);
}

namespace {

std::vector<float> run_stream(const void* queue, const std::vector<float>& picture, int w, int h,
                              const StreamSpace& space, int direction, float impact) {
    kopravel::TextureDesc desc;
    desc.width = w;
    desc.height = h;
    auto source = TextureHolder::Make(queue, desc, picture.data());
    auto destination = TextureHolder::Make(queue, desc, nullptr);
    StreamTransform transform(queue, source, destination, space, direction, impact, false, "");
    transform.process();
    std::vector<float> out;
    // EXPECT is used because the ASSERT macros need a function that returns void. After a failed
    // read the callers still get the vector, so a later size or index error may follow from this
    // one.
    EXPECT_FALSE(destination->get_bytes(out));
    return out;
}

// Linear below the break, a scaled and shifted power from the break on. With the values of the
// srgb case further down, 0.002 gives 0.002 * 12.92 = 0.02584 and 1 gives 1.055 - 0.055 = 1. A
// negative x that reaches the power gives NaN unless the base is a whole number.
float gamma_forward(float x, const KPRV_GammaParameters& p) {
    return x < p.lin_side_break ? x * p.lin_side_coeff
                                : p.lin_side_slope * std::pow(x, p.base) - p.lin_side_offset;
}

// Turns a linear value into its log value. Dividing by log2_base changes log2 into a logarithm of
// the curve's own base. With the constants of LogCurvesFollowEveryChannel, 1.0 gives log10(5.5 +
// 0.05) * 0.25 + 0.4, about 0.586, while 0.005 stays on the straight part and gives 4 * 0.005 +
// 0.05 = 0.07.
float log_inverse(float x, const KPRV_LogParameters& p) {
    if (x < p.lin_side_break) return p.linear_slope * x + p.linear_offset;
    // FLT_MIN keeps the argument positive, so a zero or negative sum gives a finite negative
    // logarithm instead of -inf or NaN.
    return std::log2(std::max(FLT_MIN, x * p.lin_side_slope + p.lin_side_offset)) *
               p.log_side_slope / p.log2_base +
           p.log_side_offset;
}

// Undoes log_inverse piece by piece, choosing the piece by the break on the log side. With the
// same constants 0.05 gives (0.05 - 0.05) / 4 = 0, and 0.4 gives (2^0 - 0.05) / 5.5, about 0.173.
float log_forward(float x, const KPRV_LogParameters& p) {
    if (x < p.log_side_break) return (x - p.linear_offset) / p.linear_slope;
    return (std::exp2((x - p.log_side_offset) * p.log2_base / p.log_side_slope) -
            p.lin_side_offset) /
           p.lin_side_slope;
}

const std::vector<float> kValues{-0.5f, 0.0f, 0.002f, 0.18f, 0.5f, 1.0f, 3.0f, 0.75f};

}  // namespace

TEST_F(StreamTransformTest, DefaultSpaceClampsColourAndKeepsAlpha) {
    // Impact mixes the clamped input with the transformed colour. In the default space both are
    // the clamped input, so impact 1 and impact 0 have to agree: -0.5 gives 0 and 3.0 gives 1
    // either way.
    for (float impact : {1.0f, 0.0f}) {
        const auto out = run_stream(queue, kValues, 2, 1, StreamSpace{}, KPRV_Forward, impact);
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(out[c], std::clamp(kValues[c], 0.0f, 1.0f));
            EXPECT_EQ(out[4 + c], std::clamp(kValues[4 + c], 0.0f, 1.0f));
        }
        EXPECT_EQ(out[3], kValues[3]);
        EXPECT_EQ(out[7], kValues[7]);
    }
}

TEST_F(StreamTransformTest, CurvesFollowTheirDirection) {
    StreamSpace space;
    space.id = "test_log_gamma";
    space.transform_func.is_identity = 0;
    auto& gamma = space.transform_func.cs_params.gamma;
    gamma = {1, 2.4f, 0.0031308f, 12.92f, 0.055f, 1.055f, 0.04045f};
    auto& log = space.transform_func.cs_params.log;
    log = {1, 10.0f, 0.25f, 0.4f, 5.5f, 0.05f, 0.01f, 0.1f, 4.0f, 0.05f, std::log2(10.0f)};
    const std::vector<float> in{0.1f, 0.3f, 0.6f, 1.0f, 0.05f, 0.0f, 0.9f, 0.5f};
    const auto forward = run_stream(queue, in, 2, 1, space, KPRV_Forward, 1.0f);
    const auto inverse = run_stream(queue, in, 2, 1, space, KPRV_Inverse, 1.0f);
    for (int i : {0, 1, 2, 4, 5, 6}) {
        // Forward means the log curve first, then gamma. The tolerance grows with the result: 0.9
        // gives (10^2 - 0.05) / 5.5, about 18.2, after the log curve, and the gamma power then
        // lifts it above 1000.
        EXPECT_NEAR(forward[i], gamma_forward(log_forward(in[i], log), gamma),
                    1e-4f * std::max(1.0f, std::fabs(forward[i])))
            << i;
        // The inverse runs the other way round: the gamma curve is undone first and its result g
        // goes through log_inverse.
        const float g = in[i] < gamma.gamma_side_break
                            ? in[i] / gamma.lin_side_coeff
                            : std::pow((in[i] + gamma.lin_side_offset) / gamma.lin_side_slope,
                                       1.0f / gamma.base);
        EXPECT_NEAR(inverse[i], log_inverse(g, log), 1e-4f) << i;
    }
    // Impact mixes with the clamped input.
    const auto half = run_stream(queue, in, 2, 1, space, KPRV_Forward, 0.5f);
    // 0.3 is in range, so the clamp leaves it and the expected value is 0.15 plus half of
    // forward[1]. That value comes from the device at full impact, so this line tests the mix and
    // not the curves.
    EXPECT_NEAR(half[1], 0.5f * std::clamp(in[1], 0.0f, 1.0f) + 0.5f * forward[1], 1e-4f);
}

TEST_F(StreamTransformTest, LogInverseOfZeroUsesTheSmallestFloat) {
    StreamSpace space;
    space.id = "test_log_zero";
    space.transform_func.is_identity = 0;
    // The break of -1 sends 0 into the logarithm, where 0 * 1 + 0 would ask for log2(0). With the
    // floor the result is -126 * 0.25 + 0.4 = -31.1.
    space.transform_func.cs_params.log = {1,     10.0f, 0.25f, 0.4f, 1.0f, 0.0f,
                                          -1.0f, 0.0f,  1.0f,  0.0f, 1.0f};
    const auto out =
        run_stream(queue, std::vector<float>{0, 0, 0, 1}, 1, 1, space, KPRV_Inverse, 1.0f);
    EXPECT_NEAR(out[0], std::log2(FLT_MIN) * 0.25f + 0.4f, 1e-3f);  // finite, not -inf
    EXPECT_TRUE(std::isfinite(out[0]));
}

TEST_F(StreamTransformTest, ForwardAndInverseTablesAreSampled) {
    const std::size_t n = 17;
    const auto forward_cells = curve_cube(n);
    std::vector<float> inverse_cells = clut_identity_3d(n);
    for (std::size_t i = 0; i < n * n * n; ++i) inverse_cells[i * 4] = 0.25f;  // red constant
    StreamSpace space;
    space.id = "test_lut_space";
    space.transform_lut.is_identity = 0;
    space.transform_lut.forward.enabled = 1;
    space.transform_lut.forward.size = n;
    // The space holds a plain pointer to the cells, so the vectors have to stay alive and in place
    // until the tables are loaded.
    space.transform_lut.forward.data = forward_cells.data();
    space.transform_lut.inverse.enabled = 1;
    space.transform_lut.inverse.size = n;
    space.transform_lut.inverse.data = inverse_cells.data();

    // Forward: -0.01 reads the table at 0, 1.009 at 1.
    const std::vector<float> in{-0.01f, -0.01f, -0.01f, 1.0f, 1.009f, 1.009f, 1.009f, 1.0f};
    const auto out = run_stream(queue, in, 2, 1, space, KPRV_Forward, 1.0f);
    const auto lo = curve(0, 0, 0), hi = curve(1, 1, 1);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(out[c], lo[c], 1e-4f);
        EXPECT_NEAR(out[4 + c], hi[c], 1e-4f);
    }
    const auto back = run_stream(queue, std::vector<float>{0.3f, 0.6f, 0.9f, 1.0f}, 1, 1, space,
                                 KPRV_Inverse, 1.0f);
    // 0.25 must come from the inverse table: the forward one would give about 0.3 * 0.3 = 0.09,
    // and an untouched input 0.3.
    EXPECT_NEAR(back[0], 0.25f, 1e-5f);

    // Spaces that agree in the key share the first table loaded.
    auto a = stream_lut(queue, space, KPRV_Forward);
    // The twin has the same id and size but other cells, and still gets the first table: the cells
    // are not part of the key. Cells changed under an id that is already loaded are therefore not
    // picked up.
    StreamSpace twin = space;
    const auto other_cells = clut_identity_3d(n);
    twin.transform_lut.forward.data = other_cells.data();
    EXPECT_EQ(stream_lut(queue, twin, KPRV_Forward), a);
    twin.id = "test_lut_space_2";
    EXPECT_NE(stream_lut(queue, twin, KPRV_Forward), a);
    EXPECT_NE(stream_lut(queue, space, KPRV_Inverse), a);
    // Another queue never shares an entry.
    auto other = stream_lut(gpuops_test::second_queue(), space, KPRV_Forward);
    ASSERT_TRUE(other);
    EXPECT_NE(other, a);
}

// A cube of one cell is still a 3D table: kernels bind it as a 3D image.
TEST_F(StreamTransformTest, OneCellTablesAreCubes) {
    CLutCubeInput cube(queue);
    const float cell[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    ASSERT_FALSE(cube.load(cell, 1));
    ASSERT_TRUE(cube.get_texture());
    EXPECT_EQ(cube.get_texture()->get_type(), TextureDesc::i3d);
    EXPECT_EQ(cube.get_lut_size(), 1u);

    StreamSpace space;
    space.id = "test_one_cell_lut";
    space.transform_lut.is_identity = 0;
    space.transform_lut.forward = StreamSpace::Lut(1, 1, 4, cell);
    const auto out =
        run_stream(queue, std::vector<float>{0.9f, 0.1f, 0.4f, 0.5f, 0.0f, 1.0f, 0.2f, 1.0f}, 2, 1,
                   space, KPRV_Forward, 1.0f);
    for (int t = 0; t < 2; ++t)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[t * 4 + c], cell[c], 1e-5f) << t << " " << c;
    // The default space binds the one-cell default table as a cube too.
    auto table = stream_lut(queue, StreamSpace{}, KPRV_Forward);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->get_texture()->get_type(), TextureDesc::i3d);
}

namespace {

// The sampler of the kernels on the CPU: linear filtering at a normalised
// position with mirrored-repeat addressing (no half-texel correction).
float mirror_coordinate(float s) { return std::fabs(s - 2.0f * std::round(0.5f * s)); }

// The two neighbours along one axis and the weight a of the second; the first has 1 - a.
struct LinearAxis {
    int i0, i1;
    float a;
};

// Texel centres lie at half positions, hence the - 0.5. For n = 4, s = 0.5 gives x = 1.5, so
// texels 1 and 2 with a = 0.5. s = 0 gives x = -0.5: both indices are clamped to 0, and the two
// weights add up on the same texel. s = 1.25 is first mirrored to 0.75.
LinearAxis linear_axis(float s, int n) {
    const float x = mirror_coordinate(s) * static_cast<float>(n) - 0.5f;
    const float f = std::floor(x);
    return {std::clamp(static_cast<int>(f), 0, n - 1),
            std::clamp(static_cast<int>(f) + 1, 0, n - 1), x - f};
}

std::array<float, 3> read_2d_ref(const std::vector<float>& p, int size, float u, float v) {
    const auto x = linear_axis(u, size), y = linear_axis(v, size);
    std::array<float, 3> out{};
    for (int k = 0; k < 3; ++k) {
        const auto at = [&](int i, int j) {
            return p[static_cast<std::size_t>((j * size + i) * 4 + k)];
        };
        out[k] = (1 - x.a) * (1 - y.a) * at(x.i0, y.i0) + x.a * (1 - y.a) * at(x.i1, y.i0) +
                 (1 - x.a) * y.a * at(x.i0, y.i1) + x.a * y.a * at(x.i1, y.i1);
    }
    return out;
}

// The tiled table read as defined: two tiles by blue, mixed by its fraction.
std::array<float, 3> sample_2d_ref(const std::vector<float>& p, int size, float r, float g,
                                   float b) {
    // Here size is the side of the square, not the table size. For 64 the cube root is 4, so there
    // are q = 16 tiles, 4 in a row. Rounding is needed because a float cube root may miss the
    // whole number by a little.
    const float level = std::round(std::cbrt(static_cast<float>(size)));
    const float q = level * level;
    const float blue = b * (q - 1);
    // b = 0.25 gives blue = 3.75: tiles 3 and 4, mixed by 0.75. When blue is whole, both are the
    // same tile and the fraction is 0.
    const float t1 = std::floor(blue), t2 = std::ceil(blue);
    // The width of a tile less one texel. Together with the half texel added below, red and green
    // from 0 to 1 run from the centre of a tile's first texel to the centre of its last, so the
    // filter does not blend in the next tile. In tile 5 of a 64 x 64 square, red 1 lands at 16 +
    // 0.5 + 15 = 31.5 texels, the centre of texel 31.
    const float inner = 1 / level - 1 / static_cast<float>(size);
    const auto tile = [&](float t) {
        return read_2d_ref(p, size, std::fmod(t, level) / level + 0.5f / size + inner * r,
                           std::floor(t / level) / level + 0.5f / size + inner * g);
    };
    const auto c1 = tile(t1), c2 = tile(t2);
    std::array<float, 3> out{};
    for (int k = 0; k < 3; ++k) out[k] = c1[k] + (c2[k] - c1[k]) * (blue - t1);
    return out;
}

// Trilinear read of n * n * n cells with red running fastest. There is no inset as in the tiled
// read, so coordinates 0 and 1 lie on the outer faces of the table and read the outermost cells
// through the clamp.
std::array<float, 3> read_3d_ref(const std::vector<float>& p, int n, float r, float g, float b) {
    const auto x = linear_axis(r, n), y = linear_axis(g, n), z = linear_axis(b, n);
    std::array<float, 3> out{};
    for (int k = 0; k < 3; ++k) {
        float sum = 0;
        for (int dz = 0; dz < 2; ++dz)
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const int i = dx ? x.i1 : x.i0, j = dy ? y.i1 : y.i0, l = dz ? z.i1 : z.i0;
                    const float w =
                        (dx ? x.a : 1 - x.a) * (dy ? y.a : 1 - y.a) * (dz ? z.a : 1 - z.a);
                    sum += w * p[static_cast<std::size_t>(((l * n + j) * n + i) * 4 + k)];
                }
        out[k] = sum;
    }
    return out;
}

}  // namespace

// Conversions of tables that are not smooth, against the lookups as defined:
// a wrong tile, offset or filter shows at once.
TEST_F(CLutTest, ConversionsFollowTheLookupsExactly) {
    const int size = 64;  // a square of level 4, table size 16
    const auto square_cells = gpuops_test::noise(size, size, 5);
    auto square = std::make_shared<FixedLut>(texture(size, size, square_cells), 16, CLut::lut_2d);
    // Five nodes per axis put blue at 0.25 * 15 = 3.75, between tiles 3 and 4, so the mix of two
    // tiles is tested as well as the first and last tile alone.
    const std::size_t n = 5;
    CLutTransform cube(queue, square, CLut::lut_3d, n, StreamSpace{}, 0, true, "");
    const auto c = read(cube.get_texture());
    ASSERT_EQ(c.size(), n * n * n * 4);
    for (std::size_t i = 0; i < n * n * n; ++i) {
        const float r = (i % n) / 4.0f, g = (i / n % n) / 4.0f, b = (i / n / n) / 4.0f;
        const auto e = sample_2d_ref(square_cells, size, r, g, b);
        for (int k = 0; k < 3; ++k) ASSERT_NEAR(c[i * 4 + k], e[k], 5e-3f) << i << " " << k;
        ASSERT_EQ(c[i * 4 + 3], 1.0f);
    }

    const std::size_t m = 6;
    std::vector<float> cube_cells = gpuops_test::noise(m * m, m, 6);
    auto table = std::make_shared<CLutCubeInput>(queue);
    ASSERT_FALSE(table->load(cube_cells, m));
    CLutTransform line(queue, table, CLut::lut_1d, 7, StreamSpace{}, 0, true, "");
    const auto l = read(line.get_texture());
    ASSERT_EQ(l.size(), 7u * 4u);
    for (std::size_t i = 0; i < 7; ++i) {
        // Seven entries over six cells give x = i - 0.5 on each axis, so the five inner entries
        // fall halfway between two cells and are the mean of eight.
        const float v = i / 6.0f;
        const auto e = read_3d_ref(cube_cells, m, v, v, v);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(l[i * 4 + k], e[k], 5e-3f) << i << " " << k;
    }
}

namespace {

// Undoes gamma_forward, choosing the piece by the break on the gamma side. For the srgb case 1
// gives (1.055 / 1.055)^(1 / 2.4) = 1. A base of 0 makes the exponent 1 / 0 = infinity; with slope
// 1 and offset 0 a positive x then gives 0, 1 or infinity, as it is below, at or above 1.
float gamma_inverse(float x, const KPRV_GammaParameters& p) {
    return x < p.gamma_side_break
               ? x / p.lin_side_coeff
               : std::pow((x + p.lin_side_offset) / p.lin_side_slope, 1.0f / p.base);
}

}  // namespace

// The colour channels raise their powers together; every channel must still give its
// own power: zeros of either sign, tiny and large values, negative bases (pow's NaN, or
// the sign of an integer power) and the exponents that only pow itself defines.
TEST_F(StreamTransformTest, GammaPowersMatchThePowerOfEveryChannel) {
    struct Case {
        const char* name;
        KPRV_GammaParameters gamma;
    };
    // The breaks decide which branch negative values take. A break of 0 sends them to the straight
    // part. A break of -1 lets -0.5 through to the power, which forward gives 0.25 for base 2 and
    // NaN for base 2.2.
    const Case cases[] = {
        {"apple", {1, 1.1111112f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f}},
        {"srgb", {1, 2.4f, 0.0031308f, 12.92f, 0.055f, 1.055f, 0.04045f}},
        {"negative break, integer base", {1, 2.0f, -1.0f, 1.0f, 0.0f, 1.0f, -1.0f}},
        {"negative break", {1, 2.2f, -1.0f, 0.5f, 0.0f, 1.0f, -1.0f}},
        {"base 0", {1, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f}},
    };
    // 5 x 3 texels: an odd size, the colour of every texel from the ramp, alpha 0.5.
    const std::vector<float> ramp{0.0f,  -0.0f, 1e-30f, 1e-6f, 0.002f, 0.018f, 0.18f, 0.5f,
                                  0.75f, 1.0f,  1.5f,   3.0f,  40.0f,  -0.5f,  -2.0f, 0.0031f,
                                  0.04f, 0.3f,  -0.25f, 0.9f,  0.6f,   1e-3f,  0.45f, 0.1f,
                                  2.0f,  0.05f, -1e-4f, 0.33f, 0.66f,  0.99f,  1e-20f, 7.0f,
                                  0.2f,  0.4f,  0.8f,   -0.9f, 0.01f,  0.02f,  0.03f, 0.04f,
                                  0.015f, 0.25f, 1.25f, 0.125f, 0.0625f};
    // The loop below takes three values at a time: 45 make 15 texels. Some triples, such as 40,
    // -0.5, -2, send the channels of one texel down different branches.
    ASSERT_EQ(ramp.size(), 45u);
    std::vector<float> picture;
    for (std::size_t i = 0; i < ramp.size(); i += 3)
        picture.insert(picture.end(), {ramp[i], ramp[i + 1], ramp[i + 2], 0.5f});

    for (const auto& c : cases) {
        StreamSpace space;
        space.id = std::string("test_gamma_") + c.name;
        space.transform_func.is_identity = 0;
        space.transform_func.cs_params.gamma = c.gamma;
        for (int direction : {KPRV_Forward, KPRV_Inverse}) {
            const auto out = run_stream(queue, picture, 5, 3, space, direction, 1.0f);
            ASSERT_EQ(out.size(), picture.size());
            for (std::size_t t = 0; t < 15; ++t) {
                EXPECT_EQ(out[t * 4 + 3], 0.5f);
                for (std::size_t k = 0; k < 3; ++k) {
                    const float x = picture[t * 4 + k];
                    const float want = direction == KPRV_Forward ? gamma_forward(x, c.gamma)
                                                                 : gamma_inverse(x, c.gamma);
                    const float got = out[t * 4 + k];
                    // NaN and infinity are tested apart: NaN compares unequal even to itself, and
                    // the difference of two equal infinities is NaN, so a tolerance would reject
                    // correct results.
                    if (std::isnan(want)) {
                        EXPECT_TRUE(std::isnan(got)) << c.name << " " << direction << " x=" << x;
                    } else if (std::isinf(want)) {
                        EXPECT_EQ(got, want) << c.name << " " << direction << " x=" << x;
                    } else {
                        EXPECT_NEAR(got, want, 1e-7f + 4e-6f * std::fabs(want))
                            << c.name << " " << direction << " x=" << x;
                    }
                }
            }
        }
    }
}

// The log curve over the three channels of a texel at once, the channels on either side of
// its breaks (decoding stays close to the encoding's inverse).
TEST_F(StreamTransformTest, LogCurvesFollowEveryChannel) {
    StreamSpace space;
    space.id = "test_log_channels";
    space.transform_func.is_identity = 0;
    auto& log = space.transform_func.cs_params.log;
    log = {1, 10.0f, 0.25f, 0.4f, 5.5f, 0.05f, 0.01f, 0.1f, 4.0f, 0.05f, std::log2(10.0f)};
    // Some texels mix both sides of a break: 0.09 and 0.11 lie around the log-side break of 0.1.
    // Gamma keeps its default, so the log curve alone is expected. Results are not clamped either:
    // the inverse of -0.2 is 4 * -0.2 + 0.05 = -0.75.
    const std::vector<float> picture{0.0f,  0.05f, 0.6f,  1.0f, 0.09f, 0.11f, -0.2f, 0.5f,
                                     0.3f,  1.2f,  0.005f, 0.0f, 0.98f, 0.1f,  0.02f, 1.0f,
                                     -0.01f, 0.4f, 0.75f, 0.25f, 0.2f,  0.15f, 0.012f, 1.0f};
    const auto forward = run_stream(queue, picture, 3, 2, space, KPRV_Forward, 1.0f);
    const auto inverse = run_stream(queue, picture, 3, 2, space, KPRV_Inverse, 1.0f);
    for (std::size_t t = 0; t < 6; ++t) {
        EXPECT_EQ(forward[t * 4 + 3], picture[t * 4 + 3]);
        for (std::size_t k = 0; k < 3; ++k) {
            const float x = picture[t * 4 + k];
            const float f = log_forward(x, log), i = log_inverse(x, log);
            EXPECT_NEAR(forward[t * 4 + k], f, 1e-6f + 1e-5f * std::fabs(f)) << "x=" << x;
            EXPECT_NEAR(inverse[t * 4 + k], i, 1e-6f + 1e-5f * std::fabs(i)) << "x=" << x;
        }
    }
}
