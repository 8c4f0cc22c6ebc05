/*
 * Exposes the halation controls of an OpenFX plug-in and turns them into the halation record a
 * render uses. One static table ties host parameters to record fields; the constructor hands it to
 * the TableContext base, then fetches the two threshold sliders and the profile selector for
 * direct use. Edits arrive in changed_param, which keeps the thresholds in order, refreshes Mask
 * Mode and copies a chosen preset onto the sliders. At render time update_state fills the record
 * through the selector. The fetched handles can be null, so code that dereferences them tests them
 * first.
 */
#include "kopravel/ofx/HalationContext.h"

#include <utility>

#include "kopravel/ofx/Identity.h"
#include "kopravel/ofx/ProfileRepository.h"

namespace kopravel::ofx {

namespace p = halation_params;

using states::Halation;
using Row = ParamRow<Halation>;

// The table is a function-local static: it is built on the first call and shared by later ones, so
// nothing specific to one instance may go into it. Per-instance choices, such as hiding Blue
// Comp., go through the constructor instead. A new slider needs a row and a place in the fetch
// order, and also one in the last list if presets set it. Amplify is in that last list too, though
// its row is marked preset_sets() and the other eight sliders there preset_controls().
const ParamTable<Halation>& HalationContext::parameters() {
    static const ParamTable<Halation> table(
        &State::halation_options,
        {
            Row::group(p::kGroup, "Halation", "Halation",
                       "Processing Halation From Red Wave Components")
                .off_page(),
            Row::str_choice(p::kProfileSelector, "Profile", "Choose Halation Profile")
                .with_options(&describe_preset_choice<HalationRepository>),
            Row::number(p::kThresholdLow, "Source Limiter", "Set Source Brightness Limiter",
                        field::ranged<&Halation::exposure, &Halation::Exposure::low>())
                .preset_controls(),
            Row::number(p::kThresholdHigh, "Background Gain", "Set Background Gain Level",
                        field::ranged<&Halation::exposure, &Halation::Exposure::high>())
                .preset_controls(),
            Row::number(p::kEdgeBlending, "Smoothness", "Set Halation Smoothness",
                        field::ranged<&Halation::smoothness>())
                .preset_controls(),
            Row::number(p::kDiffusion, "Local Diffusion", "Apply Local Halation Diffusion",
                        field::ranged<&Halation::local_diffusion>())
                .preset_controls(),
            Row::number(p::kSaveLights, "Global Diffusion", "Apply Global Halation and Scattering",
                        field::ranged<&Halation::global_diffusion>())
                .preset_controls(),
            Row::number(p::kPower, "Amplify", "Apply Halation Amplify",
                        field::ranged<&Halation::power>())
                .preset_sets(),
            Row::number(p::kHue, "Hue", "Apply Halation Hue", field::ranged<&Halation::hue>())
                .preset_controls(),
            Row::number(p::kDefringe, "Blue Comp.", "Set Blue Compensation under Halation",
                        field::ranged<&Halation::blue_compensation>())
                .preset_controls(),
            Row::number(p::kOpacity, "Impact", "Apply Halation Impact",
                        field::ranged<&Halation::opacity>())
                .preset_controls(),
            Row::toggle(p::kMaskMode, "Mask Mode",
                        field::flag<&Halation::mask_view, &states::MaskView::mode>())
                .following_switch()
                .zero_when_absent(),
            Row::toggle(p::kEnabled, "Enabled", field::flag<&Halation::enabled>())
                .enable_switch(tool::halation)
                .zero_when_absent(),
        },
        // Fetch order (also the render's read order).
        {p::kThresholdLow, p::kThresholdHigh, p::kDiffusion, p::kPower, p::kHue, p::kEdgeBlending,
         p::kSaveLights, p::kOpacity, p::kDefringe, p::kMaskMode, p::kEnabled, p::kProfileSelector},
        // The order a preset sets the sliders in.
        {p::kThresholdLow, p::kThresholdHigh, p::kDiffusion, p::kPower, p::kHue, p::kOpacity,
         p::kSaveLights, p::kDefringe, p::kEdgeBlending});
    return table;
}

HalationContext::HalationContext(std::uint32_t tool_mask_, std::uint32_t main_tool_,
                                 std::shared_ptr<platform::User> user_, OFX::ImageEffect* effect_,
                                 bool blue_compensation_hidden)
    : TableContext(tool_mask_, main_tool_, std::move(user_), effect_, parameters(),
                   blue_compensation_hidden ? std::initializer_list<std::string_view>{p::kDefringe}
                                            : std::initializer_list<std::string_view>{}) {
    // Without an effect there is no host to fetch parameters from, so the rest of the setup is
    // skipped.
    if (!effect) return;
    low_ = param<OFX::DoubleParam>(p::kThresholdLow);
    high_ = param<OFX::DoubleParam>(p::kThresholdHigh);
    selector_ = param<OFX::StrChoiceParam>(p::kProfileSelector);

    // The choices go in before update_visibility() reads the selector to decide which sliders
    // show.
    if (selector_) fill_preset_choice<HalationRepository>(*selector_);
    enable_followers();
    update_visibility();
}

HalationContext::~HalationContext() = default;

State HalationContext::changed_param(State state, const OFX::InstanceChangedArgs& args,
                                     const std::string& name) {
    // Keep "Source Limiter" <= "Background Gain": the other slider follows the edited one,
    // to the value the render reads (a script's value out of range or not finite never spreads).
    if (low_ && high_) {
        const double low = value_in_range(p::kThresholdLow, args.time);
        const double high = value_in_range(p::kThresholdHigh, args.time);
        // Equal values pass, so once one slider has taken the other's value the next call changes
        // nothing. Dragging Source Limiter to 60 with Background Gain at 40 raises the gain to 60;
        // dropping the gain to 30 then pulls the limiter down to 30. A change to another parameter
        // moves neither slider.
        if (low > high) {
            if (name == p::kThresholdLow)
                high_->setValue(low);
            else if (name == p::kThresholdHigh)
                low_->setValue(high);
        }
    }

    // "Mask Mode" acts only while the tool is enabled.
    follow_switch(state, args.time, name);

    // Writes made by the plug-in itself arrive with a different reason, so the slider values a
    // preset sets do not start the preset again. The threshold rule above has no such test and
    // applies to those writes too.
    if (args.reason == OFX::eChangeUserEdit && selector_) {
        update_visibility();
        if (name == p::kProfileSelector)
            apply_chosen_preset<HalationRepository>(selector_->getValue());
    }
    return state;
}

State HalationContext::update_state(State state, const OFX::RenderArguments& args) {
    read_preset_choice<HalationRepository>(state.halation_options, args.time, selector_);
    return state;
}

// Custom leaves the sliders in the user's hands, so they show; a named preset hides the controlled
// ones. With no selector there would be no way to bring them back, so they show then as well.
void HalationContext::update_visibility() {
    show_controlled(!selector_ || selector_->getValue() == p::kCustom);
}

}  // namespace kopravel::ofx
