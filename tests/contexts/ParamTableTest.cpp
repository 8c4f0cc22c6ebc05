// The parameter tables of the tool contexts: every landed table is sound, and the check finds
// what a hand-written table gets wrong.
#include <gtest/gtest.h>

#include <cmath>

#include "kopravel/ofx/BloomContext.h"
#include "kopravel/ofx/BlurContext.h"
#include "kopravel/ofx/ColorCheckerContext.h"
#include "kopravel/ofx/ExportContext.h"
#include "kopravel/ofx/FilmBreathContext.h"
#include "kopravel/ofx/FilmDamageContext.h"
#include "kopravel/ofx/FilmProfileContexts.h"
#include "kopravel/ofx/FilmStockContexts.h"
#include "kopravel/ofx/GateWeaveContext.h"
#include "kopravel/ofx/GrainContext.h"
#include "kopravel/ofx/HalationContext.h"
#include "kopravel/ofx/InputContext.h"
#include "kopravel/ofx/MonitorColorsContext.h"
#include "kopravel/ofx/OutputContext.h"
#include "kopravel/ofx/OverscanContext.h"
#include "kopravel/ofx/VignetteContext.h"

using namespace kopravel;
using namespace kopravel::ofx;

TEST(ParamTable, EveryToolTableIsSound) {
    EXPECT_EQ(InputContext::parameters().problems(), "");
    EXPECT_EQ(HalationContext::parameters().problems(), "");
    EXPECT_EQ(GrainContext::parameters().problems(), "");
    EXPECT_EQ(BloomContext::parameters().problems(), "");
    EXPECT_EQ(VignetteContext::parameters().problems(), "");
    EXPECT_EQ(BlurContext::parameters().problems(), "");
    EXPECT_EQ(OverscanContext::parameters().problems(), "");
    EXPECT_EQ(OutputContext::parameters().problems(), "");
    EXPECT_EQ(ExportContext::parameters().problems(), "");
    EXPECT_EQ(MonitorColorsContext::parameters().problems(), "");
    EXPECT_EQ(ColorCheckerContext::parameters().problems(), "");
    EXPECT_EQ(FilmProfileContext::parameters().problems(), "");
    EXPECT_EQ(FilmPrintContext::parameters().problems(), "");
    EXPECT_EQ(FilmCompressionContext::parameters().problems(), "");
    EXPECT_EQ(FilmExpandContext::parameters().problems(), "");
    EXPECT_EQ(FilmDamageContext::parameters().problems(), "");
    EXPECT_EQ(FilmBreathContext::parameters().problems(), "");
    EXPECT_EQ(GateWeaveContext::parameters().problems(), "");
}

// A damage type's row writes the entry of its type only, through the record's lock, and gives
// a preset's value back; a record without that type is left as it is.
TEST(ParamTable, DamageTypeRowsFeedTheirTypesEntry) {
    using states::FilmDamage;
    const auto& table = FilmDamageContext::parameters();
    const auto row = [&](const char* type, const char* suffix) -> const auto& {
        const int i = table.find(film_damage_params::type_param(type, suffix));
        EXPECT_GE(i, 0) << type << suffix;
        return table.rows()[std::size_t(i)];
    };
    FilmDamage d = kopravel::default_state().film_damage;
    row("Hairs", film_damage_params::kScaleSuffix).field.store(d, 33.5);
    row("Scratches", film_damage_params::kEnabledSuffix).field.store(d, 0.0);
    for (const auto& t : d.get_damage_types()) {
        EXPECT_FLOAT_EQ(t.scale.value, t.name == "Hairs"  ? 33.5f
                                       : t.name == "Dust" ? 50.0f
                                                          : 20.0f)
            << t.name;
        EXPECT_EQ(t.enabled, t.name != "Scratches") << t.name;
    }
    EXPECT_DOUBLE_EQ(row("Hairs", film_damage_params::kScaleSuffix).field.load(d), 33.5);
    // The amount is an integer slider over the type's whole-number range.
    const ParamRange amount = table.declared(row("Scratches", film_damage_params::kAmountSuffix));
    EXPECT_EQ(amount.value, 2.0);
    EXPECT_EQ(amount.max, 128.0);
    FilmDamage empty;
    row("Dust", film_damage_params::kAmountSuffix).field.store(empty, 9.0);
    EXPECT_TRUE(empty.get_damage_types().empty());
    // Nor does such a record (a preset naming other types) give a value for the type's rows.
    EXPECT_TRUE(std::isnan(row("Dust", film_damage_params::kAmountSuffix).field.load(empty)));
    EXPECT_TRUE(std::isnan(row("Dust", film_damage_params::kEnabledSuffix).field.load(empty)));
}

