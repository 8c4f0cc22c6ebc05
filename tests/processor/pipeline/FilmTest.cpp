#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "GpuTestSupport.h"
#include "kopravel/effects/FilmBloom.h"
#include "kopravel/effects/FilmCompression.h"
#include "kopravel/effects/FilmDamage.h"
#include "kopravel/effects/FilmGrain.h"
#include "kopravel/effects/FilmHalation.h"
#include "kopravel/effects/FilmPrint.h"
#include "kopravel/effects/FilmProfile.h"
#include "kopravel/effects/FinishStages.h"
#include "kopravel/effects/HalationBloomMixer.h"
#include "kopravel/effects/InputStages.h"
#include "kopravel/effects/Overscan.h"
#include "kopravel/effects/StageOptions.h"
#include "kopravel/effects/Vignette.h"
#include "kopravel/gpu/StreamTransform.h"
#include "kopravel/processor/Film.h"
#include "kopravel/processor/HalfUpload.h"

namespace kopravel::test {
namespace {

using processor::Base;
using processor::Film;
using processor::Post;

// Reads the enable flags the chain keeps for its items.
class BaseProbe : public Base {
public:
    using Base::Base;
    bool has(const std::shared_ptr<Kernel>& k) const { return get_index(k) >= 0; }
    bool runs(const std::shared_ptr<Kernel>& k) const {
        const int i = get_index(k);
        return i >= 0 && impl_->items[std::size_t(i)]->enabled;
    }
    std::vector<int> order(std::initializer_list<std::shared_ptr<Kernel>> kernels) const {
        std::vector<int> out;
        for (const auto& k : kernels) out.push_back(get_index(k));
        return out;
    }
};

// Every tool that exists in this build switched off.
State all_off() {
    State s;
    s.input.enabled = false;
    s.input.ca_reduction.enabled = false;
    s.expand.enabled = false;
    s.print_options.enabled = false;
    s.print_options.color_head.enabled = false;
    s.film.enabled = false;
    s.grain_options.enabled = false;
    s.bloom_options.enabled = false;
    s.halation_options.enabled = false;
    s.vignette_options.enabled = false;
    s.film_breath.enabled = false;
    s.input.default_space = s.input.space;
    return s;
}

class PostProbe : public Post {
public:
    using Post::Post;
    int index(const std::shared_ptr<Kernel>& k) const { return get_index(k); }
    bool runs(const std::shared_ptr<Kernel>& k) const {
        const int i = get_index(k);
        return i >= 0 && impl_->items[std::size_t(i)]->enabled;
    }
};

class PipelineTest : public GpuTest {
protected:
    // A frame of RGBA floats as the plug-in uploads it: half floats at half precision.
    TextureHolder::Ptr frame(const std::vector<float>& pixels, std::size_t w, std::size_t h,
                             bool half) {
        TextureDesc d;
        d.width = w;
        d.height = h;
        return half ? processor::upload_rgba_half(queue, pixels.data(), w, h)
                    : TextureHolder::Make(queue, d, pixels.data());
    }

