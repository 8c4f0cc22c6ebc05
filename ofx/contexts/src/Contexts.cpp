/*
 * Turns a tool mask into the set of context objects an effect works with. kTools maps each tool to
 * the mask bits that select it and to the function that constructs its context; make_contexts
 * walks it, stores each result under its tool's index, then lists the same objects in two further
 * orders, one for describing and one for updating. Lookups index kTools directly by Tool value, so
 * the compile-time checks here guard the order and completeness of all three arrays.
 */
#include "kopravel/ofx/Contexts.h"

#include "kopravel/ofx/BloomContext.h"
#include "kopravel/ofx/BlurContext.h"
#include "kopravel/ofx/ColorCheckerContext.h"
#include "kopravel/ofx/ExportContext.h"
#include "kopravel/ofx/FilmBreathContext.h"
#include "kopravel/ofx/FilmDamageContext.h"
#include "kopravel/ofx/FilmProfileContexts.h"
#include "kopravel/ofx/FilmStockContexts.h"
#include "kopravel/ofx/GateWeaveContext.h"
#include "kopravel/ofx/GrainContext.h"
#include "kopravel/ofx/HalationContext.h"
#include "kopravel/ofx/Identity.h"
#include "kopravel/ofx/InputContext.h"
#include "kopravel/ofx/MonitorColorsContext.h"
#include "kopravel/ofx/OutputContext.h"
#include "kopravel/ofx/OverscanContext.h"
#include "kopravel/ofx/VignetteContext.h"

