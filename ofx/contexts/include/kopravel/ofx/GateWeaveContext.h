#pragma once
// The Gate Weave tool: the small random shift and turn of the whole frame as film moves through
// the gate. The tool hands over amplitudes, a period and a length (its parameters or a packaged
// preset); the instance's animation curves turn them into the frame's translation, rotation and
// zoom, which the gate-weave stage of the post chain applies.

#include "kopravel/ofx/PresetTableContext.h"
#include "kopravel/ofx/ProfileRepository.h"

namespace kopravel::ofx {

namespace gate_weave_params {
inline constexpr const char* kGroup = "gateWeave";
inline constexpr const char* kProfileSelector = "gateWeaveProfileSelector";
inline constexpr const char* kPeriod = "gateWeavePeriod";
inline constexpr const char* kOffsetX = "gateWeaveOffset_x";
inline constexpr const char* kOffsetY = "gateWeaveOffset_y";
inline constexpr const char* kRotate = "gateWeaveRotate";
inline constexpr const char* kImpact = "gateWeaveImpact";
inline constexpr const char* kKeepSize = "gateWeaveKeepSize";
inline constexpr const char* kEnabled = "gateWeaveEnabled";
}  // namespace gate_weave_params

class GateWeaveContext : public PresetTableContext<states::GateWeave, GateWeaveRepository> {
public:
    GateWeaveContext(std::uint32_t tool_mask, std::uint32_t main_tool,
                     std::shared_ptr<platform::User> user, OFX::ImageEffect* effect);
    ~GateWeaveContext() override;

    // The Gate Weave group's parameters.
    static const ParamTable<states::GateWeave>& parameters();
};

}  // namespace kopravel::ofx