    std::unique_ptr<BaseProbe> base(const State& s) {
        auto b = std::make_unique<BaseProbe>(queue, s, nullptr, nullptr, false, std::string{});
        b->update(s);
        return b;
    }
};

TEST_F(PipelineTest, DefaultStateBuildsTheAvailableStagesInChainOrder) {
    State s;
    auto b = base(s);
    ASSERT_TRUE(b->stream_in && b->stream_out && b->source_boost && b->camera_profile &&
                b->white_balance && b->film_compression && b->mixer && b->vignette &&
                b->overscan && b->film_grain && b->scan_grain && b->film_print &&
                b->film_normalize && b->film_profile && b->print_profile && b->cineon_stream &&
                b->film_expand && b->color_head && b->film_damage && b->film_saturation);
    EXPECT_FALSE(b->halation);  // both present: the mixer stands in for halation and bloom
    EXPECT_FALSE(b->bloom);
    const auto order =
        b->order({b->stream_in, b->source_boost, b->camera_profile, b->ca_reduction,
                  b->white_balance, b->film_compression, b->mixer, b->vignette, b->overscan,
                  b->film_grain, b->scan_grain, b->film_print, b->film_normalize,
                  b->film_profile, b->print_profile, b->cineon_stream, b->film_expand,
                  b->color_head, b->film_damage, b->film_saturation, b->stream_out});
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    EXPECT_EQ(order.front(), 0);
    EXPECT_EQ(order.back(), int(b->size()) - 1);

    // Film and print are on, so the colour-space conversions run; the camera stage does not
    // (the default input space is not a camera space).
    EXPECT_TRUE(b->runs(b->stream_in));
    EXPECT_TRUE(b->runs(b->stream_out));
    // Neither halation nor bloom is on: the mixer would copy the picture. The print at its
    // neutral settings would too.
    EXPECT_FALSE(b->runs(b->mixer));
    EXPECT_FALSE(b->runs(b->camera_profile));
    EXPECT_FALSE(b->runs(b->film_compression));
    EXPECT_FALSE(b->runs(b->film_print));
    EXPECT_TRUE(b->runs(b->film_profile));
    EXPECT_FALSE(b->runs(b->cineon_stream));  // cineon_print_space is off
    // Film grain runs, scan grain and the vignette do not.
    EXPECT_TRUE(b->runs(b->film_grain));
    EXPECT_FALSE(b->runs(b->scan_grain));
    EXPECT_FALSE(b->runs(b->vignette));
    EXPECT_FALSE(b->runs(b->overscan));  // the default overscan record is off
    EXPECT_FALSE(b->runs(b->film_damage));
    EXPECT_TRUE(b->missing_stages().empty());
}

TEST_F(PipelineTest, FilmStagesFollowTheirSwitches) {
    struct Case {
        const char* name;
        const char* media;
        bool normalize_flag, film, print, media_exists, cineon, compression;
        bool normalize, profile, print_profile, cineon_stream, film_print;
    } cases[] = {
        {"linear medium: film alone", "linear", false, true, false, false, false, true, true, true,
         false, false, false},
        {"linear medium, film off", "linear", true, false, true, false, false, false, false, false,
         false, false, true},
        {"store medium, normalised stock", "kodak:x", true, false, true, true, true, false, true,
         false, true, true, true},
        {"stock not normalised", "kodak:x", false, true, true, true, false, false, false, true,
         true, false, true},
        {"print off", "cineon:film-log", true, true, false, true, true, false, true, true, false,
         false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        State s = all_off();
        s.print_options.print_media.profile.id = c.media;
        s.print_options.print_media.profile.is_exist = c.media_exists;
        s.film.profile.normalize = c.normalize_flag;
        s.film.enabled = c.film;
        s.print_options.enabled = c.print;
        s.print_options.cineon_print_space = c.cineon;
        s.film_compression.enabled = c.compression;
        s.print_options.exposure = 0.5f;  // a print that changes the picture
        auto b = base(s);
        EXPECT_EQ(b->runs(b->film_compression), c.compression);
        EXPECT_EQ(b->runs(b->film_normalize), c.normalize);
        EXPECT_EQ(b->runs(b->film_profile), c.profile);
        EXPECT_EQ(b->runs(b->print_profile), c.print_profile);
        EXPECT_EQ(b->runs(b->cineon_stream), c.cineon_stream);
        EXPECT_EQ(b->runs(b->film_print), c.film_print);
    }
    // Film breath runs the print stage without the print tool.
    State s = all_off();
    s.film_breath.enabled = true;
    s.print_options.exposure = 0.5f;
    auto b = base(s);
    EXPECT_TRUE(b->runs(b->film_print));

    // Without the tools' records none of their stages is built.
    s.film_compression.include = s.film.include = s.print_options.include = false;
    b = base(s);
    EXPECT_FALSE(b->film_compression || b->film_print || b->film_normalize || b->film_profile ||
                 b->print_profile || b->cineon_stream);
}

// The stock stages in a frame through the whole filter: a film stock that is named but missing
// is said once through the pipeline's sink, and the frame still gets the compression and the
// print.
TEST_F(PipelineTest, StockStagesRenderAndReportAMissingStockThroughTheSink) {
    std::vector<std::string> lines;
    processor::set_log_sink([&](const std::string& line) { lines.push_back(line); });
    State s = all_off();
    s.film_compression.enabled = true;
    s.film.enabled = true;
    s.film.profile.id = "absent-stock";
    s.film.profile.set_storage_dir_path("/nonexistent-kopravel-profiles/");
    s.film.profile.local_path = "absent.mlut";
    s.print_options.enabled = true;
    s.print_options.exposure = 1.0f;
    const std::size_t w = 16, h = 8;
    std::vector<float> pixels(w * h * 4);
    for (std::size_t i = 0; i < w * h; ++i) {
        const float v = float(i) / float(w * h);
        pixels[i * 4] = v;
        pixels[i * 4 + 1] = 0.9f * v;
        pixels[i * 4 + 2] = 1.0f - v;
        pixels[i * 4 + 3] = 1.0f;
    }
    TextureDesc d;
    d.width = w;
    d.height = h;
    const auto source = TextureHolder::Make(queue, d, pixels.data());
    for (int frame = 0; frame < 2; ++frame) {
        Film film(queue, s, nullptr, nullptr, std::make_shared<Region>(), false, {});
        ASSERT_TRUE(film.base()->film_profile && film.base()->film_compression &&
                    film.base()->film_print);
        const auto destination = TextureHolder::Make(queue, d, nullptr);
        film.set_source(source);
        film.set_destination(destination);
        film.process();
        const auto out = read(destination);
        float change = 0.0f;
        for (std::size_t i = 0; i < out.size(); ++i) {
            ASSERT_TRUE(std::isfinite(out[i]));
            change = std::max(change, std::fabs(out[i] - pixels[i]));
        }
        EXPECT_GT(change, 0.05f);  // a stop more printer light
    }
    processor::set_log_sink(nullptr);
    const auto stock = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("Film Profile error") != std::string::npos &&
               l.find("absent.mlut") != std::string::npos;
    });
    EXPECT_EQ(stock, 1);
}

// The print-log conversion: the embedded display-to-Cineon table (the inverse of the pair),
// read at the colour itself. Greys that land on the table's cells at the curve's knots give
// the knots' code values: black at 95/1023, 1/4 at 0.3589, 1/2 at 0.5249, 3/4 at 0.6802.
TEST_F(PipelineTest, CineonPrintSpaceEncodesToTheCineonCodeValues) {
    const auto& space = processor::cineon_print_space();
    EXPECT_EQ(space.id, "cineon_print_log");
    EXPECT_EQ(space.name, "Cineon Film Log");
    EXPECT_EQ(space.transform_lut.is_identity, 0u);
    State s = all_off();
    s.print_options.enabled = true;
    s.print_options.cineon_print_space = true;
    auto b = base(s);
    ASSERT_TRUE(b->cineon_stream && b->runs(b->cineon_stream));
    const float grid[] = {0, 16, 32, 48, 64};
    const float code[] = {95.0f / 1023.0f, 0.3589f, 0.5249f, 0.6802f, 1.0f};
    std::vector<float> in;
    for (float i : grid)
        in.insert(in.end(), {(i + 0.5f) / 65.0f, (i + 0.5f) / 65.0f, (i + 0.5f) / 65.0f, 0.5f});
    TextureDesc d;
    d.width = 5;
    d.height = 1;
    auto src = TextureHolder::Make(queue, d, in.data());
    auto dst = TextureHolder::Make(queue, d);
    b->cineon_stream->process(src, dst);
    const auto out = read(dst);
    for (int i = 0; i < 5; ++i) {
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[i * 4 + c], code[i], 2e-4f) << "grey " << i;
        EXPECT_EQ(out[i * 4 + 3], 0.5f);
    }
}

// Film damage runs with its switch, takes the region while overscan is off, and gets the
// overscan stage's perforation mask whenever that stage publishes one.
TEST_F(PipelineTest, FilmDamageFollowsItsSwitchTheRegionAndTheOverscanMask) {
    State s = all_off();
    auto b = base(s);
    ASSERT_TRUE(b->film_damage && b->overscan);
    EXPECT_FALSE(b->runs(b->film_damage));
    b->region = std::make_shared<Region>();
    s.film_damage.enabled = true;
    b->update(s);
    EXPECT_TRUE(b->runs(b->film_damage));
    EXPECT_EQ(b->film_damage->get_region(), b->region);

    auto other = std::make_shared<Region>();
    b->film_damage->set_region(other);
    s.overscan.enabled = true;
    b->update(s);
    EXPECT_EQ(b->film_damage->get_region(), other);

    auto mask = blank_texture(4, 4);
    b->overscan->set_mask(mask);
    for (const auto& callback : b->overscan->get_mask_callbacks()) callback();
    EXPECT_EQ(b->film_damage->get_damage_mask(), mask);

    State absent = all_off();
    absent.film_damage.include = false;
    EXPECT_FALSE(base(absent)->film_damage);
}

