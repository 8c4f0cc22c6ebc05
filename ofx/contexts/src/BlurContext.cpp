/*
 * Lays out the blur tool's controls as one parameter table bound to State::blur and keeps the
 * three channel radii equal while the gang switch is on. The constructor passes the table to
 * TableContext, and the overrides below add only what the table cannot express. Ganging works on
 * the host's parameters: changed_param writes the edited radius to the other two and hands the
 * State back as it came.
 */
#include "kopravel/ofx/BlurContext.h"

#include <utility>

#include "kopravel/ofx/Identity.h"

namespace kopravel::ofx {

namespace p = blur_params;

using states::Blur;
using Row = ParamRow<Blur>;

const ParamTable<Blur>& BlurContext::parameters() {
    // Built on the first call and shared by every instance; being a function static, it outlives
    // the contexts that hold a reference to it.
    static const ParamTable<Blur> table(
        &State::blur,
        {
            Row::group(p::kGroup, "Blur", "Blur", "Blur"),
            Row::number(p::kRed, "Red Radius", "Apply Blur Red Channel",
                        field::ranged<&Blur::red_radius>()),
            Row::number(p::kGreen, "Green Radius", "Apply Blur Green Channel",
                        field::ranged<&Blur::green_radius>()),
            Row::number(p::kBlue, "Blue Radius", "Apply Blur Blue Channel",
                        field::ranged<&Blur::blue_radius>()),
            // The switches are read as they are now, the radii at the render time.
            Row::toggle(p::kGang, "Gang", field::flag<&Blur::gang>()).read_current(),
            Row::toggle(p::kEnabled, "Enabled", field::flag<&Blur::enabled>())
                .enable_switch(tool::blur)
                .read_current(),
            Row::toggle(p::kLegacy, "Legacy", field::flag<&Blur::legacy>()).read_current(),
        },
        // Fetch order (the render reads the switches first, then the radii).
        {p::kEnabled, p::kLegacy, p::kGang, p::kRed, p::kGreen, p::kBlue}, {});
    return table;
}

BlurContext::BlurContext(std::uint32_t tool_mask_, std::uint32_t main_tool_,
                         std::shared_ptr<platform::User> user_, OFX::ImageEffect* effect_)
    : TableContext(tool_mask_, main_tool_, std::move(user_), effect_, parameters()) {}

BlurContext::~BlurContext() = default;

void BlurContext::described(const Row& row, OFX::ParamDescriptor& made, OFX::ImageEffectDescriptor&,
                            OFX::PageParamDescriptor*, const OFX::GroupParamDescriptor*) {
    // The cast is unchecked, so the kind test has to come first: only a group row's descriptor may
    // be treated as a group.
    if (row.kind == ParamKind::group) static_cast<OFX::GroupParamDescriptor&>(made).setOpen(true);
}

// Passes the state through without calling TableContext::disable, so this call leaves the blur's
// record and parameters as they are.
State BlurContext::disable(State state, const OFX::InstanceChangedArgs&, const std::string&) {
    return state;
}

State BlurContext::changed_param(State state, const OFX::InstanceChangedArgs& args,
                                 const std::string& name) {
    auto* red = param<OFX::DoubleParam>(p::kRed);
    auto* green = param<OFX::DoubleParam>(p::kGreen);
    auto* blue = param<OFX::DoubleParam>(p::kBlue);
    auto* gang = param<OFX::BooleanParam>(p::kGang);
    // The setValue calls below can make the host report further changes, but with a reason other
    // than a user edit, so this test ends the chain.
    if (args.reason != OFX::eChangeUserEdit || !red || !green || !blue || !gang ||
        !gang->getValue())
        return state;
    // The radii as the render reads them: a script's value out of range or not finite never
    // spreads to the other two.
    const double r = value_in_range(p::kRed, args.time);
    const double g = value_in_range(p::kGreen, args.time);
    const double b = value_in_range(p::kBlue, args.time);
    // Equal radii need no write, which spares the host needless change events.
    if (r == g && g == b) return state;
    // Ganged radii follow the one just edited.
    if (name == p::kRed) {
        // With radii 2, 1, 1 after an edit of red, green and blue both become 2. Switching the
        // gang on matches none of the three names, so unequal radii stay until one is edited.
        green->setValue(r);
        blue->setValue(r);
    } else if (name == p::kGreen) {
        red->setValue(g);
        blue->setValue(g);
    } else if (name == p::kBlue) {
        red->setValue(b);
        green->setValue(b);
    }
    return state;
}

}  // namespace kopravel::ofx
