// Per-pixel film stages on the OpenCL device against CPU references computed
// from the same option records: a table of colours with edge rows (black,
// white, negative, very bright, transparent) through a table of settings.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "EffectsTestSupport.h"
#include "kopravel/assets/ColorCharts.h"
#include "kopravel/effects/FinishStages.h"
#include "kopravel/effects/InputStages.h"
#include "kopravel/effects/FilmHalation.h"
#include "kopravel/effects/FilmPrint.h"
#include "kopravel/effects/StageOptions.h"
#include "kopravel/gpu/CLutLayout.h"
#include "kopravel/gpu/StreamTransform.h"

namespace kopravel::test {
namespace {

using StageFactory = std::function<std::shared_ptr<Kernel>(const void*, const State&,
                                                           const TexturePtr&, const TexturePtr&)>;

// The fixture turns a stage into a plain function from pixels to pixels, so a test can compare its
// result with a CPU reference row by row. The device queue comes from the base fixture.
class PixelStages : public StageTest {
protected:
    // Runs the stage out of place and in place; both must agree.
    std::vector<Px> run(const StageFactory& make, const State& state, const std::vector<Px>& in) {
        auto src = row(in);
        auto dst = blank_like(src);
        make(queue, state, src, dst)->process();
        auto out = pixels(dst);
        // The second run needs a fresh row because a stage whose source is also its destination
        // overwrites its own input. The tolerance of zero below means that reading and writing one
        // texture may not change a result at all.
        auto inplace = row(in);
        make(queue, state, inplace, inplace)->process();
        expect_near(pixels(inplace), out, 0.0f);
        return out;
    }
};

// Adapts a stage class to the signature that run() takes. It fits classes built from a queue, a
// state, a source and a destination; stages with other constructor arguments, such as the output
// blend with its extra original, are built by hand in their tests.
template <class T>
StageFactory factory() {
    return [](const void* q, const State& s, const TexturePtr& a, const TexturePtr& b) {
        return std::make_shared<T>(q, s, a, b);
    };
}

TEST_F(PixelStages, WhiteBalance) {
    const float settings[][2] = {{0, 0}, {-100, 0}, {100, 0}, {30, -60}, {-50, 100}};
    const auto in = sample_colours();
    for (const auto& st : settings) {
        State s;
        s.input.wb.temperature.value = st[0];
        s.input.wb.tint.value = st[1];
        // The reference takes its numbers from the option record made from the same state the
        // kernel gets. The comparison therefore covers the pixel arithmetic, not the step from
        // setting values to options.
        const auto o = make_white_balance_options(s);
        std::vector<Px> want;
        for (const auto& p : in) want.push_back(white_balance(p, o.temperature, o.tint));
        expect_near(run(factory<WBKernel>(), s, in), want, 2e-4f);
    }
    // At zero the balance is that of D65: nearly the identity, clamped to 0..1.
    std::vector<Px> clamped;
    for (const auto& p : in) clamped.push_back(clamp_rgb(p));
    expect_near(run(factory<WBKernel>(), State{}, in), clamped, 2e-3f);
}

// The stream transform, source boost and the balance in one pass against the stages' kernels in
// turn, with either or both of the first two; with 32-bit float textures there is no
// intermediate rounding to tell them apart. Cleared, the stage returns to the balance alone.
TEST_F(PixelStages, InputColourPassMatchesTheStagesOneByOne) {
    StreamSpace curves;
    curves.id = "test_fused_curves";
    curves.transform_func.is_identity = 0;
    // These are the constants of the sRGB curve: a straight line of slope 12.92 near black, then a
    // 2.4 power. The two breaks belong together, since 0.0031308 * 12.92 is about 0.04045.
    curves.transform_func.cs_params.gamma = {1, 2.4f, 0.0031308f, 12.92f, 0.055f, 1.055f, 0.04045f};
    curves.transform_func.cs_params.log = {1,     10.0f, 0.25f, 0.4f, 5.5f,          0.05f,
                                           0.01f, 0.1f,  4.0f,  0.05f, std::log2(10.0f)};
    // Tables: forward swaps red and blue, inverse squares green.
    const std::size_t n = 9;
    auto forward_cells = clut_identity_3d(n), inverse_cells = clut_identity_3d(n);
    // A cell is four floats, so cell i starts at i * 4 and the cube has 9 * 9 * 9 = 729 of them.
    // The two tables are not inverses of each other: a green of 0.5 stays 0.5 in the forward one
    // and becomes 0.25 in the other, so reading the wrong table shows up.
    for (std::size_t i = 0; i < n * n * n; ++i) {
        std::swap(forward_cells[i * 4], forward_cells[i * 4 + 2]);
        inverse_cells[i * 4 + 1] *= inverse_cells[i * 4 + 1];
    }
    StreamSpace table;
    table.id = "test_fused_table";
    table.transform_lut.is_identity = 0;
    // The table is given the address of the cells, so both vectors live to the end of the test and
    // are not resized after this point.
    table.transform_lut.forward = {1, std::uint32_t(n), 4, forward_cells.data()};
    table.transform_lut.inverse = {1, std::uint32_t(n), 4, inverse_cells.data()};

    struct Case {
        const char* name;
        const StreamSpace* space;  // none: no conversion
        int direction;
        float impact, temperature, tint;
        int boost;  // 0 none, 1 exposure, 2 exposure and the developer
    };
    const StreamSpace plain;
    const Case cases[] = {
        {"curves inverse", &curves, KPRV_Inverse, 1.0f, 30, -60, 0},
        {"curves inverse, half impact", &curves, KPRV_Inverse, 0.5f, -50, 100, 0},
        {"curves forward", &curves, KPRV_Forward, 1.0f, 80, 20, 0},
        {"table inverse, half impact", &table, KPRV_Inverse, 0.5f, 30, -60, 0},
        {"table forward", &table, KPRV_Forward, 1.0f, -100, 0, 0},
        {"identity space", &plain, KPRV_Inverse, 1.0f, 0, 0, 0},
        {"curves and boost", &curves, KPRV_Inverse, 1.0f, 30, -60, 1},
        {"identity space and developer", &plain, KPRV_Inverse, 1.0f, 0, 0, 2},
        {"boost alone", nullptr, KPRV_Inverse, 1.0f, -50, 100, 1},
        {"developer alone", nullptr, KPRV_Inverse, 1.0f, 80, 20, 2},
    };
    auto in = sample_colours();
    // Two more rows for the curve breaks and the upper edge. 0.002 lies below both breaks, 0.04
    // lies between 0.0031308 and 0.04045, and 0.3 is well on the power part; 1.004 is just past
    // white.
    in.push_back({0.002f, 0.04f, 0.3f, 0.25f});
    in.push_back({0.7f, 0.95f, 1.004f, 1});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        State s;
        s.input.wb.temperature.value = c.temperature;
        s.input.wb.tint.value = c.tint;
        s.input.camera.exposure.compensation = c.boost ? 0.6f : 0.0f;
        s.input.developer.enabled = c.boost == 2;
        // Contrast and colour boost are set for each case, but they count only with the developer
        // enabled; in the reference source_boost_cpu they are read inside that branch alone.
        s.input.developer.contrast.value = 40;
        s.input.developer.color_boost.value = -30;
        auto current = row(in);
        // Both names hold the same texture at first. The chain below moves current on to a new
        // texture after each stage, so src keeps the input pixels and can feed the fused pass
        // later.
        const auto src = current;
        if (c.space) {
            const auto next = blank_like(src);
            // The expected result is built in the order conversion, boost, balance. The order
            // matters because the curves and the clamps are not linear, so swapping two stages
            // would give other colours.
            StreamTransform(queue, current, next, *c.space, c.direction, c.impact, false, "")
                .process();
            current = next;
        }
        if (c.boost) {
            const auto next = blank_like(src);
            SourceBoost(queue, s, current, next).process();
            current = next;
        }
        const auto two = blank_like(src);
        WBKernel(queue, s, current, two).process();
        const auto want = pixels(two);

        const auto one = blank_like(src);
        WBKernel fused(queue, s, src, one);
        // The attached stages are made without textures: they bring their settings to the
        // balance's pass, which reads src and writes one. Nothing is attached for a step the case
        // leaves out.
        if (c.space)
            fused.set_stream_in(std::make_shared<StreamTransform>(
                queue, nullptr, nullptr, *c.space, c.direction, c.impact, false, ""));
        if (c.boost) fused.set_source_boost(std::make_shared<SourceBoost>(queue, s, nullptr, nullptr));
        fused.process();
        expect_near(pixels(one), want, 1e-6f);
        expect_near(pixels(src), in, 0.0f);  // the source is only read

        // The same kernel object runs again after both stages are taken off, to show that no
        // setting of theirs lingers. The result is held against the CPU balance of the raw input,
        // as the earlier reference still contains the conversion and the boost.
        fused.set_stream_in(nullptr);
        fused.set_source_boost(nullptr);
        fused.process();
        std::vector<Px> balanced;
        const auto o = make_white_balance_options(s);
        for (const auto& p : in) balanced.push_back(white_balance(p, o.temperature, o.tint));
        expect_near(pixels(one), balanced, 2e-4f);
    }
}

// CPU reference for the source boost. With the developer on, a contrast curve runs per channel,
// then a mix set by the colour contrast, then a curve on the chroma; the exposure gain follows in
// either case. Alpha passes through.
Px source_boost_cpu(Px p, const SourceBoostOptions& o) {
    // An S-curve scaled so that -1, 0 and 1 stay where they are. With s = 2, a v of 0.5 gives
    // 0.4621 / 0.7616, about 0.607. At s = 0 it would be 0 / 0, so callers skip it for slopes
    // below 0.0001.
    auto N = [](float v, float s) {
        return (2 / (1 + std::exp(-v * s)) - 1) / (2 / (1 + std::exp(-s)) - 1);
    };
    // The inverse of N for the same s: with s = 2 it takes 0.607 back to 0.5. The input is held to
    // -1..1 first, because further out the logarithm would leave its domain.
    auto Ninv = [](float v, float s) {
        v = clampf(v, -1, 1);
        return -std::log(1 / ((v * (2 / (1 + std::exp(-s)) - 1)) / 2 + 0.5f) - 1) / s;
    };
    Px rgb = p;
    if (o.developer_enabled) {
        // The curve turns around base, which it leaves in place because N(0) is 0. A positive
        // slope steepens it and a negative one flattens it through Ninv. With base 0.5 and slope
        // 2, an x of 0.75 has v = 0.25, which becomes about 0.322, so the result is about 0.822.
        float sg = 5 * o.gain, base = 0.5f - o.base_line_in;
        auto curve = [&](float x) {
            float v = x - base;
            if (std::fabs(sg) >= 0.0001f) v = sg >= 0 ? N(v, sg) : Ninv(v, -sg);
            return clampf(base + v);
        };
        Px boosted{curve(p.r), curve(p.g), curve(p.b), p.a};
        // The blend works on copies with alpha 1, so the pixel's own transparency has no say in
        // it. gain_color then sets the mix: at 0 the blended colour stays, at 1 the colour curved
        // per channel replaces it.
        Px c = blend_cpu(Px{p.r, p.g, p.b, 1}, Px{boosted.r, boosted.g, boosted.b, 1}, 1, 1.0f);
        rgb = mix_rgb(c, boosted, o.gain_color);
        // To luma and chroma with the BT.601 weights. The weights of u and of v each sum to almost
        // zero, so a grey has next to no chroma and the colour boost below leaves it grey.
        float y = 0.299f * rgb.r + 0.587f * rgb.g + 0.114f * rgb.b;
        float u = -0.14713f * rgb.r - 0.28886f * rgb.g + 0.436f * rgb.b;
        float v = 0.615f * rgb.r - 0.51499f * rgb.g - 0.10001f * rgb.b;
        // The small offset stays under the limit tested next: a colour boost of 0 gives cb =
        // 0.00001, so u and v are left as they are.
        float cb = 5 * o.color_boost + 0.00001f;
        if (std::fabs(cb) >= 0.0001f) {
            // The raising branch doubles the chroma before the curve and halves it after, so 0 and
            // plus or minus 0.5 are its fixed points and the values between them move outwards.
            u = cb >= 0 ? N(2 * u, cb) / 2 : Ninv(u, -cb);
            v = cb >= 0 ? N(2 * v, cb) / 2 : Ninv(v, -cb);
        }
        rgb = {y + 1.13983f * v, y - 0.39465f * u - 0.58060f * v, y + 2.03211f * u, p.a};
    }
    // Exposure counts in stops, so 1 doubles and -3 divides by 8. The clamp comes after the gain:
    // with the developer off, a channel of 4 at -3 stops comes out as 0.5 rather than being cut to
    // 1 first.
    float k = std::exp2(o.exposure);
    return {clampf(rgb.r * k), clampf(rgb.g * k), clampf(rgb.b * k), p.a};
}

TEST_F(PixelStages, SourceBoost) {
    // The rows cover the developer off with no, positive and negative exposure, then the developer
    // on with neutral settings and with contrast and colour boost of both signs, so that both N
    // and its inverse are run.
    struct Setting {
        bool developer;
        float exposure, contrast, midtone, color_contrast, color_boost;
    } settings[] = {{false, 0, 0, 0, 100, 0},   {false, 1.5f, 0, 0, 100, 0},
                    {false, -3, 0, 0, 100, 0},  {true, 0, 0, 0, 100, 0},
                    {true, 0, 60, 10, 100, 40}, {true, 0.5f, -70, -20, 30, -50},
                    {true, 0, 100, 50, 0, 100}};
    const auto in = sample_colours();
    for (const auto& st : settings) {
        State s;
        s.input.developer.enabled = st.developer;
        s.input.camera.exposure.compensation = st.exposure;
        s.input.developer.contrast.value = st.contrast;
        s.input.developer.midtone_point.value = st.midtone;
        s.input.developer.color_contrast.value = st.color_contrast;
        s.input.developer.color_boost.value = st.color_boost;
        const auto o = make_source_boost_options(s);
        std::vector<Px> want;
        for (const auto& p : in) want.push_back(source_boost_cpu(p, o));
        expect_near(run(factory<SourceBoost>(), s, in), want, 1e-3f);
    }
}

TEST_F(PixelStages, FilmExpand) {
    // The last row sets blacks and whites to the same value, the case the lower limit on the range
    // below is for. Blend mode 1 and an impact of one half have a row each.
    struct Setting {
        float blacks, whites, impact;
        int mode;
    } settings[] = {
        {0, 100, 1, 0}, {10, 90, 1, 0}, {-20, 120, 0.5f, 0}, {5, 80, 1, 1}, {30, 30, 1, 0}};
    const auto in = sample_colours();
    for (const auto& st : settings) {
        State s;
        s.expand.blacks.value = st.blacks;
        s.expand.whites.value = st.whites;
        s.expand.value.impact = st.impact;
        s.expand.value.mode = st.mode;
        const auto o = make_film_expand_options(s);
        std::vector<Px> want;
        for (const auto& p : in) {
            // The limit avoids a division by zero when the two points meet; the stretch then
            // becomes a step, with values above the point going to 1 and the rest to 0. In the
            // normal case, points 0.1 and 0.9 take 0.3 to 0.2 / 0.8 = 0.25.
            const float range = std::max(o.white_point - o.black_point, 1e-6f);
            auto e = [&](float c) { return clampf((c - o.black_point) / range); };
            // The layer's alpha goes through the same stretch and takes part in the blend, but the
            // result's alpha is dropped and the source's is written back.
            Px out = blend_cpu(p, {e(p.r), e(p.g), e(p.b), e(p.a)}, o.mode, o.impact);
            want.push_back({out.r, out.g, out.b, p.a});
        }
        const auto got = run(factory<FilmExpandKernel>(), s, in);
        expect_near(got, want, 1e-4f);
    }
}

// CPU reference for the colour head. The filters shift the colour, the input's lightness is
// brought back, and the result is blended over the input; toning then works on that colour,
// followed by the same lightness step and a second blend with the set opacity.
Px color_head_cpu(Px p, const ColorHeadOptions& o) {
    // Moves the Lab lightness of c towards that of the source pixel p, which it captures, and then
    // mixes the result in by the compensation. With a compensation of 0 the colour comes back as
    // it was.
    auto preserve = [&](Px c) {
        auto lab = rgb2lab(c);
        lab[0] = mixf(lab[0], rgb2lab(p)[0], o.preserve_exposure);
        return mix_rgb(c, lab2rgb(lab), o.compensation);
    };
    // A filter colour adds its complement times k. For cyan at 0.3, red gains 0.3 * (1 - 29 /
    // 255), about 0.266, and a third of that, 0.089, reaches the pixel once the sum is divided by
    // 3. Negative settings subtract in the same way.
    auto filter = [](float r, float g, float b, float k) {
        return Px{(1 - r / 255) * k, (1 - g / 255) * k, (1 - b / 255) * k, 0};
    };
    Px f = filter(29, 203, 234, o.cyan) + filter(227, 24, 227, o.magenta) +
           filter(249, 227, 28, o.yellow);
    Px r{p.r + f.r / 3, p.g + f.g / 3, p.b + f.b / 3, p.a};
    r = preserve(r);
    // The base has alpha 1 so that the blends ignore the pixel's transparency; p.a is put back in
    // the return.
    Px base{p.r, p.g, p.b, 1};
    r = blend_cpu(base, {r.r, r.g, r.b, 1}, o.blending, 1.0f);
    // The tone zones follow the luma after filtering and the first blend, not that of the source
    // pixel, so the filters can move a pixel from one zone to another.
    const float l = 0.2125f * r.r + 0.7154f * r.g + 0.0721f * r.b;
    // A bell curve with peak 1 at mu, not scaled to sum to 1 over the zones. A luma of 0.5 weighs
    // 1 for the midtones, about 0.19 for the shadows and about 0.04 for the highlights.
    auto G = [](float x, float mu, float s) {
        return std::exp(-0.5f * ((x - mu) / s) * ((x - mu) / s));
    };
    // Each toned colour is computed from r, so the balances do not pile up on one another. The
    // mixes do run over t in turn, so the order counts: the highlights are laid over the shadows,
    // and those over the midtones.
    Px t = clamp_rgb(mix_rgb(r, white_balance(r, o.midtones_tone, 0), G(l, 0.5f, 0.2f)));
    t = clamp_rgb(mix_rgb(t, white_balance(r, o.shadows_tone, 0), G(l, -0.05f, 0.3f)));
    t = clamp_rgb(mix_rgb(t, white_balance(r, o.highlights_tone, 0), G(l, 1.0f, 0.2f)));
    t = preserve(t);
    Px out = blend_cpu(base, {t.r, t.g, t.b, 1}, o.blending, o.opacity);
    return {out.r, out.g, out.b, p.a};
}

TEST_F(PixelStages, ColorHead) {
    struct Setting {
        float yellow, magenta, cyan, preserve;
        bool toning;
        float shadows, midtones, highlights, opacity;
        bool density;
    } settings[] = {{0, 0, 0, 0, false, 0, 0, 0, 100, false},
                    {20, -10, 30, 100, false, 0, 0, 0, 100, false},
                    {-40, 25, 0, 50, true, 60, -40, 30, 70, false},
                    {10, 10, -30, 100, true, -80, 50, -20, 100, true}};
    const auto in = sample_colours();
    for (const auto& st : settings) {
        State s;
        auto& head = s.print_options.color_head;
        head.yellow.value = st.yellow;
        head.magenta.value = st.magenta;
        head.cyan.value = st.cyan;
        head.preserve_exposure.value = st.preserve;
        head.blending.opacity.value = st.opacity;
        head.preserve_density = st.density;
        s.print_options.toning.enabled = st.toning;
        s.print_options.toning.shadows.value = st.shadows;
        s.print_options.toning.midtones.value = st.midtones;
        s.print_options.toning.highlights.value = st.highlights;
        const auto o = make_color_head_options(s);
        std::vector<Px> want;
        for (const auto& p : in) want.push_back(color_head_cpu(p, o));
        expect_near(run(factory<ColorHeadKernel>(), s, in), want, 2e-3f);
    }
    // Neutral settings return the input clamped to 0..1.
    State neutral;
    // The preserve setting is put to 0 here, so the neutral case does not rest on its default and
    // no lightness is taken back from Lab.
    neutral.print_options.color_head.preserve_exposure.value = 0;
    std::vector<Px> clamped;
    for (const auto& p : in) clamped.push_back(clamp_rgb(p));
    expect_near(run(factory<ColorHeadKernel>(), neutral, in), clamped, 1e-3f);
}

TEST_F(PixelStages, ColorHeadHonoursARealOverscanMask) {
    State s;
    s.print_options.color_head.cyan.value = 50;
    // With one flat colour, a difference between two output pixels can come only from the mask.
    const std::vector<Px> in(16, Px{0.4f, 0.4f, 0.4f, 1});
    auto src = texture(in, 4, 4);
    auto dst = blank_like(src);
    // Mask: left half open, right half closed.
    std::vector<Px> m(16, Px{0, 0, 0, 1});
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 2; ++x) m[y * 4 + x] = {1, 1, 1, 1};
    ColorHeadKernel head(queue, s, src, dst);
    head.set_overscan_mask(texture(m, 4, 4));
    head.process();
    const auto out = pixels(dst);
    // Pixel 0 is in the open half and must move by more than 0.01, which shows that the filter is
    // at work; pixel 3 is the last column of the first row, under the closed half, and must keep
    // its grey.
    EXPECT_GT(std::fabs(out[0].r - 0.4f), 0.01f);
    EXPECT_NEAR(out[3].r, 0.4f, 1e-5f);
    EXPECT_NEAR(out[3].g, 0.4f, 1e-5f);
}

