/*
 * Connects the effect to the host: the factory describes it and creates instances, and each
 * instance answers render and identity requests. The factory builds its contexts once, without an
 * effect, and describeInContext lets them define their parameters before the common options are
 * added. Instances share the factory's user. Rendering first asks whether the window is to be
 * skipped, then updates the state and passes a copy to render_frame. One mutex serialises the
 * factory's actions, and another guards the count of live instances that decides when pooled
 * device memory is released.
 */
#include "Plugin.h"

#include <algorithm>
#include <cctype>

#include "RenderHook.h"
#include "kopravel/gpu/DeviceCache.h"
#include "kopravel/ofx/EffectContext.h"
#include "kopravel/ofx/Identity.h"
#include "kopravel/ofx/PositionInteract.h"
#include "kopravel/platform/Platform.h"
#include "kopravel/platform/User.h"

namespace kopravel::ofx::KOPRAVEL_DELIVERABLE::v7 {

namespace c = common_params;

namespace {
// Serialises every factory action, instance creation included.
std::mutex& factory_mutex() {
    // A function-local static is built on first use, so the mutex is ready however early a factory
    // is constructed.
    static std::mutex mutex;
    return mutex;
}
// Instances alive in the process; the last one to go releases the pooled device memory.
std::mutex& instances_mutex() {
    static std::mutex mutex;
    return mutex;
}
// Read and changed only with instances_mutex held.
int g_instances = 0;
}  // namespace

// Compares just the first 14 characters, so "DaVinciResolveLite" matches, while a shorter name
// such as "Resolve" stays shorter after substr and does not.
bool is_davinci_resolve(const std::string& host_name) {
    static constexpr std::string_view kResolve = "davinciresolve";
    std::string name = host_name.substr(0, kResolve.size());
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which a plain char can hold.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return name == kResolve;
}

// ---- instance -------------------------------------------------------------------------------

Plugin::Plugin(OfxImageEffectHandle handle, std::shared_ptr<platform::User> user)
    : Interaction(handle, std::move(user), kToolMask, kMainTool) {
    // Reached only after the Interaction base is complete. If that constructor throws, nothing is
    // counted and ~Plugin does not run, so the count stays balanced.
    std::lock_guard lock(instances_mutex());
    ++g_instances;
}

Plugin::~Plugin() {
    std::lock_guard lock(instances_mutex());
    // With two instances the first to go leaves 1 and keeps the memory, and the second reaches 0
    // and releases it. The lock is held during the release, so no new instance can be counted
    // meanwhile.
    if (--g_instances == 0) release_idle_gpu_memory();
}

void Plugin::render(const OFX::RenderArguments& args) {
    // Comes before update_state so that a skipped window does not advance the stored state.
    if (render_skipped(*this, args)) return;
    // A local copy: a parameter change during the render cannot alter the state this frame uses.
    const State state = update_state(args);
    render_frame(*this, state, args);
}

bool Plugin::isIdentity(const OFX::IsIdentityArguments& args, OFX::Clip*& identity_clip,
                        double& identity_time) {
    // Without a source clip there is nothing to name as identity, so the answer is false and the
    // host calls render.
    if (!source_clip() || !render_changes_nothing(*this, args)) return false;
    identity_clip = source_clip();
    // The time must be given with the clip; it is the requested one, so the host takes the same
    // frame.
    identity_time = args.time;
    return true;
}

// Does not look at the instance count, so memory is released even while other instances are alive.
void Plugin::purgeCaches() { release_idle_gpu_memory(); }

void Plugin::endSequenceRender(const OFX::EndSequenceRenderArguments&) {
    release_idle_gpu_memory();
}

// ---- factory --------------------------------------------------------------------------------

Factory::Factory(const std::string& identifier, const std::string& label,
                 const std::string& description, const std::string& version_label,
                 std::uint32_t tool_mask, std::uint32_t main_tool)
    : OFX::PluginFactoryHelper<Factory>(identifier, identity::kVersionMajor,
                                        identity::kVersionMinor),
      identifier_(identifier),
      label_(label),
      description_(description),
      version_label_(version_label),
      tool_mask_(tool_mask),
      main_tool_(main_tool) {
    std::lock_guard lock(factory_mutex());
    try {
        user_ = std::make_shared<platform::User>(
            identifier_,
            platform::UserHolder::kFilmReadOnly | platform::UserHolder::kCameraReadOnly);
    } catch (...) {
        // Without a user data folder the plug-in still works, with no profiles to offer.
        user_.reset();
    }
    // There is no effect yet, so null is passed. These contexts serve description only; each
    // instance makes its own. It follows the try block because user_ is settled only there.
    contexts_ = make_contexts(tool_mask_, main_tool_, user_, nullptr);
}

void Factory::load() {
    std::lock_guard lock(factory_mutex());
    // Without its packaged profiles the plug-in renders other pictures: say so once.
    static bool profiles_checked = false;
    // The flag is shared by all factories in the process and is protected by factory_mutex, taken
    // above.
    if (!profiles_checked) {
        profiles_checked = true;
        const std::string folder = get_installation_path() + "/Contents/Resources/profiles";
        if (platform::check_access(folder, 4))
            OFX::Log::warning(true,
                              "The packaged profiles are missing: no folder %s. Set %s to the "
                              "bundle folder.",
                              folder.c_str(), kInstallationPathVariable);
    }
#ifndef KOPRAVEL_BACKEND_CUDA
    // The OpenCL program's binary cache (the CUDA build loads its prebuilt module).
    if (user_) {
        const std::string folder = user_->get_container_path() + "/opencl_cache";
        settings::set_kernel_cache_path(folder);
        // The folder is created only when the access check reports a problem. The result is
        // dropped on purpose: a failure here does not stop the load.
        if (platform::check_access(folder, 6)) (void)platform::create_directories(folder);
    }
#endif
    settings::host_type = 0;
    // Uses the host's own description, which is why this is decided in load rather than in the
    // constructor.
    if (is_davinci_resolve(OFX::getImageEffectHostDescription().hostName))
        settings::camera_input_enabled = false;
    settings::false_color_overlay_type = 1000;
    settings::dvr_spaces_enabled = false;
}

void Factory::unload() {
    std::lock_guard lock(factory_mutex());
    release_idle_gpu_memory();
}

void Factory::describe(OFX::ImageEffectDescriptor& desc) {
    std::lock_guard lock(factory_mutex());
    desc.setVersion(identity::kVersionMajor, identity::kVersionMinor, identity::kVersionMicro,
                    identity::kVersionBuild, identifier_);
    const std::string title = display_label();
    desc.setLabels(title, title, title);
    desc.setPluginGrouping(identity::kGrouping);
    desc.setPluginDescription(description_);
    desc.addSupportedContext(OFX::eContextFilter);
    desc.addSupportedContext(OFX::eContextGeneral);
    desc.addSupportedBitDepth(OFX::eBitDepthFloat);
    // The overlay takes its parameter names from VignetteCenterInteractParam, so those names must
    // match the parameters a build defines for it.
    desc.setOverlayInteractDescriptor(new PositionOverlayDescriptor<VignetteCenterInteractParam>);
    desc.setSingleInstance(false);
    desc.setHostFrameThreading(true);
    desc.setTemporalClipAccess(false);
    desc.setRenderTwiceAlways(false);
    desc.setSupportsMultipleClipPARs(false);
    desc.setSupportsMultiResolution(false);
    // Without tile support the host has to supply and request whole images, not parts of them.
    desc.setSupportsTiles(false);
    // Tells the host that one instance must not render two frames at once, while different
    // instances may render in parallel.
    desc.setRenderThreadSafety(OFX::eRenderInstanceSafe);
#ifdef KOPRAVEL_BACKEND_CUDA
    desc.setSupportsCudaRender(true);
    desc.setSupportsCudaStream(true);
#else
    desc.setSupportsOpenCLRender(true);
#endif
    // Keeps the host from assuming that an output pixel depends only on the same input pixel.
    desc.setNoSpatialAwareness(false);
}

// Clips come first, then each tool's parameters in describe_order, then the common options and any
// extra parameters. The calls that add to the page follow this order too.
void Factory::describeInContext(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) {
    std::lock_guard lock(factory_mutex());
    auto* source = desc.defineClip(kOfxImageEffectSimpleSourceClipName);
    source->addSupportedComponent(OFX::ePixelComponentRGBA);
    source->setTemporalClipAccess(false);
    source->setSupportsTiles(false);
    source->setIsMask(false);
    auto* output = desc.defineClip(kOfxImageEffectOutputClipName);
    output->addSupportedComponent(OFX::ePixelComponentRGBA);
    output->setSupportsTiles(false);
    output->setTemporalClipAccess(false);
    output->setIsMask(false);

    auto* page = desc.definePageParam("main_page");
    for (const auto& tool : contexts_.describe_order) tool->describe(page, desc, context);

    auto* group = desc.defineGroupParam(c::kGroup);
    group->setLabels("Options", "Options", "Kopravel Common Options");
    group->setHint("Options");
    page->addChild(*group);

    auto* precision = define_str_choice_param(desc, c::kPrecision, "Quality",
                                              "Choose Precision Computation", page, group);
    precision->appendOption(c::kPrecisionHalf, "Normal - fast");
    precision->appendOption(c::kPrecisionNormal, "High - slow");
    // Half precision is the default only if the input tool is present and the default state asks
    // for it; without that tool the default is the high setting.
    const bool half = contexts_.has(Tool::input) && kopravel::default_state().input.precision_half;
    precision->setDefault(half ? c::kPrecisionHalf : c::kPrecisionNormal);

    auto* disable = desc.definePushButtonParam(c::kDisableAll);
    disable->setLabels("Disable All Tools", "Disable All Tools", "Disable All Tools");
    disable->setParent(*group);
    page->addChild(*disable);

    auto* hidden = desc.defineBooleanParam(c::kHiddenFlag);
    hidden->setLabels("-", "-", "-");
    hidden->setDefault(false);
    hidden->setIsSecret(true);
    // Although the parameter is never shown, a change to its value makes the host render again.
    hidden->setEvaluateOnChange(true);
    page->addChild(*hidden);

    describe_extra_params(desc, page);
}

OFX::ImageEffect* Factory::createInstance(OfxImageEffectHandle handle, OFX::ContextEnum) {
    std::lock_guard lock(factory_mutex());
    // The caller takes over the new instance. user_ is shared, so it lives as long as the factory
    // or any instance holds it, and it may be null.
    return new Plugin(handle, user_);
}

}  // namespace kopravel::ofx::KOPRAVEL_DELIVERABLE::v7

// The registration hook of the support layer: one factory per process, never destroyed.
void OFX::Plugin::getPluginIDs(OFX::PluginFactoryArray& ids) {
    using namespace kopravel::ofx;
    static auto* factory = new KOPRAVEL_DELIVERABLE::v7::Factory(
        KOPRAVEL_DELIVERABLE::v7::kIdentifier, identity::kLabel, identity::kDescription,
        identity::kVersionLabel, KOPRAVEL_DELIVERABLE::v7::kToolMask,
        KOPRAVEL_DELIVERABLE::v7::kMainTool);
    ids.push_back(factory);
}
