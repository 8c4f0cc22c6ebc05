/*
 * Ties the bloom record to host parameters through one static table and lays a packaged preset
 * choice over it. Construction fetches the parameters, fills the choice and then shows or hides
 * the sliders a preset controls. A user's pick copies the preset's numbers into the sliders, while
 * each render reads the chosen preset afresh and puts the remaining rows over it.
 */
#include "kopravel/ofx/BloomContext.h"

#include <utility>

#include "kopravel/ofx/Identity.h"
#include "kopravel/ofx/ProfileRepository.h"

namespace kopravel::ofx {

namespace p = bloom_params;

using states::Bloom;
using Row = ParamRow<Bloom>;

namespace {

// "Highlights" shows the thresholds' upper value over their min..max.
Field<Bloom> highlights() {
    // The range comes from the record itself, and storing writes only the upper value, narrowed to
    // float, so min and max stay as they were. A preset whose upper value loads as NaN leaves the
    // slider untouched.
    return {
        [](const Bloom& b) {
            const auto& t = b.bloom.thresholds;
            return ParamRange{t.upper_value, t.min, t.max, 1.0};
        },
        [](Bloom& b, double v) { b.bloom.thresholds.upper_value = static_cast<float>(v); },
        [](const Bloom& b) -> double { return b.bloom.thresholds.upper_value; },
    };
}

}  // namespace

const ParamTable<Bloom>& BloomContext::parameters() {
    // Built on the first call and kept for the life of the process, because every context holds a
    // reference to it. "Amplify" is set by a preset but not controlled: if a preset gives 1.2 and
    // the user then moves it to 1.5, the render uses 1.5, whereas "Highlights" still comes from
    // the preset.
    static const ParamTable<Bloom> table(
        &State::bloom_options,
        {
            Row::group(p::kGroup, "Bloom", "Bloom", "Bloom").off_page(),
            Row::str_choice(p::kProfileSelector, "Profile", "Choose Bloom Profile")
                .with_options(&describe_preset_choice<BloomRepository>),
            Row::number(p::kThreshold, "Highlights", "Apply Highlights Threshold", highlights())
                .preset_controls(),
            Row::number(p::kFalloff, "Source Limiter", "Apply Source Limiter Level",
                        field::ranged<&Bloom::falloff>())
                .preset_controls(),
            Row::number(p::kDetails, "Details", "Apply Details Filter",
                        field::ranged<&Bloom::edges_mask, &Bloom::EdgesMask::details_radius>())
                .preset_controls(),
            Row::number(p::kDiffusionDepth, "Diffusion", "Apply Diffusion Depth",
                        field::ranged<&Bloom::bloom, &Bloom::Diffusion::diffusion_amount>())
                .preset_controls(),
            Row::number(p::kAmplify, "Amplify", "Apply Amplify Emitter Brightness",
                        field::ranged<&Bloom::bloom, &Bloom::Diffusion::brightness_amplify>())
                .preset_sets(),
            Row::number(p::kLightsMaskLevel, "Save Lights", "Apply Save Lights Level",
                        field::ranged<&Bloom::lights_mask_level>())
                .preset_controls(),
            Row::number(p::kSaturation, "Saturation", "Apply Bloom Saturation Level",
                        field::ranged<&Bloom::saturation>())
                .preset_controls(),
            Row::number(p::kImpact, "Impact", "Apply Bloom Impact", field::ranged<&Bloom::impact>())
                .preset_controls(),
            // Absent, the mask view keeps its value.
            Row::toggle(p::kMaskMode, "Mask Mode",
                        field::flag<&Bloom::mask_view, &states::MaskView::mode>())
                .following_switch(),
            Row::toggle(p::kEnabled, "Enabled", field::flag<&Bloom::enabled>())
                .enable_switch(tool::bloom)
                .zero_when_absent(),
        },
        // Fetch order (also the render's read order).
        {p::kThreshold, p::kFalloff, p::kImpact, p::kDetails, p::kDiffusionDepth, p::kAmplify,
         p::kLightsMaskLevel, p::kMaskMode, p::kEnabled, p::kSaturation, p::kProfileSelector},
        // The order a preset sets the sliders in.
        {p::kThreshold, p::kFalloff, p::kDetails, p::kDiffusionDepth, p::kAmplify,
         p::kLightsMaskLevel, p::kSaturation, p::kImpact});
    return table;
}

BloomContext::BloomContext(std::uint32_t tool_mask_, std::uint32_t main_tool_,
                           std::shared_ptr<platform::User> user_, OFX::ImageEffect* effect_)
    : TableContext(tool_mask_, main_tool_, std::move(user_), effect_, parameters()) {
    if (!effect) return;
    // No change event has arrived yet, so "Mask Mode" must be matched to the switch here.
    enable_followers();
    selector_ = param<OFX::StrChoiceParam>(p::kProfileSelector);
    // Filling changes the sliders' defaults, not their values, and may replace an empty or no
    // longer offered choice; visibility is taken from the settled value.
    if (selector_) fill_preset_choice<BloomRepository>(*selector_);
    update_visibility();
}

BloomContext::~BloomContext() = default;

State BloomContext::changed_param(State state, const OFX::InstanceChangedArgs& args,
                                  const std::string& name) {
    // "Mask Mode" acts only while the tool is enabled.
    follow_switch(state, args.time, name);
    // Changes from other sources, such as the plug-in setting the sliders, must not apply the
    // preset again over the user's values. Picking "custom" applies nothing, so the sliders keep
    // the last numbers they held.
    if (args.reason == OFX::eChangeUserEdit) {
        update_visibility();
        if (name == p::kProfileSelector && selector_)
            apply_chosen_preset<BloomRepository>(selector_->getValue());
    }
    return state;
}

State BloomContext::update_state(State state, const OFX::RenderArguments& args) {
    read_preset_choice<BloomRepository>(state.bloom_options, args.time, selector_);
    return state;
}

void BloomContext::update_visibility() {
    // Without a selector the sliders stay visible, matching the render, which then reads them.
    show_controlled(!selector_ || selector_->getValue() == kCustomPreset);
}

}  // namespace kopravel::ofx
