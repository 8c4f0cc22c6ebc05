#pragma once
// The Monitor Colors tool: the false-colour and clipping-indication switches of the post
// chain's monitoring stages, kept exclusive on user edits; writes
// `output.false_colors.enabled` and `output.clipping_colors.enabled`.

#include "kopravel/ofx/TableContext.h"

namespace kopravel::ofx {

namespace monitor_colors_params {
inline constexpr const char* kGroup = "falseColorGroup";
inline constexpr const char* kFalseColors = "falseColorEnabled";
inline constexpr const char* kClipping = "clippingColorsEnabled";
}  // namespace monitor_colors_params

class MonitorColorsContext : public TableContext<states::Output> {
public:
    MonitorColorsContext(std::uint32_t tool_mask, std::uint32_t main_tool,
                         std::shared_ptr<platform::User> user, OFX::ImageEffect* effect);
    ~MonitorColorsContext() override;

    // Both switches off (clipping first), and both stages off in the state.
    State disable(State state, const OFX::InstanceChangedArgs& args,
                  const std::string& name) override;
    // A user switching one on (or off) switches the other off.
    State changed_param(State state, const OFX::InstanceChangedArgs& args,
                        const std::string& name) override;

    static const ParamTable<states::Output>& parameters();
};

}  // namespace kopravel::ofx
