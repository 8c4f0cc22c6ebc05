/*
 * Two small contexts, one for film compression and one for the black and white point expansion.
 * Each supplies a table that binds its parameters to one record inside State and leaves creating
 * and reading them to TableContext. Film compression adds nothing beyond that, while the expansion
 * also fixes one field of its record after every read.
 */
#include "kopravel/ofx/FilmStockContexts.h"

#include <utility>

#include "kopravel/ofx/Identity.h"

namespace kopravel::ofx {

// ---- Film Compression -----------------------------------------------------------------------

const ParamTable<states::FilmCompression>& FilmCompressionContext::parameters() {
    namespace p = film_compression_params;
    using states::FilmCompression;
    using Row = ParamRow<FilmCompression>;
    // The sliders' label is their hint too.
    const auto slider = [](const char* id, const char* label, Field<FilmCompression> f) {
        // Each slider exists only with tool::film_compression and moves in steps of 0.1; its range
        // comes from the field's accessor.
        return Row::number(id, label, label, f).needing(tool::film_compression).stepping(0.1);
    };
    // The id list follows its own order, not that of the rows: "Tonal Range" is fetched before
    // "White Point" although it is shown after it. Both lists must name the same parameters, and
    // the empty last list means there are no presets.
    static const ParamTable<FilmCompression> table(
        &State::film_compression,
        {
            Row::group(p::kGroup, "Film Compression", "Film Compression",
                       "Processing Film Compression")
                .closed()
                .off_page(),
            slider(p::kImpact, "Impact", field::ranged<&FilmCompression::impact>()),
            slider(p::kWhitePoint, "White Point", field::ranged<&FilmCompression::white_point>()),
            slider(p::kToneRange, "Tonal Range", field::ranged<&FilmCompression::range>()),
            slider(p::kColorDensity, "Color Density",
                   field::ranged<&FilmCompression::color_density>()),
            // Off in a new instance, whatever the main tool.
            Row::toggle(p::kEnabled, "Enabled", field::flag<&FilmCompression::enabled>())
                .enable_switch()
                .zero_when_absent(),
        },
        {p::kEnabled, p::kImpact, p::kToneRange, p::kWhitePoint, p::kColorDensity}, {});
    return table;
}

FilmCompressionContext::FilmCompressionContext(std::uint32_t tool_mask_, std::uint32_t main_tool_,
                                               std::shared_ptr<platform::User> user_,
                                               OFX::ImageEffect* effect_)
    : TableContext(tool_mask_, main_tool_, std::move(user_), effect_, parameters()) {}

FilmCompressionContext::~FilmCompressionContext() = default;

// ---- Film Expand ----------------------------------------------------------------------------

const ParamTable<states::Expand>& FilmExpandContext::parameters() {
    namespace p = film_expand_params;
    using states::Expand;
    using Row = ParamRow<Expand>;
    // The colour mode is stored as an index into kExpandModes, so its upper limit is the size less
    // one: three modes would give 0 to 2. Reordering the modes would change what a saved index
    // selects. The mode is not animated, and the render takes its current value.
    static const ParamTable<Expand> table(
        &State::expand,
        {
            Row::group(p::kGroup, "Expand", "Expand", "Expand").opened().off_page(),
            Row::number(p::kBlackPoint, "Black Point", "Apply black point correction",
                        field::ranged<&Expand::blacks>()),
            Row::number(p::kWhitePoint, "White Point", "Apply white point correction",
                        field::ranged<&Expand::whites>()),
            Row::choice(p::kColorMode, "Color Mode", "Choose Expanding Color Mode",
                        {states::kExpandModes.begin(), states::kExpandModes.end()},
                        field::plain<&Expand::value, &Expand::Value::mode>())
                .ranging(0, 0, states::kExpandModes.size() - 1)
                .not_animated()
                .read_current()
                .zero_when_absent(),
            Row::toggle(p::kEnabled, "Enabled", field::flag<&Expand::enabled>())
                .enable_switch(tool::film_expand),
        },
        {p::kEnabled, p::kBlackPoint, p::kWhitePoint, p::kColorMode}, {});
    return table;
}

FilmExpandContext::FilmExpandContext(std::uint32_t tool_mask_, std::uint32_t main_tool_,
                                     std::shared_ptr<platform::User> user_,
                                     OFX::ImageEffect* effect_)
    : TableContext(tool_mask_, main_tool_, std::move(user_), effect_, parameters()) {}

FilmExpandContext::~FilmExpandContext() = default;

// The base's read comes first, so that the value set below is the one the render gets.
State FilmExpandContext::update_state(State state, const OFX::RenderArguments& args) {
    state = TableContext::update_state(std::move(state), args);
    // No row of the table carries this impact, so whatever the incoming state held is replaced by
    // full strength on each render.
    state.expand.value.impact = 1.0f;
    return state;
}

}  // namespace kopravel::ofx