TEST_F(PixelStages, FilmSaturation) {
    const auto in = sample_colours();
    for (float value : {0.0f, 35.0f, 100.0f}) {
        State s;
        s.print_options.saturation.value = value;
        const auto o = make_film_saturation_options(s);
        std::vector<Px> want;
        for (const auto& p : in) {
            const float g = lumf(p);
            // The luma grey is the base and the colour is laid over it with the saturation as
            // opacity: at 0 the grey remains, at full strength the colour covers it.
            Px out = blend_cpu({g, g, g, 1}, p, 0, o.saturation);
            want.push_back({out.r, out.g, out.b, 1.0f});  // always opaque
        }
        expect_near(run(factory<FilmSaturationKernel>(), s, in), want, 1e-4f);
    }
}

TEST_F(PixelStages, OutputBlend) {
    const auto original = sample_colours();
    std::vector<Px> processed;
    // The channels are moved around and the alpha is set to 0.25, so that a mix-up of the two
    // inputs shows in the colours, and the checks below can tell whose alpha reaches the output.
    for (const auto& p : original) processed.push_back({p.b * 0.5f + 0.1f, p.r, p.g * 2, 0.25f});
    auto make = [&](float opacity, bool inplace) {
        State s;
        s.output.opacity.value = opacity;
        auto src = row(processed);
        auto dst = inplace ? src : blank_like(src);
        OutputBlendKernel(queue, s, row(original), src, dst).process();
        return pixels(dst);
    };
    // Opacity 0: the untouched input, bit for bit (also when it holds very bright values).
    for (bool inplace : {false, true}) {
        const auto out = make(0, inplace);
        // The size is asserted first, as memcmp reads that many pixels from both vectors.
        // Comparing bytes is stricter than comparing floats: it would also tell -0 from 0.
        ASSERT_EQ(out.size(), original.size());
        EXPECT_EQ(std::memcmp(out.data(), original.data(), out.size() * sizeof(Px)), 0);
    }
    auto full = make(100, false);
    auto half = make(50, false);
    for (std::size_t i = 0; i < original.size(); ++i) {
        // At full opacity the processed colour must arrive unclamped, for instance a green that
        // was doubled past 1. The alpha is the original's at full and at half opacity.
        EXPECT_FLOAT_EQ(full[i].r, processed[i].r);
        EXPECT_FLOAT_EQ(full[i].g, processed[i].g);
        EXPECT_FLOAT_EQ(full[i].a, original[i].a);
        EXPECT_NEAR(half[i].b, mixf(original[i].b, processed[i].b, 0.5f), 1e-5f);
        EXPECT_FLOAT_EQ(half[i].a, original[i].a);
    }
}

