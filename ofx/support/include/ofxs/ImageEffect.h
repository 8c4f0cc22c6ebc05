// Image effects: descriptors, instances, clips, images, the plug-in factory and the
// registration hook.
#pragma once

#include <ofxs/Core.h>
#include <ofxs/Interact.h>
#include <ofxs/Param.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace OFX {

// Declares the C++ side of an image effect plug-in: a PluginFactory describes the effect through
// an ImageEffectDescriptor and creates ImageEffect instances, whose virtual methods answer the
// host's actions. Calls enter through the static function of PluginFactoryHelper, which hands the
// action and its factory object to detail::mainEntry. Clips and parameters are defined by name on
// the descriptor and fetched by that name on the instance. Both classes keep them in maps of
// unique_ptr, so the raw pointers they return die with their owner. Images differ: whoever calls
// Clip::fetchImage must delete the result, which releases it to the host.
enum ContextEnum {
    eContextNone,
    eContextGenerator,
    eContextFilter,
    eContextTransition,
    eContextPaint,
    eContextGeneral,
    eContextRetimer
};

// UShort and Half both take two bytes per component, so code must choose by this value and not by
// sample size. eBitDepthNone is what an Image starts with before a depth is known.
enum BitDepthEnum {
    eBitDepthNone,
    eBitDepthUByte,
    eBitDepthUShort,
    eBitDepthHalf,
    eBitDepthFloat,
    eBitDepthCustom
};

// RGBA has four values per pixel, RGB three and Alpha one; Custom has no fixed layout, so pixel
// loops cannot assume one for it.
enum PixelComponentEnum {
    ePixelComponentNone,
    ePixelComponentRGBA,
    ePixelComponentRGB,
    ePixelComponentAlpha,
    ePixelComponentCustom
};

// Premultiplied colour is already scaled by alpha: a value of 0.8 at alpha 0.5 is stored as 0.4.
// Colour maths that expects unscaled values has to divide by alpha first and guard against alpha
// 0.
enum PreMultiplicationEnum { eImageOpaque, eImagePreMultiplied, eImageUnPreMultiplied };

// Ordered from strictest to freest: one render at a time over all instances, one at a time per
// instance, or any number at once. With eRenderFullySafe, members that render() writes need their
// own locking.
enum RenderSafetyEnum { eRenderUnsafe, eRenderInstanceSafe, eRenderFullySafe };

enum FieldEnum { eFieldNone, eFieldBoth, eFieldLower, eFieldUpper, eFieldSingle, eFieldDoubled };

// Why an instance-changed action arrived (kOfxPropChangeReason); user edit is 0.
enum InstanceChangeReason { eChangeUserEdit, eChangePluginEdit, eChangeTime };

// The C API passes contexts, depths and components as strings, so these pairs translate at that
// border. A new enumerator has to be added in both directions.
const char* mapContextEnumToString(ContextEnum context);
ContextEnum mapContextStringToEnum(const std::string& context);
const char* mapBitDepthEnumToString(BitDepthEnum depth);
BitDepthEnum mapBitDepthStringToEnum(const std::string& depth);
const char* mapPixelComponentEnumToString(PixelComponentEnum components);
PixelComponentEnum mapPixelComponentStringToEnum(const std::string& components);

// renderWindow is in pixels at renderScale and excludes its x2 and y2 edges. At scale 0.5 with
// square pixels, canonical x 100 is pixel 50, so sizes given in canonical units must be scaled
// before use.
struct RenderArguments {
    double time = 0;
    OfxPointD renderScale{1, 1};
    OfxRectI renderWindow{0, 0, 0, 0};
    FieldEnum fieldToRender = eFieldNone;
    bool sequentialRenderStatus = false;
    bool interactiveRenderStatus = false;
    bool renderQualityDraft = false;
    // GPU rendering the host asked for with this render.
    bool isEnabledOpenCLRender = false;
    // Use only when the flag above is set. It is the host's command queue, passed as void* so that
    // this header needs no OpenCL headers; do not release it.
    void* pOpenCLCmdQ = nullptr;
    bool isEnabledCudaRender = false;
    // The host's CUDA stream; work put on it runs in order with the host's own work on that
    // stream.
    void* pCudaStream = nullptr;
    bool isEnabledMetalRender = false;
    void* pMetalCmdQ = nullptr;
};

// A handler that sets parameters itself can be called again with eChangePluginEdit; testing reason
// keeps it from looping.
struct InstanceChangedArgs {
    InstanceChangeReason reason = eChangeUserEdit;
    double time = 0;
    OfxPointD renderScale{1, 1};
};

