// The film compression, normalisation and film print stages on the OpenCL device: the
// compression against a CPU reference of its formulas, the normalisation and the print model
// against values computed apart (tables written here), the print stage's LUT applied as a
// trilinear lookup computed on the CPU.
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "EffectsTestSupport.h"
#include "LutSampling.h"
#include "kopravel/effects/FilmCompression.h"
#include "kopravel/effects/FilmPrint.h"
#include "kopravel/effects/FilmProfile.h"
#include "kopravel/effects/StageOptions.h"
#include "kopravel/framework/shaders/shared/PrintExposure.h"

namespace kopravel::test {
namespace {

class FilmStages : public StageTest {
protected:
    // Runs the stage out of place and in place; both must agree.
    template <class Make>
    std::vector<Px> run(Make make, const std::vector<Px>& in) {
        auto src = row(in);
        auto dst = blank_like(src);
        make(src, dst)->process();
        auto out = pixels(dst);
        auto inplace = row(in);
        make(inplace, inplace)->process();
        expect_near(pixels(inplace), out, 0.0f);
        return out;
    }
};

Px film_compression_cpu(Px p, const FilmCompressionOptions& o) {
    const float w[3] = {0.2125f, 0.7154f, 0.0721f};
    const float c[3] = {p.r, p.g, p.b};
    float l = 0, l2 = 0;
    for (int i = 0; i < 3; ++i) {
        l += clampf(1.0f - c[i]) * w[i];
        l2 += c[i] * w[i];
    }
    const float t = o.highlights_threshold;
    const float d = (1.0f - 1.5f * l * l - (1.6f - t * t)) / (0.4f + t * t);
    const float weight = clampf(smooth(0.0f, 1.0f, std::exp(-0.5f * d * d)));
    const float wp = o.white_point == 0.0f ? 0.000001f : o.white_point;
    float h[3];
    for (int i = 0; i < 3; ++i)
        h[i] = clampf(clampf(c[i] * safe_powf(c[i], 3.5f * o.highlights_tone)) / wp);
    const Px overlay{h[0], h[1], h[2], 1};
    const Px a = blend_cpu(p, overlay, 1, l2);
    const Px b = blend_cpu(p, overlay, 0, l2);
    const Px m = mix_rgb(a, b, o.preserve_saturation);
    return {mixf(p.r, m.r, weight), mixf(p.g, m.g, weight), mixf(p.b, m.b, weight), 1.0f};
}

TEST_F(FilmStages, FilmCompression) {
    struct Setting {
        float impact, white_point, range, density;
    } settings[] = {{60, 100, 30, 50}, {100, 80, 0, 0}, {0, 120, 100, 100}, {60, 0, 30, 50}};
    auto in = sample_colours();
    in.push_back({0.95f, 0.9f, 0.97f, 0.5f});  // bright enough for the compression to act
    for (const auto& st : settings) {
        State s;
        s.film_compression.impact.value = st.impact;
        s.film_compression.white_point.value = st.white_point;
        s.film_compression.range.value = st.range;
        s.film_compression.color_density.value = st.density;
        const auto o = make_film_compression_options(s);
        std::vector<Px> want;
        for (const auto& p : in) want.push_back(film_compression_cpu(p, o));
        const auto got = run(
            [&](const TexturePtr& a, const TexturePtr& b) {
                return std::make_shared<FilmCompression>(queue, s, a, b);
            },
            in);
        expect_near(got, want, 2e-4f);
        for (const auto& p : got) EXPECT_EQ(p.a, 1.0f);
    }
}

// Rec.709 gamma to sRGB and back, computed apart in double precision.
TEST_F(FilmStages, NormalisationMatchesIndependentValues) {
    const float in[5] = {0.0f, 0.05f, 0.18f, 0.5f, 1.0f};
    const float to_srgb[5] = {0.0000000f, 0.1068023f, 0.2414573f, 0.5464581f, 1.0000000f};
    const float to_709[5] = {0.0000000f, 0.0290396f, 0.1392690f, 0.4558825f, 1.0000000f};
    std::vector<Px> pixels_in;
    for (float v : in) pixels_in.push_back({v, v, v, 0.25f});
    for (int direction : {0, 1}) {
        const auto got = run(
            [&](const TexturePtr& a, const TexturePtr& b) {
                return std::make_shared<FilmNormalizeKernel>(queue, a, b, direction);
            },
            pixels_in);
        std::vector<Px> want;
        for (int i = 0; i < 5; ++i) {
            const float v = direction == 0 ? to_srgb[i] : to_709[i];
            want.push_back({v, v, v, 0.25f});
        }
        expect_near(got, want, 2e-5f);
    }
}

// ---- Film print -----------------------------------------------------------------------------

class FilmPrintStage : public FilmStages {
protected:
    static constexpr int kN = 65;

