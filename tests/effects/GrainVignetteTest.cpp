// The grain stages and the vignette on the OpenCL device. The vignette and the grain blend are
// deterministic and held to CPU references written from their formulas; the grain noise itself
// (hashes of sines of large arguments, not bit-exact across devices) is held to its statistics
// and its structure (lattice, step, gradients where the hash is exact, scan grain's turned
// lattice), with the time values reproduced through the stage's seeding seam.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <numeric>
#include <opencv2/core.hpp>
#include <string>

#include "EffectsTestSupport.h"
#include "kopravel/effects/FilmGrain.h"
#include "kopravel/effects/StageOptions.h"
#include "kopravel/effects/Vignette.h"

namespace kopravel::test {
namespace {

float luma_yuv(float r, float g, float b) { return 0.2125f * r + 0.7154f * g + 0.0721f * b; }

// ---- Vignette -------------------------------------------------------------------------------

class VignetteStage : public StageTest {
protected:
    static constexpr int W = 24, H = 16;

    std::vector<Px> picture() const {
        std::vector<Px> p(W * H);
        const auto colours = sample_colours();
        for (int i = 0; i < W * H; ++i) {
            p[i] = (i % 3 == 0) ? colours[i % colours.size()]
                                : Px{0.2f + 0.6f * (i % W) / W, 0.5f, 0.8f - 0.5f * (i / W) / H, 1};
        }
        return p;
    }

