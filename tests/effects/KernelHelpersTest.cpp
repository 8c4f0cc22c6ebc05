// The shared kernel helpers (colour conversions, guarded power) and the
// overscan-mask protocol.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <functional>

#include "EffectsTestSupport.h"
#include "kopravel/effects/FilmHalation.h"
#include "kopravel/effects/Stage.h"

namespace kopravel::test {
namespace {

constexpr const char* kHelperProgram = "tests/effects/HelperKernels.cl";

class KernelHelpers : public StageTest {
protected:
    std::vector<Px> apply(int mode, const std::vector<Px>& in) {
        auto src = row(in);
        auto dst = blank_like(src);
        Kernel k(queue, "kernel_test_colour_helpers", src, dst, false, kHelperProgram);
        k.setup_handler = [mode](CommandEncoder& e) {
            e.set(static_cast<std::int32_t>(mode), 2);
            return CommandEncoder::Size{};
        };
        k.process();
        return pixels(dst);
    }
};

std::vector<Px> grid() {
    std::vector<Px> out;
    for (float r : {0.0f, 0.03f, 0.2f, 0.5f, 0.8f, 1.0f})
        for (float g : {0.0f, 0.04f, 0.45f, 1.0f})
            for (float b : {0.0f, 0.01f, 0.6f, 1.0f}) out.push_back({r, g, b, 1});
    return out;
}

TEST_F(KernelHelpers, RoundTripsReturnTheColour) {
    const auto in = grid();
    for (int mode : {0, 2, 3, 5, 6}) {
        SCOPED_TRACE(mode);
        expect_near(apply(mode, in), in, mode == 0 ? 1e-3f : 1e-4f);
    }
    // Outside 0..1 the L*a*b* round trip comes back clamped.
    const auto out = apply(0, {{1.5f, -0.2f, 0.5f, 1}});
    EXPECT_LE(out[0].r, 1.0f);
    EXPECT_GE(out[0].g, 0.0f);
}

TEST_F(KernelHelpers, GreysHaveNoHueAndNegativeLightNoPower) {
    const auto hsv =
        apply(1, {{0, 0, 0, 1}, {0.5f, 0.5f, 0.5f, 1}, {1, 1, 1, 1}, {1, 0, 0, 1}, {0, 0, 1, 1}});
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(std::isfinite(hsv[i].r));
        EXPECT_NEAR(hsv[i].r, 0.0f, 1e-6f);
        EXPECT_NEAR(hsv[i].g, 0.0f, 1e-6f);
    }
    EXPECT_NEAR(hsv[3].r, 0.0f, 1e-5f);
    EXPECT_NEAR(hsv[3].g, 1.0f, 1e-5f);
    EXPECT_NEAR(hsv[4].r, 2.0f / 3.0f, 1e-5f);

    const auto pw = apply(4, {{-0.5f, 0.0f, 0.25f, 1}});
    EXPECT_EQ(pw[0].r, 0.0f);
    EXPECT_EQ(pw[0].g, 0.0f);
    EXPECT_NEAR(pw[0].b, std::pow(0.25f, 2.2f), 1e-6f);
}

// The lane arithmetic (several texels at once on a CPU device, one on a GPU) against the C
// library: within a few ulp over the normal range, 0 (or the subnormal value) below it, infinity
// above it, a power of non-positive values 0.
TEST_F(KernelHelpers, LaneExponentialsAndLogarithmsMatchTheLibrary) {
    std::vector<float> xs = {1e-40f, 1.2e-38f, 1e-30f, 1e-7f,   0.001f, 0.1f,    0.5f,  0.7071f,
                             1.0f,   1.4142f,  1.5f,   2.0f,    3.7f,   10.0f,   100.0f, 12345.6f,
                             3e38f,  -3.3f,    -20.0f, -125.9f, -126.0f, -126.5f, -200.0f, 127.2f,
                             127.9f, 128.0f,   0.0f,   -1.0f,   0.25f,  0.999f,  1.001f, 60.5f};
    std::vector<Px> in;
    for (float x : xs) in.push_back({x, 0, 0, 1});
    auto src = row(in);
    auto dst = blank_like(src);
    Kernel k(queue, "kernel_test_lanes", src, dst, false, kHelperProgram);
    k.process();
    const auto out = pixels(dst);
    // Relative tolerance; a value beyond the float range must come out infinite.
    auto near = [](float got, double want, double tolerance) {
        if (want > std::numeric_limits<float>::max()) return std::isinf(got) && got > 0;
        return std::abs(got - want) <= tolerance * std::abs(want) + 1e-30;
    };
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const double x = xs[i];
        SCOPED_TRACE(testing::Message() << "x = " << x);
        if (x < -126.0) {
            // Below the normal range: 0 from the lanes of a CPU device, the subnormal value
            // from a GPU's own exponential.
            EXPECT_TRUE(out[i].r == 0.0f || near(out[i].r, std::exp2(x), 4e-7)) << out[i].r;
        } else {
            EXPECT_TRUE(near(out[i].r, std::exp2(x), 4e-7)) << out[i].r << " vs " << std::exp2(x);
        }
        if (x > 0) {
            const double l = std::log2(x);
            EXPECT_NEAR(out[i].g, l, 4e-7 * std::max(1.0, std::abs(l)));
            // As 2^(1.7 log2 x): the logarithm's rounding grows with the exponent.
            EXPECT_TRUE(near(out[i].b, std::pow(x, 1.7), 1e-5) || std::pow(x, 1.7) < 1.2e-38)
                << out[i].b << " vs " << std::pow(x, 1.7);
        } else {
            EXPECT_EQ(out[i].b, 0.0f);
        }
    }
}

