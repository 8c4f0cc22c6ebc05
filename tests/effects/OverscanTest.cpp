// Overscan: the gate parameter record on both sides, the gate assembly and overlay
// kernels against CPU references, the gate cache over small synthetic gates, and
// the stage with the built-in gates (the vignette inside the gate; its mask keeps the
// halation and the grain out of the perforation band).
#include <cmath>
#include <opencv2/imgcodecs.hpp>
#include <optional>
#include <random>
#include <string>

#include "EffectsTestSupport.h"
#include "kopravel/effects/FilmGrain.h"
#include "kopravel/effects/FilmHalation.h"
#include "kopravel/effects/GateCache.h"
#include "kopravel/effects/Overscan.h"
#include "kopravel/effects/StageOptions.h"
#include "kopravel/effects/Vignette.h"
#include "kopravel/gpu/ArgBinder.h"
#include "kopravel/gpu/MemoryHolder.h"

namespace kopravel::test {
namespace {

constexpr const char* kHelperProgram = "tests/effects/HelperKernels.cl";

// A picture with its pixels on the host; reads outside clamp to the edge.
struct Image {
    std::vector<Px> p;
    int w = 0, h = 0;
    Px at(int x, int y) const {
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
        return p[std::size_t(y * w + x)];
    }
};

Image random_image(int w, int h, std::mt19937& rng, bool binary_alpha = false) {
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    Image img{{}, w, h};
    for (int i = 0; i < w * h; ++i) {
        float a = u(rng);
        if (binary_alpha) a = a < 0.5f ? 0.0f : 1.0f;
        img.p.push_back({u(rng), u(rng), u(rng), a});
    }
    return img;
}

// The kernels' "over" composite, clamped.
Px over(Px base, Px o) {
    const float a = o.a + base.a * (1.0f - o.a);
    const float d = a > 0.0f ? a : a + 1.0f;
    return {clampf((o.r * o.a + base.r * base.a * (1 - o.a)) / d),
            clampf((o.g * o.a + base.g * base.a * (1 - o.a)) / d),
            clampf((o.b * o.a + base.b * base.a * (1 - o.a)) / d), clampf(a)};
}

bool inside(int x, int y, int w, int h) { return x >= 0 && y >= 0 && x < w && y < h; }

// The gate assembly, texel by texel: {frame, mask}.
std::pair<std::vector<Px>, std::vector<Px>> assemble_cpu(int W, int H, const Image& L,
                                                         const Image& R, const Image& T,
                                                         const Image& B, const Image& PL,
                                                         const Image& PR,
                                                         const overscan_params_t& q) {
    std::vector<Px> out, mask;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            Px c{0, 0, 0, 0};
            auto add = [&](Px s, float k) {
                s.a *= k;
                c = over(c, s);
            };
            if (x < std::min(W, L.w)) add(L.at(x, y), q.opacity);
            if (inside(x - W + R.w, y - H + R.h, W, H))
                add(R.at(x - W + R.w, y - H + R.h), q.opacity);
            if (x - L.w >= 0 && x - L.w < W - R.w - L.w) {
                add(T.at(x - L.w, y), q.opacity);
                if (y - H + B.h >= 0) add(B.at(x - L.w, y - H + B.h), q.opacity);
            }
            float lm = 0, rm = 0;
            const auto& pf = q.perforation;
            const int ly = y - int(std::floor(pf.l_offset.y * float(H)));
            if (inside(x, ly, W, H) && pf.left_opacity > 0) {
                lm = PL.at(x, ly).a;
                add(PL.at(x, ly), q.opacity * pf.left_opacity);
            }
            const int rx = PR.w - (x - int(pf.r_offset.x * float(W)));
            const int ry = y - int(pf.r_offset.y * float(H));
            if (inside(rx, ry, W, H) && pf.right_opacity > 0) {
                rm = PR.at(rx, ry).a;
                add(PR.at(rx, ry), q.opacity * pf.right_opacity);
            }
            if (lumf(c) < 0.5f || pf.exposure >= 0) {
                const float k = std::exp2(pf.exposure);
                c = {clampf(c.r * k), clampf(c.g * k), clampf(c.b * k), clampf(c.a)};
            }
            const float m = clampf(1.0f - (lm + rm));
            out.push_back(c);
            mask.push_back({m, m, m, 1});
        }
    return {out, mask};
}

// Small synthetic gates: PNG frames made here, kept for the whole test program.
struct SyntheticGate {
    std::vector<std::vector<std::uint8_t>> files;
    ImageTable frames, perforations, broken, garbage;
    std::shared_ptr<OverscanBundleDefinition> definition;
};

std::vector<std::uint8_t> png(int w, int h, int seed) {
    cv::Mat img(h, w, CV_8UC4);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.at<cv::Vec4b>(y, x) = cv::Vec4b(rng() & 255, rng() & 255, rng() & 255, rng() & 255);
    std::vector<std::uint8_t> bytes;
    cv::imencode(".png", img, bytes);
    return bytes;
}

const SyntheticGate& synthetic_gate() {
    static const SyntheticGate gate = [] {
        SyntheticGate g;
        for (int i = 0; i < 3; ++i) g.files.push_back(png(64, 36, i));
        for (int i = 0; i < 3; ++i) g.files.push_back(png(12, 36, 10 + i));
        g.files.push_back({1, 2, 3, 4, 5, 6, 7, 8});  // not an image
        for (int i = 0; i < 3; ++i) g.frames.push_back(EncodedImage(g.files[std::size_t(i)]));
        for (int i = 3; i < 6; ++i) g.perforations.push_back(EncodedImage(g.files[std::size_t(i)]));
        g.broken = {EncodedImage{}, EncodedImage{}};
        g.garbage = {EncodedImage(g.files[6]), EncodedImage(g.files[6])};
        auto def = std::make_shared<OverscanBundleDefinition>();
        def->id = "test_gate";
        def->name = "Test";
        def->geometry = {{64, 36}, {8, 2}, {8, 34}, {56, 34}, {56, 2}};
        auto style = [](const char* id, const ImageTable* images) {
            GateStyle s;
            s.preset.id = id;
            s.preset.reference_size = 3840;
            s.images = images;
            return s;
        };
        def->styles = {style("film_gate_neat_normal", &g.frames),
                       style("missing_frames", &g.broken), style("garbage", &g.garbage)};
        def->negative_perforation = {&g.perforations, true, false};
        def->positive_perforation = {&g.perforations, true, false};
        g.definition = def;
        return g;
    }();
    return gate;
}

class Overscan : public StageTest {
protected:
    TexturePtr image_texture(const Image& img) {
        return texture(img.p, std::size_t(img.w), std::size_t(img.h));
    }