    std::vector<Px> run(const State& s, const std::shared_ptr<Region>& region = nullptr) {
        auto src = texture(picture(), W, H);
        auto dst = blank_like(src);
        VignetteKernel v(queue, s, src, dst);
        if (region) v.set_region(region);
        v.process();
        return pixels(dst);
    }
};

TEST_F(VignetteStage, MatchesTheCpuReference) {
    struct Case {
        const char* name;
        void (*edit)(State&);
        Roi roi;
        bool region;
    };
    const Case cases[] = {
        {"default", [](State&) {}, {}, false},
        {"strong, off centre",
         [](State& s) {
             auto& v = s.vignette_options;
             v.exposure.value = -1.5f;
             v.position.coord = {0.4f, -0.3f};
             v.gradient[0].value = 30;
             v.gradient[1].value = 40;
         },
         {},
         false},
        {"tall ellipse", [](State& s) { s.vignette_options.ratio.value = -100; }, {}, false},
        {"wide ellipse, brightening",
         [](State& s) {
             s.vignette_options.ratio.value = 60;
             s.vignette_options.exposure.value = 1.0f;
         },
         {},
         false},
        {"half opacity", [](State& s) { s.vignette_options.opacity.value = 50; }, {}, false},
        {"zero width", [](State& s) { s.vignette_options.gradient[1].value = 0; }, {}, false},
        {"mask view", [](State& s) { s.vignette_options.mask_view.mode = true; }, {}, false},
        {"dragging", [](State& s) { s.vignette_options.position.in_progress = true; }, {}, false},
        {"region", [](State&) {}, {0.25f, 0.5f, 0.75f, 1.0f}, true},
        {"invalid region is the full frame", [](State&) {}, {0.5f, 0.5f, 1.5f, 1.0f}, true},
    };
    const auto in = picture();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        State s;
        s.vignette_options.exposure.value = -1.0f;
        c.edit(s);
        std::shared_ptr<Region> region;
        if (c.region) {
            region = std::make_shared<Region>();
            region->origin = {c.roi.x0, c.roi.y0};
            region->size = {c.roi.x1 - c.roi.x0, c.roi.y1 - c.roi.y0};
        }
        const auto got = run(s, region);
        const auto o = make_vignette_options(s);
        std::vector<Px> want(in.size());
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                want[y * W + x] = vignette_ref(in[y * W + x], x, y, W, H, o, c.roi);
        expect_near(got, want, 2e-5f);
    }
}

TEST_F(VignetteStage, OptionsFollowTheDragAndTheEdgeFallbacks) {
    State s;
    s.vignette_options.gradient[1].value = 0;
    auto o = make_vignette_options(s);
    EXPECT_FLOAT_EQ(o.start, 0.5f - 0.0001f);
    EXPECT_FLOAT_EQ(o.end, 0.5f + 0.001f);
    s = State{};
    s.vignette_options.position = {{-1.0f, 0.5f}, true};
    s.vignette_options.opacity.value = 20;
    o = make_vignette_options(s);
    EXPECT_FLOAT_EQ(o.center_x, 0.0f);
    EXPECT_FLOAT_EQ(o.center_y, 0.75f);
    EXPECT_FLOAT_EQ(o.exposure, -3.0f);
    EXPECT_FLOAT_EQ(o.opacity, 1.0f);
    // The outer edge collapses to the range's minimum (0): only the centre term remains.
    EXPECT_FLOAT_EQ(o.end, 0.5f + 0.001f);
    s.vignette_options.ratio.value = -100;
    EXPECT_FLOAT_EQ(make_vignette_options(s).ratio, -1.0f);
}

// On a flat grey field the corners darken and the centre does not; moving the centre moves the
// untouched spot with it.
TEST_F(VignetteStage, DarkensTheCornersAboutItsCentre) {
    const int w = 64, h = 36;
    auto src = uniform({0.5f, 0.5f, 0.5f, 1}, w, h);
    auto dst = blank_like(src);
    State s;
    s.vignette_options.exposure.value = -1.0f;
    s.vignette_options.gradient[0].value = 30;
    s.vignette_options.gradient[1].value = 20;
    VignetteKernel v(queue, s, src, dst);
    v.process();
    auto out = pixels(dst);
    auto at = [&](int x, int y) { return out[y * w + x].g; };
    EXPECT_NEAR(at(w / 2, h / 2), 0.5f, 1e-6f);
    for (auto [x, y] : {std::pair{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}})
        EXPECT_NEAR(at(x, y), 0.25f, 1e-3f) << x << "," << y;

    s.vignette_options.position.coord = {-0.5f, 0.5f};  // a quarter in from the left, lower half
    v.set_state(s);
    v.process();
    out = pixels(dst);
    EXPECT_NEAR(at(w / 4, 3 * h / 4), 0.5f, 1e-6f);
    EXPECT_LT(at(w - 1, 0), 0.26f);
    EXPECT_LT(at(w / 2, h / 2), 0.5f);
}

// At opacity 0 the vignette skips its pass and passes the source on: the bytes are those the pass
// writes, at half and full precision, out of place and in place (colours outside 0..1 included;
// the pass clamps only an alpha outside 0..1). The mask view and the drag show the falloff at
// full opacity whatever the opacity: never skipped.
TEST_F(VignetteStage, OpacityZeroSkipsThePassAndKeepsItsBytes) {
    std::vector<Px> in = picture();
    for (std::size_t i = 0; i < in.size(); i += 5) in[i] = Px{-0.02f, 1.7f, 0.4f, 0.25f};
    for (std::size_t i = 2; i < in.size(); i += 9) in[i].a = 0.5f;
    State s;
    s.vignette_options.enabled = true;
    s.vignette_options.exposure.value = -1.5f;
    s.vignette_options.position.coord = {0.3f, -0.2f};
    s.vignette_options.opacity.value = 0;
    ASSERT_TRUE(is_identity(make_vignette_options(s)));

    const auto render = [&](bool half, bool inplace, bool skip) {
        IdentitySkip scope(skip);
        TextureDesc d;
        d.width = W;
        d.height = H;
        d.pixel_format = half ? TextureDesc::rgba16float : TextureDesc::rgba32float;
        const auto source = TextureHolder::Make(queue, d);
        PassKernel(queue, texture(in, W, H), source).process();
        const auto destination = inplace ? source : TextureHolder::Make(queue, d);
        VignetteKernel(queue, s, source, destination).process();
        return bytes_of(destination);
    };
    for (const bool half : {true, false}) {
        for (const bool inplace : {false, true}) {
            SCOPED_TRACE(std::string(half ? "half" : "float") + (inplace ? ", in place" : ""));
            EXPECT_EQ(render(half, inplace, true), render(half, inplace, false));
        }
    }

    State mask = s;
    mask.vignette_options.mask_view.mode = true;
    State drag = s;
    drag.vignette_options.position.in_progress = true;
    State faint = s;
    faint.vignette_options.opacity.value = 1;
    for (const State& shown : {mask, drag, faint})
        EXPECT_FALSE(is_identity(make_vignette_options(shown)));
}

// ---- Grain ----------------------------------------------------------------------------------

float overlay_ref(float base, float blend) {
    return clampf(base <= 0.5f ? 2 * base * blend : 1 - 2 * (1 - base) * (1 - blend));
}

// The zone-weighted overlay of the grain (rgb, about 0.5) composited at half opacity over in.
Px grain_blend_ref(Px in, const float g[3], const GrainOptions& o, float amount, float hmask) {
    const float l = luma_yuv(in.r, in.g, in.b);
    const auto zone = [](float l, float mu) {
        return std::exp(-0.5f * std::pow((l - mu) / 0.2f, 2));
    };
    const float ws = zone(l, 0), wm = zone(l, 0.5f), wh = zone(l, 1) * hmask;
    float rgb[3] = {in.r, in.g, in.b};
    for (int c = 0; c < 3; ++c) {
        float v = rgb[c];
        v = mixf(v, overlay_ref(safe_powf(v, 0.8f), g[c]), o.shadows * amount * ws * 2);
        v = mixf(v, overlay_ref(v, g[c]), o.midtones * amount * wm);
        v = mixf(v, overlay_ref(v - 0.2f, g[c]), o.highlights * amount * wh * 2);
        rgb[c] = v;
    }
    const float a = 0.5f + in.a * 0.5f;
    const float d = a > 0 ? a : a + 1;
    const auto over = [&](float v, float b) { return clampf((v * 0.5f + b * in.a * 0.5f) / d); };
    return {over(rgb[0], in.r), over(rgb[1], in.g), over(rgb[2], in.b), clampf(a)};
}

class GrainStage : public StageTest {
protected:
    void SetUp() override {
        StageTest::SetUp();
        grain::seed_time(20240611u);
    }

    // A state whose canvas is `factor` times the w x h picture.
    static State small_canvas(int w, int h, float factor = 2.0f) {
        State s;
        s.grain_options.canvas_size = {w * factor, h * factor};
        return s;
    }

    TextureHolder::Ptr float_copy(const TextureHolder::Ptr& t) {
        auto copy = blank_texture(t->get_width(), t->get_height());
        PassKernel(queue, t, copy).process();
        return copy;
    }

    // A grain canvas of w x h texels holding `texels`, which are rounded to half floats first
    // as the canvas stores them.
    grain::Canvas canvas(std::vector<Px>& texels, int w, int h) {
        std::vector<cv::float16_t> halves;
        for (Px& t : texels) {
            for (float* c : {&t.r, &t.g, &t.b, &t.a}) {
                halves.emplace_back(*c);
                *c = static_cast<float>(halves.back());
            }
        }
        return grain::Canvas::Make(queue, w, h, TextureDesc::read_write, halves.data());
    }