    Lut3d print_lut(const State& s) {
        FilmPrintKernel stage(queue, s, nullptr, nullptr);
        stage.get_profile()->process();
        return read_lut(stage.get_profile()->get_lut());
    }
    static std::array<float, 3> cell(const Lut3d& lut, int r, int g, int b) {
        const auto c = lut.cell(r, g, b);
        return {c[0], c[1], c[2]};
    }
};

// The print exposure model on the grey axis of the LUT at x = 0, 1/4, 1/2, 3/4, 1. Contrast 0
// and colour density 0 leave the model's values as they are (clamped to 0..1).
TEST_F(FilmPrintStage, ExposureModelMatchesTheTables) {
    struct Case {
        float exposure;
        bool emulation;
        int model;
        float y[5];
    } cases[] = {
        {0, false, 200, {0.0000000f, 0.2500000f, 0.5000000f, 0.7500000f, 1.0000000f}},
        {1.5, false, 200, {0.0000000f, 0.4171304f, 0.6416323f, 0.8278066f, 0.9931000f}},
        {-1.5, false, 200, {0.0000000f, 0.0960395f, 0.3036615f, 0.6018207f, 0.9826000f}},
        {2.25, false, 100, {0.0000000f, 0.5239771f, 0.7251959f, 0.8779813f, 1.0000000f}},
        {-0.75, false, 100, {0.0000000f, 0.1525598f, 0.3777928f, 0.6498433f, 0.9595750f}},
        {0, true, 100, {0.0557862f, 0.2743772f, 0.4929681f, 0.7115591f, 0.9301500f}},
        {-3, true, 200, {0.0700105f, 0.0929739f, 0.2101059f, 0.4735129f, 0.9247057f}},
        {3, true, 200, {0.0000000f, 0.6095673f, 0.7562475f, 0.8556830f, 0.9331402f}},
        {0.4f, true, 100, {0.0424276f, 0.3237906f, 0.5385514f, 0.7387838f, 0.9310023f}},
        // Beyond the tables' reach the exposure is held at 3 stops.
        {7, true, 200, {0.0000000f, 0.6095673f, 0.7562475f, 0.8556830f, 0.9331402f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "exposure " << c.exposure << " emulation " << c.emulation
                                        << " model " << c.model);
        State s;
        s.print_options.exposure = c.exposure;
        s.print_options.print_film_emulation = c.emulation;
        s.print_options.print_model = c.model;
        const auto lut = print_lut(s);
        for (int i = 0; i < 5; ++i) {
            const int g = i * 16;
            const auto v = cell(lut, g, g, g);
            for (float channel : v) EXPECT_NEAR(channel, c.y[i], 2e-5f) << "x = " << g / 64.0f;
        }
    }
}

// Every cell of the LUT, not only the grey axis: each channel is the model of that channel's own
// grid value (colour density 0 leaves the channels apart), computed here with the model's
// scalar code. The LUT kernel evaluates the model in a few cells of each group and shares the
// channels, so a cell that takes another cell's channel shows here.
TEST_F(FilmPrintStage, EveryCellTakesTheModelOfItsOwnChannels) {
    State s;
    s.print_options.exposure = 1.5f;
    s.print_options.print_film_emulation = true;
    s.print_options.print_model = 200;
    s.print_options.tonal_contrast.value = 25;
    const auto o = make_film_print_options(s);
    KPRV_PrintExposureSolver exposure{o.effective_exposure, 1, KPRV_NormalPrintModel};
    KPRV_PrintContrastSolver contrast{o.effective_contrast, o.print_density};
    std::array<float, kN> model{};
    for (int i = 0; i < kN; ++i)
        model[i] =
            print_contrast(print_exposure(static_cast<float>(i) / (kN - 1), exposure), contrast);
    const auto lut = print_lut(s);
    int wrong = 0;
    for (int b = 0; b < kN; ++b)
        for (int g = 0; g < kN; ++g)
            for (int r = 0; r < kN; ++r) {
                const auto v = cell(lut, r, g, b);
                const bool ok = std::abs(v[0] - model[r]) <= 2e-5f &&
                                std::abs(v[1] - model[g]) <= 2e-5f &&
                                std::abs(v[2] - model[b]) <= 2e-5f;
                if (!ok && ++wrong <= 5)
                    ADD_FAILURE() << "cell " << r << ", " << g << ", " << b << ": " << v[0] << ", "
                                  << v[1] << ", " << v[2] << " want " << model[r] << ", "
                                  << model[g] << ", " << model[b];
            }
    EXPECT_EQ(wrong, 0);
}

TEST_F(FilmPrintStage, ContrastAndColourDensityMatchTheirFormulas) {
    // Tonal contrast (slider -50..50 to -0.5..0.5), print density 4, on the grey axis.
    struct Contrast {
        float slider;
        float y[5];
    } contrasts[] = {
        {0, {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}},
        {25, {0.0000000f, 0.1616117f, 0.5000000f, 0.8383883f, 1.0000000f}},
        {-25, {0.0416667f, 0.3470178f, 0.5568161f, 0.7592675f, 0.9583333f}},
        {50, {0.0000000f, 0.0732233f, 0.5000000f, 0.9267767f, 1.0000000f}},
        {-50, {0.1250000f, 0.4267767f, 0.5852241f, 0.7326512f, 0.8750000f}},
    };
    for (const auto& c : contrasts) {
        SCOPED_TRACE(testing::Message() << "contrast " << c.slider);
        State s;
        s.print_options.tonal_contrast.value = c.slider;
        const auto lut = print_lut(s);
        for (int i = 0; i < 5; ++i) {
            const auto v = cell(lut, i * 16, i * 16, i * 16);
            for (float channel : v) EXPECT_NEAR(channel, c.y[i], 2e-5f);
        }
    }
    // Colour density (slider -100..100 to -1..1) pulls a colour to or from its largest channel.
    struct Density {
        float slider;
        int r, g, b;
        std::array<float, 3> want;
    } densities[] = {
        {50, 64, 32, 0, {1.0f, 0.398125f, 0.0f}},
        {-50, 64, 32, 0, {1.0f, 0.601875f, 0.20375f}},
        {100, 16, 48, 32, {0.161f, 0.75f, 0.4555f}},
    };
    for (const auto& d : densities) {
        SCOPED_TRACE(testing::Message() << "density " << d.slider);
        State s;
        s.print_options.color_density.value = d.slider;
        const auto v = cell(print_lut(s), d.r, d.g, d.b);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(v[i], d.want[i], 2e-5f);
    }
}

// The stage applies its LUT (read at the colour itself, no half-texel correction) with the
// opacity that fades it in from the neutral settings; neutral settings copy exactly.
TEST_F(FilmPrintStage, AppliesItsLutWithTheOpacityOfItsSettings) {
    struct Case {
        float exposure, contrast, density;
        bool emulation;
        float opacity;  // 1, or min(ln(500 v + 1), 1) with v = |e / 3| + |contrast| + |density|
    } cases[] = {
        {0, 0, 0, false, 0.0f},
        {0.0006f, 0, 0, false, 0.0953102f},
        {1.2f, 10, -20, false, 1.0f},
        {0, 0, 0, true, 1.0f},
    };
    // Light above 1 (halation and bloom make it) and below 0 reads the LUT's edge.
    std::vector<Px> in = sample_colours();
    in.push_back({0.3f, 0.61f, 0.07f, 1});
    in.push_back({1.2f, 1.2f, 1.2f, 1});
    in.push_back({2.0f, 0.6f, 0.2f, 1});
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "exposure " << c.exposure);
        State s;
        s.print_options.exposure = c.exposure;
        s.print_options.tonal_contrast.value = c.contrast;
        s.print_options.color_density.value = c.density;
        s.print_options.print_film_emulation = c.emulation;
        const auto lut = print_lut(s);
        std::vector<Px> want;
        for (const auto& p : in) {
            const auto l = lut.sample(p.r, p.g, p.b);
            want.push_back({mixf(p.r, l[0], c.opacity), mixf(p.g, l[1], c.opacity),
                            mixf(p.b, l[2], c.opacity), p.a});
        }
        const auto got = run(
            [&](const TexturePtr& a, const TexturePtr& b) {
                return std::make_shared<FilmPrintKernel>(queue, s, a, b);
            },
            in);
        expect_near(got, want, c.opacity == 0.0f ? 0.0f : 1e-4f);
    }
}

// The LUT is made once for a print setting, and again only when a print setting changes.
TEST_F(FilmPrintStage, MakesItsLutOnlyWhenThePrintSettingsChange) {
    film_print::release_cached_luts();  // none kept from other tests
    State s;
    s.print_options.exposure = 1.0f;
    auto src = row({{0.5f, 0.5f, 0.5f, 1}});
    auto dst = blank_like(src);
    FilmPrintKernel stage(queue, s, src, dst);
    stage.set_state(s);
    stage.process();
    EXPECT_EQ(stage.lut_builds(), 1);
    s.print_options.saturation.value = 40;  // not a print-LUT setting
    stage.set_state(s);
    stage.process();
    EXPECT_EQ(stage.lut_builds(), 1);
    s.print_options.exposure = -1.0f;
    stage.set_state(s);
    EXPECT_EQ(stage.lut_builds(), 2);
    // -1 stop is row 2 of the normal full-range table alone: darker than the input.
    stage.process();
    EXPECT_LT(pixels(dst)[0].r, 0.45f);
}

// A stage made for a later frame (the film filter is made for every render) takes the LUT of
// unchanged print settings from those kept, and the frame is the same; the LUTs are given back
// on request, and a bounded number is kept. At its neutral settings the print makes no LUT.
TEST_F(FilmPrintStage, LaterFramesTakeTheKeptLut) {
    film_print::release_cached_luts();
    State s;
    s.print_options.exposure = 0.75f;
    s.print_options.tonal_contrast.value = 10;
    auto src = row({{0.5f, 0.25f, 0.75f, 1}, {0.1f, 0.9f, 0.3f, 0.5f}});
    const auto frame = [&](int builds) {
        auto dst = blank_like(src);
        FilmPrintKernel stage(queue, s, src, dst);
        stage.set_state(s);
        stage.process();
        EXPECT_EQ(stage.lut_builds(), builds);
        return pixels(dst);
    };
    const auto first = frame(1);
    EXPECT_EQ(film_print::cached_luts(), 1u);
    expect_near(frame(0), first, 0.0f);
    film_print::release_cached_luts();
    EXPECT_EQ(film_print::cached_luts(), 0u);
    expect_near(frame(1), first, 0.0f);
    for (int i = 0; i < 10; ++i) {
        s.print_options.exposure = 0.1f * float(i + 1);
        (void)frame(1);
    }
    EXPECT_LE(film_print::cached_luts(), 4u);

    film_print::release_cached_luts();
    State neutral;
    ASSERT_TRUE(is_identity(make_film_print_options(neutral)));
    auto dst = blank_like(src);
    FilmPrintKernel stage(queue, neutral, src, dst);
    stage.set_state(neutral);
    stage.process();
    EXPECT_EQ(stage.lut_builds(), 0);
    expect_near(pixels(dst), pixels(src), 0.0f);
}

}  // namespace
}  // namespace kopravel::test