    std::vector<Px> run_overlay(const Image& source, const Image& overlay, std::size_t w,
                                std::size_t h) {
        auto dst = blank_texture(w, h);
        OverscanOverlayKernel(queue, image_texture(source), dst, image_texture(overlay), {})
            .process();
        return pixels(dst);
    }

    TextureDesc desc(std::size_t w, std::size_t h) {
        TextureDesc d;
        d.width = w;
        d.height = h;
        return d;
    }
};

TEST_F(Overscan, TheParameterRecordHasOneLayoutOnHostAndDevice) {
    overscan_params_t p = default_overscan_params();
    p.perforation.l_offset = {0.5f, 0.125f};
    p.perforation.r_offset = {0.75f, 0.0625f};
    p.perforation.left_opacity = 0.25f;
    p.perforation.right_opacity = 0.375f;
    p.perforation.exposure = -1.5f;
    p.opacity = 0.875f;
    auto params = MemoryHolder::Make(queue, &p, sizeof p);
    std::vector<float> echo(16, -1.0f);
    auto out = MemoryHolder::Make(queue, echo.data(), echo.size() * sizeof(float));
    auto one = blank_texture(1, 1);
    Kernel k(queue, "kernel_test_overscan_params_layout", one, one, false, kHelperProgram);
    k.setup_handler = [&](CommandEncoder& e) {
        ArgBinder(e, 2) << params << out;
        return CommandEncoder::Size{};
    };
    k.process();
    ASSERT_FALSE(out->get_bytes(echo.data(), echo.size() * sizeof(float)));
    EXPECT_EQ(echo[0], float(sizeof(overscan_params_t)));
    EXPECT_EQ(echo[1], float(offsetof(overscan_params_t, perforation.l_offset)));
    EXPECT_EQ(echo[2], float(offsetof(overscan_params_t, perforation.r_offset)));
    EXPECT_EQ(echo[3], float(offsetof(overscan_params_t, perforation.left_opacity)));
    EXPECT_EQ(echo[4], float(offsetof(overscan_params_t, perforation.right_opacity)));
    EXPECT_EQ(echo[5], float(offsetof(overscan_params_t, perforation.exposure)));
    EXPECT_EQ(echo[6], float(offsetof(overscan_params_t, opacity)));
    const std::vector<float> values{0.125f, 0.75f, 0.0625f, 0.25f, 0.375f, -1.5f, 0.875f};
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(echo[7 + i], values[i]) << i;
}

TEST_F(Overscan, AssemblyMatchesItsReference) {
    std::mt19937 rng(7);
    const int W = 40, H = 24;
    const Image L = random_image(10, H, rng), R = random_image(10, H, rng);
    const Image T = random_image(20, 6, rng), B = random_image(20, 6, rng);
    const Image PL = random_image(8, H, rng, true), PR = random_image(8, H, rng, true);
    struct Case {
        const char* name;
        float l_y, r_x, r_y, left, right, exposure, opacity;
    };
    const float r_x = 1.0f - 8.0f / float(W);  // the right strip ends at the frame's edge
    const Case cases[] = {
        {"both strips", 0, r_x, 0, 1, 1, 0, 1},
        {"right strip only", 0, r_x, 0, 0, 1, 0, 1},
        {"no strips (mode OFF)", 0, r_x, 0, 0, 0, 0, 1},
        {"strips moved down", 0.25f, r_x, 0.125f, 1, 1, 0, 1},
        {"exposure -1 darkens the dark parts", 0, r_x, 0, 1, 1, -1, 1},
        {"exposure +1 doubles", 0, r_x, 0, 1, 1, 1, 1},
        {"half opacity", 0, r_x, 0, 1, 0.5f, 0, 0.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        overscan_params_t q = default_overscan_params();
        q.perforation.l_offset = {0.0f, c.l_y};
        q.perforation.r_offset = {c.r_x, c.r_y};
        q.perforation.left_opacity = c.left;
        q.perforation.right_opacity = c.right;
        q.perforation.exposure = c.exposure;
        q.opacity = c.opacity;
        auto out = blank_texture(W, H);
        OverscanAssembleKernel k(queue, out, out, image_texture(L), image_texture(R),
                                 image_texture(T), image_texture(B), image_texture(PL),
                                 image_texture(PR), q);
        k.process();
        const auto [frame, mask] = assemble_cpu(W, H, L, R, T, B, PL, PR, q);
        expect_near(pixels(out), frame, 1e-5f);
        expect_near(pixels(k.get_damage_mask()), mask, 1e-6f);
    }
}

TEST_F(Overscan, ParametersFollowTheGateTheFlipAndTheMode) {
    OverscanBundleDefinition left_only = *synthetic_gate().definition;
    left_only.perforation_exposure = 0.5f;
    struct Case {
        const char* name;
        bool flip;
        int mode;
        float left, right;
    };
    const Case cases[] = {
        {"negative", false, 0, 1, 0},   {"flipped: the strip moves to the right", true, 0, 0, 1},
        {"positive", false, 1, 1, 0},   {"OFF", false, 2, 0, 0},
        {"OFF flipped", true, 2, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        states::Overscan o;
        o.flip = c.flip;
        o.perforation_mode = c.mode;
        o.exposure = -1.0f;
        const auto p = OverscanAssembler::make_params(left_only, o, 120, 1000);
        EXPECT_EQ(p.perforation.left_opacity, c.left);
        EXPECT_EQ(p.perforation.right_opacity, c.right);
        EXPECT_FLOAT_EQ(p.perforation.r_offset.x, 0.88f);
        EXPECT_EQ(p.perforation.r_offset.y, 0.0f);
        EXPECT_EQ(p.perforation.l_offset.y, 0.0f);
        EXPECT_FLOAT_EQ(p.perforation.exposure, -0.5f);
        EXPECT_EQ(p.opacity, 1.0f);
    }
    // The built-in gates carry their own sides: Super 8 has its strip on the left only.
    const auto super8 = GateRepository::find_by_id("film_gates_super_8mm_133");
    ASSERT_TRUE(super8);
    states::Overscan flipped;
    flipped.flip = true;
    const auto p = OverscanAssembler::make_params(*super8, flipped, 10, 100);
    EXPECT_EQ(p.perforation.left_opacity, 0.0f);
    EXPECT_EQ(p.perforation.right_opacity, 1.0f);
}

TEST_F(Overscan, OverlayIsCentredAndRepeatsRowsAboveAShortFrame) {
    std::mt19937 rng(3);
    const std::size_t w = 20, h = 12;
    const Image src = random_image(int(w), int(h), rng);
    struct Case {
        const char* name;
        int ow, oh;
    };
    for (const Case c :
         {Case{"larger frame", 26, 16}, Case{"same size", 20, 12}, Case{"shorter frame", 20, 8}}) {
        SCOPED_TRACE(c.name);
        const Image ov = random_image(c.ow, c.oh, rng);
        const int ox = int(0.5f * float(int(w) - c.ow)), oy = int(0.5f * float(int(h) - c.oh));
        std::vector<Px> want;
        for (int y = 0; y < int(h); ++y)
            for (int x = 0; x < int(w); ++x) {
                int px = x - ox, py = y - oy;
                Px base{0, 0, 0, 1};
                if (inside(px, py, c.ow, c.oh)) {
                    base = src.at(x, y);
                } else if (py < 0) {
                    base = src.at(x, py + oy + c.oh * int(std::ceil(float(-py) / float(c.oh))));
                    py += c.oh;
                } else if (py >= c.oh) {
                    base = src.at(x, py + oy - c.oh * (py / c.oh));
                    py -= c.oh;
                }
                const Px o = ov.at(px, py);
                want.push_back(mix_rgb(base, o, o.a));
                want.back().a = 1.0f;
            }
        expect_near(run_overlay(src, ov, w, h), want, 1e-5f);
    }
}

TEST_F(Overscan, TransformKeepsTheUnmovedPictureAndShiftsByWholeTexels) {
    std::mt19937 rng(5);
    const Image src = random_image(9, 5, rng);
    auto in = image_texture(src);
    auto out = blank_like(in);
    TransformKernel(queue, {}, in, out).process();
    expect_near(pixels(out), src.p, 0.0f);

    // Half a texel: the mean of the two texels about the position (the last column's position
    // lies past the picture: black).
    TransformKernel::Options half;
    half.x = 0.0625f;
    TransformKernel(queue, half, in, out).process();
    std::vector<Px> between;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 9; ++x)
            between.push_back(x + 1 < 9 ? mix_rgb(src.at(x, y), src.at(x + 1, y), 0.5f)
                                        : Px{0, 0, 0, 1});
    for (int i = 0; i < 45; ++i)
        if (i % 9 < 8)
            between[std::size_t(i)].a =
                0.5f * (src.p[std::size_t(i)].a + src.p[std::size_t(i + 1)].a);
    expect_near(pixels(out), between, 1e-6f);

    TransformKernel::Options shift;
    shift.x = 0.25f;  // two texels of the eight between the first and the last
    TransformKernel(queue, shift, in, in).process();  // in place
    std::vector<Px> want;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 9; ++x) want.push_back(x + 2 < 9 ? src.at(x + 2, y) : Px{0, 0, 0, 1});
    expect_near(pixels(in), want, 1e-6f);
}

// The stage's one gate pass against the passes it stands for, run one by one: the transform,
// the vignette in place, the assembly at the frame's size, the crop of a frame larger than the
// picture, and the overlays of the frame and of its mask. Frames larger, shorter and narrower
// than the picture, and of its size; with and without the vignette.
TEST_F(Overscan, FramePassIsTheSeparatePassesInOne) {
    std::mt19937 rng(17);
    const int w = 40, h = 24;
    const Image picture = random_image(w, h, rng);
    struct Case {
        const char* name;
        int fw, fh;
        bool vignette;
    };
    const Case cases[] = {
        {"larger frame", 50, 31, true},
        {"frame of the picture's size", 40, 24, false},
        {"shorter and narrower frame", 34, 15, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int lw = c.fw / 4, th = c.fh / 4;
        auto piece = [&](int pw, int ph, bool binary = false) {
            return image_texture(random_image(pw, ph, rng, binary));
        };
        GatePieces pieces;
        pieces.split = std::make_shared<OverscanSplit>();
        pieces.split->desc = desc(std::size_t(c.fw), std::size_t(c.fh));
        pieces.split->left = piece(lw, c.fh);
        pieces.split->right = piece(lw, c.fh);
        pieces.split->top = piece(c.fw - 2 * lw, th);
        pieces.split->bottom = piece(c.fw - 2 * lw, th);
        pieces.perforation_left = std::make_shared<PerfSplit>(PerfSplit{piece(5, c.fh, true)});
        pieces.perforation_right = std::make_shared<PerfSplit>(PerfSplit{piece(5, c.fh, true)});
        pieces.params = default_overscan_params();
        pieces.params.perforation.r_offset.x = 1.0f - 5.0f / float(c.fw);
        pieces.params.perforation.exposure = -0.5f;
        TransformKernel::Options transform;
        transform.x = 0.07f;
        transform.y = -0.05f;
        transform.scale_x = transform.scale_y = 1.2f;
        State vs;
        vs.vignette_options.exposure.value = -1.0f;
        vs.vignette_options.gradient[0].value = 30;
        vs.vignette_options.position.coord = {0.2f, -0.3f};
        vs.vignette_options.ratio.value = 40;
        const auto window = OverscanKernel::gate_window(std::size_t(c.fw), std::size_t(c.fh),
                                                        std::size_t(w), std::size_t(h));
        ASSERT_FALSE(window.empty());

        // One by one.
        auto source = image_texture(picture);
        auto placed = blank_like(source);
        TransformKernel(queue, transform, source, placed).process();
        if (c.vignette) VignetteKernel(queue, vs, placed, placed).process();
        auto frame = blank_texture(std::size_t(c.fw), std::size_t(c.fh));
        OverscanAssembleKernel assemble(queue, frame, frame, pieces.split->left,
                                        pieces.split->right, pieces.split->top,
                                        pieces.split->bottom, pieces.perforation_left->texture,
                                        pieces.perforation_right->texture, pieces.params);
        assemble.process();
        TexturePtr gate = frame, gate_mask = assemble.get_damage_mask();
        const float a = c.fw > w ? float(c.fw - w) / float(c.fw) * 0.5f : 0.0f;
        const float b = c.fh > h ? float(c.fh - h) / float(c.fh) * 0.5f : 0.0f;
        if (a > 0.0f || b > 0.0f) {
            gate = TextureHolder::Crop(gate, a, a, b, b);
            gate_mask = TextureHolder::Crop(gate_mask, a, a, b, b);
        }
        EXPECT_EQ(gate->get_width(), window.width);
        EXPECT_EQ(gate->get_height(), window.height);
        auto framed = blank_like(source);
        OverscanOverlayKernel(queue, placed, framed, gate, {}).process();
        auto mask = blank_like(source);
        OverscanOverlayKernel(queue, framed, mask, gate_mask, {}).process();

        // In one pass.
        auto one = blank_like(source);
        auto one_mask = blank_like(source);
        std::optional<VignetteOptions> vignette;
        if (c.vignette) vignette = make_vignette_options(vs);
        OverscanFrameKernel(queue, source, one, one_mask, pieces, window, transform, vignette)
            .process();
        expect_near(pixels(one), pixels(framed), 1e-5f);
        expect_near(pixels(one_mask), pixels(mask), 1e-5f);
    }
}

// ---- gate cache -----------------------------------------------------------------------------

TEST_F(Overscan, CachePicksAnotherFrameEachTimeUnlessTheGateIsStatic) {
    GateCache cache;
    cache.set_source(synthetic_gate().definition);
    states::Overscan o;
    o.static_gate = false;
    cache.set_state(o);
    const TextureDesc target = desc(64, 36);
    int last = -1;
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(cache.get_gate(queue, target, false));
        EXPECT_NE(cache.last_gate_index(), last);
        last = cache.last_gate_index();
        ASSERT_TRUE(cache.get_perforation(queue, desc(16, 36), true));
        const int first = cache.last_perforation_index();
        ASSERT_TRUE(cache.get_perforation(queue, desc(16, 36), true));
        EXPECT_NE(cache.last_perforation_index(), first);
    }
    o.static_gate = true;
    cache.set_state(o);
    ASSERT_TRUE(cache.get_gate(queue, target, false));
    const int held = cache.last_gate_index();
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(cache.get_gate(queue, target, false));
        EXPECT_EQ(cache.last_gate_index(), held);
    }
}