// The print, the print saturation and the output conversion in the output blend's pass against
// the stages' kernels in turn, with each subset of them; 32-bit float textures, in and out of
// place. Cleared, the stage returns to the blend alone.
TEST_F(PixelStages, FinishColourPassMatchesTheStagesOneByOne) {
    StreamSpace curves;
    curves.id = "test_finish_curves";
    curves.transform_func.is_identity = 0;
    curves.transform_func.cs_params.gamma = {1, 2.4f, 0.0031308f, 12.92f, 0.055f, 1.055f, 0.04045f};
    State s;
    s.print_options.exposure = 0.7f;
    s.print_options.tonal_contrast.value = 15;
    s.print_options.saturation.value = 60;
    s.output.opacity.value = 70;
    const auto original = sample_colours();
    std::vector<Px> processed;
    for (const auto& p : original) processed.push_back({p.b * 0.5f + 0.1f, p.r, p.g * 0.8f, 0.5f});
    // The bits of subset switch print, saturation and conversion: 5 is the print and the
    // conversion without the saturation. 0 is left out, being the plain blend that the end of the
    // test covers.
    for (int subset = 1; subset < 8; ++subset) {
        const bool with_print = subset & 1, with_saturation = subset & 2, with_stream = subset & 4;
        SCOPED_TRACE(subset);
        const auto print = std::make_shared<FilmPrintKernel>(queue, s, nullptr, nullptr);
        print->set_state(s);
        const auto saturation = std::make_shared<FilmSaturationKernel>(queue, s, nullptr, nullptr);
        const auto stream = std::make_shared<StreamTransform>(queue, nullptr, nullptr, curves,
                                                              KPRV_Forward, 1.0f, false, "");
        auto current = row(processed);
        // The list fixes the order of the chain: print, saturation, conversion, each reading what
        // the one before it wrote. The stages were made without textures, so each is given its
        // source and destination in the call.
        for (const auto& [on, stage] :
             {std::pair<bool, std::shared_ptr<Kernel>>{with_print, print},
              {with_saturation, saturation},
              {with_stream, stream}}) {
            if (!on) continue;
            const auto next = blank_like(current);
            stage->process(current, next);
            current = next;
        }
        const auto blended = blank_like(current);
        OutputBlendKernel(queue, s, row(original), current, blended).process();
        const auto want = pixels(blended);
        for (const bool inplace : {false, true}) {
            // The source row is made anew for each run, since the in-place pass replaces its
            // pixels. For the same reason the check that the source is untouched applies out of
            // place only.
            const auto src = row(processed);
            const auto dst = inplace ? src : blank_like(src);
            OutputBlendKernel joined(queue, s, row(original), src, dst);
            joined.set_joined(with_print ? print : nullptr, with_saturation ? saturation : nullptr,
                              with_stream ? stream : nullptr);
            joined.process();
            expect_near(pixels(dst), want, 1e-6f);
            if (!inplace) expect_near(pixels(src), processed, 0.0f);  // only read
        }
    }
    const auto src = row(processed), dst = blank_like(src), alone = blank_like(src);
    // A stage is attached and taken off again before the pass runs. The result must equal that of
    // a blend that never had one attached, with no tolerance.
    OutputBlendKernel cleared(queue, s, row(original), src, dst);
    cleared.set_joined(std::make_shared<FilmPrintKernel>(queue, s, nullptr, nullptr), nullptr,
                       nullptr);
    cleared.set_joined(nullptr, nullptr, nullptr);
    cleared.process();
    OutputBlendKernel(queue, s, row(original), src, alone).process();
    expect_near(pixels(dst), pixels(alone), 0.0f);
}

