#pragma once
// The Input tool: source colour space, camera exposure and white-balance compensation, and
// chromatic-aberration reduction (purple defringe); writes the input record of the state.

#include <memory>

#include "kopravel/ofx/EffectContext.h"

namespace kopravel::processor::video {
class StreamInputPlugin;
}

namespace kopravel::ofx {

namespace input_params {
inline constexpr const char* kGroup = "inputGroup";
inline constexpr const char* kSource = "inputSource";
inline constexpr const char* kExposureComp = "cameraExposureComp";
inline constexpr const char* kTemperature = "inputTemperature";
inline constexpr const char* kTint = "inputTint";
inline constexpr const char* kCAAmount = "cameraCAReductionAmount";
inline constexpr const char* kCADetails = "cameraCAReductionDetails";
inline constexpr const char* kEnabled = "inputEnabled";
inline constexpr const char* kVendorId = "inputVendorId";
inline constexpr const char* kModelId = "inputModelId";
inline constexpr const char* kFormatId = "inputFormatId";
}  // namespace input_params

class InputContext : public EffectContext {
public:
    InputContext(std::uint32_t tool_mask, std::uint32_t main_tool,
                 std::shared_ptr<platform::User> user, OFX::ImageEffect* effect);
    ~InputContext() override;

    void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc,
                  OFX::ContextEnum context) override;
    State disable(State state, const OFX::InstanceChangedArgs& args,
                  const std::string& name) override;
    State update_state(State state, const OFX::RenderArguments& args) override;

private:
    std::shared_ptr<processor::video::StreamInputPlugin> streams_;
    OFX::BooleanParam* enabled_ = nullptr;
    OFX::DoubleParam* ca_amount_ = nullptr;
    OFX::DoubleParam* ca_details_ = nullptr;
    OFX::DoubleParam* exposure_ = nullptr;
    OFX::DoubleParam* temperature_ = nullptr;
    OFX::DoubleParam* tint_ = nullptr;
    OFX::StrChoiceParam* source_ = nullptr;
    OFX::StringParam* vendor_id_ = nullptr;
    OFX::StringParam* model_id_ = nullptr;
    OFX::StringParam* format_id_ = nullptr;
};

}  // namespace kopravel::ofx
