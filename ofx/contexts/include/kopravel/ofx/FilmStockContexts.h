#pragma once
// The tools of the film stock and its development: Film Compression (highlight compression
// before the stock) and Film Expand (black and white point expansion after the print). Each
// writes its record of the state at every render and keeps no consistency rules.

#include "kopravel/ofx/EffectContext.h"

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

class FilmCompressionContext : public EffectContext {
public:
    FilmCompressionContext(std::uint32_t tool_mask, std::uint32_t main_tool,
                           std::shared_ptr<platform::User> user, OFX::ImageEffect* effect);
    ~FilmCompressionContext() override;

    void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc,
                  OFX::ContextEnum context) override;
    State disable(State state, const OFX::InstanceChangedArgs& args,
                  const std::string& name) override;
    State update_state(State state, const OFX::RenderArguments& args) override;

private:
    OFX::BooleanParam* enabled_ = nullptr;
    OFX::DoubleParam* impact_ = nullptr;
    OFX::DoubleParam* white_point_ = nullptr;
    OFX::DoubleParam* tone_range_ = nullptr;
    OFX::DoubleParam* color_density_ = nullptr;
};

class FilmExpandContext : public EffectContext {
public:
    FilmExpandContext(std::uint32_t tool_mask, std::uint32_t main_tool,
                      std::shared_ptr<platform::User> user, OFX::ImageEffect* effect);
    ~FilmExpandContext() override;

    void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc,
                  OFX::ContextEnum context) override;
    State disable(State state, const OFX::InstanceChangedArgs& args,
                  const std::string& name) override;
    State update_state(State state, const OFX::RenderArguments& args) override;

private:
    OFX::BooleanParam* enabled_ = nullptr;
    OFX::DoubleParam* black_point_ = nullptr;
    OFX::DoubleParam* white_point_ = nullptr;
    OFX::ChoiceParam* color_mode_ = nullptr;
};

}  // namespace kopravel::ofx