    // The grain texture the film-grain stage makes for a w x h picture of this state, generated
    // with the next time value, as a texture of floats.
    TextureHolder::Ptr generate(const State& s, const TextureHolder::Ptr& picture) {
        FilmGrainKernel stage(queue, s, picture, picture);
        const float k = stage.canvas_scale(*picture);
        const auto gw = static_cast<std::size_t>(static_cast<float>(picture->get_width()) * k);
        const auto gh = static_cast<std::size_t>(static_cast<float>(picture->get_height()) * k);
        const auto grain = grain::Canvas::Make(queue, gw, gh, TextureDesc::read_write);
        FilmGrainGenerator(queue, make_grain_options(s), picture, grain).process();
        std::vector<cv::float16_t> halves(gw * gh * 4);
        EXPECT_FALSE(grain.texels->get_bytes(halves.data(), halves.size() * sizeof halves[0]));
        std::vector<Px> texels(gw * gh);
        for (std::size_t i = 0; i < texels.size(); ++i) {
            texels[i] = {static_cast<float>(halves[4 * i]), static_cast<float>(halves[4 * i + 1]),
                         static_cast<float>(halves[4 * i + 2]),
                         static_cast<float>(halves[4 * i + 3])};
        }
        return texture(texels, gw, gh);
    }

    std::vector<Px> film_grain(const State& s, const TextureHolder::Ptr& src) {
        auto dst = blank_like(src);
        FilmGrainKernel(queue, s, src, dst).process();
        return pixels(dst);
    }