// The zone of a pixel by its Rec.709 luma (legend off; FalseColorsTest lays the legend); out of
// place the pass reads the source, never what the destination held before.
TEST_F(PixelStages, FalseColorsPaintLumaZonesInPlaceAndOutOfPlace) {
    const std::vector<float> map = get_false_colors_map();
    // The map is a flat list with three floats to a level, which is why level i is read from 3 * i
    // on.
    const int levels = int(map.size() / 3);
    ASSERT_EQ(levels, 16);
    auto in = sample_colours();
    // Greys at both ends, mid-way, and a non-finite one (the first zone).
    for (float y : {0.0f, 1.0f, 0.5f, std::nanf("")}) in.push_back({y, y, y, 0.75f});
    std::vector<Px> want;
    for (const auto& p : in) {
        float l = 0.2125f * p.r + 0.7154f * p.g + 0.0721f * p.b;
        // Both NaN and infinity go to 0, so an infinite luma lands in the first zone, while a very
        // bright finite one is held to 1 and lands in the last.
        l = std::isfinite(l) ? std::fmin(std::fmax(l, 0.0f), 1.0f) : 0.0f;
        // The product is cut to a whole number, not rounded: 0.5 * 15 = 7.5 gives zone 7. Zone 15
        // is therefore reached by a luma of 1 alone.
        const int i = std::clamp(int(l * float(levels - 1)), 0, levels - 1);
        want.push_back({map[3 * i], map[3 * i + 1], map[3 * i + 2], p.a});
    }
    auto src = row(in);
    auto dst = uniform({0.3f, -5.0f, 9.0f, 0.1f}, in.size(), 1);  // stale memory
    FalseColorsKernel(queue, {false}, src, dst).process();
    expect_near(pixels(dst), want, 0.0f);
    auto inplace = row(in);
    FalseColorsKernel(queue, {false}, inplace, inplace).process();
    expect_near(pixels(inplace), want, 0.0f);
}

