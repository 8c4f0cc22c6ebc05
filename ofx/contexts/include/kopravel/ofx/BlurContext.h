#pragma once
// The Blur tool: one radius per colour channel, kept equal while ganged, written into the blur
// record of the render state (which no stage reads).

#include "kopravel/ofx/TableContext.h"

namespace kopravel::ofx {

namespace blur_params {
inline constexpr const char* kGroup = "blurGroup";
inline constexpr const char* kRed = "blurRRadius";
inline constexpr const char* kGreen = "blurGRadius";
inline constexpr const char* kBlue = "blurBRadius";
inline constexpr const char* kGang = "blurGang";
inline constexpr const char* kEnabled = "blurEnabled";
inline constexpr const char* kLegacy = "blurLegacy";
}  // namespace blur_params

class BlurContext : public TableContext<states::Blur> {
public:
    BlurContext(std::uint32_t tool_mask, std::uint32_t main_tool,
                std::shared_ptr<platform::User> user, OFX::ImageEffect* effect);
    ~BlurContext() override;

    // "Disable All Tools" leaves the Blur tool as it is.
    State disable(State state, const OFX::InstanceChangedArgs& args,
                  const std::string& name) override;
    State changed_param(State state, const OFX::InstanceChangedArgs& args,
                        const std::string& name) override;

    // The Blur group's parameters.
    static const ParamTable<states::Blur>& parameters();

protected:
    void described(const Row& row, OFX::ParamDescriptor& made, OFX::ImageEffectDescriptor& desc,
                   OFX::PageParamDescriptor* page, const OFX::GroupParamDescriptor* group) override;
};

}  // namespace kopravel::ofx