// The answer has to hold for the whole renderWindow, because the host skips render() for it when
// the effect is an identity.
struct IsIdentityArguments {
    double time = 0;
    OfxPointD renderScale{1, 1};
    OfxRectI renderWindow{0, 0, 0, 0};
    FieldEnum fieldToRender = eFieldNone;
};

// Carries no window, since the question is how far the output reaches at this time, not which part
// is wanted.
struct RegionOfDefinitionArguments {
    double time = 0;
    OfxPointD renderScale{1, 1};
};

// Both ends of frameRange belong to the sequence: {1, 10} with frameStep 2 covers frames 1, 3, 5,
// 7 and 9.
struct BeginSequenceRenderArguments {
    OfxRangeD frameRange{0, 0};
    double frameStep = 1;
    bool isInteractive = false;
    OfxPointD renderScale{1, 1};
    bool sequentialRenderStatus = false;
    bool interactiveRenderStatus = false;
};

// Has no frame range, so anything the end of a sequence needs to know about it must be kept from
// the begin call.
struct EndSequenceRenderArguments {
    bool isInteractive = false;
    OfxPointD renderScale{1, 1};
    bool sequentialRenderStatus = false;
    bool interactiveRenderStatus = false;
};

// Declared ahead because ClipPreferencesSetter takes clips by reference before the class is
// defined.
class Clip;

// Lets getClipPreferences state the clips' formats.
class ClipPreferencesSetter {
public:
    // Wraps the action's output set without owning it, so the setter must not be kept after
    // getClipPreferences returns.
    explicit ClipPreferencesSetter(OfxPropertySetHandle outArgs) : out_(outArgs) {}
    void setClipComponents(const Clip& clip, PixelComponentEnum components);
    void setClipBitDepth(const Clip& clip, BitDepthEnum depth);
    void setOutputPremultiplication(PreMultiplicationEnum premult);
    // Set this when frames differ although no parameter or input changes, as with noise seeded by
    // time; otherwise the host may reuse one frame's result for another.
    void setOutputFrameVarying(bool varying);
    bool changed() const { return changed_; }

private:
    PropertySet out_;
    bool changed_ = false;
};

// ---------------------------------------------------------------------------------------------
// Clips and images

class ClipDescriptor {
public:
    ClipDescriptor(const std::string& name, OfxPropertySetHandle props);
    const std::string& getName() const { return name_; }
    PropertySet& getPropertySet() { return props_; }
    void addSupportedComponent(PixelComponentEnum components);
    // Needed before fetching this clip at times other than the one being rendered.
    void setTemporalClipAccess(bool access);
    void setSupportsTiles(bool tiles);
    void setIsMask(bool mask);
    // An optional clip may be left unconnected, so the effect must cope with fetchImage returning
    // null for it.
    void setOptional(bool optional);

private:
    std::string name_;
    PropertySet props_;
    int components_ = 0;
};

// An image the host lent the plug-in; released when the object is destroyed. For a render
// with OpenCL buffers getPixelData() is the cl_mem of the image.
class Image {
public:
    explicit Image(OfxPropertySetHandle handle);
    ~Image();
    // A copy would release the same host image a second time on destruction.
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    OfxPropertySetHandle getHandle() const { return props_.getHandle(); }
    PropertySet& getPropertySet() { return props_; }
    void* getPixelData() const { return data_; }
    // Step between rows by this value and not by width times pixel size, as rows may be padded or
    // stored in reverse with a negative step. A 1920 pixel RGBA float row holds 1920 * 4 * 4 =
    // 30720 bytes of pixels.
    int getRowBytes() const { return rowBytes_; }
    // Pixel coordinates, with x2 and y2 excluded. With tiles the bounds may cover only part of the
    // region of definition, so the origin need not be (0, 0).
    OfxRectI getBounds() const { return bounds_; }
    OfxRectI getRegionOfDefinition() const;
    BitDepthEnum getPixelDepth() const { return depth_; }
    PixelComponentEnum getPixelComponents() const { return components_; }
    int getPixelComponentCount() const;
    OfxPointD getRenderScale() const;
    double getPixelAspectRatio() const;
    std::string getUniqueIdentifier() const;
    // The OpenCL image of an OpenCL render with images, null otherwise.
    void* getOpenCLImage() const;
    // Address of pixel (x, y) of host memory, null outside the bounds.
    void* getPixelAddress(int x, int y) const;

private:
    PropertySet props_;
    void* data_ = nullptr;
    int rowBytes_ = 0;
    OfxRectI bounds_{0, 0, 0, 0};
    BitDepthEnum depth_ = eBitDepthNone;
    PixelComponentEnum components_ = ePixelComponentNone;
};