TEST_F(Overscan, CacheCutsTheFrameIntoItsFourPieces) {
    GateCache cache;
    cache.set_source(synthetic_gate().definition);
    cache.set_state(states::Overscan{});
    // The frame's own height: used without resampling, whatever the width.
    const auto split = cache.get_gate(queue, desc(50, 36), false);
    ASSERT_TRUE(split && split->left && split->right && split->top && split->bottom);
    EXPECT_EQ(split->desc.width, 64u);
    EXPECT_EQ(split->left->get_width(), 16u);
    EXPECT_EQ(split->right->get_width(), 16u);
    EXPECT_EQ(split->left->get_height(), 36u);
    EXPECT_EQ(split->top->get_width(), 32u);
    EXPECT_EQ(split->bottom->get_width(), 32u);
    EXPECT_EQ(split->top->get_height(), 9u);
    // Another height: resampled to cover the target's width at the gate zoom (1 here).
    const auto scaled = cache.get_gate(queue, desc(32, 20), false);
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->desc.width, 32u);
    EXPECT_EQ(scaled->desc.height, 18u);
    // Perforations keep the target's height.
    const auto strip = cache.get_perforation(queue, desc(16, 18), true);
    ASSERT_TRUE(strip && strip->texture);
    EXPECT_EQ(strip->texture->get_height(), 18u);
    EXPECT_EQ(strip->texture->get_width(), 6u);
}

