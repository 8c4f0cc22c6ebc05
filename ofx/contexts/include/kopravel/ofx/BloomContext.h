/*
 * Declares the parameter ids of one film tool and the context class that handles them on top of
 * the table-driven base. Parameter changes enter through changed_param and renders through
 * update_state; both take a State by value, so a caller must carry on with the returned one.
 */
#pragma once
// The Bloom tool: its parameter group, the packaged-profile choice, and the bloom record of
// the render state.

#include "kopravel/ofx/TableContext.h"

namespace kopravel::ofx {

namespace bloom_params {
// The host identifies parameters by these strings and saves projects under them, so changing one
// cuts existing projects off from their stored value.
inline constexpr const char* kGroup = "bloomGroup";
inline constexpr const char* kProfileSelector = "bloomProfileSelector";
inline constexpr const char* kThreshold = "bloomHighlightsThreshold";
inline constexpr const char* kFalloff = "bloomFalloff";
inline constexpr const char* kDetails = "bloomDetails";
inline constexpr const char* kDiffusionDepth = "bloomDiffusionDepth";
inline constexpr const char* kAmplify = "bloomAmplifyBrightness";
inline constexpr const char* kLightsMaskLevel = "bloomLightsMaskLevel";
inline constexpr const char* kSaturation = "bloomSaturation";
inline constexpr const char* kImpact = "bloomImpact";
inline constexpr const char* kMaskMode = "bloomMaskMode";
inline constexpr const char* kEnabled = "bloomCorrectionEnabled";
}  // namespace bloom_params

class BloomContext : public TableContext<states::Bloom> {
public:
    BloomContext(std::uint32_t tool_mask, std::uint32_t main_tool,
                 std::shared_ptr<platform::User> user, OFX::ImageEffect* effect);
    ~BloomContext() override;

    State changed_param(State state, const OFX::InstanceChangedArgs& args,
                        const std::string& name) override;
    State update_state(State state, const OFX::RenderArguments& args) override;

    // The Bloom group's parameters.
    static const ParamTable<states::Bloom>& parameters();

private:
    void update_visibility();

    // Starts null, and a context without an effect has no instance parameter to point it at.
    OFX::StrChoiceParam* selector_ = nullptr;
};

}  // namespace kopravel::ofx
