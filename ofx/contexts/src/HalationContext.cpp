#include "kopravel/ofx/HalationContext.h"

#include <optional>
#include <utility>

#include "kopravel/ofx/Identity.h"
#include "kopravel/ofx/ProfileRepository.h"

namespace kopravel::ofx {

namespace p = halation_params;

using states::Halation;
using Row = ParamRow<Halation>;

const ParamTable<Halation>& HalationContext::parameters() {
    static const ParamTable<Halation> table(
        &State::halation_options,
        {
            Row::group(p::kGroup, "Halation", "Halation",
                       "Processing Halation From Red Wave Components")
                .off_page(),
            Row::str_choice(p::kProfileSelector, "Profile", "Choose Halation Profile"),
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
    if (!effect) return;
    low_ = param<OFX::DoubleParam>(p::kThresholdLow);
    high_ = param<OFX::DoubleParam>(p::kThresholdHigh);
    mask_mode_ = param<OFX::BooleanParam>(p::kMaskMode);
    enabled_ = param<OFX::BooleanParam>(p::kEnabled);
    selector_ = param<OFX::StrChoiceParam>(p::kProfileSelector);

    if (selector_) update_selectors();
    if (mask_mode_ && enabled_) mask_mode_->setEnabled(enabled_->getValue());
    update_visibility();
}

HalationContext::~HalationContext() = default;

State HalationContext::changed_param(State state, const OFX::InstanceChangedArgs& args,
                                     const std::string& name) {
    // Keep "Source Limiter" <= "Background Gain": the other slider follows the edited one.
    if (low_ && high_) {
        const double low = low_->getValueAtTime(args.time);
        const double high = high_->getValueAtTime(args.time);
        if (low > high) {
            if (name == p::kThresholdLow)
                high_->setValue(low);
            else if (name == p::kThresholdHigh)
                low_->setValue(high);
        }
    }

    if (mask_mode_ && name == p::kEnabled) {
        const bool on = enabled_ ? enabled_->getValueAtTime(args.time) : false;
        state.halation_options.enabled = on;
        mask_mode_->setEnabled(on);
    }

    if (args.reason == OFX::eChangeUserEdit && selector_) {
        update_visibility();
        if (name == p::kProfileSelector) {
            HalationRepository::init();
            const auto list = HalationRepository::get();
            if (!list) return state;
            const std::string chosen = selector_->getValue();
            for (const auto& item : list->profiles) {
                if (item.id != chosen) continue;
                apply_preset(item.profile, Applying::values);
                break;
            }
        }
    }
    return state;
}

State HalationContext::update_state(State state, const OFX::RenderArguments& args) {
    const std::string choice = selector_ ? selector_->getValueAtTime(args.time) : p::kCustom;
    const bool custom = choice == p::kCustom;
    std::optional<HalationRepository::Item> preset;
    if (!custom) {
        HalationRepository::init();
        if (auto item = HalationRepository::find(choice)) preset = std::move(*item);
    }
    read_with_preset(state.halation_options, args.time, custom,
                     preset ? &preset->profile : nullptr);
    return state;
}

void HalationContext::update_selectors() {
    selector_->deleteAllKeys();
    if (selector_->getNOptions() > 0) selector_->resetOptions();

    HalationRepository::init();
    const auto list = HalationRepository::get();
    if (!list) return;

    selector_->appendOption(p::kCustom, p::kCustomLabel);
    std::string default_id = list->default_id;
    bool first = true;
    for (const auto& item : list->profiles) {
        if (item.id.empty() || item.name.empty()) continue;
        if (first && default_id.empty()) default_id = item.id;
        first = false;
        if (item.id == default_id) {
            selector_->setDefault(item.id);
            apply_preset(item.profile, Applying::defaults);
        }
        selector_->appendOption(item.id, item.name);
    }
    if (selector_->getValue().empty()) selector_->setValue(default_id);
}

void HalationContext::update_visibility() {
    show_controlled(!selector_ || selector_->getValue() == p::kCustom);
}

}  // namespace kopravel::ofx