// The lane sine and cosine against the C library (in double precision) within about two units
// in the last place of 1: arguments of the grain noise's range, near multiples of pi / 2 (where
// the reduction cancels), up to and past the reduction's limit, and infinities and NaN.
TEST_F(KernelHelpers, LaneSinesMatchTheLibrary) {
    std::vector<float> xs = {0.0f,       -0.0f,     1e-20f,   0.785f,    -0.786f,  1.5707964f,
                             3.1415927f, 4.712389f, 100.0f,   -543.21f,  65535.9f, 65536.5f,
                             -1.0e5f,    3.0e38f,   INFINITY, -INFINITY, NAN,      -2.0f};
    for (int k = 1; k <= 40000; k = k * 3 + 1) {
        const float q = static_cast<float>(k * 1.5707963267948966);
        xs.insert(xs.end(), {q, std::nextafter(q, 0.0f), -q});
    }
    std::uint32_t state = 12345;
    while (xs.size() % 16 != 0 || xs.size() < 512) {
        state = state * 1664525u + 1013904223u;
        xs.push_back((static_cast<float>(state >> 8) / 16777216.0f - 0.5f) * 1400.0f);
    }
    std::vector<Px> in;
    for (float x : xs) in.push_back({x, 0, 0, 1});
    auto src = row(in);
    auto dst = blank_like(src);
    Kernel(queue, "kernel_test_lane_sines", src, dst, false, kHelperProgram).process();
    const auto out = pixels(dst);
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const double x = xs[i];
        SCOPED_TRACE(testing::Message() << "x = " << x);
        if (!std::isfinite(x)) {
            EXPECT_TRUE(std::isnan(out[i].r) && std::isnan(out[i].g));
            continue;
        }
        EXPECT_NEAR(out[i].r, std::sin(x), 2.4e-7);
        EXPECT_NEAR(out[i].g, std::cos(x), 2.4e-7);
    }
}

// Each channel of the three-channel transfer curves and L*a*b* conversions against the
// one-channel formulas, with the channels of one texel on different sides of the breaks.
float srgb_encode(float c) { return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1 / 2.4f) - 0.055f; }
float srgb_decode(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
float oetf(float x, float brk, float a) { return x < brk ? 4.5f * x : a * std::pow(x, 0.45f) - (a - 1); }
float eotf(float x, float brk, float a) { return x < brk ? x / 4.5f : std::pow((x + (a - 1)) / a, 1 / 0.45f); }
float lab_f(float t) { return t > 0.008856f ? std::cbrt(t) : 7.787f * t + 16.0f / 116.0f; }
float lab_finv(float f) { return f * f * f > 0.008856f ? f * f * f : (f - 16.0f / 116.0f) / 7.787f; }

Px rgb_to_lab(const Px& p) {
    const float r = srgb_decode(p.r), g = srgb_decode(p.g), b = srgb_decode(p.b);
    const float X = 41.24f * r + 35.76f * g + 18.05f * b;
    const float Y = 21.26f * r + 71.52f * g + 7.22f * b;
    const float Z = 1.93f * r + 11.92f * g + 95.05f * b;
    const float fx = lab_f(X / 95.047f), fy = lab_f(Y / 100.0f), fz = lab_f(Z / 108.883f);
    return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz), p.a};
}

