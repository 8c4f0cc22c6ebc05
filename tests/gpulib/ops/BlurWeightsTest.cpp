/*
 * Checks the blur weight tables: the plain Gaussian and quadratic ones, the rule that turns a
 * channel's radius into a table and a scale, and the fast blur's table of paired weights. The
 * plain tables are tested on their own first, then serve as the reference for the paired ones.
 * Shape checks divide by the centre weight, which cancels the normalisation and leaves the bare
 * curve to compare.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

#include "kopravel/gpu/BlurWeights.h"

namespace gpu = kopravel;

namespace {

// The 0.0f start makes accumulate add in float; an int 0 would cut each partial sum to a whole
// number.
float sum(const std::vector<float>& v) { return std::accumulate(v.begin(), v.end(), 0.0f); }

}  // namespace

TEST(BlurWeights, GaussianTableIsSymmetricNormalisedAndShaped) {
    std::vector<float> w;
    gpu::make_gaussian_weights(w, 23, 5.0f);
    ASSERT_EQ(w.size(), 23u);
    EXPECT_NEAR(sum(w), 1.0f, 1e-6f);
    for (int i = 0; i < 23; ++i) EXPECT_NEAR(w[i], w[22 - i], 1e-7f);
    // Index 11 is the centre of 23 weights, so 11 + 5 lies one sigma out, where a Gaussian has
    // fallen to exp(-0.5) of its peak.
    EXPECT_NEAR(w[11 + 5] / w[11], std::exp(-0.5f), 1e-5f);
    // w still holds 23 weights here, so a count of 0 has to clear the vector, not just leave it
    // untouched.
    gpu::make_gaussian_weights(w, 0, 1.0f);
    EXPECT_TRUE(w.empty());
}

TEST(BlurWeights, QuadraticTableOfElevenHasTwentySevenWeights) {
    std::vector<float> w;
    gpu::make_quadratic_weights(11.0f, w);
    ASSERT_EQ(w.size(), 27u);
    EXPECT_NEAR(sum(w), 1.0f, 1e-6f);
    // Centre 4/3 (not 3/4); at e = 1 the outer piece gives (1 - 1.5)^2 / 2.
    EXPECT_NEAR(w[13 + 11] / w[13], 0.125f / 1.3333334f, 1e-5f);
    // Two taps from the centre e is 2 / 11, on the inner piece 4/3 - e^2, hence the 4 / 121.
    EXPECT_NEAR(w[13 + 2] / w[13], (1.3333334f - 4.0f / 121.0f) / 1.3333334f, 1e-5f);
    gpu::make_quadratic_weights(0.0f, w);
    EXPECT_EQ(w, std::vector<float>{1.0f});
}

struct GaussCase {
    float radius;
    int count;
    float scale;
    float sigma;
};

class GaussianBlurWeightsTable : public ::testing::TestWithParam<GaussCase> {};

TEST_P(GaussianBlurWeightsTable, CountScaleAndSigmaFollowTheRadius) {
    const auto c = GetParam();
    gpu::GaussianBlurOptions options;
    options.radius = {c.radius, c.radius, c.radius, 0.0f};
    options.accuracy = 0.001f;
    std::vector<float> w;
    // The first argument picks the channel whose radius applies. The call also refills w, so it
    // has to run before the size is checked.
    EXPECT_FLOAT_EQ(gpu::gaussian_blur_weights(1, w, options), c.scale);
    ASSERT_EQ(static_cast<int>(w.size()), c.count);
    EXPECT_NEAR(sum(w), 1.0f, 1e-5f);
    const int half = c.count / 2;
    EXPECT_NEAR(w[half + 1] / w[half], std::exp(-0.5f / (c.sigma * c.sigma)), 1e-5f);
    // Alpha carries radius 0: no weights, scale 1.
    EXPECT_EQ(gpu::gaussian_blur_weights(3, w, options), 1.0f);
    EXPECT_TRUE(w.empty());
}

// Sigma is radius * scale / 2 in each row. 17 and 17.01 sit on either side of the halving limit:
// 17 keeps scale 1, while 17.01 is halved to 8.505. 40 is halved twice to 10, so it ends with the
// count and sigma of the radius 10 row.
INSTANTIATE_TEST_SUITE_P(Radii, GaussianBlurWeightsTable,
                         ::testing::Values(GaussCase{1.0f, 7, 1.0f, 0.5f},
                                           GaussCase{10.0f, 23, 1.0f, 5.0f},
                                           GaussCase{17.0f, 39, 1.0f, 8.5f},
                                           GaussCase{17.01f, 23, 0.5f, 4.2525f},
                                           GaussCase{40.0f, 23, 0.25f, 5.0f}));

TEST(BlurWeights, GaussianRuleWithoutOrWithForeignUserData) {
    std::vector<float> w{1.0f};
    EXPECT_EQ(gpu::gaussian_blur_weights(0, w, std::any{}), 1.0f);
    EXPECT_TRUE(w.empty());
    EXPECT_THROW(gpu::gaussian_blur_weights(0, w, std::any{42}), std::bad_any_cast);
}

TEST(BlurWeights, FastBlurPairsNeighbouringWeights) {
    const auto t = gpu::make_fast_blur_weights(10.0f, 0);
    EXPECT_EQ(t.resample, 1.0f);
    ASSERT_EQ(t.samples, 8);
    std::vector<float> base;
    const float a = 10.0f / std::sqrt(2.0f);
    // a is 7.07, rounded up to 8, and 8 * 4 - 1 gives 31 weights with the centre at index 15.
    gpu::make_gaussian_weights(base, 31, 2.0f * a / 3.0f);
    EXPECT_NEAR(2.0f * a / 3.0f, 4.71f, 0.005f);
    // Each pair is counted on both sides of the centre: total weight 1.
    EXPECT_NEAR(2.0f * sum(t.weights), 1.0f, 1e-5f);
    // Sample 0 joins distances 0 and 1, sample 1 joins 2 and 3. The centre enters at half weight
    // because both sides count it. Each offset is the weighted mean distance of its pair, so the
    // centre, at distance 0, adds nothing to the first numerator.
    EXPECT_NEAR(t.weights[0], base[15] / 2 + base[14], 1e-6f);
    EXPECT_NEAR(t.offsets[0], base[14] / t.weights[0], 1e-5f);
    EXPECT_NEAR(t.weights[1], base[13] + base[12], 1e-6f);
    EXPECT_NEAR(t.offsets[1], 2.0f + base[12] / t.weights[1], 1e-5f);
}

TEST(BlurWeights, FastBlurLargeRadiusResamplesAndUnknownModeHasNoSamples) {
    const auto big = gpu::make_fast_blur_weights(100.0f, 0);  // a = 70.7 -> 17.7 -> 8.8
    EXPECT_EQ(big.resample, 8.0f);
    EXPECT_EQ(big.samples, 9);  // ceil(8.84) * 4 - 1 = 35 weights, 18 half-entries
    const auto quad = gpu::make_fast_blur_weights(10.0f, 1);  // count 31 > 8: quadratic of 31
    std::vector<float> q;
    gpu::make_quadratic_weights(31.0f, q);
    // From the centre to one end there are q.size() / 2 + 1 entries, and two of them share a
    // sample.
    EXPECT_EQ(quad.samples, static_cast<int>((q.size() / 2 + 1) / 2));
    const auto none = gpu::make_fast_blur_weights(10.0f, 7);
    EXPECT_EQ(none.samples, 0);
    EXPECT_TRUE(none.weights.empty());
    const auto zero = gpu::make_fast_blur_weights(0.0f, 0);
    ASSERT_EQ(zero.samples, 1);
    EXPECT_EQ(zero.weights[0], 0.5f);
    EXPECT_EQ(zero.offsets[0], 0.0f);
}

// A radius the halving never brings under the tap limit (infinite, NaN) blurs nothing instead
// of looping for ever; the largest finite radius still resamples down to a bounded table.
TEST(BlurWeights, NonFiniteRadiiBlurNothingAndHugeOnesStayBounded) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const float r : {inf, -inf, nan}) {
        SCOPED_TRACE(r);
        gpu::GaussianBlurOptions options;
        options.radius = {r, r, r, 0.0f};
        std::vector<float> w{1.0f};
        EXPECT_EQ(gpu::gaussian_blur_weights(0, w, options), 1.0f);
        EXPECT_TRUE(w.empty());
        const auto fast = gpu::make_fast_blur_weights(r, 0);
        EXPECT_EQ(fast.resample, 1.0f);
        ASSERT_EQ(fast.samples, 1);
        EXPECT_EQ(fast.weights[0], 0.5f);
    }
    const float huge = std::numeric_limits<float>::max();
    gpu::GaussianBlurOptions options;
    options.radius = {huge, huge, huge, 0.0f};
    std::vector<float> w;
    EXPECT_GT(gpu::gaussian_blur_weights(0, w, options), 0.0f);
    // 39 is the count for radius 17, the largest in the table above that is not halved.
    EXPECT_LE(w.size(), 39u);
    EXPECT_LE(gpu::make_fast_blur_weights(huge, 0).samples, 18);  // as for a radius of 17 * sqrt(2)
}