// A synthetic camera profile: a 4-point cube of the given cells (red fastest).
class SyntheticLut : public CameraLutSource {
public:
    explicit SyntheticLut(std::vector<Px> cells) : cells_(std::move(cells)) {}
    // Counts the call before looking at the profile, so calls also grows for a state without one.
    // An empty id gets no texture, which stands for "no profile" and makes the stage copy its
    // input.
    TexturePtr get_camera_lut(const void* q, const State& state) override {
        ++calls;
        if (state.input.camera.profile.id.empty()) return nullptr;
        // The texture is a cube of side 4 filled straight from the vector, so the vector must hold
        // at least 64 cells.
        TextureDesc d;
        d.width = d.height = d.depth = 4;
        d.type = TextureDesc::i3d;
        return TextureHolder::Make(q, d, cells_.data());
    }
    int calls = 0;

private:
    std::vector<Px> cells_;
};

TEST_F(PixelStages, CameraProfileAppliesTheProfileLutOrCopies) {
    // With the same colour in each cell, the output no longer depends on where the cube is read,
    // so this part shows that the table is used and that the source's alpha survives.
    auto lut = std::make_shared<SyntheticLut>(std::vector<Px>(64, Px{0.25f, 0.5f, 0.75f, 1}));
    set_camera_lut_source(lut);
    const auto in = sample_colours();
    State with;
    with.input.camera.profile.id = "synthetic";
    std::vector<Px> want;
    for (const auto& p : in) want.push_back({0.25f, 0.5f, 0.75f, p.a});
    expect_near(run(factory<CameraProfileKernel>(), with, in), want, 1e-4f);
    EXPECT_GT(lut->calls, 0);

    // A table that rises along each axis, so that every cell tells where it was read: a
    // colour outside 0..1 reads the edge cell of its axis (4 reads the last cell, -0.2 the
    // first), never a cell mirrored back inside.
    std::vector<Px> ramp;
    // Red is the innermost loop, as the cells are stored red fastest. Each axis has its own step,
    // and red starts at 0.1, so swapped axes would give other colours.
    for (int b = 0; b < 4; ++b)
        for (int g = 0; g < 4; ++g)
            for (int r = 0; r < 4; ++r) ramp.push_back({0.1f + 0.3f * r, 0.2f * g, 0.25f * b, 1});
    set_camera_lut_source(std::make_shared<SyntheticLut>(ramp));
    // The read at a coordinate held to 0..1: texel centres at (i + 0.5) / 4, linear between
    // them, the edge texels beyond the outer centres.
    const auto axis = [](float s, float first, float step) {
        const float u = std::clamp(s, 0.0f, 1.0f) * 4.0f - 0.5f;
        return first + step * std::clamp(u, 0.0f, 3.0f);
    };
    want.clear();
    for (const auto& p : in)
        want.push_back({axis(p.r, 0.1f, 0.3f), axis(p.g, 0.0f, 0.2f), axis(p.b, 0.0f, 0.25f), p.a});
    expect_near(run(factory<CameraProfileKernel>(), with, in), want, 1e-4f);

    // No profile, or a profile the user's data lacks: an exact copy.
    expect_near(run(factory<CameraProfileKernel>(), State{}, in), in, 0.0f);
    // Takes the synthetic source out, so that the lookup of the missing profile below does not go
    // through it.
    set_camera_lut_source(nullptr);
    State missing;
    const char* tmp = std::getenv("KOPRAVEL_TEST_TMP");
    // The folder comes from the environment when that is set and is otherwise a path that should
    // not exist; either way the file named next is not expected to be there.
    missing.input.camera.profile.set_storage_dir_path(std::string(tmp ? tmp : "/nonexistent") +
                                                      "/");
    missing.input.camera.profile.local_path = "no_such_profile.clut";
    expect_near(run(factory<CameraProfileKernel>(), missing, in), in, 0.0f);
}

