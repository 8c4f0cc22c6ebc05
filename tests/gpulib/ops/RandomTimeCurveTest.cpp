#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

#include "kopravel/gpu/RandomTimeCurve.h"

using kopravel::RandomTimeCurve;

TEST(RandomTimeCurve, PeriodOneDrawsAKeyEveryCallAndRestartsWithTheDefault) {
    RandomTimeCurve curve(2.0f, 3.0f, 0.5f, 1, 24, false);
    EXPECT_EQ(curve.next(), 0.5f);
    for (int call = 1; call < 24; ++call) {
        const float v = curve.next();
        EXPECT_GE(v, 2.0f) << call;
        EXPECT_LT(v, 3.0f) << call;
    }
    EXPECT_EQ(curve.next(), 0.5f);  // call 24 begins a new cycle
    EXPECT_GE(curve.next(), 2.0f);
}

TEST(RandomTimeCurve, PeriodFourInterpolatesLinearlyBetweenKeys) {
    RandomTimeCurve curve(10.0f, 20.0f, 0.0f, 4, 2, false);
    std::vector<float> v;
    for (int i = 0; i < 9; ++i) v.push_back(curve.next());
    EXPECT_EQ(v[0], 0.0f);
    const float key = v[4];
    EXPECT_GE(key, 10.0f);
    EXPECT_LT(key, 20.0f);
    for (int i = 1; i < 4; ++i) EXPECT_NEAR(v[i], key * i / 4.0f, 1e-5f) << i;
    // Between the keys at 4 and 8 the curve is linear as well.
    const float slope = v[5] - v[4];
    EXPECT_NEAR(v[6] - v[5], slope, 1e-4f);
    EXPECT_NEAR(v[7] - v[6], slope, 1e-4f);
    // A new cycle after count periods starts from the key the last one was heading for.
    EXPECT_NEAR(v[8] - v[7], slope, 1e-4f);
    EXPECT_NE(v[8], 0.0f);
}

TEST(RandomTimeCurve, UpdateKeepsTheCycleUnlessSomethingChanged) {
    RandomTimeCurve curve(10.0f, 20.0f, 0.0f, 4, 2, false);
    std::vector<float> v;
    for (int i = 0; i < 6; ++i) v.push_back(curve.next());
    curve.update(10.0f, 20.0f, 4, 2, false);  // same values: the cycle goes on
    EXPECT_NEAR(curve.next(), v[5] + (v[5] - v[4]), 1e-4f);

    curve.update(30.0f, 40.0f, 4, 2, false);  // new bounds: the next call restarts
    EXPECT_EQ(curve.get_min(), 30.0f);
    EXPECT_EQ(curve.get_max(), 40.0f);
    EXPECT_EQ(curve.next(), 0.0f);
    for (int i = 1; i < 4; ++i) curve.next();
    const float key = curve.next();
    EXPECT_GE(key, 30.0f);
    EXPECT_LT(key, 40.0f);
}

TEST(RandomTimeCurve, CountBelowOneIsTakenAsOne) {
    RandomTimeCurve curve(1.0f, 2.0f, 0.0f, 2, 0, false);
    EXPECT_EQ(curve.next(), 0.0f);
    const float half = curve.next();
    EXPECT_GE(half, 0.5f);
    EXPECT_LT(half, 1.0f);
    // A cycle of one period: the next begins at the key the first was heading for.
    EXPECT_NEAR(curve.next(), 2.0f * half, 1e-5f);
    curve.update(1.0f, 2.0f, 2, -3, false);
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(std::isfinite(curve.next()));
}

// Gate weave and film breath move the picture with these curves: a jump where one cycle ends
// and the next begins shows as a shaken frame.
TEST(RandomTimeCurve, CyclesFollowOnWithoutAJump) {
    struct Case {
        int period, count;
    };
    for (const Case c : {Case{3, 24}, Case{4, 2}, Case{2, 1}, Case{7, 5}, Case{1, 24}}) {
        SCOPED_TRACE(testing::Message() << "period " << c.period << ", count " << c.count);
        RandomTimeCurve curve(-1.0f, 1.0f, 0.0f, c.period, c.count, false);
        std::vector<float> v;
        for (int i = 0; i < 500; ++i) v.push_back(curve.next());
        const int cycle = c.period * c.count;
        float inside = 0.0f;  // the largest step between two frames of one cycle
        for (int i = 1; i < 500; ++i)
            if (i % cycle != 0) inside = std::max(inside, std::fabs(v[i] - v[i - 1]));
        ASSERT_GT(inside, 0.0f);
        for (int b = cycle; b < 500; b += cycle) {
            EXPECT_LE(std::fabs(v[b] - v[b - 1]), inside + 1e-6f) << "frame " << b;
            // Between keys the curve is a straight line, and it runs on straight into the
            // first frame of the next cycle.
            if (c.period >= 2) {
                EXPECT_NEAR(v[b] - v[b - 1], v[b - 1] - v[b - 2], 1e-5f) << "frame " << b;
            }
        }
    }
}

TEST(RandomTimeCurve, HugePeriodsAndCountsStayBounded) {
    const int huge = std::numeric_limits<int>::max();
    RandomTimeCurve curve(-1.0f, 1.0f, 0.0f, 2, huge, false);
    for (int i = 0; i < 4; ++i) {
        const float v = curve.next();
        EXPECT_GE(v, -1.0f);
        EXPECT_LE(v, 1.0f);
    }
    for (const auto& [period, count] :
         {std::pair{huge, huge}, std::pair{huge, 1}, std::pair{2, huge}, std::pair{-huge, -huge}}) {
        curve.update(-1.0f, 1.0f, period, count, false);
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isfinite(curve.next())) << period;
    }
}

TEST(RandomTimeCurve, RandomPeriodStartsAtTheDefaultAndStaysFinite) {
    RandomTimeCurve curve(-1.0f, 1.0f, 0.25f, 5, 4, true);
    EXPECT_EQ(curve.next(), 0.25f);
    for (int i = 0; i < 200; ++i) EXPECT_TRUE(std::isfinite(curve.next()));
}

TEST(RandomTimeCurve, CurvesOnManyThreadsShareTheEngineSafely) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            RandomTimeCurve curve(0.0f, 1.0f, 0.5f, 1, 24, false);
            for (int i = 0; i < 5000; ++i) {
                const float v = curve.next();
                ASSERT_GE(v, 0.0f);
                ASSERT_LT(v, 1.0f);
            }
        });
    for (auto& t : threads) t.join();
}
