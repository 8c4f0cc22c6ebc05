/*
 * Declares the contexts of four film look tools, each built on the EffectContext interface and
 * following one path. The describe method defines the tool's parameters on a descriptor, before
 * any instance exists. An instance then works through the parameter pointers its context holds,
 * null until set. The State is passed by value through disable, changed_param and update_state, so
 * a caller gets the result from the returned State. The id constants are what ties a described
 * parameter to the one fetched later.
 */
#pragma once
// The tools of the film look beside halation: Bloom and Grain (with packaged profiles),
// Vignette (with the centre the overlay drags) and Blur.

#include <vector>

#include "kopravel/ofx/EffectContext.h"

namespace kopravel::ofx {

namespace bloom_params {
// An OFX parameter is looked up by this string and a project stores its value under it, so
// changing one detaches the values saved in existing projects. Names within one effect must be
// unique: kGroup and kEnabled recur in all four namespaces, and only the tool prefix in the string
// keeps them apart.
inline constexpr const char* kGroup = "bloomGroup";
inline constexpr const char* kProfileSelector = "bloomProfileSelector";
inline constexpr const char* kThreshold = "bloomHighlightsThreshold";
inline constexpr const char* kFalloff = "bloomFalloff";
inline constexpr const char* kDetails = "bloomDetails";
inline constexpr const char* kDiffusionDepth = "bloomDiffusionDepth";
inline constexpr const char* kAmplify = "bloomAmplifyBrightness";
inline constexpr const char* kLightsMaskLevel = "bloomLightsMaskLevel";
inline constexpr const char* kSaturation = "bloomSaturation";
inline constexpr const char* kImpact = "bloomImpact";
inline constexpr const char* kMaskMode = "bloomMaskMode";
// Breaks the prefix plus "Enabled" pattern of the other three tools; a lookup of "bloomEnabled"
// would not find this parameter.
inline constexpr const char* kEnabled = "bloomCorrectionEnabled";
}  // namespace bloom_params

namespace grain_params {
inline constexpr const char* kGroup = "grainGroup";
inline constexpr const char* kProfileSelector = "grainProfileSelector";
inline constexpr const char* kSize = "grainSizeScale";
inline constexpr const char* kAmount = "grainAmount";
inline constexpr const char* kResolution = "grainResolutionFactor";
inline constexpr const char* kShadows = "grainShadows";
inline constexpr const char* kMidtones = "grainMidtones";
inline constexpr const char* kHighlights = "grainHighlights";
inline constexpr const char* kColor = "grainColorAmount";
inline constexpr const char* kResolutionType = "grainResolutionType";
// The constant and its string differ in word order here, so refer to the constant instead of
// composing the id by hand.
inline constexpr const char* kGenerator = "grainTypeGenerator";
inline constexpr const char* kClusterSize = "grainClusterSize";
inline constexpr const char* kClustered = "grainIsClustered";
inline constexpr const char* kEnabled = "grainEnabled";
}  // namespace grain_params

namespace vignette_params {
inline constexpr const char* kGroup = "vignetteGroup";
inline constexpr const char* kExposure = "vignetteExposure";
inline constexpr const char* kSize = "vignetteGradientSize";
inline constexpr const char* kFeather = "vignetteGradientFeather";
inline constexpr const char* kInteraction = "vignettePositionInteraction";
inline constexpr const char* kRatio = "vignetteRatio";
inline constexpr const char* kPosition = "vignettePosition";
inline constexpr const char* kMaskMode = "vignetteMaskMode";
inline constexpr const char* kEnabled = "vignetteEnabled";
}  // namespace vignette_params

namespace blur_params {
inline constexpr const char* kGroup = "blurGroup";
// The radius ids carry a single channel letter, as in "blurRRadius", not the colour word of the
// constant.
inline constexpr const char* kRed = "blurRRadius";
inline constexpr const char* kGreen = "blurGRadius";
inline constexpr const char* kBlue = "blurBRadius";
inline constexpr const char* kGang = "blurGang";
inline constexpr const char* kEnabled = "blurEnabled";
inline constexpr const char* kLegacy = "blurLegacy";
}  // namespace blur_params

class BloomContext : public EffectContext {
public:
    // The effect comes as a raw pointer and its parameter set owns the fetched parameters, so the
    // context must not use them after the effect is gone.
    BloomContext(std::uint32_t tool_mask, std::uint32_t main_tool,
                 std::shared_ptr<platform::User> user, OFX::ImageEffect* effect);
    ~BloomContext() override;

    void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc,
                  OFX::ContextEnum context) override;
    State disable(State state, const OFX::InstanceChangedArgs& args,
                  const std::string& name) override;
    // The args carry the reason for the change. A value the plug-in sets itself is reported by the
    // host too, so code that writes parameters here has to tell a user edit from its own.
    State changed_param(State state, const OFX::InstanceChangedArgs& args,
                        const std::string& name) override;
    // The args carry the render time, which matters for animated parameters: their value at that
    // time can differ from the current one.
    State update_state(State state, const OFX::RenderArguments& args) override;

private:
    // Takes no State and returns nothing, so it depends on the parameter pointers held below. Its
    // list takes only DoubleParam, which leaves out mask_mode_ and enabled_.
    void update_visibility();