// The mixing pass over synthetic halation and bloom inputs: the nine rows.
TEST_F(PixelStages, HalationBloomMixerRows) {
    // The second and third pixels hold a zero, a value above 1 and a negative one. The formulas
    // below do not clamp, so these must come through as computed.
    const std::vector<Px> in = {
        {0.2f, 0.3f, 0.4f, 0.5f}, {0.9f, 0.1f, 0.0f, 1}, {2.0f, 0.5f, -0.1f, 1}};
    const std::vector<Px> H = {
        {0.5f, 0.35f, 0.4f, 1}, {0.8f, 0.3f, 0.1f, 1}, {2.5f, 0.6f, -0.1f, 1}};
    const std::vector<Px> B = {
        {0.1f, 0.4f, 0.0f, 1}, {0.05f, 0.05f, 0.2f, 1}, {0.0f, 0.0f, 0.3f, 1}};
    // Each row pairs four switches with the formula expected for them, applied to each colour
    // channel. With all four on, the first pixel's red is max(0.5 - 0.2, 0.1) = 0.3 and its green
    // is max(0.05, 0.4) = 0.4.
    struct Row {
        int he, be, bm, hm;
        std::function<float(float in, float h, float b)> f;
    } rows[] = {
        {1, 1, 1, 1, [](float i, float h, float b) { return std::max(h - i, b); }},
        {1, 1, 1, 0, [](float, float, float b) { return b; }},
        {1, 1, 0, 1, [](float i, float h, float) { return h - i; }},
        {1, 1, 0, 0, [](float, float h, float b) { return h + b; }},
        {1, 0, 1, 1, [](float i, float h, float) { return h - i; }},
        {1, 0, 0, 0, [](float, float h, float) { return h; }},
        {0, 1, 1, 0, [](float, float, float b) { return b; }},
        {0, 1, 0, 1, [](float i, float, float b) { return b + i; }},
        {0, 0, 1, 1, [](float i, float, float) { return i; }},
    };
    auto src = row(in), h = row(H), b = row(B);
    for (const auto& r : rows) {
        auto dst = blank_like(src);
        Kernel mixer(queue, "kernel_halation_bloom_mixer", src, dst);
        // The binding order differs from the order of the fields in Row: be goes before he, and bm
        // before hm. The comparisons turn the int switches into bool values, the type that is
        // handed to the kernel.
        mixer.setup_handler = [&](CommandEncoder& e) {
            e.set(b, 2);
            e.set(h, 3);
            e.set(r.be != 0, 4);
            e.set(r.he != 0, 5);
            e.set(r.bm != 0, 6);
            e.set(r.hm != 0, 7);
            return CommandEncoder::Size{};
        };
        mixer.process();
        std::vector<Px> want;
        for (std::size_t i = 0; i < in.size(); ++i) {
            want.push_back({r.f(in[i].r, H[i].r, B[i].r), r.f(in[i].g, H[i].g, B[i].g),
                            r.f(in[i].b, H[i].b, B[i].b), in[i].a});
        }
        SCOPED_TRACE(testing::Message() << r.he << r.be << r.bm << r.hm);
        expect_near(pixels(dst), want, 1e-6f);
    }
}

// The bloom passes over synthetic inputs, each against its formula.
Px glow_blend_cpu(Px in, Px b, Px m, Px overscan, bool has_overscan, bool mask_view, float lml,
                  float impact, float saturation) {
    // The mask's strength is the larger of its red and green, held to 0..1; its blue is not read.
    const float opacity = clampf(std::max(m.r, m.g));
    // The lights mask holds the glow back where the picture is already bright. At level 0 it is 1
    // throughout; at level 1 a luma of 0.0625 has the fourth root 0.5, so the mask is 0.5 there,
    // and it reaches 0 at white.
    const float luma_mask = clampf(1.0f - mixf(0.0f, safe_powf(lumf(in), 0.25f), lml));
    auto channel = [&](float i, float bl, float o) {
        float g = std::max(bl * opacity * luma_mask, bl);
        if (has_overscan) g *= o;
        float r = mixf(i, std::max(i, i + g), luma_mask);
        r = mixf(i, r, impact);
        // The channel returns the added light alone, held to 0..1. The picture is added back at
        // the very end, so its values outside 0..1 are not cut by this clamp.
        return clampf(r - i);
    };
    Px r{channel(in.r, b.r, overscan.r), channel(in.g, b.g, overscan.g),
         channel(in.b, b.b, overscan.b), in.a};
    // Saturation acts on the glow, not on the picture: 0 turns the glow grey, and 1.5 pushes its
    // channels further from the grey than they were.
    const float grey = lumf(r);
    r = {mixf(grey, r.r, saturation), mixf(grey, r.g, saturation), mixf(grey, r.b, saturation),
         in.a};
    return mask_view ? r : Px{r.r + in.r, r.g + in.g, r.b + in.b, in.a};
}