// The grain record's type picks the variant (any other type runs neither); overscan switches
// the vignette off whatever its own switch says; both masked stages take the region while
// overscan is off.
TEST_F(PipelineTest, GrainTypeAndOverscanDecideWhichOfTheseStagesRun) {
    State s = all_off();
    auto b = base(s);
    ASSERT_TRUE(b->vignette && b->film_grain && b->scan_grain);
    EXPECT_FALSE(b->runs(b->vignette) || b->runs(b->film_grain) || b->runs(b->scan_grain));
    b->region = std::make_shared<Region>();
    s.grain_options.enabled = s.vignette_options.enabled = true;
    const struct {
        int type;
        bool film, scan;
    } types[] = {{0, true, false}, {1, false, true}, {2, false, false}};
    for (const auto& t : types) {
        s.grain_options.type = t.type;
        b->update(s);
        EXPECT_EQ(b->runs(b->film_grain), t.film) << t.type;
        EXPECT_EQ(b->runs(b->scan_grain), t.scan) << t.type;
    }
    EXPECT_TRUE(b->runs(b->vignette));
    EXPECT_EQ(b->vignette->get_region(), b->region);
    EXPECT_EQ(b->film_grain->get_region(), b->region);
    s.overscan.enabled = true;
    b->update(s);
    EXPECT_FALSE(b->runs(b->vignette));
}

TEST_F(PipelineTest, ConversionsRunOnlyWhenSomethingNeedsThem) {
    State s = all_off();
    auto b = base(s);
    EXPECT_FALSE(b->runs(b->stream_in));
    EXPECT_FALSE(b->runs(b->stream_out));
    EXPECT_FALSE(b->runs(b->source_boost));

    s.input.space.id = "some_other_space";  // a non-default input space alone
    b->update(s);
    EXPECT_TRUE(b->runs(b->stream_in));
    EXPECT_TRUE(b->runs(b->stream_out));

    s.output.space_active = false;  // the user switched the way back off
    b->update(s);
    EXPECT_TRUE(b->runs(b->stream_in));
    EXPECT_FALSE(b->runs(b->stream_out));
}

TEST_F(PipelineTest, PresenceDecidesWhichStagesExist) {
    struct Case {
        const char* name;
        bool input, camera, halation, bloom;
        bool stream, boost, camera_stage, mixer, halation_stage, bloom_stage;
    };
    const Case cases[] = {
        {"halation build", true, false, true, false, true, false, false, false, true, false},
        {"camera without input", false, true, false, true, true, false, false, false, false, true},
        {"nothing of the input", false, false, true, true, false, false, false, true, false, false},
        {"input with camera", true, true, false, false, true, true, true, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        State s;
        s.input.include = c.input;
        s.input.camera.include = c.camera;
        s.halation_options.include = c.halation;
        s.bloom_options.include = c.bloom;
        auto b = base(s);
        EXPECT_EQ(bool(b->stream_in) && b->has(b->stream_in), c.stream);
        EXPECT_EQ(bool(b->stream_out) && b->has(b->stream_out), c.stream);
        EXPECT_EQ(bool(b->source_boost) && b->has(b->source_boost), c.boost);
        EXPECT_EQ(bool(b->camera_profile), c.camera_stage);
        EXPECT_EQ(bool(b->mixer), c.mixer);
        EXPECT_EQ(bool(b->halation), c.halation_stage);
        EXPECT_EQ(bool(b->bloom), c.bloom_stage);
        EXPECT_FALSE(b->white_balance && !c.input);
    }
}

TEST_F(PipelineTest, HalationRunsWithItsSwitchAndTakesTheRegionWhileOverscanIsOff) {
    State s = all_off();
    s.bloom_options.include = false;
    auto b = base(s);
    ASSERT_TRUE(b->halation);
    EXPECT_FALSE(b->runs(b->halation));
    b->region = std::make_shared<Region>();
    s.halation_options.enabled = true;
    b->update(s);
    EXPECT_TRUE(b->runs(b->halation));
    EXPECT_EQ(b->halation->get_region(), b->region);

    auto other = std::make_shared<Region>();
    b->halation->set_region(other);
    s.overscan.enabled = true;
    b->update(s);
    EXPECT_EQ(b->halation->get_region(), other);
}

TEST_F(PipelineTest, OverscanRunsWithItsSwitchAndHandsItsMaskToTheMaskedStages) {
    State s = all_off();
    s.bloom_options.include = false;
    s.halation_options.enabled = true;
    auto b = base(s);
    ASSERT_TRUE(b->overscan && b->halation && b->color_head);
    EXPECT_FALSE(b->runs(b->overscan));
    const auto order = b->order({b->halation, b->overscan, b->color_head});
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    // One callback each for the film damage, the halation, the vignette, the film grain and
    // the colour head.
    ASSERT_TRUE(b->vignette && b->film_grain && b->film_damage);
    EXPECT_EQ(b->overscan->get_mask_callbacks().size(), 5u);

    s.overscan.enabled = true;
    b->update(s);
    EXPECT_TRUE(b->runs(b->overscan));
    EXPECT_TRUE(b->runs(b->halation));

    // A frame through the chain: the gate is drawn and its mask published.
    TextureDesc d;
    d.width = 96;
    d.height = 54;
    const std::vector<float> grey(d.width * d.height * 4, 0.3f);
    auto source = TextureHolder::Make(queue, d, grey.data());
    auto destination = TextureHolder::Make(queue, d, nullptr);
    Film film(queue, s, nullptr, nullptr, std::make_shared<Region>(), false, {});
    const auto missing = film.missing_stages();
    EXPECT_EQ(std::count(missing.begin(), missing.end(), processor::kStageOverscan), 0);
    film.set_source(source);
    film.set_destination(destination);
    film.process();
    ASSERT_TRUE(film.base()->overscan->get_mask());
    EXPECT_EQ(film.base()->overscan->get_mask()->get_width(), d.width);
    EXPECT_EQ(film.base()->film_damage->get_damage_mask(), film.base()->overscan->get_mask());
}

// The monitoring stages sit between the display conversions, false colours first, and run
// with their switches; the conversions run while either does.
TEST_F(PipelineTest, PostRunsTheMonitoringStagesWithTheirSwitches) {
    State s;
    PostProbe post(queue, s, nullptr, nullptr, nullptr, false, {});
    ASSERT_TRUE(post.false_colors && post.clipping_colors && post.display_in && post.display_out);
    EXPECT_LT(post.index(post.display_in), post.index(post.false_colors));
    EXPECT_LT(post.index(post.false_colors), post.index(post.clipping_colors));
    EXPECT_LT(post.index(post.clipping_colors), post.index(post.display_out));
    for (const auto& [false_colors, clipping] :
         {std::pair{false, false}, std::pair{true, false}, std::pair{false, true}}) {
        s.output.false_colors.enabled = false_colors;
        s.output.clipping_colors.enabled = clipping;
        post.update(s);
        EXPECT_EQ(post.runs(post.false_colors), false_colors);
        EXPECT_EQ(post.runs(post.clipping_colors), clipping);
        EXPECT_EQ(post.runs(post.display_in), false_colors || clipping);
        EXPECT_EQ(post.runs(post.display_out), false_colors || clipping);
    }
    // The legend follows its own switch.
    for (const bool legend : {false, true}) {
        s.output.false_colors.scale_enabled = legend;
        post.update(s);
        EXPECT_EQ(post.false_colors->get_scale_enabled(), legend);
    }
}

// Gate weave runs after the output blend and before the monitoring displays, with its switch;
// through the film (the post chain works in place) it writes what the stage writes on its own.
TEST_F(PipelineTest, GateWeaveMovesTheFrameInThePostChain) {
    State s = all_off();
    s.gate_weave.include = true;
    s.output.false_colors.include = true;
    s.input.camera.include = false;
    PostProbe post(queue, s, nullptr, nullptr, nullptr, false, {});
    ASSERT_TRUE(post.gate_weave && post.output_blend && post.display_in);
    EXPECT_LT(post.index(post.output_blend), post.index(post.gate_weave));
    EXPECT_LT(post.index(post.gate_weave), post.index(post.display_in));
    for (const bool on : {false, true}) {
        s.gate_weave.enabled = on;
        post.update(s);
        EXPECT_EQ(post.runs(post.gate_weave), on);
    }

    s.gate_weave.enabled = true;
    s.gate_weave.scale = 0.95f;
    s.gate_weave.translate_x = 0.03f;
    s.gate_weave.translate_y = -0.02f;
    s.gate_weave.angle = 0.01f;
    TextureDesc d;
    d.width = 24;
    d.height = 16;
    std::vector<float> ramp(d.width * d.height * 4);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = float(i % 97) / 97.0f;
    const auto source = TextureHolder::Make(queue, d, ramp.data());
    const auto through_film = TextureHolder::Make(queue, d, nullptr);
    const auto alone = TextureHolder::Make(queue, d, nullptr);
    Film film(queue, s, nullptr, nullptr, std::make_shared<Region>(), false, {});
    film.set_source(source);
    film.set_destination(through_film);
    film.process();
    GateWeaveKernel(queue, s, source, alone).process();
    std::vector<float> a(ramp.size()), b(ramp.size());
    ASSERT_FALSE(through_film->get_bytes(a.data(), a.size() * sizeof(float)));
    ASSERT_FALSE(alone->get_bytes(b.data(), b.size() * sizeof(float)));
    EXPECT_EQ(a, b);
    EXPECT_NE(a, ramp);
}

TEST_F(PipelineTest, PostBuildsItsPresentStages) {
    State s;
    s.gate_weave.include = true;
    Post post(queue, s, nullptr, nullptr, nullptr, false, {});
    EXPECT_TRUE(post.output_blend);
    EXPECT_TRUE(post.gate_weave);
    EXPECT_TRUE(post.missing_stages().empty());
    EXPECT_TRUE(post.clipping_colors);
    EXPECT_TRUE(post.false_colors);
    s.output.include = false;
    s.output.false_colors.include = s.output.clipping_colors.include = false;
    s.gate_weave.include = false;
    Post bare(queue, s, nullptr, nullptr, nullptr, false, {});
    EXPECT_FALSE(bare.output_blend);
    EXPECT_FALSE(bare.gate_weave);
    EXPECT_TRUE(bare.missing_stages().empty());
    EXPECT_EQ(bare.size(), 0u);
}

TEST_F(PipelineTest, FilmRunsThePostChainOnlyWhenItHasStages) {
    State s = all_off();
    s.output.opacity.value = 50;
    Film with_output(queue, s, nullptr, nullptr, std::make_shared<Region>(), false, {});
    EXPECT_EQ(with_output.size(), 2u);
    s.output.include = false;
    Film without(queue, s, nullptr, nullptr, std::make_shared<Region>(), false, {});
    EXPECT_EQ(without.size(), 1u);
}

// Whichever stages this build still lacks: each is named in one line at most (once per process;
// an earlier test may have logged it already), however many films the state builds.
TEST_F(PipelineTest, MissingStagesAreLoggedOnce) {
    State s = all_off();
    for (auto* include :
         {&s.film_compression.include, &s.film_damage.include, &s.print_options.include,
          &s.film.include, &s.print_options.print_media.include, &s.gate_weave.include})
        *include = true;
    std::vector<std::string> lines;
    std::vector<std::string> missing;
    processor::set_log_sink([&](const std::string& line) { lines.push_back(line); });
    for (int i = 0; i < 3; ++i)
        missing = Film(queue, s, nullptr, nullptr, std::make_shared<Region>(), false, {})
                      .missing_stages();
    processor::set_log_sink(nullptr);
    if (missing.empty()) GTEST_SKIP() << "this build carries every stage";
    for (const auto& stage : missing) {
        const auto named = std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find("the " + stage + " stage") != std::string::npos;
        });
        EXPECT_LE(named, 1) << stage;
    }
    for (const auto& l : lines) EXPECT_NE(l.find("Film Filter error"), std::string::npos) << l;
}

