#include "kopravel/ofx/HalationContext.h"

#include <utility>

#include "kopravel/ofx/ProfileRepository.h"

namespace kopravel::ofx {

namespace p = halation_params;

namespace {

// The slider of each profile-controlled member, in the order profiles are applied.
template <class Fn>
void for_each_slider_value(const states::Halation& h, Fn&& fn) {
    fn(p::kThresholdLow, h.exposure.low.value);
    fn(p::kThresholdHigh, h.exposure.high.value);
    fn(p::kDiffusion, h.local_diffusion.value);
    fn(p::kPower, h.power.value);
    fn(p::kHue, h.hue.value);
    fn(p::kOpacity, h.opacity.value);
    fn(p::kSaveLights, h.global_diffusion.value);
    fn(p::kDefringe, h.blue_compensation.value);
    fn(p::kEdgeBlending, h.smoothness.value);
}

}  // namespace

HalationContext::HalationContext(std::uint32_t tool_mask_, std::uint32_t main_tool_,
                                 std::shared_ptr<platform::User> user_, OFX::ImageEffect* effect_,
                                 bool blue_compensation_hidden)
    : EffectContext(tool_mask_, main_tool_, std::move(user_), effect_),
      blue_compensation_hidden_(blue_compensation_hidden) {
    if (!effect) return;
    auto listed = [this](OFX::DoubleParam* param) {
        if (param) profile_params_.push_back(param);
        return param;
    };
    low_ = listed(fetch_double(p::kThresholdLow));
    high_ = listed(fetch_double(p::kThresholdHigh));
    diffusion_ = listed(fetch_double(p::kDiffusion));
    power_ = fetch_double(p::kPower);
    hue_ = listed(fetch_double(p::kHue));
    edge_blending_ = listed(fetch_double(p::kEdgeBlending));
    save_lights_ = listed(fetch_double(p::kSaveLights));
    opacity_ = listed(fetch_double(p::kOpacity));
    if (!blue_compensation_hidden_) defringe_ = listed(fetch_double(p::kDefringe));
    mask_mode_ = fetch_boolean(p::kMaskMode);
    enabled_ = fetch_boolean(p::kEnabled);
    selector_ = fetch_str_choice(p::kProfileSelector);

    if (selector_) update_selectors();
    if (mask_mode_ && enabled_) mask_mode_->setEnabled(enabled_->getValue());
    update_visibility();
}

HalationContext::~HalationContext() = default;

void HalationContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc,
                               OFX::ContextEnum) {
    const states::Halation& d = default_state().halation_options;

    auto* group = desc.defineGroupParam(p::kGroup);
    group->setHint("Halation");
    group->setLabels("Halation", "Halation", "Processing Halation From Red Wave Components");

    define_str_choice_param(desc, p::kProfileSelector, "Profile", "Choose Halation Profile", page,
                            group);

    auto slider = [&](const char* name, const char* label, const char* hint,
                      const states::MappedRange& range) {
        return define_double_param(desc, name, label, hint, page, group, range.value, range.min,
                                   range.max, 1.0, true);
    };
    slider(p::kThresholdLow, "Source Limiter", "Set Source Brightness Limiter", d.exposure.low);
    slider(p::kThresholdHigh, "Background Gain", "Set Background Gain Level", d.exposure.high);
    slider(p::kEdgeBlending, "Smoothness", "Set Halation Smoothness", d.smoothness);
    slider(p::kDiffusion, "Local Diffusion", "Apply Local Halation Diffusion", d.local_diffusion);
    slider(p::kSaveLights, "Global Diffusion", "Apply Global Halation and Scattering",
           d.global_diffusion);
    slider(p::kPower, "Amplify", "Apply Halation Amplify", d.power);
    slider(p::kHue, "Hue", "Apply Halation Hue", d.hue);
    auto* defringe = slider(p::kDefringe, "Blue Comp.", "Set Blue Compensation under Halation",
                            d.blue_compensation);
    if (blue_compensation_hidden_) defringe->setDefault(0.0);
    defringe->setIsSecret(blue_compensation_hidden_);
    slider(p::kOpacity, "Impact", "Apply Halation Impact", d.opacity);

    auto boolean = [&](const char* name, const char* label, bool def) {
        auto* param = desc.defineBooleanParam(name);
        param->setDefault(def);
        param->setLabels(label, label, label);
        param->setEvaluateOnChange(true);
        param->setAnimates(false);
        param->setParent(*group);
        if (page) page->addChild(*param);
    };
    boolean(p::kMaskMode, "Mask Mode", d.mask_view.mode);
    boolean(p::kEnabled, "Enabled", (main_tool & 0x200u) != 0 || d.enabled);
}

State HalationContext::disable(State state, const OFX::InstanceChangedArgs&, const std::string&) {
    if (enabled_) enabled_->setValue(false);
    state.halation_options.enabled = false;
    return state;
}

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
                for (auto* param : profile_params_) param->deleteAllKeys();
                for_each_slider_value(item.profile, [this](const char* slider, float value) {
                    if (auto* param = fetch_double(slider);
                        param && (slider != std::string(p::kDefringe) || defringe_))
                        param->setValue(value);
                });
                break;
            }
        }
    }
    return state;
}

State HalationContext::update_state(State state, const OFX::RenderArguments& args) {
    states::Halation& h = state.halation_options;
    const std::string choice = selector_ ? selector_->getValueAtTime(args.time) : p::kCustom;
    auto read = [&](OFX::DoubleParam* param, states::MappedRange& range) {
        if (param) range.value = static_cast<float>(param->getValueAtTime(args.time));
    };
    if (choice == p::kCustom) {
        read(low_, h.exposure.low);
        read(high_, h.exposure.high);
        read(diffusion_, h.local_diffusion);
        read(power_, h.power);
        read(hue_, h.hue);
        read(edge_blending_, h.smoothness);
        read(save_lights_, h.global_diffusion);
        read(opacity_, h.opacity);
        read(defringe_, h.blue_compensation);
    } else {
        HalationRepository::init();
        if (const auto item = HalationRepository::find(choice)) {
            const bool include = h.include;
            h = item->profile;
            h.include = include;  // presence belongs to the plug-in, not to the preset
            read(power_, h.power);
        }
    }
    h.mask_view.mode = mask_mode_ ? mask_mode_->getValueAtTime(args.time) : false;
    h.enabled = enabled_ ? enabled_->getValueAtTime(args.time) : false;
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
            for_each_slider_value(item.profile, [this](const char* slider, float value) {
                if (auto* param = fetch_double(slider);
                    param && (slider != std::string(p::kDefringe) || defringe_))
                    param->setDefault(value);
            });
        }
        selector_->appendOption(item.id, item.name);
    }
    if (selector_->getValue().empty()) selector_->setValue(default_id);
}

void HalationContext::update_visibility() {
    const bool custom = !selector_ || selector_->getValue() == p::kCustom;
    for (auto* param : profile_params_) param->setIsSecret(!custom);
}

}  // namespace kopravel::ofx
