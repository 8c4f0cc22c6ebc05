// Film damage on the OpenCL device: the patch passes against a CPU composite of the same
// sprites and parameters, the pass structure of a damage type, frozen and unfrozen damage,
// the caches, and instances drawing from the shared random engines at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <set>
#include <thread>

#include "EffectsTestSupport.h"
#include "kopravel/assets/PatchRepository.h"
#include "kopravel/effects/FilmDamage.h"
#include "kopravel/effects/PatchCache.h"

namespace kopravel::test {
namespace {

using impl::PatchKernelImpl;
using impl::PatchNxKernel;

// ---- CPU composite of one sprite (the kernel's arithmetic) ---------------------------------

struct Image {
    std::vector<Px> px;
    int w = 0, h = 0;
    Px at(int x, int y) const {
        // Coordinates past an edge repeat the edge texel. The image must have at least one texel,
        // since an empty one would give the clamp an upper bound of -1.
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
        return px[std::size_t(y) * std::size_t(w) + std::size_t(x)];
    }
};

// Works backwards from a texel of the sprite's box to the source texel that lands there: flip,
// undo scale and turn about the centre, apply the warp matrix, then take the nearest texel by
// truncation. Alpha is read at the flipped position before the turn and warp, so it does not move
// with the colour.
Px sprite_texel(const Image& s, int gx, int gy, const patch_params_t& p) {
    if (p.flip_horizontal) gx = s.w - 1 - gx;
    if (p.flip_vertical) gy = s.h - 1 - gy;
    const float alpha = s.at(gx, gy).a;
    // The inverse of the scale is used because the mapping runs from output to source. A scale of
    // 0.5 gives 2, so a point 0.25 from the centre already samples the sprite's edge at 0.5 + 2 x
    // 0.25 = 1. A scale of zero or less gets a huge factor instead of a division by zero.
    const float isx = p.scale.x <= 0 ? 100000.0f : 1.0f / p.scale.x;
    const float isy = p.scale.y <= 0 ? 100000.0f : 1.0f / p.scale.y;
    const float aspect = (float(s.w) * p.scale.x) / (float(s.h) * p.scale.y);
    float ux = float(gx) / float(s.w) - 0.5f, uy = float(gy) / float(s.h) - 0.5f;
    // Brings the vertical offset into the same unit as the horizontal one before turning;
    // otherwise a sprite that is not square would shear. The multiplication by aspect two steps
    // later undoes it, so at angle 0 the two cancel.
    uy /= aspect;
    const float ca = std::cos(p.angle), sa = std::sin(p.angle);
    const float rx = isx * (ca * ux + sa * uy) + 0.5f;
    const float ry = isy * (-sa * ux + ca * uy) * aspect + 0.5f;
    // The warp matrix works in a unit square whose y axis points up, so y is flipped here and
    // flipped back when fy is computed. With an identity matrix the two flips cancel.
    const float wx = rx, wy = 1.0f - ry;
    const float* m = p.warp;
    const float den = m[6] * wx + m[7] * wy + m[8];
    const float fx = (m[0] * wx + m[1] * wy + m[2]) / den * float(s.w);
    const float fy = (1.0f - (m[3] * wx + m[4] * wy + m[5]) / den) * float(s.h);
    // Written as a negated conjunction so that a NaN, for instance from a zero denominator, also
    // lands here. The lower bound is -1 because truncation takes values between -1 and 0 to texel
    // 0. The black result has no luminance and so leaves the picture alone in composite().
    if (!(fx > -1 && fx < float(s.w) && fy > -1 && fy < float(s.h))) return {0, 0, 0, 1};
    Px t = s.at(int(fx), int(fy));
    t.a = alpha;
    return t;
}

// Lays one sprite over one texel. The value passed as `in` is the result of the sprites before it,
// and it comes back untouched outside the sprite's window.
Px composite(Px in, int x, int y, int W, int H, const Image& s, const Image* mask,
             const patch_params_t& p) {
    const float vs = p.viewport_scale;
    // The window reaches two scaled sprite sizes to each side of (cx, cy). For a sprite 9 wide at
    // viewport scale 1 and position 0.5 in a picture 64 wide, offx is 18 and cx is 32 - 5 = 27, so
    // columns 9 to 45 are processed.
    const int offx = int(std::ceil(float(s.w) * vs * 2)),
              offy = int(std::ceil(float(s.h) * vs * 2));
    // The sampling origin uses an integer half and ignores the viewport scale, while the window
    // origin below rounds its half up. For a width of 9 the halves are 4 and 5, so px is 28 where
    // cx is 27; merging the two would shift texels against the kernel.
    const int px = int(p.position.x * float(W) - float(s.w / 2));
    const int py = int(p.position.y * float(H) - float(s.h / 2));
    const int cx = int(p.position.x * float(W) - std::ceil(float(s.w) * 0.5f * vs));
    const int cy = int(p.position.y * float(H) - std::ceil(float(s.h) * 0.5f * vs));
    if (x < cx - offx || x > cx + offx || y < cy - offy || y > cy + offy) return in;
    Px c = sprite_texel(s, x - px, y - py, p);
    if (mask) {
        const Px m = mask->at(x, y);  // the tests' masks have the picture's size
        c = {c.r * m.r, c.g * m.g, c.b * m.b, c.a * m.a};
    }
    // The luminance is taken after the mask, so a texel masked to zero ends with a blend weight of
    // zero and returns the input exactly.
    const float o = lumf(c);
    const Px c0 = c;
    // Red and green are damped by luminance while blue is kept, so dim parts of a sprite lean to
    // blue. At full opacity and luminance 0.5 a bright sprite keeps sqrt(0.5^4) = 0.25 of its red
    // and about 0.54 of its green; at luminance 1 both stay whole. Dark sprites are damped further
    // through the squared luminance.
    const float op = p.opacity * (p.inverse ? 0.99f * o * o : 1.0f);
    c.g = c.g * std::sqrt(std::max(op * safe_powf(o, 1.8f), 0.0f));
    c.r = c.r * std::sqrt(std::max(op * safe_powf(o, 4.0f), 0.0f));
    // Chromaticity 0 gives back the sprite's own colour and 1 the full tint.
    c = c0 + (c - c0) * p.chromaticity;
    auto clamp4 = [](Px q) { return Px{clampf(q.r), clampf(q.g), clampf(q.b), clampf(q.a)}; };
    // The sum or difference is clamped before the blend, not after. An input of 0.45 plus a sprite
    // value of 0.8 becomes 1, and a weight of 0.5 then gives 0.725.
    c = p.inverse ? clamp4(in - c) : clamp4(in + c);
    return in + (c - in) * (o * p.opacity);
}

// A small sprite with a bright, uneven blot (light damage on black, opaque).
Image blot(int w, int h, float seed) {
    // The peak lies off centre, at 0.4 of the width and 0.55 of the height, so a missed flip or
    // turn shows up as a shifted blot. Brightness reaches zero at a third of the sprite's size
    // from the peak, and the seed changes only the green and blue shares.
    Image s{std::vector<Px>(std::size_t(w * h)), w, h};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float dx = (float(x) - 0.4f * float(w)) / float(w);
            const float dy = (float(y) - 0.55f * float(h)) / float(h);
            const float v = clampf(1.0f - 3.0f * std::sqrt(dx * dx + dy * dy));
            s.px[std::size_t(y * w + x)] = {v, clampf(v * (0.8f + 0.2f * seed)),
                                            clampf(v * (0.6f + 0.3f * seed)), 1.0f};
        }
    return s;
}

// Switches on random scale, warp and angle. Tests that need a known scale or an upright sprite
// switch the matching flags off again.
states::PatchState dust() {
    states::PatchState s = dust_patch_state();
    s.random_scale_x = s.random_scale_y = s.random_warp = s.random_angle = true;
    return s;
}

std::shared_ptr<const PatchBundle> bundle_of(const states::PatchState& s) {
    return PatchRepository::instance().find(s.get_key());
}

class FilmDamageTest : public StageTest {
protected:
    // The tests' pictures are a few dozen texels wide: sprites are made for a frame of 96.
    static constexpr std::uint64_t kReference = 96;