// The halation build: no Output and no Monitor Colors tool, but the clipping-colours record
// keeps its default presence. The stage is built (framed by the display conversions), stays
// off, logs nothing and costs no pass; switched on it paints the clipped pixels.
TEST_F(PipelineTest, ClippingColorsRunOnlyWhenEnabled) {
    std::vector<std::string> lines;
    processor::set_log_sink([&](const std::string& line) { lines.push_back(line); });
    State s = all_off();
    s.output.include = false;
    s.output.false_colors.include = false;
    s.bloom_options.include = s.film_compression.include = s.film_damage.include = false;
    s.overscan.include = s.vignette_options.include = s.grain_options.include = false;
    s.print_options.include = s.film.include = s.gate_weave.include = false;
    Film off(queue, s, nullptr, nullptr, std::make_shared<Region>(), false, {});
    EXPECT_TRUE(off.missing_stages().empty());
    ASSERT_TRUE(off.post()->clipping_colors);
    EXPECT_TRUE(off.post()->display_in && off.post()->display_out);
    EXPECT_EQ(off.size(), 1u);
    processor::set_log_sink(nullptr);
    for (const auto& l : lines) EXPECT_EQ(l.find("clipping"), std::string::npos) << l;

    // Switched on, without the display conversions (no Input tool): dark pixels turn blue,
    // bright ones red, the rest and every alpha stay.
    s.input.include = false;
    s.output.clipping_colors.enabled = true;
    const std::vector<float> pixels = {0.0f, 0.0f,  0.0f, 0.25f, 0.01f, 0.02f, 0.01f, 0.5f,
                                       0.5f, 0.25f, 0.7f, 0.75f, 0.99f, 1.0f,  0.97f, 1.0f};
    TextureDesc d;
    d.width = 4;
    d.height = 1;
    auto source = TextureHolder::Make(queue, d, pixels.data());
    auto destination = TextureHolder::Make(queue, d, nullptr);
    Film on(queue, s, nullptr, nullptr, std::make_shared<Region>(), false, {});
    EXPECT_EQ(on.size(), 2u);
    on.set_source(source);
    on.set_destination(destination);
    on.process();
    const std::vector<float> expected = {0.0f, 0.0f,  1.0f, 0.25f, 0.0f, 0.0f, 1.0f, 0.5f,
                                         0.5f, 0.25f, 0.7f, 0.75f, 1.0f, 0.0f, 0.0f, 1.0f};
    const auto out = read(destination);
    ASSERT_EQ(out.size(), expected.size());
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], expected[i], 1e-6f) << i;
}