namespace kopravel::ofx {

namespace {

using Maker = std::shared_ptr<EffectContext> (*)(std::uint32_t tool_mask, std::uint32_t main_tool,
                                                 const std::shared_ptr<platform::User>& user,
                                                 OFX::ImageEffect* effect);

// Gives every context class the same function signature, so that its constructor call can be
// stored as a plain pointer in kTools.
template <class Context>
std::shared_ptr<EffectContext> made(std::uint32_t tool_mask, std::uint32_t main_tool,
                                    const std::shared_ptr<platform::User>& user,
                                    OFX::ImageEffect* effect) {
    return std::make_shared<Context>(tool_mask, main_tool, user, effect);
}

// Halation takes one more constructor argument. This specialization must stand before kTools,
// whose initializer would otherwise instantiate the general template first.
template <>
std::shared_ptr<EffectContext> made<HalationContext>(std::uint32_t tool_mask,
                                                     std::uint32_t main_tool,
                                                     const std::shared_ptr<platform::User>& user,
                                                     OFX::ImageEffect* effect) {
    // The last argument is true when the halation_variant bit is absent from the mask.
    return std::make_shared<HalationContext>(tool_mask, main_tool, user, effect,
                                             (tool_mask & tool::halation_variant) == 0);
}

// Ties a tool to its selecting bits and its constructor function.
struct Entry {
    // Must equal the entry's position in kTools, which in_tool_order checks.
    Tool tool;
    std::uint32_t bits;  // any of them selects the tool
    Maker make;          // null: the tool has no context yet and is skipped
};

// Every tool in creation order. A new context is one `made<...>` in its tool's line.
constexpr Entry kTools[] = {
    {Tool::input, tool::input, made<InputContext>},
    {Tool::film_profile, tool::film_profile, made<FilmProfileContext>},
    {Tool::film_compression, tool::film_compression, made<FilmCompressionContext>},
    {Tool::film_expand, tool::film_expand, made<FilmExpandContext>},
    {Tool::film_print, tool::film_print | tool::color_head | tool::film_breath,
     made<FilmPrintContext>},
    {Tool::monitor_colors, tool::monitor_colors, made<MonitorColorsContext>},
    {Tool::grain, tool::grain, made<GrainContext>},
    {Tool::halation, tool::halation, made<HalationContext>},
    {Tool::bloom, tool::bloom, made<BloomContext>},
    {Tool::vignette, tool::vignette, made<VignetteContext>},
    {Tool::film_breath, tool::film_breath, made<FilmBreathContext>},
    {Tool::gate_weave, tool::gate_weave, made<GateWeaveContext>},
    {Tool::film_damage, tool::film_damage, made<FilmDamageContext>},
    {Tool::overscan, tool::overscan, made<OverscanContext>},
    {Tool::output, tool::output, made<OutputContext>},
    {Tool::export_tool, tool::export_tool, made<ExportContext>},
    {Tool::blur, tool::blur, made<BlurContext>},
    {Tool::color_checker, tool::color_checker, made<ColorCheckerContext>},
};
// The array takes its size from its initializer, so a forgotten line would compile without this
// check.
static_assert(std::size(kTools) == kToolCount);

// The order the factory describes the parameter groups in.
constexpr Tool kDescribeOrder[] = {
    Tool::input,       Tool::film_profile,   Tool::film_compression, Tool::film_expand,
    Tool::film_print,  Tool::grain,          Tool::halation,         Tool::bloom,
    Tool::film_damage, Tool::film_breath,    Tool::gate_weave,       Tool::overscan,
    Tool::vignette,    Tool::monitor_colors, Tool::output,           Tool::export_tool,
    Tool::blur,        Tool::color_checker,
};
// The order an instance visits its contexts for state updates and parameter changes.
constexpr Tool kUpdateOrder[] = {
    Tool::input,          Tool::film_profile, Tool::film_compression,
    Tool::film_expand,    Tool::film_print,   Tool::halation,
    Tool::bloom,          Tool::grain,        Tool::film_breath,
    Tool::film_damage,    Tool::gate_weave,   Tool::overscan,
    Tool::vignette,       Tool::blur,         Tool::color_checker,
    Tool::monitor_colors, Tool::output,       Tool::export_tool,
};
// Both orders also take their size from their initializers; the functions that receive them accept
// exactly kToolCount elements.
static_assert(std::size(kDescribeOrder) == kToolCount && std::size(kUpdateOrder) == kToolCount);

// Proves that an order is a permutation of the tools. The size alone would not do: a tool listed
// twice would push another one out, and that one's context would then never be described or
// updated.
constexpr bool lists_every_tool_once(const Tool (&order)[kToolCount]) {
    for (std::size_t t = 0; t < kToolCount; ++t) {
        int seen = 0;
        // The comparison adds 1 for each match and 0 otherwise.
        for (const Tool tool : order) seen += static_cast<std::size_t>(tool) == t;
        if (seen != 1) return false;
    }
    return true;
}
static_assert(lists_every_tool_once(kDescribeOrder) && lists_every_tool_once(kUpdateOrder));

// Checks that entry i belongs to the tool whose value is i, since has_context uses the tool value
// as an index.
constexpr bool in_tool_order() {
    for (std::size_t i = 0; i < kToolCount; ++i)
        if (static_cast<std::size_t>(kTools[i].tool) != i) return false;
    return true;
}
static_assert(in_tool_order());

}  // namespace

// There is no bounds check, so the tool's value must be below kToolCount.
bool has_context(Tool tool) { return kTools[static_cast<std::size_t>(tool)].make != nullptr; }

ToolContexts make_contexts(std::uint32_t tool_mask, std::uint32_t main_tool,
                           const std::shared_ptr<platform::User>& user, OFX::ImageEffect* effect) {
    ToolContexts contexts;
    // One shared bit is enough to select a tool. A mask holding only film_breath creates two
    // contexts, film print and film breath, because that bit appears in both entries.
    for (const Entry& entry : kTools)
        if ((tool_mask & entry.bits) != 0 && entry.make)
            contexts.by_tool[static_cast<std::size_t>(entry.tool)] =
                entry.make(tool_mask, main_tool, user, effect);

    // Tools that were not selected have an empty slot and are skipped, so the lists hold no null
    // contexts. The lists share the objects in by_tool rather than creating new ones.
    auto fill = [&](const Tool(&order)[kToolCount], auto& out) {
        for (const Tool tool : order)
            if (auto& context = contexts.by_tool[static_cast<std::size_t>(tool)])
                out.push_back(context);
    };
    fill(kDescribeOrder, contexts.describe_order);
    fill(kUpdateOrder, contexts.update_order);
    return contexts;
}

}  // namespace kopravel::ofx