TEST_F(PixelStages, BloomPassesRows) {
    const auto in = sample_colours();
    // The three tables go with the sample colours pixel by pixel: they share the index i and the
    // texture width w, so a new sample colour needs a new entry in each. Some entries lie outside
    // 0..1, and the mask has some blue, which the passes are expected to ignore.
    const std::vector<Px> blur = {{0.3f, 0.2f, 0.1f, 1}, {0.5f, 0.5f, 0.5f, 0.5f},
                                  {1.5f, 0.0f, 0.2f, 1}, {0.0f, 0.0f, 0.0f, 1},
                                  {0.8f, 0.1f, 0.4f, 1}, {0.2f, 0.9f, 0.3f, 1},
                                  {2.0f, 1.0f, 0.5f, 1}, {0.05f, 0.1f, 0.6f, 0.25f}};
    const std::vector<Px> mask = {{0.0f, 0.0f, 0.0f, 1}, {1.0f, 0.2f, 0.0f, 1},
                                  {0.3f, 0.6f, 0.0f, 1}, {2.0f, 0.5f, 0.0f, 1},
                                  {0.5f, 0.5f, 0.9f, 1}, {-0.5f, 0.1f, 0.0f, 1},
                                  {0.7f, 0.0f, 1.0f, 1}, {0.25f, 0.75f, 0.0f, 1}};
    const std::vector<Px> overscan = {{1, 1, 1, 1}, {0, 0, 0, 1},          {0.5f, 0.5f, 0.5f, 1},
                                      {1, 0, 1, 1}, {0.2f, 0.4f, 0.8f, 1}, {1, 1, 1, 1},
                                      {0, 0, 0, 1}, {0.7f, 0.7f, 0.7f, 1}};
    const std::size_t w = in.size(), h = 2;  // two rows: a real overscan mask is larger than 1
    auto two_rows = [&](const std::vector<Px>& v) {
        auto t = v;
        t.insert(t.end(), v.begin(), v.end());
        return texture(t, w, h);
    };
    auto want_rows = [&](auto f) {
        std::vector<Px> want;
        for (int y = 0; y < 2; ++y)
            for (std::size_t i = 0; i < w; ++i) want.push_back(f(i));
        return want;
    };
    auto src = two_rows(in), b = two_rows(blur), m = two_rows(mask), o = two_rows(overscan);
    // Hides the fixture's run() within this test. It takes a kernel by name, lets the caller bind
    // the arguments from index 2 on, and runs out of place only. The handler refers to bind, which
    // is fine as process() is called before the lambda returns.
    auto run = [&](const char* name, const TexturePtr& from,
                   std::function<void(CommandEncoder&)> bind) {
        auto dst = blank_like(from);
        Kernel k(queue, name, from, dst);
        k.setup_handler = [&](CommandEncoder& e) {
            bind(e);
            return CommandEncoder::Size{};
        };
        k.process();
        return pixels(dst);
    };
    auto scaled = [](Px p, float k, float a) { return Px{p.r * k, p.g * k, p.b * k, a}; };

    // Highlights pass, the rest is scaled by 1 - falloff.
    for (const float upper : {0.5f, 1.0f}) {
        for (const float falloff : {0.0f, 0.3f, 1.0f}) {
            SCOPED_TRACE(testing::Message() << "threshold " << upper << " " << falloff);
            expect_near(run("kernel_glowUpperThreshold", src,
                            [&](CommandEncoder& e) {
                                e.set(upper, 2);
                                e.set(falloff, 3);
                            }),
                        want_rows([&](std::size_t i) {
                            // A luma equal to the threshold counts as a highlight. Below it, a
                            // falloff of 0.3 leaves 0.7 of the colour, 0 leaves the colour whole
                            // and 1 leaves black.
                            return scaled(in[i], lumf(in[i]) >= upper ? 1.0f : 1.0f - falloff,
                                          in[i].a);
                        }),
                        1e-5f);
        }
    }
    expect_near(run("kernel_glowReveresedEdges", src,
                    [&](CommandEncoder& e) { e.set(static_cast<std::uint32_t>(1), 2); }),
                want_rows([&](std::size_t i) {
                    return Px{1 - in[i].r, 1 - in[i].g, 1 - in[i].b, in[i].a};
                }),
                1e-6f);
    expect_near(
        run("kernel_glowBrightness", b, [&](CommandEncoder& e) { e.set(1.25f, 2); }),
        want_rows([&](std::size_t i) { return scaled(blur[i], std::exp2(1.25f), blur[i].a); }),
        1e-4f);
    expect_near(run("kernel_glowBlendInverseMask", b, [&](CommandEncoder& e) { e.set(src, 2); }),
                want_rows([&](std::size_t i) {
                    // The picture is clamped before its luma is taken, so the factor stays within
                    // 0..1 even for the very bright and the negative samples.
                    return scaled(blur[i], lumf(clamp_rgb(in[i])), blur[i].a);
                }),
                1e-5f);
    expect_near(run("kernel_glowMaskBlender", b, [&](CommandEncoder& e) { e.set(m, 2); }),
                want_rows([&](std::size_t i) {
                    // Unlike in the final pass, the factor is not clamped here, so a mask value
                    // above 1 would brighten. For the mask pixel with red -0.5 and green 0.1 the
                    // factor is 0.1.
                    return scaled(blur[i], std::max(mask[i].r, mask[i].g), blur[i].a);
                }),
                1e-5f);

    // The final pass: settings (mask view, lights mask level, impact, saturation), with the
    // 1 x 1 "no mask" and with a real overscan mask.
    auto none = texture({Px{0.5f, 0.5f, 0.5f, 1}}, 1, 1);
    const struct {
        bool mask_view;
        float lml, impact, saturation;
    } settings[] = {{false, 0.0f, 1.0f, 1.0f}, {true, 0.0f, 1.0f, 1.0f},  {false, 1.0f, 1.0f, 1.0f},
                    {true, 0.5f, 0.6f, 0.0f},  {false, 0.3f, 0.0f, 1.0f}, {true, 0.2f, 0.8f, 1.5f}};
    for (const auto& st : settings) {
        for (const bool has_overscan : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "blend " << st.mask_view << " " << st.lml << " " << st.impact << " "
                         << st.saturation << " " << has_overscan);
            // In this pass the blurred light is the kernel's source, while the picture comes in as
            // argument 2 and the mask as argument 3.
            expect_near(run("kernel_glowBlender", b,
                            [&](CommandEncoder& e) {
                                e.set(src, 2);
                                e.set(m, 3);
                                e.set(st.mask_view, 4);
                                e.set(st.lml, 5);
                                e.set(st.impact, 6);
                                e.set(st.saturation, 7);
                                e.set(has_overscan ? o : none, 8);
                            }),
                        want_rows([&](std::size_t i) {
                            return glow_blend_cpu(in[i], blur[i], mask[i], overscan[i],
                                                  has_overscan, st.mask_view, st.lml, st.impact,
                                                  st.saturation);
                        }),
                        2e-5f);
        }
    }
}

// The final halation pass over synthetic inputs.
Px halation_layer_cpu(Px in, Px r, Px h, Px mask, Px overscan, bool has_overscan,
                      const HalationOptions& o) {
    float m = lumf(mask);
    // The halation is what the two blurred layers have above the picture. Where neither is
    // brighter than the input, the difference is 0 and no light is added.
    float a[3] = {clampf(std::max(std::max(r.r, h.r), in.r) - in.r),
                  clampf(std::max(std::max(r.g, h.g), in.g) - in.g),
                  clampf(std::max(std::max(r.b, h.b), in.b) - in.b)};
    // Red must be settled before green, as green is limited by the new red. With 0.1 and 0.3, red
    // becomes max(0.12, 0.3) = 0.3 and green min(0.2676, 0.3) = 0.2676, so green always ends up
    // below or equal to red.
    a[0] = clampf(std::max(1.2f * a[0], a[1]));
    a[1] = std::min(0.892f * a[0], a[1]);
    const float s = o.global_diffusion;
    // The exponent falls as the diffusion grows: about 1.56 at 0 and about 1.10 at 1. For values
    // below 1 a smaller exponent gives a larger result, so more diffusion lets the faint outer
    // halo show.
    for (float& x : a) x = clampf(safe_powf(x, (1.87f - s / 1.8f) / 1.2f));
    float res[3] = {mixf(in.r, in.r + a[0], m), mixf(in.g, in.g + a[1], m),
                    mixf(in.b, in.b + a[2], m)};
    const float L = 0.631f * in.r + 0.1845f * in.g + 0.1845f * in.b;
    // This is L * s, so with a diffusion of 0 the scattering curves below have no effect.
    const float sm = mixf(L, 0, 1 - s);
    // The colour and the weight ri are saved before the curves change res. The later mix uses them
    // to apply the curves mostly where red was strong, as the power of 2.4 makes the weight small
    // for dark reds.
    const float t[3] = {res[0], res[1], res[2]};
    const float ri = safe_powf(res[0], 2.4f);
    res[0] = mixf(res[0], clampf(safe_powf(res[0], 0.2f * o.scattering_amp())), sm);
    res[1] = mixf(res[1], clampf(safe_powf(res[1], 0.95f)), sm);
    res[2] = mixf(res[2], clampf(safe_powf(res[2], 1.1f)), sm);
    for (int i = 0; i < 3; ++i) res[i] = mixf(t[i], res[i], ri);
    const float src[3] = {in.r, in.g, in.b};
    float f[3];
    for (int i = 0; i < 3; ++i) f[i] = clampf(res[i] - src[i]);
    // Green is limited by red a second time. Where red adds little, green is close to 0.732 of the
    // smaller of the two; as the red light nears 1, green keeps its own value.
    f[1] = mixf(0.732f * std::min(f[0], f[1]), f[1], f[0]);
    if (has_overscan) {
        f[0] *= overscan.r;
        f[1] *= overscan.g;
        f[2] *= overscan.b;
    }
    for (int i = 0; i < 3; ++i) res[i] = src[i] + f[i];
    // Blue is pulled down in step with the red light that was added, after the overscan mask has
    // scaled it. A compensation of 0.6 with a red light of 0.5 removes 30 percent of the blue.
    if (o.blue_compensation > 0) res[2] = mixf(res[2], 0, o.blue_compensation * f[0]);
    for (int i = 0; i < 3; ++i) res[i] = mixf(src[i], res[i], o.opacity);
    // The mask view is the difference to the picture after the opacity has been applied, so an
    // opacity of 0 shows black rather than the full halation.
    if (o.mask_mode)
        for (int i = 0; i < 3; ++i) res[i] = clampf(res[i] - src[i]);
    return {res[0], res[1], res[2], in.a};
}