// The halation build's tools (Input with CA reduction, Halation), the input stages on and a
// warm balance.
State halation_look() {
    State s;
    s.input.enabled = true;
    s.input.camera.include = false;
    s.input.ca_reduction.include = true;
    s.input.wb.temperature.value = 40;
    s.input.wb.tint.value = -20;
    s.film.include = s.film_compression.include = s.expand.include = false;
    s.print_options.include = s.print_options.color_head.include = false;
    s.print_options.print_media.include = s.film_breath.include = false;
    s.grain_options.include = s.bloom_options.include = s.vignette_options.include = false;
    s.film_damage.include = s.overscan.include = s.gate_weave.include = false;
    s.output.include = s.output.false_colors.include = false;
    s.halation_options.include = s.halation_options.enabled = true;
    return s;
}

// Ramps in red and green under a spot of the given red, alpha 1 or 0.5.
std::vector<float> ramp_frame(std::size_t w, std::size_t h, float spot_red) {
    std::vector<float> pixels(w * h * 4);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            float* p = &pixels[(y * w + x) * 4];
            const bool spot = std::abs(int(x) - 20) <= 3 && std::abs(int(y) - 22) <= 3;
            p[0] = spot ? spot_red : 0.02f + 0.9f * float(x) / float(w);
            p[1] = spot ? 1.0f : 0.6f * float(y) / float(h);
            p[2] = spot ? 1.0f : 0.3f;
            p[3] = (x + y) % 3 ? 1.0f : 0.5f;
        }
    return pixels;
}

// The halation look with a gamma-encoded input (the conversions change the picture) and the
// glow sized for a frame of h rows.
State gamma_halation_look(std::size_t h) {
    State s = halation_look();
    s.input.space.id = "test_gamma_input";
    s.input.space.transform_func.is_identity = 0;
    s.input.space.transform_func.cs_params.gamma = {1,      2.4f,   0.0031308f, 12.92f,
                                                    0.055f, 1.055f, 0.04045f};
    s.halation_options.basic_size = float(h);
    s.halation_options.local_diffusion.value = 50;
    return s;
}

// Stream in followed straight by white balance runs as one pass of the balance stage; a stage
// running between them keeps the two passes apart.
TEST_F(PipelineTest, StreamInJoinsWhiteBalanceOnlyWhenNothingRunsBetweenThem) {
    State s = halation_look();
    auto b = base(s);
    ASSERT_TRUE(b->stream_in && b->white_balance && b->ca_reduction);
    EXPECT_FALSE(b->runs(b->stream_in));
    EXPECT_TRUE(b->runs(b->white_balance));
    EXPECT_EQ(b->white_balance->get_stream_in(), b->stream_in);
    // The halation stage, likewise, writes through the output conversion.
    EXPECT_FALSE(b->runs(b->stream_out));
    EXPECT_EQ(b->halation->get_stream_out(), b->stream_out);

    const auto apart = [&](const char* name) {
        SCOPED_TRACE(name);
        b->update(s);
        EXPECT_EQ(b->runs(b->stream_in), s.input.space_active) << "stream in";
        EXPECT_FALSE(b->white_balance->get_stream_in());
    };
    s.input.ca_reduction.enabled = true;
    apart("CA reduction on");
    s.input.ca_reduction.enabled = false;
    s.input.space_active = false;
    apart("no input conversion");
    s.input.space_active = true;
    s.input.enabled = false;
    apart("input stages off");
    EXPECT_FALSE(b->runs(b->white_balance));
    s.input.enabled = true;
    b->update(s);
    EXPECT_EQ(b->white_balance->get_stream_in(), b->stream_in);

    // The full build: source boost runs between them, and all three join in the balance's
    // pass; at its neutral settings it would only clamp what the conversion clamped already and
    // stays out.
    State full;
    full.input.enabled = true;
    full.input.camera.exposure.compensation = 0.5f;
    auto f = base(full);
    EXPECT_FALSE(f->runs(f->source_boost));
    EXPECT_FALSE(f->runs(f->stream_in));
    EXPECT_EQ(f->white_balance->get_stream_in(), f->stream_in);
    EXPECT_EQ(f->white_balance->get_source_boost(), f->source_boost);
    full.input.camera.exposure.compensation = 0.0f;
    f->update(full);
    EXPECT_FALSE(f->runs(f->source_boost));
    EXPECT_EQ(f->white_balance->get_stream_in(), f->stream_in);
    EXPECT_FALSE(f->white_balance->get_source_boost());
    // The camera profile between them keeps source boost and the conversion apart.
    full.input.space.type = 30;
    full.input.camera.exposure.compensation = 0.5f;
    f->update(full);
    EXPECT_TRUE(f->runs(f->camera_profile));
    EXPECT_TRUE(f->runs(f->source_boost));
    EXPECT_FALSE(f->white_balance->get_stream_in() || f->white_balance->get_source_boost());
}

// The halation stage's final pass writes through the output conversion when stream out is the
// next stage that runs; a stage running between them, or the halation stage switched off, keeps
// stream out's own pass.
TEST_F(PipelineTest, StreamOutJoinsTheHalationStageOnlyWhenItFollowsIt) {
    State s = halation_look();
    s.expand.include = true;
    s.expand.enabled = false;
    auto b = base(s);
    ASSERT_TRUE(b->halation && b->stream_out && b->film_expand);
    EXPECT_FALSE(b->runs(b->film_expand));
    EXPECT_FALSE(b->runs(b->stream_out));
    EXPECT_EQ(b->halation->get_stream_out(), b->stream_out);

    s.expand.enabled = true;
    b->update(s);
    EXPECT_TRUE(b->runs(b->stream_out));
    EXPECT_FALSE(b->halation->get_stream_out());

    s.expand.enabled = false;
    s.halation_options.enabled = false;
    b->update(s);
    EXPECT_FALSE(b->runs(b->halation));
    EXPECT_EQ(b->runs(b->stream_out), b->runs(b->white_balance));
    EXPECT_FALSE(b->halation->get_stream_out());

    s.halation_options.enabled = true;
    b->update(s);
    EXPECT_EQ(b->halation->get_stream_out(), b->stream_out);
}