TEST_F(Overscan, CacheKeepsItsTexturesForEqualSettingsAndBoundsThemAcrossSizes) {
    GateCache cache;
    cache.set_source(synthetic_gate().definition);
    states::Overscan o;
    o.static_gate = false;
    cache.set_state(o);
    for (int i = 0; i < 6; ++i) cache.get_gate(queue, desc(64, 36), false);
    const std::size_t held = cache.gate_entries();
    EXPECT_GE(held, 2u);

    states::Overscan same = o;
    same.enabled = !o.enabled;
    cache.set_state(same);
    auto twin = std::make_shared<OverscanBundleDefinition>(*synthetic_gate().definition);
    cache.set_source(twin);
    EXPECT_EQ(cache.gate_entries(), held);

    same.scale.value = 10.0f;
    cache.set_state(same);
    EXPECT_EQ(cache.gate_entries(), 0u);

    // Moving between a few sizes keeps each size's frames: a size seen again is not rebuilt.
    // A cache with no bytes to spare keeps only the size used last.
    same.static_gate = true;
    GateCache spare_none(0);
    for (GateCache* c : {&cache, &spare_none}) {
        c->set_source(synthetic_gate().definition);
        c->set_state(same);
    }
    const TextureDesc sizes[] = {desc(64, 36), desc(48, 20), desc(40, 30)};
    std::vector<std::shared_ptr<OverscanSplit>> first;
    for (const auto& size : sizes) first.push_back(cache.get_gate(queue, size, false));
    for (int round = 0; round < 3; ++round)
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(cache.get_gate(queue, sizes[i], false), first[i]);
            ASSERT_TRUE(spare_none.get_gate(queue, sizes[i], false));
            EXPECT_EQ(spare_none.gate_entries(), 1u);
        }
    EXPECT_EQ(cache.gate_entries(), 3u);

    // Many frames at ever new sizes: the textures of the sizes used longest ago go.
    same.static_gate = false;
    cache.set_state(same);
    for (int i = 0; i < 24; ++i) {
        const TextureDesc target = desc(40 + std::size_t(i), 20 + std::size_t(i % 7));
        cache.get_gate(queue, target, false);
        cache.get_perforation(queue, desc(10 + std::size_t(i), target.height), true);
        cache.get_perforation(queue, desc(10 + std::size_t(i), target.height), true);
        EXPECT_LE(cache.gate_entries(), impl::gates_cache::kSizesKept);
        EXPECT_LE(cache.perforation_entries(), impl::gates_cache::kSizesKept * 2);
    }
    EXPECT_EQ(cache.gate_entries(), impl::gates_cache::kSizesKept);
    cache.update();
    EXPECT_EQ(cache.gate_entries(), 0u);
    EXPECT_EQ(cache.perforation_entries(), 0u);
}

