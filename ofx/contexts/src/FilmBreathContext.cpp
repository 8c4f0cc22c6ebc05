/*
 * Binds the film breath controls to State::film_breath and connects them to a profile selector.
 * The table holds three things: the rows, the order in which parameters are fetched, and the order
 * in which a preset sets them. The constructor gives the table and the selector's name to
 * PresetTableContext.
 */
#include "kopravel/ofx/FilmBreathContext.h"

#include <utility>

#include "kopravel/ofx/Identity.h"

namespace kopravel::ofx {

namespace p = film_breath_params;

using states::FilmBreath;
using states::TimeCurve;
using Row = ParamRow<FilmBreath>;

const ParamTable<FilmBreath>& FilmBreathContext::parameters() {
    // Exposure, contrast and color each reach through a TimeCurve to its impact member, which
    // carries its own range. Period is a plain number without one, so its limits are given in the
    // row and its default comes from a default-constructed FilmBreath. The last list omits the
    // enable switch and the selector, so a preset sets neither.
    static const ParamTable<FilmBreath> table(
        &State::film_breath,
        {
            Row::group(p::kGroup, "Film Breath", "Film Breath", "Film Breath"),
            Row::str_choice(p::kProfileSelector, "Profile", "Choose Film Breath profile")
                .with_options(&describe_preset_choice<FilmBreathRepository>),
            Row::integer(p::kPeriod, "Period", "Breath Duration In Frames",
                         field::plain<&FilmBreath::period>())
                .ranging(FilmBreath{}.period, 1, 120)
                .preset_controls(),
            Row::number(p::kExposure, "Exposure", "Exposure Breath",
                        field::ranged<&FilmBreath::exposure, &TimeCurve::impact>())
                .preset_controls(),
            Row::number(p::kContrast, "Tonal Contrast", "Tonal Contrast Breath",
                        field::ranged<&FilmBreath::contrast, &TimeCurve::impact>())
                .preset_controls(),
            Row::number(p::kColor, "Color", "Color Breath",
                        field::ranged<&FilmBreath::color, &TimeCurve::impact>())
                .preset_controls(),
            Row::number(p::kImpact, "Impact", "Total Impact Breath",
                        field::ranged<&FilmBreath::impact>())
                .preset_sets(),
            Row::toggle(p::kEnabled, "Enabled", field::flag<&FilmBreath::enabled>())
                .enable_switch(tool::film_breath)
                .read_current()
                .zero_when_absent(),
        },
        // Fetch order.
        {p::kEnabled, p::kPeriod, p::kExposure, p::kContrast, p::kColor, p::kImpact,
         p::kProfileSelector},
        // The order a preset sets the parameters in.
        {p::kPeriod, p::kExposure, p::kContrast, p::kColor, p::kImpact});
    return table;
}

FilmBreathContext::FilmBreathContext(std::uint32_t tool_mask_, std::uint32_t main_tool_,
                                     std::shared_ptr<platform::User> user_,
                                     OFX::ImageEffect* effect_)
    : PresetTableContext(tool_mask_, main_tool_, std::move(user_), effect_, parameters(),
                         p::kProfileSelector) {}

FilmBreathContext::~FilmBreathContext() = default;

}  // namespace kopravel::ofx