    static float mean_g(const std::vector<Px>& p) {
        return std::accumulate(p.begin(), p.end(), 0.0f, [](float a, Px q) { return a + q.g; }) /
               static_cast<float>(p.size());
    }
    static float spread_g(const std::vector<Px>& p) {
        const float m = mean_g(p);
        float v = 0;
        for (const auto& q : p) v += (q.g - m) * (q.g - m);
        return std::sqrt(v / static_cast<float>(p.size()));
    }
    // Correlation of horizontally neighbouring pixels: larger for larger grain.
    static float neighbour_correlation(const std::vector<Px>& p, int w) {
        const float m = mean_g(p);
        float num = 0, den = 0;
        for (std::size_t i = 0; i < p.size(); ++i) {
            den += (p[i].g - m) * (p[i].g - m);
            if ((i + 1) % w != 0) num += (p[i].g - m) * (p[i + 1].g - m);
        }
        return num / den;
    }
};

TEST_F(GrainStage, OptionsFollowTheGrainRecord) {
    State s;
    auto o = make_grain_options(s);
    EXPECT_FLOAT_EQ(o.color, 0.5f);
    EXPECT_FLOAT_EQ(o.scale, 1.0f);
    EXPECT_FLOAT_EQ(o.magnification, 1.0f);
    EXPECT_FLOAT_EQ(o.amount, 0.68f * 0.2f + 0.12f * 0.04f + 0.2f);
    EXPECT_FLOAT_EQ(o.resolution, 4.075f);
    s.grain_options.is_colored = false;
    s.grain_options.scale.value = 48;
    o = make_grain_options(s);
    EXPECT_FLOAT_EQ(o.color, 1.0f);          // off: fully independent G and B noise
    EXPECT_FLOAT_EQ(o.scale, 1.4f);          // the generator's scale stops at 1.4 ...
    EXPECT_FLOAT_EQ(o.magnification, 2.5f);  // ... the resampler's follows the mapped value
    EXPECT_FLOAT_EQ(o.size, 2.0f);
    // Scan grain's scale doubles from 1920 x 1080 to 3840 x 2160.
    EXPECT_FLOAT_EQ(o.scan_scale(1920, 1080), 2.4f * 2.0f);
    EXPECT_FLOAT_EQ(o.scan_scale(3840, 2160), 4.8f * 2.0f);
    // With every field inside its range the softening radius stays positive.
    s = State{};
    s.grain_options.amount.value = 0;
    s.grain_options.resolution_factor.value = 100;
    s.grain_options.scale.value = 1;
    o = make_grain_options(s);
    EXPECT_GT(o.film_radius(o.canvas_scale(3840, 2160)), 0.0f);
    EXPECT_GT(o.scan_radius(o.canvas_scale(3840, 2160)), 0.0f);
    EXPECT_FLOAT_EQ(o.canvas_scale(1920, 1080), 3100.0f / 1080.0f);
    EXPECT_FLOAT_EQ(o.canvas_scale(1920, 1080, 0.5f, 0.5f), 3100.0f / 2160.0f);
    // A cell size from a damaged preset: the default cell, never a division by zero or NaN.
    for (const float cell : {0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity()}) {
        s = State{};
        s.grain_options.cluster_size = cell;
        EXPECT_FLOAT_EQ(make_grain_options(s).cluster_size, 1.6f) << cell;
    }
    s.grain_options.cluster_size = 3.0f;
    EXPECT_FLOAT_EQ(make_grain_options(s).cluster_size, 3.0f);
}

// The resampler against the CPU blend over a known grain texture: the 3 x 3 mean at the
// picture's canvas position, the three zones, the half-opacity composite; a real overscan mask
// scales the grain and the highlights' weight, the 1 x 1 placeholder changes nothing.
// A small picture on a grain texture about twice its size, and one of several work groups on a
// texture about 1.44 times its size (as 3840 x 2160 on the default canvas), where the groups
// share their grain texels through local memory.
TEST_F(GrainStage, ResamplerBlendsTheGrainAsTheCpuReference) {
    struct Size {
        int w, h, gw, gh;
    };
    for (const Size size : {Size{16, 10, 31, 19}, Size{37, 21, 53, 30}}) {
        const int w = size.w, h = size.h, gw = size.gw, gh = size.gh;
        SCOPED_TRACE(::testing::Message() << w << " x " << h);
        std::vector<Px> grain_px(gw * gh);
        for (int i = 0; i < gw * gh; ++i)
            grain_px[i] = {0.2f + 0.6f * ((i * 37) % 101) / 100.0f,
                           0.2f + 0.6f * ((i * 53) % 97) / 96.0f,
                           0.2f + 0.6f * ((i * 71) % 89) / 88.0f, 1};
        std::vector<Px> picture(w * h), mask_px(w * h);
        const auto colours = sample_colours();
        for (int i = 0; i < w * h; ++i) {
            const float t = static_cast<float>(i) / (w * h - 1);
            picture[i] = i % 4 == 0 ? colours[(i / 4) % colours.size()] : Px{t, t * t, 1 - t, 1};
            mask_px[i] = {0.3f + 0.7f * (i % w) / (w - 1), 1.0f, 0.6f, 1};
        }
        const auto grain_tex = canvas(grain_px, gw, gh);
        auto mask = texture(mask_px, w, h);
        auto placeholder = texture({{0, 0, 0, 1}}, 1, 1);

        State s;
        s.grain_options.amount.value = 70;
        s.grain_options.shadows.value = 80;
        s.grain_options.highlights.value = 90;
        for (float magnification : {1.0f, 2.0f}) {
            for (bool masked : {false, true}) {
                SCOPED_TRACE(::testing::Message()
                             << "magnification " << magnification << (masked ? ", masked" : ""));
                auto o = make_grain_options(s);
                o.magnification = magnification;
                auto dst = texture(picture, w, h);
                impl::FilmGrainKernelImpl(queue, o, dst, grain_tex, masked ? mask : placeholder)
                    .process();
                std::vector<Px> want(w * h);
                for (int y = 0; y < h; ++y) {
                    for (int x = 0; x < w; ++x) {
                        const float cx = static_cast<float>(x) / (w - 1);
                        const float cy = static_cast<float>(y) / (h - 1);
                        const int qx =
                            static_cast<int>(cx * (static_cast<float>(gw) / magnification));
                        const int qy =
                            static_cast<int>(cy * (static_cast<float>(gh) / magnification));
                        float g[3] = {0, 0, 0};
                        for (int dy = -1; dy <= 1; ++dy) {
                            for (int dx = -1; dx <= 1; ++dx) {
                                const Px& t = grain_px[std::clamp(qy + dy, 0, gh - 1) * gw +
                                                       std::clamp(qx + dx, 0, gw - 1)];
                                g[0] += t.r / 9;
                                g[1] += t.g / 9;
                                g[2] += t.b / 9;
                            }
                        }
                        float hmask = 1;
                        if (masked) {
                            const Px& m = mask_px[y * w + x];
                            g[0] *= m.r;
                            g[1] *= m.g;
                            g[2] *= m.b;
                            hmask = luma_yuv(m.r, m.g, m.b);
                        }
                        want[y * w + x] =
                            grain_blend_ref(picture[y * w + x], g, o, o.amount, hmask);
                    }
                }
                expect_near(pixels(dst), want, 2e-5f);
            }
        }
    }
}

// The generator's noise sits about 0.5 with a real spread; a colour weight of 0 gives the same
// noise in all channels, any other weight noise of their own in G and B. The same seed gives
// the same texture, the next time value another one.
TEST_F(GrainStage, GeneratorNoiseIsCentredAndFollowsTheTimeValue) {
    const int w = 96, h = 54;
    auto picture = uniform({0.4f, 0.4f, 0.4f, 1}, w, h);
    State s = small_canvas(w, h);
    grain::seed_time(7);
    const auto a = pixels(generate(s, picture));
    grain::seed_time(7);
    const auto b = pixels(generate(s, picture));
    const auto c = pixels(generate(s, picture));
    ASSERT_EQ(a.size(), std::size_t(4 * w * h));
    int same = 0, differ = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        same += a[i].r == b[i].r && a[i].g == b[i].g && a[i].b == b[i].b;
        differ += a[i].g != c[i].g;
    }
    EXPECT_EQ(same, int(a.size()));
    EXPECT_GT(differ, int(a.size() * 9 / 10));

    for (const auto* p : {&a, &c}) {
        const float m = mean_g(*p), sd = spread_g(*p);
        EXPECT_NEAR(m, 0.5f, 0.05f);
        EXPECT_GT(sd, 0.1f);
        EXPECT_LT(sd, 1.0f);
        for (const auto& q : *p) {
            ASSERT_TRUE(std::isfinite(q.r) && std::isfinite(q.g) && std::isfinite(q.b));
            ASSERT_EQ(q.a, 1.0f);
        }
    }
    int coloured = 0;
    for (const auto& q : a) coloured += q.r != q.g;
    EXPECT_GT(coloured, int(a.size() * 9 / 10));

    s.grain_options.color.value = 0;
    for (const auto& q : pixels(generate(s, picture))) {
        ASSERT_EQ(q.r, q.g);
        ASSERT_EQ(q.r, q.b);
    }
}