class Clip {
public:
    Clip(ImageEffect* effect, const std::string& name, OfxImageClipHandle handle,
         OfxPropertySetHandle props);
    const std::string& getName() const { return name_; }
    OfxImageClipHandle getHandle() const { return handle_; }
    PropertySet& getPropertySet() { return props_; }
    const PropertySet& getPropertySet() const { return props_; }

    BitDepthEnum getPixelDepth() const;
    PixelComponentEnum getPixelComponents() const;
    PreMultiplicationEnum getPreMultiplication() const;
    double getPixelAspectRatio() const;
    double getFrameRate() const;
    OfxRangeD getFrameRange() const;
    bool isConnected() const;
    // In canonical coordinates, which do not change with the render scale, unlike
    // Image::getBounds.
    OfxRectD getRegionOfDefinition(double time) const;
    // The clip's image at a time; null when the host has none (an unconnected clip). The
    // caller owns the image.
    Image* fetchImage(double time) const;
    // region is in canonical coordinates, so a render window must be converted first. It is a
    // request: read the image's own bounds before touching pixels. Null and ownership work as in
    // the overload above.
    Image* fetchImage(double time, const OfxRectD& region) const;

private:
    // Not owned; the effect owns its clips and so outlives them.
    ImageEffect* effect_;
    std::string name_;
    OfxImageClipHandle handle_;
    PropertySet props_;
};

// ---------------------------------------------------------------------------------------------
// Descriptor and instance

class ImageEffectDescriptor {
public:
    explicit ImageEffectDescriptor(OfxImageEffectHandle handle);
    ~ImageEffectDescriptor();
    ImageEffectDescriptor(const ImageEffectDescriptor&) = delete;
    ImageEffectDescriptor& operator=(const ImageEffectDescriptor&) = delete;

    OfxImageEffectHandle getHandle() const { return handle_; }
    PropertySet& getPropertySet() { return props_; }
    OfxParamSetHandle getParamSetHandle() const { return paramSet_; }

    void setLabel(const std::string& label);
    void setLabels(const std::string& label, const std::string& shortLabel,
                   const std::string& longLabel);
    void setPluginGrouping(const std::string& grouping);
    void setPluginDescription(const std::string& description);
    // kOfxPropVersion = {major, minor, micro, build}; kOfxPropVersionLabel = label.
    void setVersion(int major, int minor, int micro, int build, const std::string& label);
    // The host describes the effect separately for each context it uses, through
    // PluginFactory::describeInContext.
    void addSupportedContext(ContextEnum context);
    void addSupportedBitDepth(BitDepthEnum depth);
    void setSingleInstance(bool single);
    // When true, the host may split one frame into windows and render them on several threads at
    // once, so render() must write only inside its renderWindow.
    void setHostFrameThreading(bool threading);
    void setSupportsMultiResolution(bool multiResolution);
    // When false, the host has to supply whole images and ask for whole frames, which an effect
    // needs if it cannot work on partial bounds.
    void setSupportsTiles(bool tiles);
    void setTemporalClipAccess(bool access);
    void setRenderTwiceAlways(bool twice);
    void setSupportsMultipleClipPARs(bool multiple);
    void setSupportsMultipleClipDepths(bool multiple);
    // The host schedules concurrent renders by this claim, so it must match how the instance
    // shares its members.
    void setRenderThreadSafety(RenderSafetyEnum safety);
    // "true"/"false" string properties of the GPU render extension.
    void setSupportsOpenCLRender(bool supported);
    void setSupportsCudaRender(bool supported);
    // With stream support, render() may queue work on pCudaStream and return; without a stream,
    // the CUDA work must be finished before it returns.
    void setSupportsCudaStream(bool supported);
    // Claim this only if each output pixel depends on the input pixel at the same place; a blur or
    // a warp must not.
    void setNoSpatialAwareness(bool noSpatialAwareness);
    // Takes ownership of the overlay descriptor.
    void setOverlayInteractDescriptor(EffectOverlayDescriptor* descriptor);

    // The descriptor keeps ownership. The name is the key that ImageEffect::fetchClip uses later,
    // so both must match exactly.
    ClipDescriptor* defineClip(const std::string& name);