// The joined passes (stream in with white balance, the halation stage with stream out) render
// what the separate passes render, up to the half-float rounding of the texels between them,
// through the film filter (every stage writes the destination) and through the base chain alone
// (ping-pong intermediates); the source frame is only read.
TEST_F(PipelineTest, JoinedStreamPassesRenderAsTheSeparatePasses) {
    const std::size_t w = 70, h = 45;
    const std::vector<float> pixels = ramp_frame(w, h, 1.0f);
    const State s = gamma_halation_look(h);
    for (const bool half : {true, false}) {
        SCOPED_TRACE(half ? "half float" : "float");
        const auto source = frame(pixels, w, h, half);
        const auto fetch = [&](const TextureHolder::Ptr& t) {
            std::vector<float> out(w * h * 4);
            const Error error = half ? processor::download_rgba_half(t, out.data())
                                     : t->get_bytes(out.data(), out.size() * sizeof(float));
            EXPECT_FALSE(error);
            return out;
        };
        const auto original = fetch(source);
        for (const bool film : {true, false}) {
            SCOPED_TRACE(film ? "film filter" : "base chain");
            const auto render = [&](bool joined) {
                const auto destination = TextureHolder::Make(queue, source->get_desc(), nullptr);
                std::shared_ptr<Filter> top;
                std::shared_ptr<Base> chain;
                if (film) {
                    auto f = std::make_shared<Film>(queue, s, nullptr, nullptr,
                                                    std::make_shared<Region>(), false, "");
                    chain = f->base();
                    top = f;
                } else {
                    chain = std::make_shared<Base>(queue, s, nullptr, nullptr, false, "");
                    chain->region = std::make_shared<Region>();
                    chain->update(s);
                    top = chain;
                }
                EXPECT_EQ(chain->white_balance->get_stream_in(), chain->stream_in);
                EXPECT_EQ(chain->halation->get_stream_out(), chain->stream_out);
                if (!joined) {
                    chain->white_balance->set_stream_in(nullptr);
                    chain->set_enabled(chain->stream_in, true);
                    chain->halation->set_stream_out(nullptr);
                    chain->set_enabled(chain->stream_out, true);
                }
                top->set_source(source);
                top->set_destination(destination);
                top->process();
                return fetch(destination);
            };
            const auto two = render(false);
            const auto one = render(true);
            ASSERT_EQ(one.size(), two.size());
            double worst = 0.0, sum = 0.0;
            for (std::size_t i = 0; i < one.size(); ++i) {
                worst = std::max(worst, double(std::fabs(one[i] - two[i])));
                sum += std::fabs(one[i] - two[i]);
            }
            // At half precision the texel between the two passes was rounded: half an ulp
            // there, carried through the glow and the output curve's slope, is a few ulps.
            EXPECT_LT(worst, half ? 4e-3 : 1e-6);
            EXPECT_LT(sum / double(one.size()), half ? 2e-4 : 1e-7);
            // The conversion and the balance changed the picture: not two copies compared.
            EXPECT_GT(std::fabs(one[(30 * w + 50) * 4 + 2] - original[(30 * w + 50) * 4 + 2]),
                      0.01f);
            EXPECT_EQ(fetch(source), original);
        }
    }
}

// Halation at Impact 0 (mask view off) stays out of the run, and stream out then runs its own
// pass; the frame holds the bytes the filter writes when the stage runs at Impact 0 (joined to
// stream out), at half and full precision. With bloom alone the same holds for its impact, and
// with the vignette alone for its opacity.
TEST_F(PipelineTest, StagesAtImpactZeroStayOutOfTheRunAndKeepTheFrame) {
    const std::size_t w = 70, h = 45;
    const std::vector<float> pixels = ramp_frame(w, h, 1.4f);
    State halation = gamma_halation_look(h);
    halation.halation_options.opacity.value = 0;
    State bloom = all_off();
    bloom.halation_options.include = false;
    bloom.bloom_options.enabled = true;
    bloom.bloom_options.basic_size = float(h);
    State vignette = all_off();
    vignette.halation_options.include = false;
    vignette.bloom_options.include = false;
    vignette.vignette_options.enabled = true;
    vignette.vignette_options.exposure.value = -1.0f;
    vignette.vignette_options.opacity.value = 0;
    bloom.bloom_options.impact.value = 0;

    // Through the film filter (the base chain writes the destination in place) and through the
    // base chain alone (ping-pong intermediates).
    const auto render = [&](const State& s, bool half, bool film, bool skip) {
        stage::set_identity_skip(skip);
        const auto source = frame(pixels, w, h, half);
        const auto destination = TextureHolder::Make(queue, source->get_desc(), nullptr);
        std::shared_ptr<Filter> top;
        if (film) {
            top = std::make_shared<Film>(queue, s, nullptr, nullptr, std::make_shared<Region>(),
                                         false, "");
        } else {
            auto chain = std::make_shared<BaseProbe>(queue, s, nullptr, nullptr, false, "");
            chain->region = std::make_shared<Region>();
            chain->update(s);
            std::shared_ptr<Kernel> stage = chain->vignette;
            if (chain->bloom) stage = chain->bloom;
            if (chain->halation) stage = chain->halation;
            EXPECT_EQ(chain->runs(stage), !skip);
            if (chain->halation) {
                // Skipped, the stage leaves stream out its own pass; running, it writes
                // through it.
                EXPECT_EQ(chain->runs(chain->stream_out), skip);
                EXPECT_EQ(chain->halation->get_stream_out() == nullptr, skip);
            }
            top = chain;
        }
        top->set_source(source);
        top->set_destination(destination);
        top->process();
        stage::set_identity_skip(true);
        std::vector<unsigned char> bytes(destination->get_length());
        EXPECT_FALSE(destination->get_bytes(bytes.data(), bytes.size()));
        return bytes;
    };
    for (const bool half : {true, false}) {
        for (const bool film : {true, false}) {
            SCOPED_TRACE(std::string(half ? "half float" : "float") +
                         (film ? ", film filter" : ", base chain"));
            EXPECT_EQ(render(halation, half, film, true), render(halation, half, film, false));
            EXPECT_EQ(render(vignette, half, film, true), render(vignette, half, film, false));
            EXPECT_EQ(render(bloom, half, film, true), render(bloom, half, film, false));
        }
    }
}