TEST_F(Overscan, MissingOrBrokenFramesGiveNoGateAndOneLogLine) {
    std::vector<std::string> lines;
    GateCache::set_log_sink([&lines](const std::string& line) { lines.push_back(line); });
    GateCache cache;
    cache.set_source(synthetic_gate().definition);
    for (const char* style : {"missing_frames", "garbage"}) {
        SCOPED_TRACE(style);
        lines.clear();
        states::Overscan o;
        o.gate_shape_id = style;
        cache.set_state(o);
        EXPECT_FALSE(cache.get_gate(queue, desc(64, 36), false));
        EXPECT_FALSE(cache.get_gate(queue, desc(64, 36), false));
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.front().find("test_gate"), std::string::npos);
        EXPECT_NE(lines.front().find(style), std::string::npos);
        EXPECT_LE(lines.size(), 2u);  // once per frame, not per request
    }
    // A style the gate does not have, and no gate at all: nothing to draw, quietly.
    states::Overscan unknown;
    unknown.gate_shape_id = "no_such_style";
    cache.set_state(unknown);
    EXPECT_FALSE(cache.get_gate(queue, desc(64, 36), false));
    GateCache empty;
    EXPECT_FALSE(empty.get_gate(queue, desc(64, 36), false));
    EXPECT_FALSE(empty.get_perforation(queue, desc(64, 36), true));
    GateCache::set_log_sink(nullptr);
}

// ---- the stage with the built-in gates -------------------------------------------------------

// Where the stage puts a w x h picture in a gate, worked out from the gate table's opening (its
// corners in frame pixels) and the overscan record: the picture is shifted so that its centre
// sits on the opening's, that shift fading out as the gate zoom (`scale`) reaches the zoom at
// which the opening covers the picture, mirrored by `flip`, plus the picture's own offset
// (exchanged for horizontal film); and shrunk by `lens_zoom` towards the zoom at which the
// picture covers the opening.
struct GatePlacement {
    double tx, ty, ox, oy, frame_scale;
};
GatePlacement gate_placement(const GateGeometry& g, const states::Overscan& o, double w, double h) {
    const double gw = double(g.top_right.x) - g.top_left.x;
    const double gh = double(g.bottom_left.y) - g.top_left.y;
    const double cx = (double(g.top_left.x) + g.top_right.x) / 2 / g.frame.x;
    const double cy = (double(g.top_left.y) + g.bottom_left.y) / 2 / g.frame.y;
    // The opening as a picture: its whole frame pixels.
    const double ow = std::trunc(gw), oh = std::trunc(gh);
    const double off_centre =
        std::max(1 + std::sqrt(std::fabs(cx - 0.5)), 1 + std::sqrt(std::fabs(cy - 0.5)));
    // The zoom at which the opening, scaled so that the reference's width is the target's,
    // covers a target of tw x th in both directions, for an opening off the frame's centre more.
    const auto cover = [&](double tw, double th, double reference_width) {
        const double r = tw / reference_width;
        return std::max(tw / (gw * r), th / (gh * r)) * off_centre;
    };
    const auto fraction = [](const states::MappedRange& m) {
        return (double(m.value) - m.min) / (double(m.max) - m.min);
    };
    const auto mapped = [&](const states::MappedRange& m) {
        return m.out_min + (double(m.out_max) - m.out_min) * fraction(m);
    };
    const double z = cover(w, h, ow);
    const double gate_zoom = 1 + (z - 1) * fraction(o.scale);
    const double zl = cover(ow, oh, w);
    const double smallest = zl <= 0 ? 1 : std::min(zl, 1 / zl);
    GatePlacement p;
    p.frame_scale = 1 + (smallest - 1) * (1 - fraction(o.lens_zoom));
    p.ox = mapped(o.offset_x);
    p.oy = mapped(o.offset_y);
    if (o.film_orientation == 1) std::swap(p.ox, p.oy);
    p.tx = (cx - 0.5) * (o.flip ? -1 : 1) * (z - gate_zoom) / (z - 1) + p.ox;
    p.ty = cy - 0.5 + p.oy;
    return p;
}


class OverscanStage : public Overscan {
protected:
    static State enabled_state() {
        State s;
        s.overscan.enabled = true;
        return s;
    }
    // Runs the stage; returns the output and the mask it published (empty when none).
    std::pair<std::vector<Px>, TexturePtr> run(const State& s, const TexturePtr& in) {
        auto out = blank_like(in);
        OverscanKernel stage(queue, s, in, out);
        TexturePtr published;
        stage.add_mask_callback([&] { published = stage.get_mask(); });
        stage.process();
        return {pixels(out), published};
    }
};

