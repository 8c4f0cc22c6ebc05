// The shared kernel helpers (colour conversions, guarded power) and the
// overscan-mask protocol.
#include <cmath>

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
