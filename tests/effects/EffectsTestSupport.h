/*
 * Lets a test work out on the CPU what a film stage should render and compare it with what the GPU
 * gave. A test uploads Px lists through StageTest, runs a stage, reads the result back with pixels
 * and checks it with expect_near against values built from the free functions. Those functions
 * build on each other: blend_cpu rests on set_lum and clip_color, and vignette_ref on smooth and
 * blend_cpu. A change to a low-level helper therefore moves every reference above it.
 */
#pragma once
// Shared set-up of the film-stage tests: textures from pixel lists, and the CPU
// twins of the kernel helpers the references need.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "GpuTestSupport.h"
#include "kopravel/State.h"
#include "kopravel/effects/Stage.h"
#include "kopravel/framework/shaders/shared/FilmStageOptions.h"
#include "kopravel/gpu/TextureHolder.h"

namespace kopravel::test {

// Must stay four packed floats in r, g, b, a order: vectors of Px are handed to the texture as raw
// memory and filled from it the same way. Alpha defaults to 1, so {r, g, b} is opaque.
struct Px {
    float r = 0, g = 0, b = 0, a = 1;
};

// The three operators treat alpha like a colour channel, so adding two opaque pixels gives alpha
// 2. clamp_rgb and mix_rgb leave alpha out, the latter keeping that of its first argument.
inline Px operator+(Px p, Px q) { return {p.r + q.r, p.g + q.g, p.b + q.b, p.a + q.a}; }
inline Px operator-(Px p, Px q) { return {p.r - q.r, p.g - q.g, p.b - q.b, p.a - q.a}; }
inline Px operator*(Px p, float k) { return {p.r * k, p.g * k, p.b * k, p.a * k}; }

inline float clampf(float x, float lo = 0.0f, float hi = 1.0f) {
    return std::min(std::max(x, lo), hi);
}
inline float mixf(float a, float b, float t) { return a + (b - a) * t; }
inline float lumf(Px p) { return 0.299f * p.r + 0.587f * p.g + 0.114f * p.b; }
inline Px clamp_rgb(Px p) { return {clampf(p.r), clampf(p.g), clampf(p.b), p.a}; }
inline Px mix_rgb(Px a, Px b, float t) {
    return {mixf(a.r, b.r, t), mixf(a.g, b.g, t), mixf(a.b, b.b, t), a.a};
}

inline float smooth(float e0, float e1, float x) {
    // With equal or reversed edges this becomes a hard step and avoids a division by zero; x equal
    // to e0 then gives 1. Otherwise smooth(0, 1, 0.25) is 0.0625 * 2.5 = 0.15625.
    if (!(e1 > e0)) return x < e0 ? 0.0f : 1.0f;
    float t = clampf((x - e0) / (e1 - e0));
    return t * t * (3.0f - 2.0f * t);
}
// Zero and negative bases give 0, because std::pow of a negative base with a fractional exponent
// is NaN.
inline float safe_powf(float x, float y) { return x > 0.0f ? std::pow(x, y) : 0.0f; }

// The Normal, Luminosity and Color modes of the kernel blend, opacity on all channels.
inline Px clip_color(Px q) {
    float l = lumf(q);
    float n = std::min({q.r, q.g, q.b});
    float x = std::max({q.r, q.g, q.b});
    Px r = q;
    auto pull = [](Px c, float l, float k) {
        return Px{l + (c.r - l) * k, l + (c.g - l) * k, l + (c.b - l) * k, c.a};
    };
    // Scaling about the luma keeps it unchanged, since the lumf weights add up to 1, and this
    // factor puts the smallest channel at 0. For {-0.2, 0.3, 0.1} the luma is 0.1277, k is about
    // 0.39 and red lands on 0. The l > n test keeps the divisor positive.
    if (n < 0.0f && l > n) r = pull(q, l, l / (l - n));
    if (x > 1.0f && x > l) r = pull(r, l, (1.0f - l) / (x - l));
    return r;
}
inline Px set_lum(Px q, float l) {
    // Adding the same d to each channel moves the luma by exactly d; clip_color then deals with
    // channels pushed out of 0..1.
    float d = l - lumf(q);
    return clip_color({q.r + d, q.g + d, q.b + d, q.a});
}
inline Px blend_cpu(Px base, Px overlay, int mode, float opacity) {
    float k = clampf(opacity);
    // The overlay's own alpha is ignored and opacity takes its place. Opacity then acts twice on
    // the colour, here and in the final mix by k: in mode 0, opaque black under white at 0.5 gives
    // 0.5 first and 0.25 after the mix.
    Px r{overlay.r, overlay.g, overlay.b, opacity};
    Px out;
    if (mode == 0) {
        float a = r.a + base.a * (1.0f - r.a);
        // Avoids dividing by zero when both the opacity and the base alpha are 0; the colour then
        // comes out as 0.
        float d = a > 0.0f ? a : a + 1.0f;
        out = {clampf((r.r * r.a + base.r * base.a * (1 - r.a)) / d),
               clampf((r.g * r.a + base.g * base.a * (1 - r.a)) / d),
               clampf((r.b * r.a + base.b * base.a * (1 - r.a)) / d), clampf(a)};
    } else if (mode == 1) {
        // Mode 1 keeps the base's colour and takes the overlay's luma; any mode other than 0 and 1
        // does the reverse.
        Px s = set_lum(base, lumf(r));
        out = Px{base.r * (1 - r.a) + s.r * r.a, base.g * (1 - r.a) + s.g * r.a,
                 base.b * (1 - r.a) + s.b * r.a, base.a};
    } else {
        Px s = set_lum(r, lumf(base));
        out = Px{base.r * (1 - r.a) + s.r * r.a, base.g * (1 - r.a) + s.g * r.a,
                 base.b * (1 - r.a) + s.b * r.a, base.a};
    }
    return {mixf(base.r, out.r, k), mixf(base.g, out.g, k), mixf(base.b, out.b, k), out.a};
}

// L*a*b* of an sRGB-encoded colour, and back (clamped).
inline std::array<float, 3> rgb2lab(Px p) {
    auto lin = [](float c) {
        // Negative inputs fall into the linear branch, so pow never sees a negative base.
        return c > 0.04045f ? std::pow((c + 0.055f) / 1.055f, 2.4f) : c / 12.92f;
    };
    float r = lin(p.r), g = lin(p.g), b = lin(p.b);
    // X, Y and Z are on a scale where white has Y = 100, matching the divisors below: {1, 1, 1}
    // gives Y = 100, so L is 100. lab2rgb works on a scale of 1 instead.
    float X = 41.24f * r + 35.76f * g + 18.05f * b;
    float Y = 21.26f * r + 71.52f * g + 7.22f * b;
    float Z = 1.93f * r + 11.92f * g + 95.05f * b;
    auto f = [](float t) {
        return t > 0.008856f ? std::pow(t, 1.0f / 3.0f) : 7.787f * t + 16.0f / 116.0f;
    };
    float fx = f(X / 95.047f), fy = f(Y / 100.0f), fz = f(Z / 108.883f);
    return {116.0f * fy - 16.0f, 500.0f * (fx - fy), 200.0f * (fy - fz)};
}
inline Px lab2rgb(std::array<float, 3> lab, float alpha = 1.0f) {
    float fy = (lab[0] + 16.0f) / 116.0f, fx = lab[1] / 500.0f + fy, fz = fy - lab[2] / 200.0f;
    auto inv = [](float f) {
        float f3 = f * f * f;
        return f3 > 0.008856f ? f3 : (f - 16.0f / 116.0f) / 7.787f;
    };
    float X = inv(fx) * 0.95047f, Y = inv(fy), Z = inv(fz) * 1.08883f;
    float r = 3.2406f * X - 1.5372f * Y - 0.4986f * Z;
    float g = -0.9689f * X + 1.8758f * Y + 0.0415f * Z;
    float b = 0.0557f * X - 0.2040f * Y + 1.0570f * Z;
    auto enc = [](float c) {
        return c > 0.0031308f ? 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f : 12.92f * c;
    };
    return {clampf(enc(r)), clampf(enc(g)), clampf(enc(b)), alpha};
}

inline Px white_balance(Px p, float t, float n) {
    // Moves the white point: t = 1 lowers x to 0.26271, while t = -1 raises it to 0.41271, twice
    // as far. With t and n both 0 the gains in bal come out at about 1, so only the clamp can
    // change the colour noticeably.
    float x = 0.31271f - t * (t < 0 ? 0.1f : 0.05f);
    float y = 2.87f * x - 3 * x * x - 0.27509507f + 0.05f * n;
    float X = x / y, Y = 1, Z = (1 - x - y) / y;
    float w[3] = {0.7328f * X + 0.4296f * Y - 0.1624f * Z, -0.7036f * X + 1.6975f * Y + 0.0061f * Z,
                  0.0030f * X + 0.0136f * Y + 0.9834f * Z};
    float bal[3] = {0.949237f / w[0], 1.03542f / w[1], 1.08728f / w[2]};
    float l = (0.390405f * p.r + 0.549941f * p.g + 0.00892632f * p.b) * bal[0];
    float m = (0.0708416f * p.r + 0.963172f * p.g + 0.00135775f * p.b) * bal[1];
    float s = (0.0231082f * p.r + 0.128021f * p.g + 0.936245f * p.b) * bal[2];
    return clamp_rgb({2.85847f * l - 1.62879f * m - 0.0248910f * s,
                      -0.210182f * l + 1.15820f * m + 0.000324281f * s,
                      -0.0418120f * l - 0.118169f * m + 1.06867f * s, p.a});
}

class StageTest : public GpuTest {
protected:
    // Only a pointer reaches Make, not the element count, so pixels must hold at least w * h
    // entries.
    TextureHolder::Ptr texture(const std::vector<Px>& pixels, std::size_t w, std::size_t h) {
        TextureDesc d;
        d.width = w;
        d.height = h;
        return TextureHolder::Make(queue, d, pixels.data());
    }
    TextureHolder::Ptr row(const std::vector<Px>& pixels) {
        return texture(pixels, pixels.size(), 1);
    }
    TextureHolder::Ptr blank_like(const TextureHolder::Ptr& t) {
        return blank_texture(t->get_width(), t->get_height());
    }
    TextureHolder::Ptr uniform(Px p, std::size_t w, std::size_t h) {
        return texture(std::vector<Px>(w * h, p), w, h);
    }