// The generator mixes its two time layers by the luminance of the picture bilinearly resampled
// to the canvas: with one seed, the noise over a busy picture lies between that over black
// (the first layer) and that over white (the second) as the CPU's bilinear luminance says. On
// canvases larger than the picture (the group's luminance tile), of its size (read directly)
// and smaller (sampled per texel).
TEST_F(GrainStage, GeneratorMixesItsTimeLayersByThePicturesLuminance) {
    const int w = 41, h = 23;
    std::vector<Px> busy(w * h);
    for (int i = 0; i < w * h; ++i)
        busy[i] = {((i * 37) % 101) / 100.0f, ((i * 53) % 97) / 96.0f, ((i * 71) % 89) / 88.0f, 1};
    const auto luma_at = [&](int x, int y) {
        const Px& p = busy[std::clamp(y, 0, h - 1) * w + std::clamp(x, 0, w - 1)];
        return luma_yuv(p.r, p.g, p.b);
    };
    for (const float factor : {1.44f, 2.0f, 1.0f, 0.7f}) {
        SCOPED_TRACE(::testing::Message() << "canvas " << factor << " times the picture");
        const State s = small_canvas(w, h, factor);
        grain::seed_time(11);
        const auto black = pixels(generate(s, uniform({0, 0, 0, 1}, w, h)));
        grain::seed_time(11);
        const auto white = pixels(generate(s, uniform({1, 1, 1, 1}, w, h)));
        grain::seed_time(11);
        const auto grain = generate(s, texture(busy, w, h));
        const auto mixed = pixels(grain);
        ASSERT_EQ(mixed.size(), black.size());
        const int gw = static_cast<int>(grain->get_width());
        const int gh = static_cast<int>(grain->get_height());
        int checked = 0;
        for (int gy = 0; gy < gh; ++gy) {
            for (int gx = 0; gx < gw; ++gx) {
                const auto coord = [](int g, int d, int src) {
                    return d > 1 ? static_cast<float>(g) / static_cast<float>(d - 1) *
                                       static_cast<float>(src - 1)
                                 : 0.5f * static_cast<float>(src - 1);
                };
                float l;
                if (gw == w && gh == h) {
                    l = luma_at(gx, gy);
                } else {
                    const float sx = coord(gx, gw, w) - 0.1f, sy = coord(gy, gh, h) - 0.1f;
                    const int u = static_cast<int>(std::floor(sx));
                    const int v = static_cast<int>(std::floor(sy));
                    const float fx = sx - std::floor(sx), fy = sy - std::floor(sy);
                    const float top = mixf(luma_at(u, v), luma_at(u + 1, v), fx);
                    const float bottom = mixf(luma_at(u, v + 1), luma_at(u + 1, v + 1), fx);
                    l = mixf(top, bottom, fy);
                }
                const std::size_t i = static_cast<std::size_t>(gy * gw + gx);
                ASSERT_NEAR(mixed[i].r, mixf(black[i].r, white[i].r, l), 3e-3f)
                    << "texel " << gx << ", " << gy << ", luminance " << l;
                ++checked;
            }
        }
        EXPECT_EQ(checked, gw * gh);
    }
}

// A tiny cluster size puts the hash's sine arguments far beyond the lane sines' reduction (about
// 10^6): the generator computes those rows again with the device's own sine, and the noise stays
// finite, centred and spread.
TEST_F(GrainStage, GeneratorNoiseHoldsForHugeSineArguments) {
    const int w = 48, h = 32;
    auto picture = uniform({0.4f, 0.4f, 0.4f, 1}, w, h);
    State s = small_canvas(w, h);
    s.grain_options.cluster_size = 0.004f;
    const auto p = pixels(generate(s, picture));
    for (const auto& q : p)
        ASSERT_TRUE(std::isfinite(q.r) && std::isfinite(q.g) && std::isfinite(q.b));
    EXPECT_NEAR(mean_g(p), 0.5f, 0.05f);
    EXPECT_GT(spread_g(p), 0.1f);
}

// The whole stage on a flat grey field, against the CPU blend of the very grain texture the
// stage generates (same seed, so the same time value; here generated whole): the softening
// leaves the flat field flat, the blend is the Part's. The field's mean moves by what that blend
// implies. On a canvas eight times the picture the stage computes only the texels its
// resampler reads, and the picture is the same.
TEST_F(GrainStage, FlatGreyKeepsTheMeanTheBlendImplies) {
    const struct {
        float grey;
        int w, h;
        float canvas;
    } cases[] = {{0.5f, 96, 54, 2}, {0.18f, 96, 54, 2}, {0.5f, 24, 14, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.grey << " " << c.w << "x" << c.h);
        const int w = c.w, h = c.h;
        const float grey = c.grey;
        auto src = uniform({grey, grey, grey, 1}, w, h);
        State s = small_canvas(w, h, c.canvas);
        s.grain_options.amount.value = 60;
        const auto o = make_grain_options(s);
        grain::seed_time(11);
        const auto tex = pixels(generate(s, src));
        grain::seed_time(11);
        const auto got = film_grain(s, src);
        const int gw = static_cast<int>(w * c.canvas), gh = static_cast<int>(h * c.canvas);
        ASSERT_EQ(tex.size(), std::size_t(gw * gh));
        std::vector<Px> want(w * h);
        double want_mean = 0, got_mean = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const int qx = static_cast<int>(static_cast<float>(x) / (w - 1) * gw);
                const int qy = static_cast<int>(static_cast<float>(y) / (h - 1) * gh);
                float g[3] = {0, 0, 0};
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const Px& t = tex[std::clamp(qy + dy, 0, gh - 1) * gw +
                                          std::clamp(qx + dx, 0, gw - 1)];
                        g[0] += t.r / 9;
                        g[1] += t.g / 9;
                        g[2] += t.b / 9;
                    }
                want[y * w + x] = grain_blend_ref({grey, grey, grey, 1}, g, o, o.amount, 1);
                want_mean += want[y * w + x].g;
                got_mean += got[y * w + x].g;
            }
        }
        expect_near(got, want, 5e-4f);
        if (c.canvas != 2) continue;
        want_mean /= w * h;
        got_mean /= w * h;
        EXPECT_NEAR(got_mean, want_mean, 2e-4);
        // About mid-grey the overlay leaves the mean where it was, within a few thousandths;
        // in the shadows the blend itself lifts it (the shadow zone's overlay works on the
        // picture raised to the power 0.8): by about 0.02 at 0.18 with this amount.
        if (grey == 0.5f)
            EXPECT_NEAR(got_mean, grey, 0.005) << "mean " << got_mean;
        else
            EXPECT_NEAR(got_mean, grey + 0.02, 0.005) << "mean " << got_mean;
        std::printf("flat %.2f: mean %.5f (CPU blend of the same grain %.5f)\n", grey, got_mean,
                    want_mean);
    }
}