// Stages whose settings leave the frame as it is stay out of the run, and the frame through the
// film filter holds the bytes it holds when they run, at half and full precision: the mixer with
// halation and bloom off (it copies), the print at its neutral settings (opacity 0), source boost
// at its neutral settings right after a conversion that clamps (both only clamp), and the output
// blend at opacity 100 after stages that keep the alpha (it takes the frame's alpha). The frame
// holds colours beyond 0..1 and alphas below 1.
TEST_F(PipelineTest, NeutralStagesStayOutOfTheRunAndKeepTheFrame) {
    const std::size_t w = 40, h = 30;
    std::vector<float> pixels = ramp_frame(w, h, 1.4f);
    pixels[0] = -0.25f;
    pixels[(5 * w + 7) * 4 + 2] = 2.5f;

    State mixer = all_off();
    mixer.input.enabled = true;
    State print = all_off();
    print.print_options.enabled = true;
    State boost = all_off();
    boost.input.enabled = true;
    // CA reduction runs before the balance, so the conversion stays a pass of its own.
    boost.input.ca_reduction.enabled = true;
    State blend = all_off();
    blend.input.enabled = true;
    struct Case {
        const char* name;
        const State& state;
        std::function<bool(const Film&)> runs;  // whether the stage runs
    } cases[] = {
        {"mixer", mixer,
         [](const Film& f) { return f.base()->is_enabled(f.base()->mixer); }},
        {"print", print,
         [](const Film& f) { return f.base()->is_enabled(f.base()->film_print); }},
        {"source boost", boost,
         [](const Film& f) { return f.base()->is_enabled(f.base()->source_boost); }},
        {"output blend", blend, [](const Film& f) { return f.post()->runs(); }},
    };
    const auto render = [&](const Case& c, bool half, bool skip) {
        stage::set_identity_skip(skip);
        const auto source = frame(pixels, w, h, half);
        const auto destination = TextureHolder::Make(queue, source->get_desc(), nullptr);
        Film film(queue, c.state, nullptr, nullptr, std::make_shared<Region>(), false, "");
        EXPECT_EQ(c.runs(film), !skip);
        film.set_source(source);
        film.set_destination(destination);
        film.process();
        stage::set_identity_skip(true);
        std::vector<unsigned char> bytes(destination->get_length());
        EXPECT_FALSE(destination->get_bytes(bytes.data(), bytes.size()));
        return bytes;
    };
    for (const auto& c : cases) {
        for (const bool half : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (half ? ", half float" : ", float"));
            EXPECT_EQ(render(c, half, true), render(c, half, false));
        }
    }
    // Where the chain may have changed the alpha (film saturation blends it), the output blend
    // gives the frame's back; after a conversion with curves (which may leave 0..1) source boost
    // keeps its clamp.
    EXPECT_TRUE(Film(queue, print, nullptr, nullptr, std::make_shared<Region>(), false, "")
                    .post()
                    ->runs());
    State curves = boost;
    curves.input.space = gamma_halation_look(h).input.space;
    curves.input.default_space = curves.input.space;
    const Film curved(queue, curves, nullptr, nullptr, std::make_shared<Region>(), false, "");
    EXPECT_TRUE(curved.base()->is_enabled(curved.base()->stream_in));
    EXPECT_TRUE(curved.base()->is_enabled(curved.base()->source_boost));
}

// Consecutive per-pixel stages run as one pass: the input conversion and source boost inside the
// white balance's, the print, print saturation and output conversion inside the output blend's.
// The frame through the film filter stays within a few half-float ulps of the stages run one by
// one (at full precision within float rounding), with colours beyond 0..1 and alphas below 1.
TEST_F(PipelineTest, JoinedColourPassesRenderAsTheStagesOneByOne) {
    const std::size_t w = 40, h = 30;
    std::vector<float> pixels = ramp_frame(w, h, 1.4f);
    pixels[0] = -0.25f;
    State s = all_off();
    // The curves of the Apple Gamma 2.0 input space.
    s.input.space.id = "test_apple_gamma";
    s.input.space.transform_func.is_identity = 0;
    s.input.space.transform_func.cs_params.gamma = {1, 1.1111112f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f};
    s.input.default_space = s.input.space;
    s.input.enabled = true;
    s.input.camera.exposure.compensation = 0.4f;
    s.input.wb.temperature.value = 20;
    s.print_options.enabled = true;
    s.print_options.exposure = 0.5f;
    s.print_options.saturation.value = 70;
    s.film.profile.normalize = false;  // nothing between the print and its saturation
    s.output.opacity.value = 80;

    const auto render = [&](bool half, bool joined) {
        processor::set_joined_passes(joined);
        const auto source = frame(pixels, w, h, half);
        const auto destination = TextureHolder::Make(queue, source->get_desc(), nullptr);
        Film film(queue, s, nullptr, nullptr, std::make_shared<Region>(), false, "");
        const auto& b = *film.base();
        EXPECT_EQ(b.is_enabled(b.stream_in), !joined);
        EXPECT_EQ(b.is_enabled(b.source_boost), !joined);
        EXPECT_EQ(b.is_enabled(b.film_print), !joined);
        EXPECT_EQ(b.is_enabled(b.film_saturation), !joined);
        EXPECT_EQ(b.is_enabled(b.stream_out), !joined);
        EXPECT_TRUE(b.is_enabled(b.white_balance));
        EXPECT_EQ(b.white_balance->get_stream_in() != nullptr, joined);
        EXPECT_EQ(b.white_balance->get_source_boost() != nullptr, joined);
        EXPECT_EQ(film.post()->output_blend->joins(), joined);
        film.set_source(source);
        film.set_destination(destination);
        film.process();
        processor::set_joined_passes(true);
        std::vector<float> out(w * h * 4);
        EXPECT_FALSE(half ? processor::download_rgba_half(destination, out.data())
                          : destination->get_bytes(out.data(), out.size() * sizeof(float)));
        return out;
    };
    for (const bool half : {true, false}) {
        SCOPED_TRACE(half ? "half float" : "float");
        const auto one = render(half, true);
        const auto apart = render(half, false);
        // The difference in units of the last place of a half float at the value (the
        // smallest normal one's below 2^-14).
        double worst = 0.0, sum = 0.0;
        for (std::size_t i = 0; i < one.size(); ++i) {
            const double size = std::max({std::fabs(one[i]), std::fabs(apart[i]), 6.1e-5f});
            const double ulp = std::ldexp(1.0, std::ilogb(size) - 10);
            worst = std::max(worst, std::fabs(one[i] - apart[i]) / ulp);
            sum += std::fabs(one[i] - apart[i]) / ulp;
        }
        // Five roundings of half an ulp at most are gone, carried through the later stages'
        // slopes (on PoCL: 2 ulps at worst, a third of one on average).
        EXPECT_LE(worst, half ? 3.0 : 0.01);
        EXPECT_LT(sum / double(one.size()), half ? 0.5 : 0.001);
        // The stages changed the picture: not two copies compared.
        EXPECT_GT(std::fabs(one[(12 * w + 30) * 4] - pixels[(12 * w + 30) * 4]), 0.01f);
    }
}