    void SetUp() override {
        StageTest::SetUp();
        // The engines are shared by the process, so each fixture test starts them from the same
        // seeds instead of wherever the test before left them.
        film_damage::seed(1234, 5678);
        // The reference size also outlives a test. After a reset the first size offered is kept,
        // so the reset has to come before the call that offers 96.
        film_damage::reset_reference_size();
        (void)film_damage::reference_size(kReference);
    }

    TextureHolder::Ptr upload(const Image& i) {
        return texture(i.px, std::size_t(i.w), std::size_t(i.h));
    }

    // A grey picture with a darker left half.
    Image picture(int w, int h) {
        Image p{std::vector<Px>(std::size_t(w * h)), w, h};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                p.px[std::size_t(y * w + x)] = {x < w / 2 ? 0.1f : 0.45f, 0.3f, 0.35f, 1.0f};
        return p;
    }

    // Reads back the parameters the passes used, one per sprite buffer. This is what lets a CPU
    // reference follow random draws without repeating them.
    static std::vector<patch_params_t> params_of(const PatchKernelImpl& impl) {
        std::vector<patch_params_t> out;
        for (const auto& b : impl.buffers) {
            patch_params_t p{};
            EXPECT_FALSE(b->get_bytes(&p, sizeof p));
            out.push_back(p);
        }
        return out;
    }
};

// ---- the patch passes ---------------------------------------------------------------------

TEST_F(FilmDamageTest, PatchPassesMatchTheCpuComposite) {
    struct Case {
        const char* name;
        int sprites;         // N of the pass
        float negative;      // negative balance 0..100
        float chromaticity;  // 0..100
        bool warp_and_turn;
        bool masked;
        bool region;
    };
    const Case cases[] = {
        {"one plain sprite", 1, 0, 100, false, false, false},
        {"two, turned and warped", 2, 0, 100, true, false, false},
        {"three, dark ones among them", 3, 100, 100, true, false, false},
        {"four, half colour", 4, 0, 50, true, false, false},
        {"five under a mask", 5, 0, 100, true, true, false},
        {"six in a region of the frame", 6, 50, 80, true, false, true},
    };
    const int W = 64, H = 40;
    const Image pic = picture(W, H);
    // Odd, even and non-square sizes, so the differing roundings of half a sprite in composite()
    // are exercised.
    std::vector<Image> sprites = {blot(9, 7, 0.1f), blot(12, 12, 0.5f), blot(5, 11, 0.9f)};
    Image mask{std::vector<Px>(std::size_t(W * H)), W, H};
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            mask.px[std::size_t(y * W + x)] = x < W / 3 ? Px{0, 0, 0, 0} : Px{1, 1, 1, 1};

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        states::PatchState s = dust();
        s.amount.value = float(c.sprites);
        s.negative_balance.value = c.negative;
        s.chromaticity.value = c.chromaticity;
        s.scale.value = 100;  // the sprites at their largest, so the window matters
        s.random_warp = s.random_angle = c.warp_and_turn;
        PatchOptions options{false, false, c.masked ? upload(mask) : nullptr};
        // The implementation object is shared with the pass, so the test can hand it known
        // textures beforehand and read its parameter buffers afterwards. The texture order, i % 3,
        // must match the order used by the reference loop below.
        auto impl = std::make_shared<PatchKernelImpl>(s, bundle_of(s), options);
        for (int i = 0; i < c.sprites; ++i)
            impl->textures.push_back(upload(sprites[std::size_t(i) % 3]));
        auto src = upload(pic);
        auto dst = blank_like(src);
        PatchNxKernel pass(queue, PatchNxKernel::kernel_name(c.sprites), 0, c.sprites, impl, src,
                           dst);
        // The reference loop knows nothing of the region: its effect has to arrive entirely
        // through the position, scale and viewport scale in the parameters.
        if (c.region)
            pass.set_region(std::make_shared<Region>(Region{{0.25f, 0.1f}, {0.5f, 0.8f}}));
        pass.process();

        const auto params = params_of(*impl);
        ASSERT_EQ(params.size(), std::size_t(c.sprites));
        std::vector<Px> want = pic.px;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // Sprites are applied one after another, each on the result of the last. The order
                // matters, because clamping and blending do not commute.
                Px v = want[std::size_t(y * W + x)];
                for (int k = 0; k < c.sprites; ++k)
                    v = composite(v, x, y, W, H, sprites[std::size_t(k) % 3],
                                  c.masked ? &mask : nullptr, params[std::size_t(k)]);
                want[std::size_t(y * W + x)] = v;
            }
        const auto got = pixels(dst);
        int changed = 0, off = 0;
        for (std::size_t i = 0; i < got.size(); ++i) {
            const Px g = got[i], w = want[i];
            // Counts changes in the reference, not in the device's output. Without this check a
            // draw whose sprites all miss the picture would pass while comparing nothing but
            // copies.
            if (std::fabs(w.r - pic.px[i].r) + std::fabs(w.b - pic.px[i].b) > 1e-4f) ++changed;
            const float d = std::max({std::fabs(g.r - w.r), std::fabs(g.g - w.g),
                                      std::fabs(g.b - w.b), std::fabs(g.a - w.a)});
            if (d > 2e-4f) ++off;
        }
        EXPECT_GT(changed, 0) << "the sprites change the picture";
        // A texel whose sprite position sits on a truncation edge may land one texel over
        // with the device's own sine and cosine; no more than a handful.
        EXPECT_LE(off, 3) << "texels that differ from the CPU composite";
        // The mask is zero in columns 0 to 20 (64 / 3 = 21), and there the device must return the
        // input itself, which is stricter than the tolerance above.
        if (c.masked) {
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W / 3; ++x)
                    EXPECT_FLOAT_EQ(got[std::size_t(y * W + x)].r,
                                    pic.px[std::size_t(y * W + x)].r);
        }
        if (c.negative == 100) {
            // (int)(1 x 3) - 1 = 2 dark sprites, then a bright one.
            EXPECT_EQ(params[0].inverse, 1u);
            EXPECT_EQ(params[1].inverse, 1u);
            EXPECT_EQ(params[2].inverse, 0u);
        }
    }
}