// No gate drawn (stage off, unknown gate): the picture as the vignette stage leaves it, or
// copied; no mask is published.
TEST_F(OverscanStage, WithoutAGateThePictureIsCopiedOrVignetted) {
    std::mt19937 rng(11);
    const Image src = random_image(48, 27, rng);
    auto in = image_texture(src);
    State vignetted;
    vignetted.vignette_options.enabled = true;
    vignetted.vignette_options.exposure.value = -1.0f;
    vignetted.vignette_options.position.coord = {0.3f, -0.2f};
    auto expected = blank_like(in);
    VignetteKernel(queue, vignetted, in, expected).process();
    const auto shaded = pixels(expected);
    for (const bool enabled : {false, true}) {
        for (const bool vignette : {false, true}) {
            SCOPED_TRACE(std::string(enabled ? "unknown gate" : "stage off") +
                         (vignette ? ", vignette" : ""));
            State s = vignette ? vignetted : State{};
            s.overscan.enabled = enabled;
            s.overscan.id = "no_such_gate";
            auto [out, mask] = run(s, in);
            expect_near(out, vignette ? shaded : src.p, 0.0f);
            EXPECT_FALSE(mask);
        }
    }
}

// The placement against the gate table, for every gate: the default (the picture's centre on
// the opening's), a gate zoom half way to the cover zoom (the shift half faded), lens zoom,
// offsets, flip, and horizontal film (the picture turned, its offsets exchanged).
TEST_F(OverscanStage, PlacementFollowsTheGateGeometry) {
    struct Case {
        const char* name;
        float scale, lens_zoom, offset_x, offset_y;
        int orientation;
        bool flip;
    };
    const Case cases[] = {
        {"default", 0, 100, 0, 0, 0, false},
        {"gate zoom half way", 50, 100, 0, 0, 0, false},
        {"gate zoom full", 100, 100, 0, 0, 0, false},
        {"lens zoom, offsets", 0, 60, 30, -20, 0, false},
        {"flipped", 25, 80, 30, -20, 0, true},
        {"horizontal film", 25, 85, 20, 10, 1, false},
    };
    const auto& gates = GateRepository::instance();
    int placed = 0;
    for (const auto key : gates.get_ids()) {
        const auto gate = gates.find(key);
        ASSERT_TRUE(gate);
        for (const Case& c : cases) {
            SCOPED_TRACE(gate->id + ", " + c.name);
            states::Overscan o;
            o.scale.value = c.scale;
            o.lens_zoom.value = c.lens_zoom;
            o.offset_x.value = c.offset_x;
            o.offset_y.value = c.offset_y;
            o.film_orientation = c.orientation;
            o.flip = c.flip;
            const std::size_t w = c.orientation == 1 ? 90 : 160, h = c.orientation == 1 ? 160 : 90;
            const auto got = OverscanKernel::place(*gate, o, desc(w, h));
            const auto want = gate_placement(gate->geometry, o, double(w), double(h));
            EXPECT_NEAR(got.tx, want.tx, 1e-5);
            EXPECT_NEAR(got.ty, want.ty, 1e-5);
            EXPECT_NEAR(got.ox, want.ox, 1e-6);
            EXPECT_NEAR(got.oy, want.oy, 1e-6);
            EXPECT_NEAR(got.frame_scale, want.frame_scale, 1e-5);
            ++placed;
        }
    }
    EXPECT_EQ(placed, 7 * 6);
}

