/*
 * Offers two viewing toggles, false colors and clipping indication, and lets a user's edit leave
 * only one of them on. The table from parameters() goes to TableContext in the constructor and
 * ties each toggle to its flag in the output state. changed_param settles conflicts between the
 * toggles themselves, while disable clears both the toggles and the flags.
 */
#include "kopravel/ofx/MonitorColorsContext.h"

#include "kopravel/ofx/Identity.h"

namespace kopravel::ofx {

namespace p = monitor_colors_params;

using states::Output;
using Row = ParamRow<Output>;

const ParamTable<Output>& MonitorColorsContext::parameters() {
    static const ParamTable<Output> table(
        &State::output,
        {
            Row::group(p::kGroup, "Monitor", "Monitor Group", "Monitor")
                .open_for_main(tool::monitor_colors)
                .off_page(),
            Row::toggle(p::kFalseColors, "False Color IRE, 16 zones",
                        field::flag<&Output::false_colors, &states::FalseColors::enabled>())
                .labelled("Check False Colors", "Check False Colors")
                .read_current(),
            Row::toggle(p::kClipping, "Clipping Indication",
                        field::flag<&Output::clipping_colors, &states::ClippingColors::enabled>())
                .read_current(),
        },
        {p::kFalseColors, p::kClipping}, {});
    return table;
}

MonitorColorsContext::MonitorColorsContext(std::uint32_t tool_mask_, std::uint32_t main_tool_,
                                           std::shared_ptr<platform::User> user_,
                                           OFX::ImageEffect* effect_)
    : TableContext(tool_mask_, main_tool_, std::move(user_), effect_, parameters()) {}

MonitorColorsContext::~MonitorColorsContext() = default;

// The toggles and the state flags are cleared together so that they agree. A toggle that this
// instance lacks is skipped, but its flag is still cleared.
State MonitorColorsContext::disable(State state, const OFX::InstanceChangedArgs&,
                                    const std::string&) {
    for (const char* id : {p::kClipping, p::kFalseColors})
        if (auto* on = param<OFX::BooleanParam>(id)) on->setValue(false);
    state.output.clipping_colors.enabled = false;
    state.output.false_colors.enabled = false;
    return state;
}

State MonitorColorsContext::changed_param(State state, const OFX::InstanceChangedArgs& args,
                                          const std::string& name) {
    // The setValue calls below report a change of their own with a plug-in reason, so this test
    // also stops them from coming back through here.
    if (args.reason != OFX::eChangeUserEdit) return state;
    auto* false_colors = param<OFX::BooleanParam>(p::kFalseColors);
    auto* clipping = param<OFX::BooleanParam>(p::kClipping);
    if (!false_colors || !clipping) return state;
    // The toggle just edited wins: if clipping is edited while false colors is on, false colors is
    // set to off.
    if (name == p::kFalseColors && clipping->getValue())
        clipping->setValue(false);
    else if (name == p::kClipping && false_colors->getValue())
        false_colors->setValue(false);
    return state;
}

}  // namespace kopravel::ofx