    // These calls share defineParam, which pairs a descriptor class with its ParamTypeEnum. The
    // returned pointer belongs to the descriptor and serves to set defaults and ranges while
    // describing.
    IntParamDescriptor* defineIntParam(const std::string& name);
    DoubleParamDescriptor* defineDoubleParam(const std::string& name);
    Double2DParamDescriptor* defineDouble2DParam(const std::string& name);
    BooleanParamDescriptor* defineBooleanParam(const std::string& name);
    ChoiceParamDescriptor* defineChoiceParam(const std::string& name);
    StrChoiceParamDescriptor* defineStrChoiceParam(const std::string& name);
    StringParamDescriptor* defineStringParam(const std::string& name);
    GroupParamDescriptor* defineGroupParam(const std::string& name);
    PageParamDescriptor* definePageParam(const std::string& name);
    PushButtonParamDescriptor* definePushButtonParam(const std::string& name);
    // A parameter defined earlier, null when none.
    ParamDescriptor* getParamDescriptor(const std::string& name) const;

private:
    // T and type must name the same kind, as the compiler cannot check one against the other.
    template <class T>
    T* defineParam(const std::string& name, ParamTypeEnum type);

    OfxImageEffectHandle handle_;
    PropertySet props_;
    OfxParamSetHandle paramSet_ = nullptr;
    // Stored by base class, which lets getParamDescriptor find a parameter by name whatever its
    // kind.
    std::map<std::string, std::unique_ptr<ParamDescriptor>> params_;
    std::map<std::string, std::unique_ptr<ClipDescriptor>> clips_;
    std::unique_ptr<EffectOverlayDescriptor> overlay_;
};

// Base of the plug-in's own effect class. Only render() must be overridden; the other actions have
// defaults.
class ImageEffect {
public:
    explicit ImageEffect(OfxImageEffectHandle handle);
    // Virtual because createInstance returns a derived object as ImageEffect*, and deleting it
    // through that type must run the derived destructor.
    virtual ~ImageEffect();
    ImageEffect(const ImageEffect&) = delete;
    ImageEffect& operator=(const ImageEffect&) = delete;

    OfxImageEffectHandle getHandle() const { return handle_; }
    PropertySet& getPropertySet() { return props_; }
    ContextEnum getContext() const { return context_; }

    // The effect owns the clip, so the caller may keep the pointer for the life of the instance
    // but must not delete it.
    Clip* fetchClip(const std::string& name);

    // Lets code test for a parameter that only some contexts define, without risking the exception
    // a fetch can raise.
    bool paramExists(const std::string& name) const;
    // The kind of an existing parameter (eDummyParam when it does not exist).
    ParamTypeEnum getParamType(const std::string& name) const;
    // The fetch must use the kind the parameter was defined with; asking for a double as an int is
    // a TypeRequest failure. The effect keeps ownership.
    IntParam* fetchIntParam(const std::string& name);
    DoubleParam* fetchDoubleParam(const std::string& name);
    Double2DParam* fetchDouble2DParam(const std::string& name);
    BooleanParam* fetchBooleanParam(const std::string& name);
    ChoiceParam* fetchChoiceParam(const std::string& name);
    StrChoiceParam* fetchStrChoiceParam(const std::string& name);
    StringParam* fetchStringParam(const std::string& name);
    GroupParam* fetchGroupParam(const std::string& name);
    PageParam* fetchPageParam(const std::string& name);
    PushButtonParam* fetchPushButtonParam(const std::string& name);

    // Groups parameter changes into one undoable edit.
    void beginEditBlock(const std::string& name);
    // Has to follow each beginEditBlock, also on early returns and exceptions, or the host's undo
    // block stays open.
    void endEditBlock();

    Message::MessageReplyEnum sendMessage(Message::MessageTypeEnum type, const std::string& id,
                                          const std::string& message);
    // Unlike sendMessage, the text stays on the effect until clearPersistentMessage, so clear it
    // once the cause is gone.
    Message::MessageReplyEnum setPersistentMessage(Message::MessageTypeEnum type,
                                                   const std::string& id,
                                                   const std::string& message);
    void clearPersistentMessage();

    // Poll this between bands of work in a long render and return early when true, since the host
    // no longer wants the result.
    bool abort() const;
    OfxPointD getProjectSize() const;
    OfxPointD getProjectOffset() const;
    OfxPointD getProjectExtent() const;
    double getProjectPixelAspectRatio() const;
    double getEffectDuration() const;
    double getFrameRate() const;
    bool isInteractive() const;

