/*
 * Describes the gate weave controls as one table over State::gate_weave and leaves the work to
 * PresetTableContext, which receives the table together with the id of the profile selector. The
 * selector's options come from GateWeaveRepository through the function named in its row. The
 * remaining rows are a period in frames, separate strengths for the two translations and the
 * rotation, a total impact and two switches.
 */
#include "kopravel/ofx/GateWeaveContext.h"

#include <utility>

#include "kopravel/ofx/Identity.h"

namespace kopravel::ofx {

namespace p = gate_weave_params;

using states::GateWeave;
using states::TimeCurve;
using Row = ParamRow<GateWeave>;

const ParamTable<GateWeave>& GateWeaveContext::parameters() {
    // The rows marked preset_controls or preset_sets are exactly the ids of the last list, and a
    // new preset parameter must go into both. "Enabled" and the selector are in neither, so a
    // preset does not switch the effect on or off. The period's default is taken from a fresh
    // GateWeave, so it follows the record, within 1 to 120 frames.
    static const ParamTable<GateWeave> table(
        &State::gate_weave,
        {
            Row::group(p::kGroup, "Gate Weave", "Gate Weave", "Gate Weave"),
            Row::str_choice(p::kProfileSelector, "Profile", "Choose Gate Weave profile")
                .with_options(&describe_preset_choice<GateWeaveRepository>),
            Row::integer(p::kPeriod, "Period", "Gate Weave Duration In Frames",
                         field::plain<&GateWeave::period>())
                .ranging(GateWeave{}.period, 1, 120)
                .preset_controls(),
            Row::number(p::kOffsetX, "Translation X", "Horizontal translation Gate Weave Impact",
                        field::ranged<&GateWeave::translate_curve_x, &TimeCurve::impact>())
                .preset_controls(),
            Row::number(p::kOffsetY, "Translation Y", "Vertical translation Gate Weave Impact",
                        field::ranged<&GateWeave::translate_curve_y, &TimeCurve::impact>())
                .preset_controls(),
            Row::number(p::kRotate, "Rotation", "Rotation Gate Weave Impact",
                        field::ranged<&GateWeave::rotate, &TimeCurve::impact>())
                .preset_controls(),
            Row::number(p::kImpact, "Impact", "Total Impact Gate Weave",
                        field::ranged<&GateWeave::impact>())
                .preset_sets(),
            // Read as its current value; absent, the render does not zoom.
            Row::toggle(p::kKeepSize, "Auto Zoom", field::flag<&GateWeave::auto_zoom>())
                .labelled("Zoom and Keep Source Size", "Zoom and Keep Source Size")
                .preset_controls()
                .read_current()
                .zero_when_absent(),
            Row::toggle(p::kEnabled, "Enabled", field::flag<&GateWeave::enabled>())
                .enable_switch(tool::gate_weave)
                .read_current()
                .zero_when_absent(),
        },
        // Fetch order.
        {p::kEnabled, p::kKeepSize, p::kPeriod, p::kOffsetX, p::kOffsetY, p::kRotate, p::kImpact,
         p::kProfileSelector},
        // The order a preset sets the parameters in.
        {p::kKeepSize, p::kPeriod, p::kOffsetX, p::kOffsetY, p::kRotate, p::kImpact});
    return table;
}

// The selector's id tells the base which of the table's rows holds the preset choice; it must name
// the string choice declared above.
GateWeaveContext::GateWeaveContext(std::uint32_t tool_mask_, std::uint32_t main_tool_,
                                   std::shared_ptr<platform::User> user_, OFX::ImageEffect* effect_)
    : PresetTableContext(tool_mask_, main_tool_, std::move(user_), effect_, parameters(),
                         p::kProfileSelector) {}

GateWeaveContext::~GateWeaveContext() = default;

}  // namespace kopravel::ofx