// The print LUT a frame made is kept for the next frame's film filter, and given back with the
// film stages' other kept memory.
TEST_F(PipelineTest, KeptPrintLutsAreGivenBack) {
    processor::release_kept_gpu_memory();
    State s = all_off();
    s.print_options.enabled = true;
    s.print_options.exposure = 0.5f;
    const auto frame = [&] {
        Film film(queue, s, nullptr, nullptr, std::make_shared<Region>(), false, "");
        return film.base()->film_print->lut_builds();
    };
    EXPECT_EQ(frame(), 1);
    EXPECT_EQ(frame(), 0);
    EXPECT_EQ(film_print::cached_luts(), 1u);
    processor::release_kept_gpu_memory();
    EXPECT_EQ(film_print::cached_luts(), 0u);
    EXPECT_EQ(frame(), 1);
}

// A render changes nothing where no stage would run: the master switch off, or every stage that
// could change a texel switched off. The decision from the state alone agrees with the film
// filter made from it.
TEST_F(PipelineTest, ChangesNothingOnlyWhereNoStageRuns) {
    State bare = all_off();
    bare.input.include = bare.input.camera.include = false;
    State half_blend = bare;
    half_blend.output.opacity.value = 50;
    State balance = all_off();
    balance.input.enabled = true;
    State grain = bare;
    grain.grain_options.enabled = true;
    State foreign_space = all_off();  // the conversions run for another input space
    foreign_space.input.space.id = "test_gamma_input";
    State breath = bare;
    breath.print_options.include = false;
    breath.film_breath.enabled = true;
    State master_off = balance;
    master_off.enabled = false;
    struct Case {
        const char* name;
        const State& state;
        bool nothing;
    } cases[] = {
        {"no input tool, everything off", bare, true},
        {"input stages off, everything off", all_off(), true},
        {"output blend at 50", half_blend, false},
        {"white balance", balance, false},
        {"grain", grain, false},
        {"another input space", foreign_space, false},
        {"film breath", breath, false},
        {"default", State{}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Film::changes_nothing(c.state), c.nothing);
        const Film film(queue, c.state, nullptr, nullptr, std::make_shared<Region>(), false, {});
        EXPECT_EQ(film.runs_nothing(), c.nothing);
    }
    EXPECT_TRUE(Film::changes_nothing(master_off));
}

// A frame through the whole film filter: a bright spot on a dark field.
TEST_F(PipelineTest, HalationFrameGlowsRedAroundABrightSpot) {
    const std::size_t w = 96, h = 64;
    std::vector<float> pixels(w * h * 4);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            float* p = &pixels[(y * w + x) * 4];
            const bool spot = std::abs(int(x) - 30) <= 4 && std::abs(int(y) - 32) <= 4;
            p[0] = p[1] = p[2] = spot ? 1.0f : 0.05f;
            p[3] = 1.0f;
        }
    TextureDesc d;
    d.width = w;
    d.height = h;
    auto source = TextureHolder::Make(queue, d, pixels.data());
    auto destination = TextureHolder::Make(queue, d, nullptr);

    State s = all_off();
    s.bloom_options.include = false;
    s.halation_options.enabled = true;
    s.halation_options.basic_size = float(h);  // the glow's size is set for this height
    s.halation_options.local_diffusion.value = 50;
    Film film(queue, s, nullptr, nullptr, std::make_shared<Region>(), false, {});
    film.set_source(source);
    film.set_destination(destination);
    film.process();
    const auto out = read(destination);
    ASSERT_EQ(out.size(), pixels.size());
    const auto at = [&](std::size_t x, std::size_t y, int c) { return out[(y * w + x) * 4 + c]; };
    // Next to the spot: red rises more than green, blue keeps its value.
    for (std::size_t x : {37u, 40u}) {
        const float dr = at(x, 32, 0) - 0.05f, dg = at(x, 32, 1) - 0.05f;
        const float db = at(x, 32, 2) - 0.05f;
        EXPECT_GT(dr, 0.005f) << x;
        EXPECT_GT(dr, dg) << x;
        EXPECT_NEAR(db, 0.0f, 5e-3f) << x;
    }
    // Far from it nothing changes.
    EXPECT_NEAR(at(90, 5, 0), 0.05f, 2e-3f);
    EXPECT_NEAR(at(90, 5, 1), 0.05f, 2e-3f);
}

// Bloom (and halation) run before the print and make light above 1; the print reads its LUT at
// the colour, and light above 1 takes the LUT's edge: a white disc stays white through bloom and
// print, an orange one stays orange (read with mirrored addressing, 1.2 read the LUT at 0.8 and
// 2.0 at 0: the white disc came out grey, the orange one greenish blue).
TEST_F(PipelineTest, LightAboveOneFromBloomKeepsItsColourThroughThePrint) {
    const std::size_t w = 96, h = 64;
    std::vector<float> pixels(w * h * 4);
    const auto disc = [](std::size_t x, std::size_t y, int cx) {
        const int dx = int(x) - cx, dy = int(y) - 32;
        return dx * dx + dy * dy <= 12 * 12;
    };
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            float* p = &pixels[(y * w + x) * 4];
            const bool white = disc(x, y, 26), orange = disc(x, y, 70);
            p[0] = white || orange ? 1.0f : 0.05f;
            p[1] = white ? 1.0f : orange ? 0.5f : 0.05f;
            p[2] = white ? 1.0f : orange ? 0.1f : 0.05f;
            p[3] = 1.0f;
        }
    TextureDesc d;
    d.width = w;
    d.height = h;
    auto source = TextureHolder::Make(queue, d, pixels.data());
    auto destination = TextureHolder::Make(queue, d, nullptr);

    State s = all_off();
    s.halation_options.include = false;
    s.bloom_options.enabled = true;
    s.bloom_options.basic_size = float(h);
    s.bloom_options.bloom.brightness_amplify.value = 100;
    s.bloom_options.lights_mask_level.value = 30;
    s.print_options.enabled = true;
    s.print_options.print_film_emulation = true;
    Film film(queue, s, nullptr, nullptr, std::make_shared<Region>(), false, {});
    film.set_source(source);
    film.set_destination(destination);
    film.process();
    const auto printed = read(destination);
    // Channel c at the centre of the disc at cx.
    const auto centre = [&](int cx, int c) {
        return printed[(std::size_t(32) * w + std::size_t(cx)) * 4 + std::size_t(c)];
    };
    for (int c = 0; c < 3; ++c) EXPECT_GT(centre(26, c), 0.9f) << "white, channel " << c;
    // Orange, brightened towards yellow by the glow: red the most, blue far below.
    EXPECT_GT(centre(70, 0), 0.9f);
    EXPECT_GE(centre(70, 0), centre(70, 1));
    EXPECT_GT(centre(70, 1), centre(70, 2) + 0.3f);
}

}  // namespace
}  // namespace kopravel::test
