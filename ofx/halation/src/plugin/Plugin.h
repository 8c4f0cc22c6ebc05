#pragma once
// The deliverable's factory, its plug-in instance and the vignette-centre overlay's parameter
// names. The OpenCL and the CUDA deliverable are built from these sources, each in its own
// namespace (KOPRAVEL_BACKEND_CUDA selects the CUDA one).

#include <ofxs/ImageEffect.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "kopravel/ofx/Contexts.h"
#include "kopravel/ofx/Identity.h"
#include "kopravel/ofx/Interaction.h"

#ifdef KOPRAVEL_BACKEND_CUDA
#define KOPRAVEL_DELIVERABLE KopravelHalationCuda_x86_64
#else
#define KOPRAVEL_DELIVERABLE KopravelHalationOpenCL_x86_64
#endif

namespace kopravel::ofx::KOPRAVEL_DELIVERABLE::v7 {

// The tool mask and main tool this build is made with (the halation build unless the build
// says otherwise).
#ifndef KOPRAVEL_PLUGIN_TOOL_MASK
#define KOPRAVEL_PLUGIN_TOOL_MASK 1541u
#endif
inline constexpr std::uint32_t kToolMask = KOPRAVEL_PLUGIN_TOOL_MASK;
inline constexpr std::uint32_t kMainTool = 512u;
// The identifier the build registers under: the deliverable's unless the build gives another
// (a test build that must not be taken for the deliverable).
#ifndef KOPRAVEL_PLUGIN_IDENTIFIER
#define KOPRAVEL_PLUGIN_IDENTIFIER ::kopravel::ofx::identity::kIdentifier
#endif
inline constexpr const char* kIdentifier = KOPRAVEL_PLUGIN_IDENTIFIER;

struct VignetteCenterInteractParam {
    static constexpr const char* position = "vignettePosition";
    static constexpr const char* interaction = "vignettePositionInteraction";
};

class Plugin : public Interaction {
public:
    Plugin(OfxImageEffectHandle handle, std::shared_ptr<platform::User> user);
    // The last instance to go gives back the device memory kept for reuse between frames.
    ~Plugin() override;
    void render(const OFX::RenderArguments& args) override;
    // The source clip when no stage of the film filter would run: the host copies the frame.
    bool isIdentity(const OFX::IsIdentityArguments& args, OFX::Clip*& identity_clip,
                    double& identity_time) override;
    // Gives back the device memory the GPU library keeps for reuse between frames: when the
    // host asks, and at the end of every render sequence, so an idle plug-in holds none.
    void purgeCaches() override;
    void endSequenceRender(const OFX::EndSequenceRenderArguments& args) override;
};

class Factory : public OFX::PluginFactoryHelper<Factory> {
public:
    Factory(const std::string& identifier, const std::string& label, const std::string& description,
            const std::string& version_label, std::uint32_t tool_mask, std::uint32_t main_tool);

    void load() override;
    void unload() override;
    void describe(OFX::ImageEffectDescriptor& desc) override;
    void describeInContext(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
    OFX::ImageEffect* createInstance(OfxImageEffectHandle handle,
                                     OFX::ContextEnum context) override;

    std::shared_ptr<platform::User> get_user() const { return user_; }

private:
    std::string identifier_;
    std::string label_;
    std::string description_;
    std::string version_label_;
    std::uint32_t tool_mask_;
    std::uint32_t main_tool_;
    std::shared_ptr<platform::User> user_;
    ToolContexts contexts_;
};

// Parameters a build adds after the common options. The deliverable adds none
// (NoExtraParams.cpp); test builds use it to give the vignette-centre overlay its parameters.
void describe_extra_params(OFX::ImageEffectDescriptor& desc, OFX::PageParamDescriptor* page);

// The host-name test of load: true when the name starts with "davinciresolve", any case.
bool is_davinci_resolve(const std::string& host_name);

}  // namespace kopravel::ofx::KOPRAVEL_DELIVERABLE::v7
