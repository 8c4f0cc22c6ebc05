#pragma once
// The tool contexts a tool mask selects, created together for the factory (describing only)
// or for one plug-in instance.

#include <memory>
#include <vector>

#include "kopravel/ofx/EffectContext.h"

namespace kopravel::ofx {

class InputContext;
class HalationContext;
class OverscanContext;

struct ToolContexts {
    std::shared_ptr<InputContext> input;        // bit 0x1
    std::shared_ptr<HalationContext> halation;  // bit 0x200
    std::shared_ptr<OverscanContext> overscan;  // bit 0x200000
    // The created contexts in the order parameter groups are described.
    std::vector<std::shared_ptr<EffectContext>> describe_order;
    // The created contexts in the order state updates and parameter changes visit them.
    std::vector<std::shared_ptr<EffectContext>> update_order;
};

// Creates one context per tool that the mask selects. The Halation context hides its blue
// compensation when bit 0x400 is clear.
ToolContexts make_contexts(std::uint32_t tool_mask, std::uint32_t main_tool,
                           const std::shared_ptr<platform::User>& user, OFX::ImageEffect* effect);

}  // namespace kopravel::ofx