    static std::vector<Px> pixels(const TextureHolder::Ptr& t) {
        std::vector<Px> out(t->get_width() * t->get_height());
        // get_bytes returns something false on success. EXPECT is used because gtest's ASSERT
        // cannot appear in a function that returns a value.
        EXPECT_FALSE(t->get_bytes(out.data(), out.size() * sizeof(Px)));
        return out;
    }

    static void expect_near(const std::vector<Px>& got, const std::vector<Px>& want, float tol) {
        // Stops the loop from indexing past the shorter list. It leaves only this helper; the
        // calling test carries on.
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].r, want[i].r, tol) << "pixel " << i;
            EXPECT_NEAR(got[i].g, want[i].g, tol) << "pixel " << i;
            EXPECT_NEAR(got[i].b, want[i].b, tol) << "pixel " << i;
            EXPECT_NEAR(got[i].a, want[i].a, tol) << "pixel " << i;
        }
    }
};

// The sample colours of the per-pixel tables: black, white, greys, saturated,
// negative, very bright, and a transparent one.
inline std::vector<Px> sample_colours() {
    return {{0, 0, 0, 1},
            {1, 1, 1, 1},
            {0.18f, 0.18f, 0.18f, 1},
            {0.5f, 0.25f, 0.75f, 0.5f},
            {0.9f, 0.1f, 0.05f, 1},
            {-0.2f, 0.3f, 0.1f, 1},
            {4.0f, 2.0f, 8.0f, 1},
            {0.02f, 0.6f, 0.3f, 0.0f}};
}

