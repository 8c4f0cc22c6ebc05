// The two exported entry points and the action dispatch: every OFX action becomes a call of
// the factory or a virtual call of the instance; exceptions become status codes.
#include <ofxs/ImageEffect.h>

#include <cstring>
#include <deque>
#include <mutex>
#include <new>

namespace OFX {

namespace {

// One record goes into plugins for each factory, in the same order, so index n in one container
// matches index n in the other. Both are filled once and then left alone.
struct Registry {
    PluginFactoryArray factories;
    std::deque<OfxPlugin> plugins;  // stable addresses for OfxGetPlugin
};

// Every record carries this same callback, so the host pointer is handed over without saying which
// plug-in it was meant for.
void setHostForAll(OfxHost* host) { detail::setHost(host); }

// Builds the list on the first call and returns the same object afterwards. The initialisation of
// a local static is thread-safe, so concurrent first calls from the host wait for one build. If
// the loop below throws, the static stays unset, the exported functions report no plug-ins, and
// the next call tries again.
Registry& registry() {
    static Registry* r = [] {
        auto* reg = new Registry;  // lives until the process ends, like the factories
        try {
            Plugin::getPluginIDs(reg->factories);
        } catch (...) {
            // A plug-in that fails to build its factories offers none.
            reg->factories.clear();
        }
        for (PluginFactory* f : reg->factories) {
            OfxPlugin p{};
            p.pluginApi = kOfxImageEffectPluginApi;
            p.apiVersion = kOfxImageEffectPluginApiVersion;
            // The record borrows this text from the factory, so the factory's ID string must live
            // as long as the record does.
            p.pluginIdentifier = f->getID().c_str();
            p.pluginVersionMajor = f->getMajorVersion();
            p.pluginVersionMinor = f->getMinorVersion();
            p.setHost = &setHostForAll;
            p.mainEntry = f->getMainEntry();
            reg->plugins.push_back(p);
        }
        return reg;
    }();
    return *r;
}

// A scale needs both x and y. With fewer than two values the result is full size, {1, 1}, while a
// half-size proxy render with 0.5 and 0.5 comes through as {0.5, 0.5}.
OfxPointD renderScale(const PropertySet& args) {
    if (args.propGetDimension(kOfxImageEffectPropRenderScale, false) < 2) return {1, 1};
    return {args.propGetDouble(kOfxImageEffectPropRenderScale, 0, false),
            args.propGetDouble(kOfxImageEffectPropRenderScale, 1, false)};
}

// Unknown or absent field names end up as eFieldNone, the same as progressive material.
FieldEnum field(const std::string& f) {
    if (f == kOfxImageFieldBoth) return eFieldBoth;
    if (f == kOfxImageFieldLower) return eFieldLower;
    if (f == kOfxImageFieldUpper) return eFieldUpper;
    return eFieldNone;
}

// Anything that is neither a plug-in edit nor a time change counts as a user edit, including an
// unknown reason.
InstanceChangeReason reason(const std::string& r) {
    if (r == kOfxChangePluginEdited) return eChangePluginEdit;
    if (r == kOfxChangeTime) return eChangeTime;
    return eChangeUserEdit;
}

// Turns a missing instance into an exception, so the branches of dispatch can call through the
// result without a test. The exception carries kOfxStatErrBadHandle, which mainEntry returns to
// the host.
ImageEffect* instanceOf(const void* handle) {
    ImageEffect* effect =
        retrieveImageEffectPointer(static_cast<OfxImageEffectHandle>(const_cast<void*>(handle)));
    if (!effect)
        throw Exception::Suite(kOfxStatErrBadHandle, "No plug-in instance behind the handle.");
    return effect;
}

// The meaning of handle depends on the action: the describe actions get an effect being described,
// the later ones an instance. Each branch copies its arguments out of the property set first and
// then calls the factory or the instance. Errors leave as exceptions, so a branch only returns OK,
// ReplyDefault or, for a failed creation, Failed.
OfxStatus dispatch(PluginFactory* factory, const char* action, const void* handle,
                   OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs) {
    const std::string a = action ? action : "";
    PropertySet in(inArgs);
    PropertySet out(outArgs);
    auto effectHandle = static_cast<OfxImageEffectHandle>(const_cast<void*>(handle));

    if (a == kOfxActionLoad) {
        // The suites must be there before the factory's own load runs, because effect, clip and
        // parameter calls all go through getSuites().
        detail::loadSuitesAndHostDescription();
        factory->load();
        return kOfxStatOK;
    }
    if (a == kOfxActionUnload) {
        factory->unload();
        return kOfxStatOK;
    }
    if (a == kOfxActionDescribe) {
        ImageEffectDescriptor desc(effectHandle);
        factory->describe(desc);
        return kOfxStatOK;
    }
    if (a == kOfxImageEffectActionDescribeInContext) {
        ImageEffectDescriptor desc(effectHandle);
        // The same effect is described once per context. A context name that is not recognised
        // reaches the factory as eContextNone.
        factory->describeInContext(
            desc, mapContextStringToEnum(in.propGetString(kOfxImageEffectPropContext)));
        return kOfxStatOK;
    }
    if (a == kOfxActionCreateInstance) {
        OfxPropertySetHandle props = nullptr;
        getSuites().imageEffect->getPropertySet(effectHandle, &props);
        // Creation takes its context from the properties of the effect itself, not from inArgs as
        // describeInContext does.
        const ContextEnum context = mapContextStringToEnum(
            PropertySet(props).propGetString(kOfxImageEffectPropContext, 0, false));
        // The pointer need not be kept here: the ImageEffect constructor writes it into the
        // instance data of the handle, where instanceOf finds it for the later actions.
        ImageEffect* effect = factory->createInstance(effectHandle, context);
        if (!effect) return kOfxStatFailed;
        return kOfxStatOK;
    }
    if (a == kOfxActionDestroyInstance) {
        // The destructor also clears the instance data, so a later action on the same handle fails
        // with a bad handle instead of reaching a deleted object.
        delete instanceOf(handle);
        return kOfxStatOK;
    }
    if (a == kOfxImageEffectActionRender) {
        RenderArguments args;
        args.time = in.propGetDouble(kOfxPropTime);
        args.renderScale = renderScale(in);
        // The window is in pixels, in the order x1, y1, x2, y2. Time and window are read as
        // required values, the flags below as optional ones.
        args.renderWindow = {in.propGetInt(kOfxImageEffectPropRenderWindow, 0),
                             in.propGetInt(kOfxImageEffectPropRenderWindow, 1),
                             in.propGetInt(kOfxImageEffectPropRenderWindow, 2),
                             in.propGetInt(kOfxImageEffectPropRenderWindow, 3)};
        args.fieldToRender = field(in.propGetString(kOfxImageEffectPropFieldToRender, 0, false));
        args.sequentialRenderStatus =
            in.propGetInt(kOfxImageEffectPropSequentialRenderStatus, 0, false) != 0;
        args.interactiveRenderStatus =
            in.propGetInt(kOfxImageEffectPropInteractiveRenderStatus, 0, false) != 0;
        args.renderQualityDraft =
            in.propGetInt(kOfxImageEffectPropRenderQualityDraft, 0, false) != 0;
        args.isEnabledOpenCLRender = in.propGetInt(kOfxImageEffectPropOpenCLEnabled, 0, false) != 0;
        // The queue or stream pointer is read only when its flag is set. With the flag off it is
        // null, so a renderer can't pick up a pointer for a device that is not in use.
        args.pOpenCLCmdQ = args.isEnabledOpenCLRender
                               ? in.propGetPointer(kOfxImageEffectPropOpenCLCommandQueue, 0, false)
                               : nullptr;
        args.isEnabledCudaRender = in.propGetInt(kOfxImageEffectPropCudaEnabled, 0, false) != 0;
        args.pCudaStream = args.isEnabledCudaRender
                               ? in.propGetPointer(kOfxImageEffectPropCudaStream, 0, false)
                               : nullptr;
        args.isEnabledMetalRender = in.propGetInt(kOfxImageEffectPropMetalEnabled, 0, false) != 0;
        args.pMetalCmdQ = args.isEnabledMetalRender
                              ? in.propGetPointer(kOfxImageEffectPropMetalCommandQueue, 0, false)
                              : nullptr;
        instanceOf(handle)->render(args);
        return kOfxStatOK;
    }
    if (a == kOfxActionInstanceChanged) {
        InstanceChangedArgs args;
        args.reason = reason(in.propGetString(kOfxPropChangeReason));
        args.time = in.propGetDouble(kOfxPropTime, 0, false);
        args.renderScale = renderScale(in);
        const std::string type = in.propGetString(kOfxPropType);
        const std::string name = in.propGetString(kOfxPropName);
        ImageEffect* effect = instanceOf(handle);
        // A type that is neither a parameter nor a clip is answered with OK and no call.
        if (type == kOfxTypeParameter)
            effect->changedParam(args, name);
        else if (type == kOfxTypeClip)
            effect->changedClip(args, name);
        return kOfxStatOK;
    }
    if (a == kOfxActionBeginInstanceChanged) {
        // Begin and end bracket a group of changedParam and changedClip calls and pass on nothing
        // but the reason.
        instanceOf(handle)->beginChanged(reason(in.propGetString(kOfxPropChangeReason, 0, false)));
        return kOfxStatOK;
    }
    if (a == kOfxActionEndInstanceChanged) {
        instanceOf(handle)->endChanged(reason(in.propGetString(kOfxPropChangeReason, 0, false)));
        return kOfxStatOK;
    }
    if (a == kOfxImageEffectActionIsIdentity) {
        IsIdentityArguments args;
        args.time = in.propGetDouble(kOfxPropTime);
        args.renderScale = renderScale(in);
        args.renderWindow = {in.propGetInt(kOfxImageEffectPropRenderWindow, 0, false),
                             in.propGetInt(kOfxImageEffectPropRenderWindow, 1, false),
                             in.propGetInt(kOfxImageEffectPropRenderWindow, 2, false),
                             in.propGetInt(kOfxImageEffectPropRenderWindow, 3, false)};
        args.fieldToRender = field(in.propGetString(kOfxImageEffectPropFieldToRender, 0, false));
        Clip* clip = nullptr;
        // The time starts as the requested one, so an override that only picks a clip passes on
        // the same frame. At time 10, setting clip alone answers with that clip and 10, while also
        // setting time to 9 answers with the frame before.
        double time = args.time;
        // Returning true without a clip counts as no identity, since there would be no name to
        // report. The host then renders normally.
        if (!instanceOf(handle)->isIdentity(args, clip, time) || !clip) return kOfxStatReplyDefault;
        out.propSetString(kOfxPropName, clip->getName());
        out.propSetDouble(kOfxPropTime, time);
        return kOfxStatOK;
    }
    if (a == kOfxImageEffectActionGetRegionOfDefinition) {
        RegionOfDefinitionArguments args;
        args.time = in.propGetDouble(kOfxPropTime);
        args.renderScale = renderScale(in);
        OfxRectD rod{0, 0, 0, 0};
        // On false the rectangle is dropped, whatever was written to it, and the host works out
        // its own default region.
        if (!instanceOf(handle)->getRegionOfDefinition(args, rod)) return kOfxStatReplyDefault;
        out.propSetDoubleN(kOfxImageEffectPropRegionOfDefinition, {rod.x1, rod.y1, rod.x2, rod.y2});
        return kOfxStatOK;
    }
    if (a == kOfxImageEffectActionGetClipPreferences) {
        ClipPreferencesSetter setter(outArgs);
        instanceOf(handle)->getClipPreferences(setter);
        // OK is reported only if a setter was used. An override that writes nothing leaves the
        // host's defaults in force.
        return setter.changed() ? kOfxStatOK : kOfxStatReplyDefault;
    }
    if (a == kOfxImageEffectActionBeginSequenceRender) {
        BeginSequenceRenderArguments args;
        // First and last frame of the sequence. Range and step are given only here; the matching
        // end action carries neither.
        args.frameRange = {in.propGetDouble(kOfxImageEffectPropFrameRange, 0, false),
                           in.propGetDouble(kOfxImageEffectPropFrameRange, 1, false)};
        args.frameStep = in.propGetDouble(kOfxImageEffectPropFrameStep, 0, false);
        args.isInteractive = in.propGetInt(kOfxPropIsInteractive, 0, false) != 0;
        args.renderScale = renderScale(in);
        args.sequentialRenderStatus =
            in.propGetInt(kOfxImageEffectPropSequentialRenderStatus, 0, false) != 0;
        args.interactiveRenderStatus =
            in.propGetInt(kOfxImageEffectPropInteractiveRenderStatus, 0, false) != 0;
        instanceOf(handle)->beginSequenceRender(args);
        return kOfxStatOK;
    }
    if (a == kOfxImageEffectActionEndSequenceRender) {
        EndSequenceRenderArguments args;
        args.isInteractive = in.propGetInt(kOfxPropIsInteractive, 0, false) != 0;
        args.renderScale = renderScale(in);
        args.sequentialRenderStatus =
            in.propGetInt(kOfxImageEffectPropSequentialRenderStatus, 0, false) != 0;
        args.interactiveRenderStatus =
            in.propGetInt(kOfxImageEffectPropInteractiveRenderStatus, 0, false) != 0;
        instanceOf(handle)->endSequenceRender(args);
        return kOfxStatOK;
    }
    if (a == kOfxActionPurgeCaches) {
        instanceOf(handle)->purgeCaches();
        return kOfxStatOK;
    }
    if (a == kOfxActionSyncPrivateData) {
        instanceOf(handle)->syncPrivateData();
        return kOfxStatOK;
    }
    // Actions not handled above are not errors: this reply tells the host to fall back on its
    // default behaviour.
    return kOfxStatReplyDefault;
}

}  // namespace

// No exception may cross into the host through the C interface, so every one thrown by dispatch is
// turned into a status here. Handlers are tried from top to bottom, so a new specific kind has to
// go above std::exception.
OfxStatus detail::mainEntry(PluginFactory* factory, const char* action, const void* handle,
                            OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs) {
    if (!factory || !action) return kOfxStatErrFatal;
    // Declared outside the try block, so the plug-in's ID is in place for the whole dispatch and
    // for the handlers too. Constructors reached from dispatch read it through currentPluginId().
    const detail::PluginScope scope(factory->getID());
    try {
        return dispatch(factory, action, handle, inArgs, outArgs);
    } catch (const Exception::Suite& e) {
        Log::error(true, "%s failed: %s", action, e.what());
        return e.status();
    } catch (const Exception::PropertyUnknownToHost& e) {
        Log::error(true, "%s: unknown property %s", action, e.what());
        return kOfxStatErrUnknown;
    } catch (const Exception::PropertyValueIllegalToHost& e) {
        Log::error(true, "%s: illegal property value %s", action, e.what());
        return kOfxStatErrValue;
    } catch (const Exception::HostInadequate& e) {
        // This is where a missing effect or parameter suite ends up, when effectSuite() or
        // paramSuite() throws.
        Log::error(true, "%s: %s", action, e.what());
        return kOfxStatErrMissingHostFeature;
    } catch (const std::bad_alloc&) {
        // memory::allocate reports each of its failures as bad_alloc, so they arrive here as well.
        return kOfxStatErrMemory;
    } catch (const std::exception& e) {
        Log::error(true, "%s failed: %s", action, e.what());
        return kOfxStatFailed;
    } catch (...) {
        return kOfxStatFailed;
    }
}

}  // namespace OFX

extern "C" {

// Usually the first call to build the registry. A failure while building shows up as zero
// plug-ins.
int OfxGetNumberOfPlugins(void) {
    try {
        return static_cast<int>(OFX::registry().plugins.size());
    } catch (...) {
        return 0;
    }
}

// Valid indices run from 0 to the count minus one: with three plug-ins, 2 gives the last record
// and 3 gives null. The returned pointer stays valid because the registry is never freed and the
// deque no longer changes.
OfxPlugin* OfxGetPlugin(int nth) {
    try {
        auto& plugins = OFX::registry().plugins;
        if (nth < 0 || nth >= static_cast<int>(plugins.size())) return nullptr;
        return &plugins[static_cast<size_t>(nth)];
    } catch (...) {
        return nullptr;
    }
}

}  // extern "C"
