// The embedded 3D LUTs: descriptors, storage, telling cells and round trips.

#include <gtest/gtest.h>

#include <algorithm>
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

namespace {

// The gamut tables against the published conversions, computed here from the published
// primaries and white point (not from the generator's code).
using Mat3 = std::array<std::array<double, 3>, 3>;
using Vec3 = std::array<double, 3>;

Vec3 times(const Mat3& m, const Vec3& v) {
    Vec3 out{};
    for (int i = 0; i < 3; ++i) out[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
    return out;
}

Mat3 multiply(const Mat3& a, const Mat3& b) {
    Mat3 out{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) out[i][j] += a[i][k] * b[k][j];
    return out;
}

Mat3 inverse(const Mat3& m) {
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    Mat3 out{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // cofactor of (j, i)
            const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
            out[i][j] = (m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0]) / det;
        }
    return out;
}

// Linear RGB to XYZ for primaries and a white point given as xy chromaticities.
Mat3 rgb_to_xyz(const double (&xy)[3][2], const double (&white)[2]) {
    Mat3 p{};
    for (int c = 0; c < 3; ++c) {
        p[0][c] = xy[c][0] / xy[c][1];
        p[1][c] = 1.0;
        p[2][c] = (1.0 - xy[c][0] - xy[c][1]) / xy[c][1];
    }
    const Vec3 w{white[0] / white[1], 1.0, (1.0 - white[0] - white[1]) / white[1]};
    const Vec3 s = times(inverse(p), w);
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 3; ++c) p[i][c] *= s[c];
    return p;
}

const double kD65[2] = {0.3127, 0.3290};
const double kRec709[3][2] = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}};
const double kDaVinciWideGamut[3][2] = {{0.8000, 0.3130}, {0.1682, 0.9877}, {0.0790, -0.1155}};

Mat3 rec709_to_dwg() {
    return multiply(inverse(rgb_to_xyz(kDaVinciWideGamut, kD65)), rgb_to_xyz(kRec709, kD65));
}

// DaVinci Intermediate, the published log encoding.
double di_encode(double lin) {
    return lin <= 0.00262409 ? lin * 10.44426855 : (std::log2(lin + 0.0075) + 7.0) * 0.07329248;
}
double di_decode(double code) {
    return code <= 0.02740668 ? code / 10.44426855 : std::exp2(code / 0.07329248 - 7.0) - 0.0075;
}

// "Well inside Rec.709": every linear component at least 15 % of the largest (a pale
// colour, far from the edges of the gamut) and none above `top`.
bool well_inside(const Vec3& lin709, double top) {
    const double hi = std::max({lin709[0], lin709[1], lin709[2]});
    const double lo = std::min({lin709[0], lin709[1], lin709[2]});
    return hi > 1e-3 && hi <= top && lo >= 0.15 * hi;
}

struct OffGreyResult {
    std::size_t compared = 0;
    double worst = 0;
    int worst_cell[3] = {0, 0, 0};
};

// Runs `expected(cell code values, out)` (false when the cell is not to be compared)
// over every cell of the table and keeps the largest difference.
template <class Expected>
OffGreyResult compare_cells(std::size_t table, Expected expected) {
    OffGreyResult result;
    const LutParameters& lut = embedded_lut(table);
    for (int b = 0; b < 65; ++b)
        for (int g = 0; g < 65; ++g)
            for (int r = 0; r < 65; ++r) {
                Vec3 want{};
                if (!expected(Vec3{r / 64.0, g / 64.0, b / 64.0}, want)) continue;
                const auto got = cell(lut, r, g, b);
                ++result.compared;
                for (int k = 0; k < 3; ++k) {
                    const double d = std::fabs(got[k] - want[k]);
                    if (d > result.worst) {
                        result.worst = d;
                        result.worst_cell[0] = r;
                        result.worst_cell[1] = g;
                        result.worst_cell[2] = b;
                    }
                }
            }
    return result;
}

double dec24(double v) { return std::pow(v, 2.4); }
double enc24(double v) { return std::pow(std::clamp(v, 0.0, 1.0), 1.0 / 2.4); }

// A table's own grey axis as a function of the grey level, linearly interpolated.
double grey_axis(std::size_t table, double v) { return grey(embedded_lut(table), float(v)); }

}  // namespace

TEST(EmbeddedLuts, GamutTablesFollowThePublishedMatricesInsideRec709) {
    const Mat3 to_dwg = rec709_to_dwg();
    const Mat3 to_rec709 = inverse(to_dwg);
    const auto check = [](std::size_t table, const OffGreyResult& r) {
        EXPECT_GT(r.compared, 2000u) << "table " << table;
        EXPECT_LT(r.worst, 2e-3) << "table " << table << " cell (" << r.worst_cell[0] << ", "
                                 << r.worst_cell[1] << ", " << r.worst_cell[2] << ")";
    };
    // 2: Rec.709 -> DWG, gamma 2.4 both sides
    check(2, compare_cells(2, [&](const Vec3& code, Vec3& want) {
              const Vec3 lin{dec24(code[0]), dec24(code[1]), dec24(code[2])};
              if (!well_inside(lin, 1.0)) return false;
              const Vec3 out = times(to_dwg, lin);
              for (int k = 0; k < 3; ++k) want[k] = enc24(out[k]);
              return true;
          }));
    // 3: DWG -> Rec.709, gamma 2.4 both sides
    check(3, compare_cells(3, [&](const Vec3& code, Vec3& want) {
              const Vec3 out = times(to_rec709, {dec24(code[0]), dec24(code[1]), dec24(code[2])});
              if (!well_inside(out, 1.0)) return false;
              for (int k = 0; k < 3; ++k) want[k] = enc24(out[k]);
              return true;
          }));
    // 4: Rec.709 display -> DaVinci Intermediate in DWG, through a per-channel tone curve
    // (the table's own grey axis: grey stays grey through the matrix)
    check(4, compare_cells(4, [&](const Vec3& code, Vec3& want) {
              Vec3 lin{};
              for (int k = 0; k < 3; ++k) lin[k] = di_decode(grey_axis(4, code[k]));
              if (!well_inside(lin, 1e9)) return false;
              const Vec3 out = times(to_dwg, lin);
              for (int k = 0; k < 3; ++k) want[k] = std::clamp(di_encode(out[k]), 0.0, 1.0);
              return true;
          }));
    // 5: DaVinci Intermediate in DWG -> Rec.709 display, the tone curve after the matrix
    check(5, compare_cells(5, [&](const Vec3& code, Vec3& want) {
              const Vec3 out =
                  times(to_rec709, {di_decode(code[0]), di_decode(code[1]), di_decode(code[2])});
              if (!well_inside(out, di_decode(1.0))) return false;
              for (int k = 0; k < 3; ++k) want[k] = grey_axis(5, di_encode(out[k]));
              return true;
          }));
}
