// Option records derived from the render state, and the processing sizes of the
// scaled stages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "kopravel/effects/Stage.h"
#include "kopravel/effects/StageOptions.h"
#include "kopravel/gpu/BlurWeights.h"

namespace kopravel {
namespace {

// The expected values spell out range arithmetic, low + span * fraction, so a changed default or a
// changed range fails here. For example, high is 0.05 + 0.95 * 0.8 = 0.81.
TEST(StageOptions, HalationDefaultsMapThroughTheirRanges) {
    const auto o = make_halation_options(default_state());
    EXPECT_FLOAT_EQ(o.basic_size, 1080.0f);
    EXPECT_FLOAT_EQ(o.threshold, 0.8f);
    EXPECT_FLOAT_EQ(o.low, 0.0f);
    EXPECT_NEAR(o.high, 0.05f + 0.95f * 0.8f, 1e-6);
    EXPECT_FLOAT_EQ(o.local_diffusion_value, 15.0f);
    EXPECT_NEAR(o.local_diffusion, 2.4f, 1e-6);
    // This comes to 0.5, the P of the scattering check below: 1 / (0.5 + 0.5 + 1) = 0.5.
    EXPECT_NEAR(o.power, -0.5f + 2.5f * 0.4f, 1e-6);
    // scattering_amp = 1 / (P - out_min + 1)
    EXPECT_NEAR(o.scattering_amp(), 1.0f / (0.5f + 0.5f + 1.0f), 1e-6);
    EXPECT_NEAR(o.opacity, 0.8f, 1e-6);
}

TEST(StageOptions, HalationDilationAndRadii) {
    HalationOptions o;
    struct Case {
        float high;
        int size;
    } cases[] = {{1.0f, 4}, {0.7f, 4}, {0.5f, 5}, {0.34f, 5}, {0.2f, 6}, {0.0f, 7}};
    // The size grows as high falls. The cases fit 4 + 3 * (1 - high) with the fraction dropped:
    // 0.34 gives 5.98 and still counts as 5, while 0.2 gives 6.4 and counts as 6.
    for (const auto& c : cases) {
        o.high = c.high;
        EXPECT_EQ(o.dilate_size(), c.size) << c.high;
    }
    o.basic_size = 1080.0f;
    o.local_diffusion = 2.0f;
    o.smoothness = 0.0f;
    o.global_diffusion = 1.0f;
    // With the source height equal to basic_size and no smoothness, the local part is
    // local_diffusion unscaled. The 0.7734 comes from global_diffusion and stays the same at 540
    // rows.
    EXPECT_NEAR(o.red_radius(1080.0f), 2.0f + 0.7734f, 1e-5);
    // A lower source shrinks the local part with its height.
    EXPECT_NEAR(o.red_radius(540.0f), 1.0f + 0.7734f, 1e-5);
    o.smoothness = 0.6f;
    // Smoothness 0.6 widens only the local part, by 1.2: 2.4 + 0.7734 = 3.1734.
    EXPECT_NEAR(o.red_radius(1080.0f), 2.0f * 1.2f + 0.7734f, 1e-5);
}

TEST(StageOptions, BloomThresholdAndRadii) {
    State s;
    auto o = make_bloom_options(s);
    EXPECT_NEAR(o.threshold, 1.0f - 0.5f * 0.8f, 1e-6);
    EXPECT_NEAR(o.diffusion_radius, 0.7f * 12.0f, 1e-5);
    EXPECT_NEAR(o.diffusion_area, 0.7f * 36.0f, 1e-5);
    // About 268.8, where neighbouring floats lie some 3e-5 apart, so the 1e-5 tolerance used above
    // would be finer than one step.
    EXPECT_NEAR(o.inverse_radius, 32.0f * 0.7f * 12.0f, 1e-3);
    // With all three values equal the range has no span, and dividing by it would give NaN or
    // infinity. The threshold must come out as 1 instead.
    s.bloom_options.bloom.thresholds = {5, 5, 5};  // an empty range
    o = make_bloom_options(s);
    EXPECT_TRUE(std::isfinite(o.threshold));
    EXPECT_FLOAT_EQ(o.threshold, 1.0f);
}

// One state is carried through all the blocks, so later records are built with the earlier changes
// still in it.
TEST(StageOptions, FinishingAndInputRecords) {
    State s;
    s.expand.blacks.value = 10;
    s.expand.whites.value = 90;
    s.expand.value.mode = 1;
    const auto e = make_film_expand_options(s);
    EXPECT_FLOAT_EQ(e.black_point, 0.1f);
    EXPECT_FLOAT_EQ(e.white_point, 0.9f);
    EXPECT_EQ(e.mode, 1);

    s.print_options.toning.enabled = false;
    s.print_options.toning.shadows.value = 100;
    s.print_options.color_head.preserve_density = true;
    auto h = make_color_head_options(s);
    // The toning switch wins over the slider: shadows stay at 100 but count as 0 until toning is
    // enabled, when the same value gives 0.8.
    EXPECT_FLOAT_EQ(h.shadows_tone, 0.0f);
    EXPECT_EQ(h.blending, 2);
    s.print_options.toning.enabled = true;
    h = make_color_head_options(s);
    EXPECT_FLOAT_EQ(h.shadows_tone, 0.8f);

    s.input.ca_reduction.details.value = 100;  // maps to 6
    EXPECT_EQ(make_ca_reduction_options(s).average_size(), 4);
    EXPECT_FLOAT_EQ(make_ca_reduction_options(s).overlay_details(), 1.5f);
    // Radii the slider never gives keep the average size small and in int's range.
    for (const float details : {-5.0f, 1e5f, 1e30f, std::numeric_limits<float>::infinity(),
                                std::numeric_limits<float>::quiet_NaN()}) {
        // Built directly, so the slider's mapping can't limit the value. Converting NaN, infinity
        // or 1e30 to int is undefined in C++, so the bounds have to apply before the conversion.
        CAReductionOptions ca;
        ca.details = details;
        EXPECT_GE(ca.average_size(), 1) << details;
        EXPECT_LE(ca.average_size(), 64) << details;
    }

    s.output.opacity.value = 0;
    EXPECT_FLOAT_EQ(make_output_blend_options(s).opacity, 0.0f);
    EXPECT_FLOAT_EQ(make_film_saturation_options(s).level, 0.0f);
}

TEST(StageSizes, ProcessingDescriptor) {
    struct Case {
        std::size_t w, h;
        float basic;
        std::size_t ew, eh;
    } cases[] = {
        {3840, 2160, 1080, 1920, 1080},  // processed at basic_size rows
        {1920, 1080, 1080, 1920, 1080},  // never enlarged
        {640, 360, 1080, 640, 360},
        {1, 1, 1080, 1, 1},
        {5000, 1, 0.5f, 2500, 1},  // never below one texel
        {1, 4000, 2, 1, 2},
    };
    // Both sides shrink by basic / height when that is below 1. For 5000 x 1 at 0.5 the factor is
    // 0.5: the width becomes 2500 and the height, 0.5, is held at 1.
    for (const auto& c : cases) {
        TextureDesc src;
        src.width = c.w;
        src.height = c.h;
        src.pixel_format = TextureDesc::rgba32float;
        src.mem_flags = TextureDesc::read_only;
        const auto d = stage::scaled_desc(src, c.basic, "test");
        EXPECT_EQ(d.width, c.ew) << c.w << "x" << c.h;
        EXPECT_EQ(d.height, c.eh) << c.w << "x" << c.h;
        EXPECT_EQ(d.pixel_format, TextureDesc::rgba32float);
        // The pixel format follows the source but the memory flags do not: a read-only source
        // still gives a device-only description.
        EXPECT_EQ(d.mem_flags, TextureDesc::device_only);
    }
}

TEST(StageSizes, NonPositiveBasicSizeIsRefused) {
    TextureDesc src;
    src.width = 100;
    src.height = 100;
    // NaN fails every ordered comparison and infinity is positive, so a plain "<= 0" test would
    // let both through.
    for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                      std::numeric_limits<float>::infinity()}) {
        try {
            stage::scaled_desc(src, bad, "halation");
            ADD_FAILURE() << "accepted " << bad;
        } catch (const std::invalid_argument& e) {
            // The message must carry the stage name passed in, so that a caller can tell which
            // stage refused its size.
            EXPECT_NE(std::string(e.what()).find("halation"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace kopravel
