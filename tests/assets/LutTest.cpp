// The embedded 3D LUTs: descriptors, storage, telling cells and round trips.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

#include "kopravel/assets/Luts.h"

using kopravel::luts::embedded_lut;
using kopravel::luts::LutParameters;

namespace {

std::array<float, 4> cell(const LutParameters& lut, int r, int g, int b) {
    const float* p = lut.data + 4 * (r + 65 * g + 65 * 65 * b);
    return {p[0], p[1], p[2], p[3]};
}

// Linear interpolation along the grey axis, whose cells are grey themselves.
float grey(const LutParameters& lut, float v) {
    const float x = std::clamp(v, 0.0f, 1.0f) * 64.0f;
    const int i = std::min(static_cast<int>(x), 63);
    const float t = x - i;
    return cell(lut, i, i, i)[0] * (1 - t) + cell(lut, i + 1, i + 1, i + 1)[0] * t;
}

}  // namespace

TEST(EmbeddedLuts, DescriptorsPointJustPastTheirBlobHeaders) {
    const LutParameters* named[] = {
        &kopravel::luts::aces_cct_ap1_forward,        &kopravel::luts::aces_cct_ap1_inverse,
        &kopravel::luts::dvr_wg_rec709_forward,       &kopravel::luts::dvr_wg_rec709_inverse,
        &kopravel::luts::dvr_wg_intermediate_forward, &kopravel::luts::dvr_wg_intermediate_inverse,
        &kopravel::luts::cineon_film_log_forward,     &kopravel::luts::cineon_film_log_inverse,
    };
    for (std::size_t i = 0; i < 8; ++i) {
        const LutParameters& lut = embedded_lut(i);
        EXPECT_EQ(&lut, named[i]);
        EXPECT_EQ(lut.enabled, 1u);
        EXPECT_EQ(lut.size, 65u);
        EXPECT_EQ(lut.channels, 4u);
        const auto* blob = reinterpret_cast<const std::uint8_t*>(lut.data) - 16;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(blob) % 16, 0u);
        std::uint64_t header[2];
        std::memcpy(header, blob, sizeof(header));
        EXPECT_EQ(header[0], 65u);
        EXPECT_EQ(header[1], 4u);
        if (i > 0) {  // back to back, in table order
            const auto* previous = reinterpret_cast<const std::uint8_t*>(embedded_lut(i - 1).data);
            EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(lut.data) - previous,
                      std::ptrdiff_t(kopravel::luts::kLutBlobBytes));
        }
    }
    EXPECT_EQ(embedded_lut(8).enabled, 0u);
}

TEST(EmbeddedLuts, EveryCellIsOpaqueAndInRange) {
    for (std::size_t i = 0; i < 8; ++i) {
        const LutParameters& lut = embedded_lut(i);
        std::size_t bad = 0;
        for (std::size_t c = 0; c < 65u * 65u * 65u; ++c) {
            const float* p = lut.data + 4 * c;
            bad += !(p[3] == 1.0f) || !(p[0] >= 0.0f && p[0] <= 1.0f) ||
                   !(p[1] >= 0.0f && p[1] <= 1.0f) || !(p[2] >= 0.0f && p[2] <= 1.0f);
        }
        EXPECT_EQ(bad, 0u) << "table " << i;
    }
}

