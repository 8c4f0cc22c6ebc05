#include "kopravel/ofx/Contexts.h"

#include "kopravel/ofx/HalationContext.h"
#include "kopravel/ofx/Identity.h"
#include "kopravel/ofx/InputContext.h"
#include "kopravel/ofx/LookContexts.h"

namespace kopravel::ofx {

ToolContexts make_contexts(std::uint32_t tool_mask, std::uint32_t main_tool,
                           const std::shared_ptr<platform::User>& user, OFX::ImageEffect* effect) {
    ToolContexts contexts;
    if (tool_mask & tool::input)
        contexts.input = std::make_shared<InputContext>(tool_mask, main_tool, user, effect);
    if (tool_mask & tool::grain)
        contexts.grain = std::make_shared<GrainContext>(tool_mask, main_tool, user, effect);
    if (tool_mask & tool::halation)
        contexts.halation = std::make_shared<HalationContext>(
            tool_mask, main_tool, user, effect, (tool_mask & tool::halation_variant) == 0);
    if (tool_mask & tool::bloom)
        contexts.bloom = std::make_shared<BloomContext>(tool_mask, main_tool, user, effect);
    if (tool_mask & tool::vignette)
        contexts.vignette = std::make_shared<VignetteContext>(tool_mask, main_tool, user, effect);
    if (tool_mask & tool::blur)
        contexts.blur = std::make_shared<BlurContext>(tool_mask, main_tool, user, effect);

    const auto push = [](auto& order, const auto&... contexts) {
        ((contexts ? order.push_back(contexts) : void()), ...);
    };
    // Groups are described in creation order; updates visit the tools in chain order.
    push(contexts.describe_order, contexts.input, contexts.grain, contexts.halation, contexts.bloom,
         contexts.vignette, contexts.blur);
    push(contexts.update_order, contexts.input, contexts.halation, contexts.bloom, contexts.grain,
         contexts.vignette, contexts.blur);
    return contexts;
}

}  // namespace kopravel::ofx