TEST_F(PixelStages, HalationLayerPass) {
    const auto in = sample_colours();
    std::vector<Px> R, H, M, O;
    for (std::size_t i = 0; i < in.size(); ++i) {
        // k climbs along the row from 0 to just under 1. It raises the red of one layer while
        // lowering that of the other, so each of them gets to be the brighter one somewhere.
        const float k = static_cast<float>(i) / static_cast<float>(in.size());
        R.push_back({0.3f + k, 0.2f, 0.9f * k, 1});
        H.push_back({1.0f - k, 0.8f * k, 0.1f, 1});
        M.push_back({k, 1.0f - k, 0.5f, 1});
        O.push_back({0.5f, 1.0f, k, 1});
    }
    struct Setting {
        bool mask_mode;
        float opacity, blue_compensation, global_diffusion, power;
        bool overscan;
    } settings[] = {{false, 80, 0, 15, 40, false},   {true, 80, 0, 15, 40, false},
                    {false, 100, 60, 100, 0, false}, {false, 0, 0, 15, 40, false},
                    {true, 0, 0, 15, 40, false},     {false, 50, 20, 0, 100, true}};
    // Two rows, so that a real overscan mask (larger than 1 x 1 both ways) applies.
    auto twice = [](std::vector<Px> v) {
        const auto n = v.size();
        // The bound n is taken before the loop because the vector grows while it runs; testing
        // against v.size() would never end.
        for (std::size_t i = 0; i < n; ++i) v.push_back(v[i]);
        return v;
    };
    const std::size_t w = in.size();
    auto src = texture(twice(in), w, 2), rt = texture(twice(R), w, 2), ht = texture(twice(H), w, 2),
         mt = texture(twice(M), w, 2);
    for (const auto& st : settings) {
        State s;
        auto& h = s.halation_options;
        h.mask_view.mode = st.mask_mode;
        h.opacity.value = st.opacity;
        h.blue_compensation.value = st.blue_compensation;
        h.global_diffusion.value = st.global_diffusion;
        h.power.value = st.power;
        const auto o = make_halation_options(s);
        auto overscan =
            st.overscan ? texture(twice(O), w, 2) : row({Px{0, 0, 0, 0}});  // 1 x 1: no mask
        auto dst = blank_like(src);
        Kernel layer(queue, "kernel_halation_layer", src, dst);
        layer.lane_rows = true;
        layer.setup_handler = [&](CommandEncoder& e) {
            // The layer's arguments follow the source and the destination, so the binder starts at
            // index 2. Both halation layer tests bind through the same helper.
            ArgBinder args(e, 2);
            bind_halation_layer(args, o, rt, ht, mt, overscan);
            return CommandEncoder::Size{};
        };
        layer.process();
        std::vector<Px> want;
        // O is passed for each setting, but the reference reads it only when the flag is set, in
        // step with the texture chosen above.
        for (std::size_t i = 0; i < in.size(); ++i)
            want.push_back(halation_layer_cpu(in[i], R[i], H[i], M[i], O[i], st.overscan, o));
        SCOPED_TRACE(testing::Message() << "mask " << st.mask_mode << " opacity " << st.opacity);
        expect_near(pixels(dst), twice(want), 2e-4f);
    }
}

// The layer pass samples its processing-size inputs bilinearly with one set of taps; that must
// equal the pass over the same inputs first resampled to full size by the plain copy (the
// library's sampled colour), also for an input of yet another size.
TEST_F(PixelStages, HalationLayerSamplesReducedInputsLikeTheCopyPass) {
    auto pattern = [](std::size_t w, std::size_t h, float seed) {
        std::vector<Px> v;
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = 0; x < w; ++x) {
                // The steps of 0.37 and 0.61 wrap round at 1, so neighbouring texels differ
                // strongly and a sample taken slightly off its place changes the result. With seed
                // 0.1, the texel at (1, 1) has 1.08, which wraps to 0.08.
                const float k = std::fmod(seed + 0.37f * float(x) + 0.61f * float(y), 1.0f);
                v.push_back({k * 1.3f, 1.0f - k, 0.5f * k + 0.1f, 0.25f + 0.5f * k});
            }
        return v;
    };
    // One group of work items, and several groups with their tiles at uneven offsets.
    for (const auto [W, H, w, h] : {std::array<std::size_t, 4>{11, 7, 6, 4},
                                    std::array<std::size_t, 4>{53, 37, 27, 19},
                                    std::array<std::size_t, 4>{40, 33, 13, 32}}) {
    SCOPED_TRACE(testing::Message() << W << " x " << H);
    auto src = texture(pattern(W, H, 0.1f), W, H);
    State s;
    s.halation_options.global_diffusion.value = 40;
    s.halation_options.blue_compensation.value = 30;
    const auto o = make_halation_options(s);
    auto overscan = row({Px{0, 0, 0, 0}});
    // Runs the layer over the same picture and options with the given inputs. Two calls differ
    // only in their inputs, so a difference in the output comes from how these were sampled.
    auto run_layer = [&](const TexturePtr& r, const TexturePtr& h, const TexturePtr& m) {
        auto dst = blank_like(src);
        Kernel layer(queue, "kernel_halation_layer", src, dst);
        layer.lane_rows = true;
        layer.setup_handler = [&](CommandEncoder& e) {
            ArgBinder args(e, 2);
            bind_halation_layer(args, o, r, h, m, overscan);
            return CommandEncoder::Size{};
        };
        layer.process();
        return pixels(dst);
    };
    // Resamples an input to the picture's size with the plain copy, so the layer then gets inputs
    // that match its output pixel for pixel.
    auto full = [&](const TexturePtr& t) {
        auto big = blank_like(src);
        PassKernel(queue, t, big).process();
        return big;
    };
    auto r = texture(pattern(w, h, 0.3f), w, h), g = texture(pattern(w, h, 0.7f), w, h);
    // The second mask is 3 x 5, a size shared by neither the picture nor the other two inputs, so
    // sampling positions worked out for those cannot simply be reused for it.
    for (const auto& m : {texture(pattern(w, h, 0.5f), w, h), texture(pattern(3, 5, 0.2f), 3, 5)}) {
        SCOPED_TRACE(testing::Message() << "mask " << m->get_width() << " x " << m->get_height());
        expect_near(run_layer(r, g, m), run_layer(full(r), full(g), full(m)), 1e-6f);
    }
    }
}

}  // namespace
}  // namespace kopravel::test