// ---- a damage type --------------------------------------------------------------------------

TEST_F(FilmDamageTest, PassesOfADamageTypeFollowTheSpriteCount) {
    struct Case {
        float amount;
        std::vector<int> passes;
    };
    // Sprites are drawn in passes of up to six, with the remainder in a last smaller pass: 13
    // gives 6 + 6 + 1. Zero and negative amounts give no pass.
    const Case cases[] = {{13, {6, 6, 1}}, {6, {6}}, {5, {5}}, {0, {}}, {-3, {}}};
    const Image pic = picture(48, 32);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        states::PatchState s = dust();
        s.amount.value = c.amount;
        auto src = upload(pic);
        auto dst = blank_like(src);
        PatchKernel kernel(queue, s, bundle_of(s), {false, false, nullptr}, src, dst);
        kernel.process();
        EXPECT_EQ(kernel.passes(), c.passes);
        // With no pass to write the output, the kernel still has to fill it with an exact copy.
        // Otherwise there is one parameter buffer per sprite, 13 for the first case.
        if (c.passes.empty())
            expect_near(pixels(dst), pic.px, 0.0f);
        else
            EXPECT_EQ(kernel.get_impl()->buffers.size(), std::size_t(c.amount));
    }
}

TEST_F(FilmDamageTest, AmountJitterDrawsBetweenTenFewerAndAll) {
    states::PatchState s = dust();
    s.amount.value = 14;
    const Image pic = picture(32, 16);
    std::set<int> seen;
    for (int frame = 0; frame < 40; ++frame) {
        // A new kernel is built per frame, but the random engines run on between them, which is
        // why the counts can differ.
        auto src = upload(pic);
        auto dst = blank_like(src);
        PatchKernel kernel(queue, s, bundle_of(s), {true, false, nullptr}, src, dst);
        kernel.process();
        EXPECT_GE(kernel.drawn(), 4);
        EXPECT_LE(kernel.drawn(), 14);
        seen.insert(kernel.drawn());
    }
    // Amounts from 14 - 10 = 4 to 14 allow eleven different counts; asking for four of them over
    // 40 frames leaves ample room for repeats.
    EXPECT_GE(seen.size(), 4u) << "the count varies from frame to frame";
}

