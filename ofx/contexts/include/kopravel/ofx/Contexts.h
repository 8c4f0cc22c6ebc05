#pragma once
// The tool contexts a tool mask selects, created together for the factory (describing only)
// or for one plug-in instance.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "kopravel/ofx/EffectContext.h"

namespace kopravel::ofx {

// The tools that have a context, in creation order.
enum class Tool : std::uint8_t {
    input,
    film_profile,
    film_compression,
    film_expand,
    film_print,
    monitor_colors,
    grain,
    halation,
    bloom,
    vignette,
    film_breath,
    gate_weave,
    film_damage,
    overscan,
    output,
    export_tool,
    blur,
    color_checker,
};
inline constexpr std::size_t kToolCount = 18;

struct ToolContexts {
    // The created contexts in the order parameter groups are described.
    std::vector<std::shared_ptr<EffectContext>> describe_order;
    // The created contexts in the order state updates and parameter changes visit them.
    std::vector<std::shared_ptr<EffectContext>> update_order;
    // The context of each tool, null when it was not created.
    std::array<std::shared_ptr<EffectContext>, kToolCount> by_tool;

    bool has(Tool tool) const { return by_tool[static_cast<std::size_t>(tool)] != nullptr; }
};

// Creates one context per tool that the mask selects and that has a context in this build;
// the others are skipped. The Halation context hides its blue compensation when bit 0x400 is
// clear.
ToolContexts make_contexts(std::uint32_t tool_mask, std::uint32_t main_tool,
                           const std::shared_ptr<platform::User>& user, OFX::ImageEffect* effect);

// True when this build has a context for the tool.
bool has_context(Tool tool);

}  // namespace kopravel::ofx
