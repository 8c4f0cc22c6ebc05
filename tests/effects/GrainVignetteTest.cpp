// The grain stages and the vignette on the OpenCL device. The vignette and the grain blend are
// deterministic and held to CPU references written from their formulas; the grain noise itself
// (hashes of sines of large arguments, not bit-exact across devices) is held to its statistics,
// with the time values reproduced through the stage's seeding seam.

#include <cmath>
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
