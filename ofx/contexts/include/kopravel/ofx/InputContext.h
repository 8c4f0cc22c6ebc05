#pragma once
// The Input tool: source colour space, camera exposure and white-balance compensation, and
// chromatic-aberration reduction (purple defringe); writes the input record of the state.

#include <memory>

#include "kopravel/ofx/TableContext.h"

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

class InputContext : public TableContext<states::Input> {
public:
    InputContext(std::uint32_t tool_mask, std::uint32_t main_tool,
                 std::shared_ptr<platform::User> user, OFX::ImageEffect* effect);
    ~InputContext() override;

    State update_state(State state, const OFX::RenderArguments& args) override;

    // The Input group's parameters.
    static const ParamTable<states::Input>& parameters();

private:
    std::shared_ptr<processor::video::StreamInputPlugin> streams_;
    OFX::StrChoiceParam* source_ = nullptr;
    OFX::StringParam* format_id_ = nullptr;
};

}  // namespace kopravel::ofx