// The identity skip switched for one scope (stage::set_identity_skip), back on after it.
struct IdentitySkip {
    // Must be a named object, as a temporary would end at once. The destructor sets the skip to
    // true whatever it was before, so the end of an inner scope also switches it on for an outer
    // one.
    explicit IdentitySkip(bool on) { stage::set_identity_skip(on); }
    ~IdentitySkip() { stage::set_identity_skip(true); }
};

inline std::vector<unsigned char> bytes_of(const TextureHolder::Ptr& t) {
    std::vector<unsigned char> out(t->get_length());
    EXPECT_FALSE(t->get_bytes(out.data(), out.size()));
    return out;
}

// ---- the vignette (kernel_vignette) on the CPU -------------------------------------------------

// A region of the full frame, in 0..1 units.
struct Roi {
    float x0 = 0, y0 = 0, x1 = 1, y1 = 1;
};

// The vignette of texel (x, y) of a w x h picture (the region's part of the full frame).
inline Px vignette_ref(Px in, int x, int y, int w, int h, const VignetteOptions& o, Roi roi = {}) {
    float rx = roi.x1 - roi.x0, ry = roi.y1 - roi.y0;
    // An empty region or one reaching outside 0..1 is replaced by the full frame.
    if (rx <= 0 || ry <= 0 || roi.x0 < 0 || roi.y0 < 0 || roi.x1 > 1 || roi.y1 > 1) {
        roi = Roi{};
        rx = ry = 1;
    }
    // The half texel samples at the centre: x = 0 in a full frame 4 wide gives u = 0.125.
    const float u = roi.x0 + (x + 0.5f) / w * rx;
    const float v = roi.y0 + (y + 0.5f) / h * ry;
    // Measures distance in full-frame heights, so the vignette is round at ratio 0. A 100 x 100
    // picture showing half the width and all the height gives sx = 2, as a whole 200 x 100 frame
    // does.
    float sx = (ry * w) / std::max(rx * h, 1e-8f), sy = 1;
    if (o.ratio < 0)
        sy *= 1 - o.ratio;
    else
        sx *= 1 + o.ratio;
    const float d = std::hypot(u * sx - o.center_x * sx, v * sy - o.center_y * sy);
    const float p = smooth(o.start, o.end, d);
    // The gain runs from 1 inside start to 2^exposure beyond end, so an exposure of -1 halves the
    // outer area.
    const float k = mixf(1.0f, std::exp2(o.exposure), p);
    return blend_cpu(in, Px{in.r * k, in.g * k, in.b * k, in.a}, 0, o.opacity);
}

}  // namespace kopravel::test