// The stage places the picture and draws the vignette inside the gate on it: the vignette's
// falloff scaled with the picture, its centre moved by the gate's centre shift (not by the
// picture's own offset), its ellipse turned with horizontal film. Where the gate leaves the
// picture uncovered (found with a flat picture), each texel is the CPU vignette of the picture
// transformed to the placement the gate table gives, at that texel (above and below a frame
// shorter than the picture, the overlay repeats the frame and the picture's rows with it),
// turned back for horizontal film.
TEST_F(OverscanStage, PictureAndVignetteArePlacedInsideTheGate) {
    const Px colour{0.6f, 0.5f, 0.4f, 1.0f};
    const std::size_t w = 160, h = 90;
    auto in = uniform(colour, w, h);
    std::vector<Px> ramp;
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x)
            ramp.push_back({0.2f + 0.6f * float(x) / w, 0.3f + 0.5f * float(y) / h, 0.4f, 1});
    auto picture = texture(ramp, w, h);
    // The gate whose opening sits farthest off the frame's centre.
    std::shared_ptr<const OverscanBundleDefinition> gate;
    for (const auto key : GateRepository::instance().get_ids()) {
        const auto g = GateRepository::instance().find(key);
        if (!gate || std::fabs(g->geometry.get_center().x - 0.5f) >
                         std::fabs(gate->geometry.get_center().x - 0.5f))
            gate = g;
    }
    ASSERT_TRUE(gate);
    struct Case {
        const char* name;
        float lens_zoom, offset_x, offset_y, ratio;
        int orientation;
        bool flip;
    };
    const Case cases[] = {
        {"default placement", 100, 0, 0, 0, 0, false},
        {"zoomed, offset and flipped", 70, 30, -20, 40, 0, true},
        {"horizontal film", 85, 20, 10, 60, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        State s = enabled_state();
        s.overscan.id = gate->id;
        s.overscan.perforation_mode = 2;  // no random strips: every run draws the same gate
        s.overscan.lens_zoom.value = c.lens_zoom;
        s.overscan.offset_x.value = c.offset_x;
        s.overscan.offset_y.value = c.offset_y;
        s.overscan.film_orientation = c.orientation;
        s.overscan.flip = c.flip;
        State v = s;
        auto& vo = v.vignette_options;
        vo.enabled = true;
        vo.exposure.value = -1.0f;
        vo.gradient[0].value = 30;
        vo.gradient[1].value = 20;
        vo.position.coord = {0.2f, -0.1f};
        vo.ratio.value = c.ratio;
        const auto plain = run(s, in).first;
        const auto shaded = run(v, picture).first;

        const bool turned = c.orientation == 1;
        const std::size_t rw = turned ? h : w, rh = turned ? w : h;
        const auto p = gate_placement(gate->geometry, s.overscan, double(rw), double(rh));
        EXPECT_GT(std::fabs(p.tx - p.ox), 0.01);  // the gate's centre is off the frame's
        // The picture transformed to the placement.
        TransformKernel::Options t;
        t.x = float(-p.tx);
        t.y = float(-p.ty);
        t.scale_x = t.scale_y = float(p.frame_scale);
        auto transformed = blank_texture(rw, rh);
        TransformKernel(queue, t,
                        turned ? TextureHolder::Rotate90(picture, rotate_counter_clockwise)
                               : picture,
                        transformed)
            .process();
        const auto moved = pixels(transformed);
        VignetteOptions o = make_vignette_options(v);
        o.center_x += float(p.tx - p.ox);
        o.center_y += float(p.ty - p.oy);
        o.start = 0.3f * float(p.frame_scale) - 0.2f;
        o.end = 0.3f * float(p.frame_scale) + 0.2f;
        if (turned) o.ratio = -o.ratio;
        // The static frame every run drew, and the part of it laid over the picture.
        const auto frame = GateCache::instance().get_gate(queue, desc(rw, rh), false);
        ASSERT_TRUE(frame);
        const auto window =
            OverscanKernel::gate_window(frame->desc.width, frame->desc.height, rw, rh);
        const int top = int(window.offset.y()), oh = int(window.height);
        const auto row = [&](int y) {
            const int p = y - top;
            if (p < 0) return y + oh * int(std::ceil(float(-p) / float(oh)));
            if (p >= oh) return y - oh * (p / oh);
            return y;
        };
        std::vector<Px> placed, vignetted;
        for (int y = 0; y < int(rh); ++y)
            for (int x = 0; x < int(rw); ++x) {
                const int from = std::clamp(row(y), 0, int(rh) - 1);
                placed.push_back(moved[std::size_t(from) * rw + std::size_t(x)]);
                vignetted.push_back(vignette_ref(placed.back(), x, from, int(rw), int(rh), o));
            }
        const auto turned_back = [&](const std::vector<Px>& texels) {
            auto t = texture(texels, rw, rh);
            return pixels(turned ? TextureHolder::Rotate90(t, rotate_clockwise) : t);
        };
        const auto unshaded = turned_back(placed);
        const auto want = turned_back(vignetted);

        std::size_t uncovered = 0;
        float darkest = 1.0f;
        for (std::size_t i = 0; i < w * h; ++i) {
            const Px q = plain[i];
            if (std::fabs(q.r - colour.r) > 1e-5f || std::fabs(q.g - colour.g) > 1e-5f ||
                std::fabs(q.b - colour.b) > 1e-5f)
                continue;
            ++uncovered;
            darkest = std::min(darkest, want[i].g / unshaded[i].g);
            ASSERT_NEAR(shaded[i].r, want[i].r, 1e-4f) << i;
            ASSERT_NEAR(shaded[i].g, want[i].g, 1e-4f) << i;
            ASSERT_NEAR(shaded[i].b, want[i].b, 1e-4f) << i;
        }
        EXPECT_GT(uncovered, w * h / 3);
        EXPECT_LT(darkest, 0.8f);  // the falloff reaches into the picture
    }
}

TEST_F(OverscanStage, EachGateFramesThePictureAndPublishesItsMask) {
    const Px colour{0.3f, 0.5f, 0.7f, 1.0f};
    const std::size_t w = 160, h = 90;
    auto in = uniform(colour, w, h);
    // Horizontal film (turned a quarter) with the 35 mm gate.
    const std::pair<const char*, int> cases[] = {{"film_gates_academy_super_35mm_137", 0},
                                                 {"film_gates_super_8mm_133", 0},
                                                 {"film_gates_ultra_panavision_65mm_276", 0},
                                                 {"film_gates_academy_super_35mm_137", 1}};
    for (const auto& [id, orientation] : cases) {
        {
            SCOPED_TRACE(std::string(id) + " orientation " + std::to_string(orientation));
            State s = enabled_state();
            s.overscan.id = id;
            s.overscan.film_orientation = orientation;
            auto [out, mask] = run(s, in);
            ASSERT_TRUE(mask);
            EXPECT_EQ(mask->get_width(), w);
            EXPECT_EQ(mask->get_height(), h);
            // The middle shows the picture; the gate covers a part of the border.
            const Px mid = out[(h / 2) * w + w / 2];
            EXPECT_NEAR(mid.r, colour.r, 1e-3f);
            EXPECT_NEAR(mid.b, colour.b, 1e-3f);
            int changed = 0;
            for (std::size_t y = 0; y < h; ++y)
                for (std::size_t x : {std::size_t(0), std::size_t(1), w - 2, w - 1})
                    changed += std::fabs(out[y * w + x].g - colour.g) > 0.05f;
            EXPECT_GT(changed, 0);
            const auto m = pixels(mask);
            EXPECT_NEAR(m[(h / 2) * w + w / 2].r, 1.0f, 1e-4f);
        }
    }
}

TEST_F(OverscanStage, PerforationMaskFollowsTheMode) {
    auto in = uniform({0.4f, 0.4f, 0.4f, 1}, 160, 90);
    State s = enabled_state();
    auto [out, mask] = run(s, in);
    ASSERT_TRUE(mask);
    const auto m = pixels(mask);
    const float darkest =
        std::min_element(m.begin(), m.end(), [](Px a, Px b) { return a.r < b.r; })->r;
    EXPECT_LT(darkest, 0.2f);  // the perforation band

    s.overscan.perforation_mode = 2;
    auto [plain, white] = run(s, in);
    ASSERT_TRUE(white);
    for (const Px& p : pixels(white)) ASSERT_NEAR(p.r, 1.0f, 1e-6f);
}