    OFX::DoubleParam* threshold_ = nullptr;
    OFX::DoubleParam* falloff_ = nullptr;
    OFX::DoubleParam* impact_ = nullptr;
    OFX::DoubleParam* details_ = nullptr;
    OFX::DoubleParam* diffusion_ = nullptr;
    OFX::DoubleParam* amplify_ = nullptr;
    OFX::DoubleParam* lights_mask_level_ = nullptr;
    OFX::DoubleParam* saturation_ = nullptr;
    OFX::BooleanParam* mask_mode_ = nullptr;
    OFX::BooleanParam* enabled_ = nullptr;
    // The value is the chosen option's string, not its position, so reordering the options does
    // not change what a project has selected.
    OFX::StrChoiceParam* selector_ = nullptr;
    // The sliders a packaged profile controls (hidden while one is selected).
    std::vector<OFX::DoubleParam*> profile_params_;
};

class GrainContext : public EffectContext {
public:
    GrainContext(std::uint32_t tool_mask, std::uint32_t main_tool,
                 std::shared_ptr<platform::User> user, OFX::ImageEffect* effect);
    ~GrainContext() override;

    void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc,
                  OFX::ContextEnum context) override;
    State disable(State state, const OFX::InstanceChangedArgs& args,
                  const std::string& name) override;
    State changed_param(State state, const OFX::InstanceChangedArgs& args,
                        const std::string& name) override;
    State update_state(State state, const OFX::RenderArguments& args) override;

private:
    // The list uses the base type ValueParam, so sliders, toggles and index choices can share one
    // visibility pass; setting a value still needs the concrete type.
    void update_visibility();

    OFX::DoubleParam* amount_ = nullptr;
    OFX::DoubleParam* resolution_ = nullptr;
    OFX::DoubleParam* size_ = nullptr;
    OFX::DoubleParam* shadows_ = nullptr;
    OFX::DoubleParam* midtones_ = nullptr;
    OFX::DoubleParam* highlights_ = nullptr;
    OFX::DoubleParam* color_ = nullptr;
    OFX::DoubleParam* cluster_size_ = nullptr;
    OFX::BooleanParam* enabled_ = nullptr;
    OFX::BooleanParam* clustered_ = nullptr;
    // This choice and generator_ store an option index, unlike selector_. Inserting an option
    // before existing ones would shift the meaning of saved values: index 1 would then name what
    // used to be index 0.
    OFX::ChoiceParam* resolution_type_ = nullptr;
    OFX::ChoiceParam* generator_ = nullptr;
    OFX::StrChoiceParam* selector_ = nullptr;
    // The parameters a packaged profile controls (hidden while one is selected).
    std::vector<OFX::ValueParam*> profile_params_;
};

// Declares no changed_param, so parameter edits go to the inherited one. It has no packaged
// profiles and hence no selector or visibility pass.
class VignetteContext : public EffectContext {
public:
    VignetteContext(std::uint32_t tool_mask, std::uint32_t main_tool,
                    std::shared_ptr<platform::User> user, OFX::ImageEffect* effect);
    ~VignetteContext() override;

    void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc,
                  OFX::ContextEnum context) override;
    State disable(State state, const OFX::InstanceChangedArgs& args,
                  const std::string& name) override;
    State update_state(State state, const OFX::RenderArguments& args) override;

private:
    OFX::BooleanParam* enabled_ = nullptr;
    OFX::BooleanParam* mask_mode_ = nullptr;
    OFX::DoubleParam* size_ = nullptr;
    OFX::DoubleParam* feather_ = nullptr;
    // One parameter holding both coordinates, so x and y are read and written together.
    OFX::Double2DParam* position_ = nullptr;
    OFX::BooleanParam* interaction_ = nullptr;
    OFX::DoubleParam* ratio_ = nullptr;
    OFX::DoubleParam* exposure_ = nullptr;
};

// Declares no disable, so that call goes to the inherited one.
class BlurContext : public EffectContext {
public:
    BlurContext(std::uint32_t tool_mask, std::uint32_t main_tool,
                std::shared_ptr<platform::User> user, OFX::ImageEffect* effect);
    ~BlurContext() override;

    void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc,
                  OFX::ContextEnum context) override;
    // Red, green and blue are separate parameters. Carrying an edit of one over to the others
    // means writing two more, and the host reports those writes as changes as well.
    State changed_param(State state, const OFX::InstanceChangedArgs& args,
                        const std::string& name) override;
    State update_state(State state, const OFX::RenderArguments& args) override;

private:
    OFX::BooleanParam* enabled_ = nullptr;
    OFX::BooleanParam* legacy_ = nullptr;
    OFX::BooleanParam* gang_ = nullptr;
    OFX::DoubleParam* red_ = nullptr;
    OFX::DoubleParam* green_ = nullptr;
    OFX::DoubleParam* blue_ = nullptr;
};

}  // namespace kopravel::ofx