// Frame to frame the grain changes; its strength follows the amount, its size the scale.
TEST_F(GrainStage, GrainMovesAndScalesWithItsParameters) {
    const int w = 96, h = 54;
    auto src = uniform({0.45f, 0.45f, 0.45f, 1}, w, h);
    State s = small_canvas(w, h);
    const auto first = film_grain(s, src);
    const auto second = film_grain(s, src);
    int differ = 0;
    for (std::size_t i = 0; i < first.size(); ++i) differ += first[i].g != second[i].g;
    EXPECT_GT(differ, int(first.size() * 9 / 10));

    State strong = s;
    strong.grain_options.amount.value = 80;
    EXPECT_GT(spread_g(film_grain(strong, src)), 1.8f * spread_g(first));

    State large = s;
    large.grain_options.scale.value = 40;  // magnification about 2.3
    EXPECT_GT(neighbour_correlation(film_grain(large, src), w),
              neighbour_correlation(first, w) + 0.2f);
}

TEST_F(GrainStage, ScanGrainMovesKeepsTheMeanAndFollowsTheAmount) {
    const int w = 96, h = 54;
    auto src = uniform({0.5f, 0.5f, 0.5f, 1}, w, h);
    State s;
    s.grain_options.type = 1;
    auto run = [&](const State& st) {
        auto dst = blank_like(src);
        ScanGrainKernel(queue, st, src, dst).process();
        return pixels(dst);
    };
    const auto a = run(s), b = run(s);
    int differ = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        differ += a[i].g != b[i].g;
        ASSERT_EQ(a[i].a, 1.0f);
    }
    EXPECT_GT(differ, int(a.size() / 2));
    EXPECT_NEAR(mean_g(a), 0.5f, 0.02f);
    EXPECT_GT(spread_g(a), 0.0f);
    State strong = s;
    strong.grain_options.amount.value = 90;
    EXPECT_GT(spread_g(run(strong)), 1.5f * spread_g(a));
}

// ---- Grain noise ----------------------------------------------------------------------------
// The noise hashes sines of large arguments: its values differ from device to device, but not
// the structure the formula gives it whatever the hash yields, nor its values where every sine
// argument of the hash is small enough to be exact.

constexpr const char* kHelperProgram = "tests/effects/HelperKernels.cl";

// The noise's step between lattice points: 6t^5 - 15t^4 + 10t^3.
double quintic(double t) { return t * t * t * (t * (6 * t - 15) + 10); }

// Unrotated (rotation 0, scale 1), the generator's lattice has cells of cluster_size texels:
// texel (x, y) lies at (x, y) / cluster_size. At a lattice point the noise is 0, and the texel
// 0.5 exactly in every channel. Between lattice points the noise blends its four corners' ramps
// g . (f - corner) by the quintic step F of each coordinate. A gradient component is
// (2U - 1) 4 - 1 with U the fraction of a hash, uniform on 0..1: its mean is -1, so the mean
// noise at (fx, fy) is F(fx) - fx + F(fy) - fy, and over a cell's rows (where F(f) - f sums to
// 0) F(fx) - fx. A linear step, or gradients centred on 0, leave the mean 0 everywhere.
TEST_F(GrainStage, NoiseVanishesOnItsLatticeAndAveragesToTheQuinticStepBetween) {
    const int n = 512, cell = 8;
    State s = small_canvas(n, n, 1.0f);
    s.grain_options.rotation = 0;
    s.grain_options.cluster_size = float(cell);
    const auto grain = pixels(generate(s, uniform({0, 0, 0, 1}, n, n)));
    ASSERT_EQ(grain.size(), std::size_t(n * n));
    std::vector<double> along_x(cell), along_y(cell);
    int lattice = 0, off = 0;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const Px& q = grain[std::size_t(y * n + x)];
            if (x % cell == 0 && y % cell == 0) {
                ++lattice;
                if (q.r != 0.5f || q.g != 0.5f || q.b != 0.5f) {
                    if (off++ == 0)
                        ADD_FAILURE() << "lattice texel " << x << ", " << y << ": " << q.r
                                      << " " << q.g << " " << q.b;
                }
            }
            along_x[std::size_t(x % cell)] += q.r;
            along_y[std::size_t(y % cell)] += q.r;
        }
    }
    EXPECT_EQ(lattice, (n / cell) * (n / cell));
    EXPECT_EQ(off, 0);
    const double per_bin = double(n) * n / cell;
    for (int k = 0; k < cell; ++k) {
        const double f = double(k) / cell;
        const double want = 0.5 + quintic(f) - f;
        EXPECT_NEAR(along_x[std::size_t(k)] / per_bin, want, 0.02) << "across, at " << f;
        EXPECT_NEAR(along_y[std::size_t(k)] / per_bin, want, 0.02) << "down, at " << f;
    }
}