// The perforation switch draws the perforations of every gate in both modes: on a dark picture
// the strips show light (the holes of a negative, the film of a positive) beside the black gate
// metal, on each side the gate has perforations and on no other; with perforations off nothing
// there is light.
TEST_F(OverscanStage, PerforationsShowOnEveryGateInBothModes) {
    const std::size_t w = 160, h = 90;
    auto in = uniform({0.1f, 0.1f, 0.1f, 1}, w, h);
    int gates = 0;
    for (const auto key : GateRepository::instance().get_ids()) {
        const auto gate = GateRepository::instance().find(key);
        ASSERT_TRUE(gate);
        const bool left = gate->negative_perforation.left, right = gate->negative_perforation.right;
        if (!left && !right) continue;
        ++gates;
        // Off, once: the light counted is the perforations'.
        for (const int mode : {0, 1, 2}) {
            if (mode == 2 && gates > 1) continue;
            SCOPED_TRACE(gate->id + " perforation mode " + std::to_string(mode));
            State s = enabled_state();
            s.overscan.id = gate->id;
            s.overscan.perforation_mode = mode;
            const auto out = run(s, in).first;
            // Light texels in each half of the frame.
            std::size_t lit[2] = {0, 0};
            for (std::size_t y = 0; y < h; ++y)
                for (std::size_t x = 0; x < w; ++x)
                    lit[x < w / 2 ? 0 : 1] += lumf(out[y * w + x]) > 0.6f;
            const bool drawn = mode != 2;
            EXPECT_EQ(lit[0] > h, drawn && left) << lit[0] << " light texels on the left";
            EXPECT_EQ(lit[1] > h, drawn && right) << lit[1] << " light texels on the right";
            if (!drawn || !left) EXPECT_EQ(lit[0], 0u);
            if (!drawn || !right) EXPECT_EQ(lit[1], 0u);
        }
    }
    EXPECT_EQ(gates, 7);
}

// The stage's mask handed to the halation and to the film grain: no glow and no grain texture
// where the mask is 0 (the perforation band), both in full where it is 1. (The grain's mask
// scales its 0.5-centred noise texture, so where the mask is 0 the grain's overlay still darkens
// the picture evenly: what stops is the grain, measured as the spread of the flat field.)
TEST_F(OverscanStage, HalationAndGrainStopAtTheGateEdge) {
    const std::size_t w = 160, h = 90;
    auto gate_input = uniform({0.4f, 0.4f, 0.4f, 1}, w, h);
    State s = enabled_state();
    auto out = blank_like(gate_input);
    OverscanKernel stage(queue, s, gate_input, out);
    TexturePtr handed;
    stage.add_mask_callback([&] { handed = stage.get_mask(); });
    stage.process();
    ASSERT_TRUE(handed);
    const auto m = pixels(handed);

    // For the halation a bright checker, so it glows everywhere the mask lets it; its glow is
    // measured on the dark squares. The grain on a flat grey field.
    std::vector<Px> lit(w * h, {0.05f, 0.05f, 0.05f, 1});
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x)
            if ((x / 8 + y / 8) % 2 == 0) lit[y * w + x] = {4.0f, 4.0f, 4.0f, 1};
    const std::vector<Px> grey(w * h, {0.45f, 0.45f, 0.45f, 1});
    State hs;
    hs.halation_options.enabled = true;
    hs.halation_options.basic_size = float(h);
    hs.halation_options.local_diffusion.value = 60;
    State gs;
    gs.grain_options.enabled = true;
    gs.grain_options.amount.value = 80;
    gs.grain_options.canvas_size = {float(w) * 2, float(h) * 2};

    for (const bool is_grain : {false, true}) {
        SCOPED_TRACE(is_grain ? "film grain" : "halation");
        const std::vector<Px>& in = is_grain ? grey : lit;
        auto src = texture(in, w, h);
        auto dst = blank_like(src);
        if (is_grain) {
            FilmGrainKernel grain(queue, gs, src, dst);
            grain.set_overscan_mask(handed);
            grain.process();
        } else {
            HalationKernel halation(queue, hs, src, dst);
            halation.set_overscan_mask(handed);
            halation.process();
        }
        const auto g = pixels(dst);
        // The halation's mean glow, or the grain's spread, over the texels a test picks.
        const auto effect = [&](auto picks) {
            double sum = 0.0, squares = 0.0;
            int n = 0;
            for (std::size_t i = 0; i < g.size(); ++i) {
                if (in[i].r > 1.0f || !picks(m[i].r)) continue;
                const double v = is_grain ? g[i].r : g[i].r - in[i].r;
                sum += v;
                squares += v * v;
                ++n;
            }
            EXPECT_GT(n, 50);
            const double mean = sum / std::max(n, 1);
            return is_grain ? std::sqrt(std::max(0.0, squares / std::max(n, 1) - mean * mean))
                            : mean;
        };
        const double blocked = effect([](float mask) { return mask < 0.05f; });
        const double open = effect([](float mask) { return mask > 0.999f; });
        EXPECT_GT(open, is_grain ? 0.01 : 0.05);
        EXPECT_LT(blocked, 0.1 * open);
    }
}

// The film chain runs the stage in place (its source is its destination): the frame is the one
// it gives out of place. Perforations off, so the two runs draw the same gate.
TEST_F(OverscanStage, InPlaceTheFrameIsTheSame) {
    std::mt19937 rng(23);
    const Image src = random_image(96, 54, rng);
    for (const char* id : {"film_gates_super_8mm_133", "film_gates_academy_super_35mm_137"}) {
        SCOPED_TRACE(id);
        State s = enabled_state();
        s.overscan.id = id;
        s.overscan.perforation_mode = 2;
        const auto [out, mask] = run(s, image_texture(src));
        auto frame = image_texture(src);
        OverscanKernel(queue, s, frame, frame).process();
        expect_near(pixels(frame), out, 0.0f);
    }
}

}  // namespace
}  // namespace kopravel::test