Px lab_to_rgb(const Px& lab) {
    const float fy = (lab.r + 16) / 116, fx = lab.g / 500 + fy, fz = fy - lab.b / 200;
    const float X = lab_finv(fx) * 95.047f / 100, Y = lab_finv(fy), Z = lab_finv(fz) * 108.883f / 100;
    const float r = 3.2406f * X - 1.5372f * Y - 0.4986f * Z;
    const float g = -0.9689f * X + 1.8758f * Y + 0.0415f * Z;
    const float b = 0.0557f * X - 0.2040f * Y + 1.0570f * Z;
    const auto c = [](float v) { return std::clamp(srgb_encode(v), 0.0f, 1.0f); };
    return {c(r), c(g), c(b), lab.a};
}

TEST_F(KernelHelpers, EachChannelTakesItsOwnSideOfTheCurve) {
    std::vector<Px> in;
    const float v[] = {0.0f, 0.001f, 0.003f, 0.01f, 0.0181f, 0.03f, 0.05f, 0.081f, 0.2f, 0.55f, 1.0f};
    for (float a : v)
        for (float b : {0.002f, 0.5f}) in.push_back({a, b, 0.9f - 0.8f * a, 1});
    const auto each = [](const Px& p, float (*f)(float)) { return Px{f(p.r), f(p.g), f(p.b), p.a}; };
    const struct {
        int mode;
        std::function<Px(const Px&)> want;
    } cases[] = {
        {7, [&](const Px& p) { return each(p, srgb_encode); }},
        {8, [&](const Px& p) { return each(p, srgb_decode); }},
        {9, [&](const Px& p) { return each(p, [](float x) { return oetf(x, 0.018f, 1.099f); }); }},
        {10, [&](const Px& p) { return each(p, [](float x) { return eotf(x, 0.081f, 1.099f); }); }},
        {11, [&](const Px& p) { return each(p, [](float x) { return oetf(x, 0.0181f, 1.0993f); }); }},
        {12, [&](const Px& p) { return each(p, [](float x) { return eotf(x, 0.0813f, 1.0993f); }); }},
        {13, rgb_to_lab},
        {14, [](const Px& p) { return lab_to_rgb({100 * p.r, 100 * p.g, 100 * p.b, p.a}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        std::vector<Px> want;
        for (const auto& p : in) want.push_back(c.want(p));
        // L*a*b* values reach 100: the same relative precision.
        expect_near(apply(c.mode, in), want, c.mode == 13 ? 1e-3f : 2e-5f);
    }
}

TEST_F(KernelHelpers, AnOverscanMaskLimitsTheHalationNotTheImage) {
    const std::size_t w = 48, h = 32;
    std::vector<Px> in(w * h, Px{0.02f, 0.02f, 0.02f, 1});
    for (std::size_t y = 12; y < 20; ++y)
        for (std::size_t x = 20; x < 28; ++x) in[y * w + x] = {1, 1, 1, 1};
    std::vector<Px> mask(w * h, Px{1, 1, 1, 1});
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = w / 2; x < w; ++x) mask[y * w + x] = {0, 0, 0, 1};
    State s;
    s.halation_options.basic_size = static_cast<float>(h);
    s.halation_options.local_diffusion.value = 50;
    auto src = texture(in, w, h);
    auto dst = blank_like(src);
    HalationKernel halation(queue, s, src, dst);
    halation.set_overscan_mask(texture(mask, w, h));
    halation.process();
    const auto out = pixels(dst);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = w / 2; x < w; ++x)
            ASSERT_EQ(out[y * w + x].r, in[y * w + x].r) << x << "," << y;
    EXPECT_GT(out[16 * w + 18].r, 0.05f);  // left of the spot, where the mask is open
}

}  // namespace
}  // namespace kopravel::test