TEST_F(FilmDamageTest, SpritesNeverLeaveThePicture) {
    // Sprite positions are uniform over the picture, and texels outside a sprite's window
    // stay as they are: the output has the picture's size and every texel is finite.
    states::PatchState s = dust();
    s.amount.value = 40;
    s.scale.value = 100;
    auto src = uniform({0.2f, 0.2f, 0.2f, 1}, 40, 24);
    auto dst = blank_like(src);
    PatchKernel kernel(queue, s, bundle_of(s), {false, false, nullptr}, src, dst);
    kernel.process();
    for (const auto& p : params_of(*kernel.get_impl())) {
        // The range is half open: a position of exactly 1 would put the sprite's centre one texel
        // past the last column or row.
        EXPECT_GE(p.position.x, 0.0f);
        EXPECT_LT(p.position.x, 1.0f);
        EXPECT_GE(p.position.y, 0.0f);
        EXPECT_LT(p.position.y, 1.0f);
    }
    // One NaN or infinite channel makes the whole sum non-finite, so a single test covers all
    // four.
    for (const Px& p : pixels(dst)) ASSERT_TRUE(std::isfinite(p.r + p.g + p.b + p.a));
}

// The whole stage over two frames: unfrozen damage moves, frozen damage stays; opacity still
// acts on frozen damage, and a new scale makes a new fixed set.
TEST_F(FilmDamageTest, FrozenDamageStaysUnfrozenMoves) {
    const Image pic = picture(64, 40);
    // Each call builds a new stage, so whatever keeps frozen damage in place must live outside the
    // stage, in the process-wide caches.
    auto render = [&](const State& state) {
        auto src = upload(pic);
        auto dst = blank_like(src);
        FilmDamageKernel(queue, state, src, dst).process();
        return pixels(dst);
    };
    auto differs = [&](const std::vector<Px>& a, const std::vector<Px>& b) {
        for (std::size_t i = 0; i < a.size(); ++i)
            if (std::fabs(a[i].r - b[i].r) + std::fabs(a[i].g - b[i].g) > 1e-5f) return true;
        return false;
    };
    State state;
    state.film_damage.enabled = true;
    // A varying sprite count would make frames differ by itself and hide whether the sprites
    // moved.
    state.film_damage.amount_jitter = false;
    // This is a copy of the list. An edited type takes effect only once set_damage_type() writes
    // it back.
    auto types = state.film_damage.get_damage_types();
    ASSERT_EQ(types.size(), 3u);
    for (auto& t : types) {
        t.amount.value = 8;
        t.scale.value = 100;
        state.film_damage.set_damage_type(t);
    }
    const auto a = render(state), b = render(state);
    EXPECT_TRUE(differs(a, pic.px));
    EXPECT_TRUE(differs(a, b)) << "unfrozen damage changes every frame";

    state.film_damage.freeze = true;
    const auto f1 = render(state), f2 = render(state);
    EXPECT_TRUE(differs(f1, pic.px));
    EXPECT_FALSE(differs(f1, f2)) << "frozen damage keeps its sprites and places";

    state.film_damage.opacity.value = 40;
    const auto faded = render(state);
    EXPECT_TRUE(differs(faded, f1));
    // Sums the green change over the whole picture, since clamping can make single texels a poor
    // measure of strength.
    float sum_full = 0, sum_faded = 0;
    for (std::size_t i = 0; i < pic.px.size(); ++i) {
        sum_full += std::fabs(f1[i].g - pic.px[i].g);
        sum_faded += std::fabs(faded[i].g - pic.px[i].g);
    }
    EXPECT_LT(sum_faded, sum_full) << "a lower global opacity weakens the same sprites";

    // Opacity goes back to full so that the scale is the only setting that differs from the f1
    // render.
    state.film_damage.opacity.value = 100;
    for (auto& t : types) {
        t.scale.value = 60;
        state.film_damage.set_damage_type(t);
    }
    // Scale is part of the key under which frozen draws are kept, so the first render draws a new
    // set and the second must find it again.
    const auto rescaled1 = render(state), rescaled2 = render(state);
    EXPECT_TRUE(differs(rescaled1, f1));
    EXPECT_FALSE(differs(rescaled1, rescaled2));
}

