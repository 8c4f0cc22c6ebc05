#pragma once
// The tools of the film stock and its development: Film Compression (highlight compression
// before the stock) and Film Expand (black and white point expansion after the print). Each
// writes its record of the state at every render and keeps no consistency rules.

#include "kopravel/ofx/TableContext.h"

namespace kopravel::ofx {

namespace film_compression_params {
inline constexpr const char* kGroup = "filmCompressionGroup";
inline constexpr const char* kImpact = "compressionLevel";
inline constexpr const char* kWhitePoint = "compressionWhitePoint";
inline constexpr const char* kToneRange = "compressionToneRange";
inline constexpr const char* kColorDensity = "compressionPreserveSaturation";
inline constexpr const char* kEnabled = "filmCompressionGroupEnabled";
}  // namespace film_compression_params

namespace film_expand_params {
// The Blur tool defines a group of this name too; a build with both tools shares it.
inline constexpr const char* kGroup = "blurGroup";
inline constexpr const char* kBlackPoint = "blackPoint";
inline constexpr const char* kWhitePoint = "whitePoint";
inline constexpr const char* kColorMode = "colorMode";
inline constexpr const char* kEnabled = "expandEnabled";
}  // namespace film_expand_params

class FilmCompressionContext : public TableContext<states::FilmCompression> {
public:
    FilmCompressionContext(std::uint32_t tool_mask, std::uint32_t main_tool,
                           std::shared_ptr<platform::User> user, OFX::ImageEffect* effect);
    ~FilmCompressionContext() override;

    // The Film Compression group's parameters.
    static const ParamTable<states::FilmCompression>& parameters();
};

class FilmExpandContext : public TableContext<states::Expand> {
public:
    FilmExpandContext(std::uint32_t tool_mask, std::uint32_t main_tool,
                      std::shared_ptr<platform::User> user, OFX::ImageEffect* effect);
    ~FilmExpandContext() override;

    // The rows, then the expansion at full impact.
    State update_state(State state, const OFX::RenderArguments& args) override;

    // The Film Expand parameters.
    static const ParamTable<states::Expand>& parameters();
};

}  // namespace kopravel::ofx