// A table over the whole state reaches each record through its path, takes the default
// state's range with the row's own increment, and a field may feed two members.
TEST(ParamTable, RowsReachTheirRecordsThroughTheState) {
    const auto& film = FilmProfileContext::parameters();
    const auto& separation = film.rows()[std::size_t(film.find("developerContrastColor"))];
    const ParamRange r = film.declared(separation);
    EXPECT_EQ(r.value, 100.0);
    EXPECT_EQ(r.min, 0.0);
    EXPECT_EQ(r.max, 100.0);
    EXPECT_EQ(r.increment, 0.1);
    State state;
    separation.field.store(film.of(state), 40.0);
    EXPECT_FLOAT_EQ(state.input.developer.color_contrast.value, 40.0f);
    const auto& push = film.rows()[std::size_t(film.find("indexISO"))];
    push.field.store(film.of(state), 1.5);
    EXPECT_FLOAT_EQ(state.film.iso_index, 1.5f);

    const auto& print = FilmPrintContext::parameters();
    const auto& head = print.rows()[std::size_t(print.find("colorHeadEnabled"))];
    head.field.store(print.of(state), 1.0);
    EXPECT_TRUE(state.print_options.color_head.enabled);
    EXPECT_TRUE(state.print_options.toning.enabled);
}

// A field reaches its member through the path and takes the default state's range.
TEST(ParamTable, FieldsMapTheirMember) {
    using states::Halation;
    const auto low = field::ranged<&Halation::exposure, &Halation::Exposure::low>();
    Halation h;
    low.store(h, 42.6);
    EXPECT_FLOAT_EQ(h.exposure.low.value, 42.6f);
    EXPECT_DOUBLE_EQ(low.load(h), double(42.6f));
    const ParamRange r = low.range(Halation{});
    EXPECT_EQ(r.value, 0.0);
    EXPECT_EQ(r.min, 0.0);
    EXPECT_EQ(r.max, 100.0);

    const auto mode = field::flag<&Halation::mask_view, &states::MaskView::mode>();
    mode.store(h, 1.0);
    EXPECT_TRUE(h.mask_view.mode);
    EXPECT_EQ(mode.load(h), 1.0);

    const auto size = field::plain<&Halation::basic_size>();
    size.store(h, 720.0);
    EXPECT_EQ(h.basic_size, 720.0f);
    EXPECT_EQ(size.range, nullptr);
}

// The Blur record reaches no stage and no JSON form, so its reading shows only here: the three
// switches are read as they are now, the radii at the render time.
TEST(ParamTable, BlurReadsItsSwitchesAsTheyAreNowAndItsRadiiAtTheRenderTime) {
    const auto& table = BlurContext::parameters();
    for (const char* id : {blur_params::kGang, blur_params::kEnabled, blur_params::kLegacy,
                           blur_params::kRed, blur_params::kGreen, blur_params::kBlue}) {
        const bool radius = std::string_view(id).ends_with("Radius");
        EXPECT_EQ(table.rows()[std::size_t(table.find(id))].reads_current, !radius) << id;
    }
}

TEST(ParamTable, TheCheckNamesEachFault) {
    using states::Halation;
    using Row = ParamRow<Halation>;
    const ParamTable<Halation> table(
        &State::halation_options,
        {
            Row::group("g", "G", "G", "G"),
            Row::number("hue", "Hue", "", field::ranged<&Halation::hue>()).preset_controls(),
            Row::number("hue", "Hue again", "", field::ranged<&Halation::power>()),
            Row::number("fixed", "Fixed", "", field::plain<&Halation::basic_size>())
                .ranging(150, 0, 100),
            Row::toggle("on", "On", field::flag<&Halation::enabled>()).enable_switch(0x200),
            Row::toggle("on2", "On", field::flag<&Halation::enabled>()).enable_switch(0x200),
            Row::number("lost", "Lost", "", field::ranged<&Halation::opacity>()).inside("nope"),
            Row::number("shy", "Shy", "", field::ranged<&Halation::hue>()).shown_only_with(0x20),
        },
        {"hue", "fixed", "on", "on2", "missing"}, {"hue", "on"});
    const std::string problems = table.problems();
    for (const char* expected : {
             "hue: two rows have this id",
             "fixed: its default 150 lies outside 0..100",
             "more than one enable switch in g",
             "shy: only a group is shown by the tool mask",
             "the fetch order names an id no row has",
             "lost: feeds a field but is never fetched",
             "lost: its parent nope is no group row above it",
             "on: in the apply order, but presets leave it",
         })
        EXPECT_NE(problems.find(expected), std::string::npos) << expected << "\n" << problems;
}