// The hash of a lattice column at (x, y) and time t is sin(dot((x, y) + t, (12.9898, 78.233)))
// times 43758.5453: its sine in the float arithmetic of the formula (each product rounded).
float lattice_sine(float x, float y, float t) {
    const float a = (x + t) * 12.9898f;
    const float b = (y + t) * 78.233f;
    return static_cast<float>(std::sin(static_cast<double>(a + b)));
}
float fraction(float v) { return v - std::floor(v); }

// With a lattice unit of 2^-20, the time at minus cell (i, i)'s centre and the layer i, every
// hash argument of the permutations of the cell's four columns, (column + time) . (12.9898,
// 78.233), is 0, 12.9898 u, 78.233 u or their sum: sin x is x there, and the permutations are
// a few roundings of float products. The layer's lattice height (i + 1/2) u plus the time is 0,
// so the gradient's hash argument is one rounded product of the permutation plus the time, and
// its sine the device's to its last bits: the gradient (2 fract(n) - 1) 4 - 1,
// (2 fract(1.2154 n) - 1) 4 - 1 of n = hash(permutation, layer height) is known to about 0.005
// of its 0..1 fraction (a wrong permutation or gradient formula misses by about 0.25).
// The noise's slope at a lattice point is that point's gradient (the quintic step is flat
// there): measured a 256th of a cell off each column, along x and along y.
TEST_F(GrainStage, NoiseSlopesAtTheLatticeAreTheHashedGradients) {
    const float unit = std::ldexp(1.0f, -20);
    const float step = std::ldexp(1.0f, -8);
    const int lanes = 16;  // the helper kernel's rows are whole rows of lanes
    int checked = 0;
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(::testing::Message() << "cell " << i);
        const float t = -(float(i) + 0.5f) * unit;
        const float height = float(i) * unit + 0.5f * unit;  // the layer i's lattice height
        // Each column (cx, cy) of the cell: the noise a step along x and a step along y off it.
        std::vector<Px> at(lanes, Px{float(i) + 0.5f, float(i) + 0.5f, t, 1});
        for (int c = 0; c < 4; ++c) {
            const float cx = float(i + c % 2), cy = float(i + c / 2);
            at[std::size_t(2 * c)] = {cx + step, cy, t, 1};
            at[std::size_t(2 * c + 1)] = {cx, cy + step, t, 1};
        }
        auto src = row(at);
        auto dst = blank_like(src);
        Kernel k(queue, "kernel_test_grain_noise", src, dst, false, kHelperProgram);
        k.setup_handler = [&](CommandEncoder& e) {
            ArgBinder(e, 2) << unit << float(i);
            return CommandEncoder::Size{};
        };
        k.process();
        const auto noise = pixels(dst);
        for (int c = 0; c < 4; ++c) {
            const float x = (float(i + c % 2) + 0.5f) * unit, y = (float(i + c / 2) + 0.5f) * unit;
            // The permutation: the fraction of 1.3647 x 43758.5453 x sin, whose last bit depends
            // on the order of the products (with fast math a compiler folds the constants) and
            // on whether the product is rounded before its fraction is taken.
            const float sine = lattice_sine(x, y, t);
            std::vector<float> fractions;
            for (const double product : {double(1.3647f * (sine * 43758.5453f)),
                                         double(sine * (1.3647f * 43758.5453f)),
                                         double(1.3647f) * double(sine * 43758.5453f),
                                         double(sine) * double(1.3647f * 43758.5453f)})
                fractions.push_back(static_cast<float>(product - std::floor(product)));
            for (int axis = 0; axis < 2; ++axis) {
                // The gradient component from the slope, back to its hash fraction.
                const double g = noise[std::size_t(2 * c + axis)].r / step;
                const double got = ((g + 1) / 4 + 1) / 2;
                double nearest = 1;
                for (const float f : fractions) {
                    const float h = lattice_sine(f * 2.0f - 1.0f, height, t) * 43758.5453f;
                    const double d = std::fabs(got - fraction(axis ? 1.2154f * h : h));
                    nearest = std::min({nearest, d, 1 - d});
                }
                EXPECT_LT(nearest, 0.02)
                    << "column " << c % 2 << ", " << c / 2 << (axis ? " along y" : " along x")
                    << ": gradient " << g << ", its hash fraction " << got;
                ++checked;
            }
        }
    }
    EXPECT_EQ(checked, 64);
}

// The hash of 32 bits (shifts and adds), and the value in 0..1 of a hash's low 23 bits as a
// mantissa.
std::uint32_t hash_bits(std::uint32_t x) {
    x += x << 10;
    x ^= x >> 6;
    x += x << 3;
    x ^= x >> 11;
    x += x << 15;
    return x;
}
float mantissa_value(std::uint32_t m) {
    return std::bit_cast<float>((m & 0x007FFFFFu) | 0x3F800000u) - 1.0f;
}
// The random value of four floats: the hash of their bits, each but the first hashed first.
float random4(float a, float b, float c, float d) {
    const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
    return mantissa_value(hash_bits(bits(a) ^ hash_bits(bits(b)) ^ hash_bits(bits(c)) ^
                                    hash_bits(bits(d))));
}