TEST(EmbeddedLuts, GreyAxesMatchTheReferenceRows) {
    const float rows[8][5] = {
        {0.0939f, 0.3561f, 0.4486f, 0.5248f, 0.7846f},
        {0.0f, 0.1050f, 0.6734f, 0.9931f, 1.0f},
        {0.0f, 0.25f, 0.5f, 0.75f, 1.0f},
        {0.0f, 0.25f, 0.5f, 0.75f, 1.0f},
        {0.0f, 0.1796f, 0.3680f, 0.5325f, 1.0f},
        {0.0f, 0.3332f, 0.7040f, 0.9451f, 0.9969f},
        {0.0f, 0.1218f, 0.4590f, 0.8404f, 1.0f},
        {0.0929f, 0.3589f, 0.5249f, 0.6802f, 1.0f},
    };
    for (std::size_t t = 0; t < 8; ++t) {
        for (int k = 0; k < 5; ++k) {
            const int i = k * 16;
            const auto c = cell(embedded_lut(t), i, i, i);
            EXPECT_NEAR(c[0], rows[t][k], 1e-3) << "table " << t << " cell " << i;
            EXPECT_FLOAT_EQ(c[1], c[0]);
            EXPECT_FLOAT_EQ(c[2], c[0]);
        }
    }
    // every grey cell of every table stays grey
    for (std::size_t t = 0; t < 8; ++t)
        for (int i = 0; i < 65; ++i) {
            const auto c = cell(embedded_lut(t), i, i, i);
            EXPECT_NEAR(c[1], c[0], 1e-5) << t << " " << i;
            EXPECT_NEAR(c[2], c[0], 1e-5) << t << " " << i;
        }
}

TEST(EmbeddedLuts, TellingCornersAndAxes) {
    struct Case {
        std::size_t table;
        int r, g, b;
        float out[3];
    };
    const Case cases[] = {
        {0, 0, 0, 0, {0.0939f, 0.0939f, 0.0939f}}, {7, 64, 64, 64, {1.0f, 1.0f, 1.0f}},
        {7, 0, 0, 0, {0.0929f, 0.0929f, 0.0929f}}, {1, 64, 0, 0, {1.0f, 0.950f, 0.939f}},
        {1, 0, 64, 0, {0.948f, 1.0f, 0.972f}},     {1, 0, 0, 64, {0.611f, 0.650f, 1.0f}},
        {2, 64, 0, 0, {0.750f, 0.249f, 0.222f}},   {3, 64, 0, 0, {0.996f, 0.0f, 0.105f}},
    };
    for (const Case& c : cases) {
        const auto v = cell(embedded_lut(c.table), c.r, c.g, c.b);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(v[k], c.out[k], 2e-3) << "table " << c.table << " channel " << k;
        EXPECT_EQ(v[3], 1.0f);
    }
    // the film-log S-curve on the red axis
    EXPECT_NEAR(cell(embedded_lut(6), 32, 0, 0)[0], 0.4603f, 1e-3);
    EXPECT_NEAR(cell(embedded_lut(6), 64, 0, 0)[0], 0.9678f, 1e-3);
    // ACEScct codes stay between the code of linear zero and 0.785
    const LutParameters& aces = embedded_lut(0);
    float lo = 1, hi = 0;
    for (std::size_t c = 0; c < 65u * 65u * 65u; ++c)
        for (int k = 0; k < 3; ++k) {
            lo = std::min(lo, aces.data[4 * c + k]);
            hi = std::max(hi, aces.data[4 * c + k]);
        }
    EXPECT_GE(lo, 0.0729f - 1e-4f);
    EXPECT_LE(hi, 0.785f);
}

TEST(EmbeddedLuts, PairsRoundTripOnTheGreyAxis) {
    struct Pair {
        std::size_t first, second;  // second(first(v)) == v on [lo, hi]
        float lo, hi;
    };
    const Pair pairs[] = {
        {1, 0, 0.1f, 0.75f},   // ACEScct -> display -> ACEScct
        {0, 1, 0.02f, 0.98f},  // display -> ACEScct -> display
        {2, 3, 0.0f, 1.0f},   {3, 2, 0.0f, 1.0f},
        {5, 4, 0.02f, 0.95f},                       // DaVinci Intermediate -> display -> back
        {4, 5, 0.02f, 0.98f}, {7, 6, 0.02f, 1.0f},  // display -> Cineon code -> display
        {6, 7, 0.1f, 1.0f},                         // Cineon code above black -> display -> code
    };
    for (const Pair& p : pairs) {
        float worst = 0;
        for (int k = 0; k <= 200; ++k) {
            const float v = p.lo + (p.hi - p.lo) * k / 200.0f;
            const float back = grey(embedded_lut(p.second), grey(embedded_lut(p.first), v));
            worst = std::max(worst, std::fabs(back - v));
        }
        EXPECT_LT(worst, 6e-3f) << "tables " << p.first << " -> " << p.second;
    }
}