TEST_F(FilmDamageTest, StageCopiesWhenOffOrNothingIsDrawn) {
    const Image pic = picture(20, 12);
    State on;
    on.film_damage.enabled = true;
    State off = on;
    off.film_damage.enabled = false;
    State none = on;  // every type switched off, and one the repository lacks
    auto types = none.film_damage.get_damage_types();
    for (auto& t : types) {
        t.enabled = false;
        none.film_damage.set_damage_type(t);
    }
    // This type is enabled but has no sprites to be found under its key, so the stage must skip it
    // and still deliver the copy.
    states::PatchState unknown = dust();
    unknown.id = "no_such_damage";
    none.film_damage.set_damage_type(unknown);
    for (const State* s : {&off, &none}) {
        auto src = upload(pic);
        auto dst = blank_like(src);
        FilmDamageKernel(queue, *s, src, dst).process();
        expect_near(pixels(dst), pic.px, 0.0f);
    }
}

// ---- parameters on the host ----------------------------------------------------------------

TEST(FilmDamageParams, PerspectiveTransformMapsTheCorners) {
    const double src[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    // These corners do not form a parallelogram: the y values of opposite corners add up to 0.7
    // and 1.15. An affine matrix could not meet all four, so the perspective terms m[6] and m[7]
    // are needed.
    const double dst[4][2] = {{0.1, 0.8}, {1.2, 1.1}, {0.9, -0.1}, {-0.2, 0.05}};
    float m[9];
    film_damage::perspective_transform(src, dst, m);
    for (int i = 0; i < 4; ++i) {
        const double x = src[i][0], y = src[i][1];
        const double d = m[6] * x + m[7] * y + m[8];
        EXPECT_NEAR((m[0] * x + m[1] * y + m[2]) / d, dst[i][0], 1e-5);
        EXPECT_NEAR((m[3] * x + m[4] * y + m[5]) / d, dst[i][1], 1e-5);
    }
    // A perspective matrix is defined only up to a common factor. Comparing the entries directly
    // therefore also requires the result to be normalised to m[8] = 1.
    film_damage::perspective_transform(src, src, m);
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(m[k], identity[k], 1e-6) << k;
}

TEST(FilmDamageParams, PictureSizeAndRegionScaleTheSprites) {
    // These tests do not use the fixture, so a reference of 96 may be left over from an earlier
    // one. After the reset the 3840 request below becomes the reference and must come first; 7680
    // / 3840 then gives 2.
    film_damage::reset_reference_size();
    states::PatchState s = dust();
    s.random_scale_x = s.random_scale_y = false;  // scale 1 before the picture's factor
    // No sprite bundle is needed, as only parameters are computed.
    PatchKernelImpl impl(s, nullptr, {false, false, nullptr});
    EXPECT_FLOAT_EQ(impl.params_for(0, 3840, 2160, nullptr).scale.x, 1.0f);
    EXPECT_FLOAT_EQ(impl.params_for(0, 7680, 4320, nullptr).scale.x, 2.0f);
    EXPECT_FLOAT_EQ(impl.params_for(0, 7680, 4320, nullptr).viewport_scale, 2.0f);
    // A region half the frame wide renders its part of a frame twice as large.
    const auto half = std::make_shared<Region>(Region{{0.5f, 0.0f}, {0.5f, 1.0f}});
    const auto p = impl.params_for(0, 1920, 2160, half);
    // The part is 1920 wide and covers half the frame, so the full frame is 1920 / 0.5 = 3840
    // wide, equal to the reference. The viewport scale instead uses the part's longer side: 2 x
    // 2160 / 3840 = 1.125.
    EXPECT_FLOAT_EQ(p.scale.x, 1.0f);
    EXPECT_FLOAT_EQ(p.viewport_scale, 1.0f / 0.5f * (2160.0f / 3840.0f));
    // Positions are relative to the region. A frame position u becomes (u - 0.5) / 0.5, so sprites
    // centred in the left half of the frame come out negative and may still reach into the region.
    EXPECT_GE(p.position.x, -1.0f);
    EXPECT_LT(p.position.x, 1.0f);
}

TEST(FilmDamageParams, InvertedSpritesAreOneFewerThanTheBalanceShare) {
    struct Case {
        float balance;
        float amount;
        int inverted;
    };
    // The count is the truncated share less one, and not below zero: 50 % of 10 gives 5 - 1 = 4,
    // while 100 % of 1 gives 0.
    for (const Case c : {Case{0, 10, 0}, Case{50, 10, 4}, Case{100, 10, 9}, Case{100, 1, 0}}) {
        states::PatchState s = dust();
        s.negative_balance.value = c.balance;
        s.amount.value = c.amount;
        // A fresh object per case, because the dark sprites are handed out first over successive
        // calls to random_params().
        PatchKernelImpl impl(s, nullptr, {false, false, nullptr});
        int inverted = 0;
        for (int i = 0; i < int(c.amount); ++i) inverted += int(impl.random_params().inverse);
        EXPECT_EQ(inverted, c.inverted) << c.balance << " of " << c.amount;
    }
}

// ---- the caches -----------------------------------------------------------------------------

TEST(PatchParamsCache, FirstProposalPerSlotAndKeyedSettings) {
    auto cache = impl::patch_params_cache::instance();
    states::PatchState s = dust();
    // The cache is shared by the process, so an id of its own keeps entries from other tests out
    // of these expectations.
    s.id = "cache_test_type";
    s.scale.value = 20.0f;
    // The first value offered for a slot is stored and returned from then on: 9 offered for slot 0
    // still yields 7, while slot 1 is empty and takes the 9.
    EXPECT_EQ(cache->get_seed(7, s, 0), 7u);
    EXPECT_EQ(cache->get_seed(9, s, 0), 7u);
    EXPECT_EQ(cache->get_seed(9, s, 1), 9u);
    states::PatchState truncated = s;
    truncated.scale.value = 20.9f;
    EXPECT_EQ(cache->get_seed(11, truncated, 0), 7u) << "20.9 keys like 20";
    states::PatchState rescaled = s;
    rescaled.scale.value = 21.0f;
    EXPECT_EQ(cache->get_seed(9, rescaled, 0), 9u);
    states::PatchState faded = s;  // opacity, amount, chromaticity are not keyed
    faded.opacity.value = 3;
    faded.amount.value = 90;
    EXPECT_EQ(cache->get_seed(5, faded, 0), 7u);

    patch_params_t first{}, second{};
    first.angle = 0.5f;
    second.angle = 1.5f;
    // Parameter sets follow the same rule as seeds: the second proposal for slot 3 is ignored, and
    // slot 4 accepts it.
    EXPECT_EQ(cache->get_params(first, s, 3).angle, 0.5f);
    EXPECT_EQ(cache->get_params(second, s, 3).angle, 0.5f);
    EXPECT_EQ(cache->get_params(second, s, 4).angle, 1.5f);
}

TEST_F(FilmDamageTest, TextureCacheKeepsOnePerQueueAndIndex) {
    auto cache = impl::patch_cache::instance();
    const auto bundle = bundle_of(dust());
    ASSERT_TRUE(bundle);
    const auto size = bundle->get_sizes().front();
    const auto image = bundle->get_image(size, 0);
    const auto a = cache->get_texture(queue, image, 0);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->get_width(), image->width);
    EXPECT_EQ(cache->get_texture(queue, image, 0), a);
    // The index is part of the key, so the same image under another index gets a texture of its
    // own.
    const auto other = cache->get_texture(queue, image, 1);
    ASSERT_TRUE(other);
    EXPECT_NE(other, a);
    cache->clear();
    EXPECT_EQ(cache->size(), 0u);
    const auto again = cache->get_texture(queue, image, 0);
    ASSERT_TRUE(again);
    EXPECT_NE(again, a);
    // A null image, an image without data and a damaged one must each yield an empty result
    // instead of an exception.
    EXPECT_FALSE(cache->get_texture(queue, nullptr, 0));
    EXPECT_FALSE(cache->get_texture(queue, std::make_shared<states::PatchImage>(), 0));
    // The image is copied before it is cut short, because the original is shared with the bundle.
    auto broken = std::make_shared<states::PatchImage>(*image);
    broken->encoded.resize(20);  // a PNG cut short
    EXPECT_FALSE(cache->get_texture(queue, broken, 0));
}

// Instances on several threads draw at once: every draw of the shared engines is
// serialised (run under ThreadSanitizer), and each frame comes out whole.
TEST_F(FilmDamageTest, InstancesRenderAtOnce) {
    const Image pic = picture(32, 20);
    State state;
    state.film_damage.enabled = true;
    auto types = state.film_damage.get_damage_types();
    for (auto& t : types) {
        t.amount.value = 9;
        state.film_damage.set_damage_type(t);
    }
    // The threads only count bad texels; the expectation is checked on the main thread after the
    // joins.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            for (int frame = 0; frame < 3; ++frame) {
                // Each frame has its own source and target, while the queue, the settings, the
                // caches and the random engines are shared between the threads.
                auto src = upload(pic);
                auto dst = blank_like(src);
                FilmDamageKernel(queue, state, src, dst).process();
                for (const Px& p : pixels(dst))
                    if (!std::isfinite(p.r + p.g + p.b)) ++failures;
            }
        });
    // The main thread draws from the same engines while the stages render, adding a fourth
    // competitor.
    for (int i = 0; i < 200; ++i) (void)film_damage::uniform(0.0f, 1.0f);
    // The threads hold references to this function's locals, so they must be joined before the
    // count is read and before those locals go out of scope.
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace kopravel::test