    // Actions; the defaults leave the host's default behaviour.
    virtual void render(const RenderArguments& args) = 0;
    // To return true, set identityClip to the clip to pass through and identityTime to the time to
    // read it at; another time than args.time gives a plain time shift without rendering.
    virtual bool isIdentity(const IsIdentityArguments& args, Clip*& identityClip,
                            double& identityTime);
    // Return true only after filling rod, in canonical coordinates; false leaves the region to the
    // host.
    virtual bool getRegionOfDefinition(const RegionOfDefinitionArguments& args, OfxRectD& rod);
    virtual void getClipPreferences(ClipPreferencesSetter& setter);
    virtual void beginSequenceRender(const BeginSequenceRenderArguments& args);
    virtual void endSequenceRender(const EndSequenceRenderArguments& args);
    // Brackets a group of changedParam and changedClip calls, so costly updates can wait for
    // endChanged.
    virtual void beginChanged(InstanceChangeReason reason);
    virtual void endChanged(InstanceChangeReason reason);
    virtual void changedParam(const InstanceChangedArgs& args, const std::string& paramName);
    virtual void changedClip(const InstanceChangedArgs& args, const std::string& clipName);
    virtual void purgeCaches();
    // Last chance to write state held only in members into parameters before the host saves or
    // copies the instance.
    virtual void syncPrivateData();

private:
    template <class T>
    T* fetchParam(const std::string& name, ParamTypeEnum type);

    OfxImageEffectHandle handle_;
    std::string pluginId_;  // the plug-in that made the instance
    PropertySet props_;
    OfxParamSetHandle paramSet_ = nullptr;
    ContextEnum context_ = eContextNone;
    std::map<std::string, std::unique_ptr<Param>> params_;
    std::map<std::string, std::unique_ptr<Clip>> clips_;
};

// The instance object behind an effect handle (null when none was created).
ImageEffect* retrieveImageEffectPointer(OfxImageEffectHandle handle);

// ---------------------------------------------------------------------------------------------
// Factory and registration

class PluginFactory {
public:
    // Factories are held as PluginFactory* in PluginFactoryArray, so destruction through the base
    // must reach the concrete class.
    virtual ~PluginFactory() = default;
    virtual void load() {}
    virtual void unload() {}
    // For what holds in all contexts, such as labels, contexts and depths; clips and parameters
    // belong in describeInContext.
    virtual void describe(ImageEffectDescriptor& desc) = 0;
    virtual void describeInContext(ImageEffectDescriptor& desc, ContextEnum context) = 0;
    // Returns a new object whose ownership passes to the caller.
    virtual ImageEffect* createInstance(OfxImageEffectHandle handle, ContextEnum context) = 0;
    virtual const std::string& getID() const = 0;
    virtual const std::string& getUID() const = 0;
    virtual unsigned int getMajorVersion() const = 0;
    virtual unsigned int getMinorVersion() const = 0;
    virtual OfxPluginEntryPoint* getMainEntry() const = 0;
};

using PluginFactoryArray = std::vector<PluginFactory*>;

namespace detail {
OfxStatus mainEntry(PluginFactory* factory, const char* action, const void* handle,
                    OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs);
}

// Base of a concrete factory FACTORY (one object of it per process).
template <class FACTORY>
class PluginFactoryHelper : public PluginFactory {
public:
    // The unique id joins id and version: "org.sample.blur" with 2 and 1 gives
    // "org.sample.blur.2.1".
    PluginFactoryHelper(const std::string& id, unsigned int major, unsigned int minor)
        : id_(id),
          uid_(id + "." + std::to_string(major) + "." + std::to_string(minor)),
          major_(major),
          minor_(minor) {
        // The object registers itself, so a later object of the same FACTORY replaces it as the
        // one that gets the actions.
        instance_ = this;
    }
    ~PluginFactoryHelper() override {
        // Clears the pointer only if it is still this object, so destroying an older factory does
        // not unregister a newer one.
        if (instance_ == this) instance_ = nullptr;
    }
    const std::string& getID() const override { return id_; }
    const std::string& getUID() const override { return uid_; }
    unsigned int getMajorVersion() const override { return major_; }
    unsigned int getMinorVersion() const override { return minor_; }
    OfxPluginEntryPoint* getMainEntry() const override { return &mainEntryFn; }

private:
    // Static because the C entry point has no argument for a factory object; instance_ supplies it
    // instead.
    static OfxStatus mainEntryFn(const char* action, const void* handle,
                                 OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs) {
        return detail::mainEntry(instance_, action, handle, inArgs, outArgs);
    }

    // One pointer per FACTORY type, so several plug-ins in one binary do not mix up their actions.
    // It is null until a factory is constructed.
    inline static PluginFactory* instance_ = nullptr;
    std::string id_;
    std::string uid_;
    unsigned int major_;
    unsigned int minor_;
};

namespace Plugin {
// Defined by the plug-in: appends its factories. Called once, at the first
// OfxGetNumberOfPlugins; the factories live until the process ends.
void getPluginIDs(PluginFactoryArray& ids);
}  // namespace Plugin

}  // namespace OFX
