#pragma once
// The Halation tool: its parameter group, the packaged-profile choice, the coupled
// threshold sliders, and the halation record of the render state.

#include "kopravel/ofx/TableContext.h"

namespace kopravel::ofx {

namespace halation_params {
inline constexpr const char* kGroup = "halationGroup";
inline constexpr const char* kProfileSelector = "halationProfileSelector";
inline constexpr const char* kThresholdLow = "halationExposureThresholdLow";
inline constexpr const char* kThresholdHigh = "halationExposureThresholdHigh";
inline constexpr const char* kEdgeBlending = "halationEdgeBlending";
inline constexpr const char* kDiffusion = "halationDiffusion";
inline constexpr const char* kSaveLights = "halationSaveLights";
inline constexpr const char* kPower = "halationPower";
inline constexpr const char* kHue = "halationHue";
inline constexpr const char* kDefringe = "halationDefringe";
inline constexpr const char* kOpacity = "halationOpacity";
inline constexpr const char* kMaskMode = "halationMaskMode";
inline constexpr const char* kEnabled = "halationEnabled";
// The selector's value that makes the render read the sliders.
inline constexpr const char* kCustom = kCustomPreset;
inline constexpr const char* kCustomLabel = kCustomPresetLabel;
}  // namespace halation_params

class HalationContext : public TableContext<states::Halation> {
public:
    // blue_compensation_hidden: tool-mask bit 0x400 is clear; "Blue Comp." is then hidden,
    // defaults to 0 and is never read or set.
    HalationContext(std::uint32_t tool_mask, std::uint32_t main_tool,
                    std::shared_ptr<platform::User> user, OFX::ImageEffect* effect,
                    bool blue_compensation_hidden);
    ~HalationContext() override;

    State changed_param(State state, const OFX::InstanceChangedArgs& args,
                        const std::string& name) override;
    State update_state(State state, const OFX::RenderArguments& args) override;

    // The Halation group's parameters.
    static const ParamTable<states::Halation>& parameters();

private:
    void update_visibility();

    OFX::DoubleParam* low_ = nullptr;
    OFX::DoubleParam* high_ = nullptr;
    OFX::StrChoiceParam* selector_ = nullptr;
};

}  // namespace kopravel::ofx
