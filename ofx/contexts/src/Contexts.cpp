#include "kopravel/ofx/Contexts.h"

#include "kopravel/ofx/FilmProfileContexts.h"
#include "kopravel/ofx/FilmStockContexts.h"
#include "kopravel/ofx/HalationContext.h"
#include "kopravel/ofx/Identity.h"
#include "kopravel/ofx/InputContext.h"

namespace kopravel::ofx {

ToolContexts make_contexts(std::uint32_t tool_mask, std::uint32_t main_tool,
                           const std::shared_ptr<platform::User>& user, OFX::ImageEffect* effect) {
    ToolContexts contexts;
    if (tool_mask & tool::input)
        contexts.input = std::make_shared<InputContext>(tool_mask, main_tool, user, effect);
    if (tool_mask & tool::film_profile)
        contexts.film_profile =
            std::make_shared<FilmProfileContext>(tool_mask, main_tool, user, effect);
    if (tool_mask & (tool::film_print | tool::color_head | tool::film_breath))
        contexts.film_print =
            std::make_shared<FilmPrintContext>(tool_mask, main_tool, user, effect);
    if (tool_mask & tool::film_compression)
        contexts.film_compression =
            std::make_shared<FilmCompressionContext>(tool_mask, main_tool, user, effect);
    if (tool_mask & tool::film_expand)
        contexts.film_expand =
            std::make_shared<FilmExpandContext>(tool_mask, main_tool, user, effect);
    if (tool_mask & tool::halation)
        contexts.halation = std::make_shared<HalationContext>(
            tool_mask, main_tool, user, effect, (tool_mask & tool::halation_variant) == 0);

    const auto push = [](auto& order, const auto& context) {
        if (context) order.push_back(context);
    };
    // Groups are described in creation order; updates and changes visit the film stages'
    // tools before the print.
    auto& describe = contexts.describe_order;
    push(describe, contexts.input);
    push(describe, contexts.film_profile);
    push(describe, contexts.film_print);
    push(describe, contexts.film_compression);
    push(describe, contexts.film_expand);
    push(describe, contexts.halation);
    auto& update = contexts.update_order;
    push(update, contexts.input);
    push(update, contexts.film_profile);
    push(update, contexts.film_compression);
    push(update, contexts.film_expand);
    push(update, contexts.film_print);
    push(update, contexts.halation);
    return contexts;
}

}  // namespace kopravel::ofx
