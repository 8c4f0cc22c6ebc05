#include "kopravel/ofx/Contexts.h"

#include "kopravel/ofx/HalationContext.h"
#include "kopravel/ofx/Identity.h"
#include "kopravel/ofx/InputContext.h"
#include "kopravel/ofx/OverscanContext.h"

namespace kopravel::ofx {

ToolContexts make_contexts(std::uint32_t tool_mask, std::uint32_t main_tool,
                           const std::shared_ptr<platform::User>& user, OFX::ImageEffect* effect) {
    ToolContexts contexts;
    if (tool_mask & tool::input)
        contexts.input = std::make_shared<InputContext>(tool_mask, main_tool, user, effect);
    if (tool_mask & tool::halation)
        contexts.halation = std::make_shared<HalationContext>(
            tool_mask, main_tool, user, effect, (tool_mask & tool::halation_variant) == 0);
    if (tool_mask & tool::overscan)
        contexts.overscan = std::make_shared<OverscanContext>(tool_mask, main_tool, user, effect);

    for (auto* order : {&contexts.describe_order, &contexts.update_order}) {
        if (contexts.input) order->push_back(contexts.input);
        if (contexts.halation) order->push_back(contexts.halation);
        if (contexts.overscan) order->push_back(contexts.overscan);
    }
    return contexts;
}

}  // namespace kopravel::ofx