// Scan grain's time at a pixel of colour c for the time value T: q = random(mix(R, T, T c))
// with R the random value of c; the hashed value's x, y and z are floor(fract(q / 2) 7) q - 1 =
// h (q < 1), its w 1.5 - 3 |h|; the time is 0.01 T + 0.99 (3 h + w) / 4. (With T and the
// colour's components powers of two, T c and its product with T - R are exact: the mix rounds
// the same whatever the device fuses, and the hash's input bits are the formula's.)
float scan_time(Px c, float T) {
    const float r = random4(c.r, c.g, c.b, c.a);
    const auto mixed = [&](float v) { return r + (T - r) * (T * v); };
    const float q = random4(mixed(c.r), mixed(c.g), mixed(c.b), mixed(c.a));
    const float h = std::floor(0.5f * q * 7.0f) * q - 1.0f;
    return 0.01f * T + 0.99f * (3.0f * h + 1.5f - 3.0f * std::fabs(h)) / 4.0f;
}

// Scan grain's lattice: red's noise is that of the pixel's position turned about the picture's
// centre by t + 1.425 and scaled to (W, H) / scale cells, with t the pixel's colour-derived
// time; green's and blue's turned by t + 3.892 and t + 5.835 (the colour weight 1: noise of
// their own). Near a lattice point the noise is its gradient's ramp, |g . d| <= 5 (|dx| + |dy|)
// (and a step's 10 |d|^3 of the other corners), so the grain there is about 0.5, and with the
// mid-tones alone the overlay leaves the colour where it was: |out - c| <= w c |noise| for a
// channel c <= 0.5 with the mid-tone weight w of the colour's luminance. Every pixel within 0.03
// of a cell of a lattice point predicted from the time and the offsets is held to that; at
// random places most pixels depart further. The kernel runs directly with a known time value,
// on flat colours whose times differ.
TEST_F(GrainStage, ScanGrainLatticeTurnsWithTheColoursTime) {
    const int w = 160, h = 96;
    const float scale = 8.0f;
    const float offsets[3] = {1.425f, 3.892f, 5.835f};
    const struct {
        Px colour;
        float T;
    } cases[] = {{{0.5f, 0.5f, 0.5f, 1}, 0.25f},   {{0.5f, 0.5f, 0.25f, 1}, 0.25f},
                 {{0.25f, 0.5f, 0.25f, 1}, 0.5f},  {{0.5f, 0.5f, 0.125f, 1}, 0.125f},
                 {{0.25f, 0.5f, 0.5f, 1}, 0.25f},  {{0.5f, 0.5f, 0.5f, 1}, 0.5f}};
    std::vector<float> times;
    for (const auto& [colour, T] : cases) {
        const float t = scan_time(colour, T);
        SCOPED_TRACE(::testing::Message() << "colour " << colour.r << " " << colour.g << " "
                                          << colour.b << ", time value " << T << ", time " << t);
        for (const float other : times) EXPECT_GT(std::fabs(t - other), 0.005f);
        times.push_back(t);
        auto src = uniform(colour, w, h);
        auto dst = blank_like(src);
        Kernel k(queue, "kernel_scan_grain", src, dst);
        k.lane_rows = true;
        k.setup_handler = [&](CommandEncoder& e) {
            // scale, amount, shadows, mid-tones, highlights, cell, coloured, colour, rotation, time
            ArgBinder(e, 2) << scale << 1.0f << 0.0f << 1.0f << 0.0f << 1.6f << std::uint32_t(1)
                            << 1.0f << 1.0f << T;
            return CommandEncoder::Size{};
        };
        k.process();
        const auto out = pixels(dst);
        const float l = luma_yuv(colour.r, colour.g, colour.b);
        const double weight = std::exp(-0.5 * std::pow((l - 0.5) / 0.2, 2.0));
        const double aspect = double(w) / h;
        for (int channel = 0; channel < 3; ++channel) {
            const double angle = double(t) + offsets[channel];
            const float c = channel == 0 ? colour.r : channel == 1 ? colour.g : colour.b;
            const double near_bound = weight * c * (5 * 0.06 + 0.003);
            int near = 0, elsewhere = 0, departing = 0;
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    const double ax = 2.0 * x / (w - 1) - 1, ay = 2.0 * y / (h - 1) - 1;
                    const double rx = ax * aspect * std::cos(angle) - ay * std::sin(angle);
                    const double ry = ay * std::cos(angle) + ax * aspect * std::sin(angle);
                    const double X = (rx / aspect * 0.5 + 0.5) * w / scale;
                    const double Y = (ry * 0.5 + 0.5) * h / scale;
                    const double dx = std::fabs(X - std::round(X));
                    const double dy = std::fabs(Y - std::round(Y));
                    const Px& p = out[std::size_t(y * w + x)];
                    const double d = std::fabs((channel == 0 ? p.r : channel == 1 ? p.g : p.b) - c);
                    if (dx > 0.03 || dy > 0.03) {
                        ++elsewhere;
                        departing += d > near_bound;
                        continue;
                    }
                    ++near;
                    EXPECT_LE(d, weight * c * (5 * (dx + dy) + 0.003) + 1e-5)
                        << "channel " << channel << " at " << x << ", " << y << " (" << dx
                        << ", " << dy << " off the lattice)";
                }
            }
            EXPECT_GE(near, 25) << "channel " << channel;
            EXPECT_GT(departing, elsewhere / 3) << "channel " << channel;
        }
    }
}

// A missing texture makes the stages return without writing.
TEST_F(GrainStage, MissingTexturesWriteNothing) {
    auto src = uniform({0.5f, 0.5f, 0.5f, 1}, 4, 4);
    State s;
    FilmGrainKernel film(queue, s, src, nullptr);
    film.process();
    ScanGrainKernel scan(queue, s, nullptr, src);
    scan.process();
    for (const auto& p : pixels(src)) EXPECT_EQ(p.g, 0.5f);
}

}  // namespace
}  // namespace kopravel::test
