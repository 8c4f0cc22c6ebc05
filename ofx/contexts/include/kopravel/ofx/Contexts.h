#pragma once
// The tool contexts a tool mask selects, created together for the factory (describing only)
// or for one plug-in instance.

#include <memory>
#include <vector>

#include "kopravel/ofx/EffectContext.h"

namespace kopravel::ofx {

class InputContext;
class HalationContext;
class FilmProfileContext;
class FilmPrintContext;
class FilmCompressionContext;
class FilmExpandContext;

struct ToolContexts {
    std::shared_ptr<InputContext> input;                       // bit 0x1
    std::shared_ptr<FilmProfileContext> film_profile;          // bit 0x8
    std::shared_ptr<FilmPrintContext> film_print;              // bits 0x20, 0x80, 0x4000
    std::shared_ptr<FilmCompressionContext> film_compression;  // bit 0x40000
    std::shared_ptr<FilmExpandContext> film_expand;            // bit 0x10
    std::shared_ptr<HalationContext> halation;                 // bit 0x200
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
