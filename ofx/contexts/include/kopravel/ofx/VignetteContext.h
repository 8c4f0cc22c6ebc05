#pragma once
// The Vignette tool: its parameter group, with the centre the vignette-centre overlay drags on
// the image, and the vignette record of the render state.

#include "kopravel/ofx/TableContext.h"

namespace kopravel::ofx {

namespace vignette_params {
inline constexpr const char* kGroup = "vignetteGroup";
inline constexpr const char* kExposure = "vignetteExposure";
inline constexpr const char* kSize = "vignetteGradientSize";
inline constexpr const char* kFeather = "vignetteGradientFeather";
inline constexpr const char* kInteraction = "vignettePositionInteraction";
inline constexpr const char* kRatio = "vignetteRatio";
inline constexpr const char* kPosition = "vignettePosition";
inline constexpr const char* kMaskMode = "vignetteMaskMode";
inline constexpr const char* kEnabled = "vignetteEnabled";
}  // namespace vignette_params

class VignetteContext : public TableContext<states::Vignette> {
public:
    VignetteContext(std::uint32_t tool_mask, std::uint32_t main_tool,
                    std::shared_ptr<platform::User> user, OFX::ImageEffect* effect);
    ~VignetteContext() override;

    State update_state(State state, const OFX::RenderArguments& args) override;

    // The Vignette group's parameters; the centre ("vignettePosition", a 2D position) is
    // described after "Aspect Ratio" by the context itself.
    static const ParamTable<states::Vignette>& parameters();

protected:
    void described(const Row& row, OFX::ParamDescriptor& made, OFX::ImageEffectDescriptor& desc,
                   OFX::PageParamDescriptor* page, const OFX::GroupParamDescriptor* group) override;

private:
    OFX::Double2DParam* position_ = nullptr;
};

}  // namespace kopravel::ofx
