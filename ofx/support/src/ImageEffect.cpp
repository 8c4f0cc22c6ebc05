/*
 * Wraps the host's C suites in objects for both stages of a plug-in's life: a descriptor defines
 * clips and parameters, and an instance later looks them up and works with them. Most suite calls
 * pass through a check that turns a bad status into an exception. Descriptor and instance keep
 * what they hand out in maps by name and own it, while a fetched image belongs to the caller. An
 * instance stores its own address in the host's properties, and that is how later actions find it.
 * The suites have to be loaded before any of this is used.
 */
#include <ofxs/ImageEffect.h>

#include <new>
#include <type_traits>

namespace OFX {

namespace {

// Looks the suite up and tests it on each call, so callers can use the result directly. The
// exception becomes kOfxStatErrMissingHostFeature at the main entry.
const OfxImageEffectSuiteV1* effectSuite() {
    const OfxImageEffectSuiteV1* s = getSuites().imageEffect;
    if (!s) throw Exception::HostInadequate("The host provides no image effect suite.");
    return s;
}

// An effect can be constructed without this suite, since getParamSet belongs to the image effect
// suite. The exception comes with the first parameter that is defined or looked up, or with an
// edit block.
const OfxParameterSuiteV1* paramSuite() {
    const OfxParameterSuiteV1* s = getSuites().parameter;
    if (!s) throw Exception::HostInadequate("The host provides no parameter suite.");
    return s;
}

// Everything but kOfxStatOK is an error here, including replies such as yes, no or default. Calls
// that answer through their status must therefore not go through it; messages use toReply instead.
void check(OfxStatus status, const std::string& what) {
    if (status != kOfxStatOK) throwSuiteStatusException(status, what);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Enum mappings

const char* mapContextEnumToString(ContextEnum context) {
    // There is no default label, so compilers can warn when a new context has no case.
    switch (context) {
        case eContextGenerator:
            return kOfxImageEffectContextGenerator;
        case eContextFilter:
            return kOfxImageEffectContextFilter;
        case eContextTransition:
            return kOfxImageEffectContextTransition;
        case eContextPaint:
            return kOfxImageEffectContextPaint;
        case eContextGeneral:
            return kOfxImageEffectContextGeneral;
        case eContextRetimer:
            return kOfxImageEffectContextRetimer;
        case eContextNone:
            break;
    }
    // Reached for eContextNone and for values outside the enum.
    return "";
}

// Inverts mapContextEnumToString by trying each context, so the names are written down only once.
// A new context has to be added to this list as well, or its name will read back as eContextNone.
ContextEnum mapContextStringToEnum(const std::string& context) {
    for (ContextEnum c : {eContextGenerator, eContextFilter, eContextTransition, eContextPaint,
                          eContextGeneral, eContextRetimer})
        if (context == mapContextEnumToString(c)) return c;
    return eContextNone;
}

// Custom has no name of its own and shares the one of None. The round trip therefore loses it:
// eBitDepthCustom becomes kOfxBitDepthNone, which reads back as eBitDepthNone.
const char* mapBitDepthEnumToString(BitDepthEnum depth) {
    switch (depth) {
        case eBitDepthNone:
            return kOfxBitDepthNone;
        case eBitDepthUByte:
            return kOfxBitDepthByte;
        case eBitDepthUShort:
            return kOfxBitDepthShort;
        case eBitDepthHalf:
            return kOfxBitDepthHalf;
        case eBitDepthFloat:
            return kOfxBitDepthFloat;
        case eBitDepthCustom:
            break;
    }
    return kOfxBitDepthNone;
}

BitDepthEnum mapBitDepthStringToEnum(const std::string& depth) {
    // None is settled first, together with an unset property, so that only a real but unfamiliar
    // name can reach the Custom result below.
    if (depth == kOfxBitDepthNone || depth.empty()) return eBitDepthNone;
    for (BitDepthEnum d : {eBitDepthUByte, eBitDepthUShort, eBitDepthHalf, eBitDepthFloat})
        if (depth == mapBitDepthEnumToString(d)) return d;
    return eBitDepthCustom;
}

const char* mapPixelComponentEnumToString(PixelComponentEnum components) {
    // As with bit depths, Custom is written as None and can't be recovered from the string.
    switch (components) {
        case ePixelComponentNone:
            return kOfxImageComponentNone;
        case ePixelComponentRGBA:
            return kOfxImageComponentRGBA;
        case ePixelComponentRGB:
            return kOfxImageComponentRGB;
        case ePixelComponentAlpha:
            return kOfxImageComponentAlpha;
        case ePixelComponentCustom:
            break;
    }
    return kOfxImageComponentNone;
}

// A non-empty name that is not RGBA, RGB, Alpha or None is taken as a host's own layout and
// becomes Custom, so callers can tell it from a clip with no components.
PixelComponentEnum mapPixelComponentStringToEnum(const std::string& components) {
    if (components == kOfxImageComponentNone || components.empty()) return ePixelComponentNone;
    for (PixelComponentEnum c : {ePixelComponentRGBA, ePixelComponentRGB, ePixelComponentAlpha})
        if (components == mapPixelComponentEnumToString(c)) return c;
    return ePixelComponentCustom;
}

// ---------------------------------------------------------------------------------------------
// Clip preferences

void ClipPreferencesSetter::setClipComponents(const Clip& clip, PixelComponentEnum components) {
    // The property is chosen by clip: for a clip named Source it is
    // OfxImageClipPropComponents_Source. The name must match the one the clip was defined with.
    out_.propSetString(("OfxImageClipPropComponents_" + clip.getName()).c_str(),
                       mapPixelComponentEnumToString(components));
    // The flag decides the answer to the action: without it the dispatch replies with the default
    // and the values written count for nothing.
    changed_ = true;
}

void ClipPreferencesSetter::setClipBitDepth(const Clip& clip, BitDepthEnum depth) {
    // Built in the same way, so Source gives OfxImageClipPropDepth_Source. Asking for
    // eBitDepthCustom writes the name of None.
    out_.propSetString(("OfxImageClipPropDepth_" + clip.getName()).c_str(),
                       mapBitDepthEnumToString(depth));
    changed_ = true;
}

void ClipPreferencesSetter::setOutputPremultiplication(PreMultiplicationEnum premult) {
    // Values other than opaque and premultiplied are written as unpremultiplied.
    const char* v = premult == eImageOpaque          ? kOfxImageOpaque
                    : premult == eImagePreMultiplied ? kOfxImagePreMultiplied
                                                     : kOfxImageUnPreMultiplied;
    out_.propSetString(kOfxImageEffectPropPreMultiplication, v);
    changed_ = true;
}

void ClipPreferencesSetter::setOutputFrameVarying(bool varying) {
    // Tells the host that the output can differ between frames even when no input or parameter
    // changes, so it must not reuse one frame for all times.
    out_.propSetInt(kOfxImageEffectFrameVarying, varying);
    changed_ = true;
}

// ---------------------------------------------------------------------------------------------
// Clips and images

ClipDescriptor::ClipDescriptor(const std::string& name, OfxPropertySetHandle props)
    : name_(name), props_(props) {}

// Each call writes to the next index and moves the counter on, so earlier entries stay and the
// order of calls is the order in the property. Duplicates are not filtered; each takes a slot of
// its own.
void ClipDescriptor::addSupportedComponent(PixelComponentEnum components) {
    props_.propSetString(kOfxImageEffectPropSupportedComponents,
                         mapPixelComponentEnumToString(components), components_++);
}
void ClipDescriptor::setTemporalClipAccess(bool access) {
    props_.propSetInt(kOfxImageEffectPropTemporalClipAccess, access);
}
void ClipDescriptor::setSupportsTiles(bool tiles) {
    props_.propSetInt(kOfxImageEffectPropSupportsTiles, tiles);
}
void ClipDescriptor::setIsMask(bool mask) { props_.propSetInt(kOfxImageClipPropIsMask, mask); }
// An optional clip may be left unconnected by the user, so the plug-in has to cope with it having
// no image.
void ClipDescriptor::setOptional(bool optional) {
    props_.propSetInt(kOfxImageClipPropOptional, optional);
}

// Takes over the image handle, which the destructor gives back to the host. Data pointer, row
// size, bounds and format are copied once, so looking up a pixel needs no call to the host. They
// stay valid only as long as this object lives.
Image::Image(OfxPropertySetHandle handle) : props_(handle) {
    data_ = props_.propGetPointer(kOfxImagePropData);
    // Distance in bytes from one row to the next. It can exceed the width times the pixel size
    // because of padding, and can be negative when rows are stored top down.
    rowBytes_ = props_.propGetInt(kOfxImagePropRowBytes);
    bounds_.x1 = props_.propGetInt(kOfxImagePropBounds, 0);
    bounds_.y1 = props_.propGetInt(kOfxImagePropBounds, 1);
    bounds_.x2 = props_.propGetInt(kOfxImagePropBounds, 2);
    bounds_.y2 = props_.propGetInt(kOfxImagePropBounds, 3);
    depth_ = mapBitDepthStringToEnum(props_.propGetString(kOfxImageEffectPropPixelDepth));
    components_ =
        mapPixelComponentStringToEnum(props_.propGetString(kOfxImageEffectPropComponents));
}

// Each image obtained from clipGetImage needs one release. The suite is tested directly rather
// than through effectSuite(), because that one throws and a destructor must not.
Image::~Image() {
    if (props_.getHandle() && getSuites().imageEffect)
        getSuites().imageEffect->clipReleaseImage(props_.getHandle());
}

// Read from the host at each call, unlike the bounds. The bounds say which pixels are in memory,
// and only they are valid limits for access.
OfxRectI Image::getRegionOfDefinition() const {
    return {props_.propGetInt(kOfxImagePropRegionOfDefinition, 0),
            props_.propGetInt(kOfxImagePropRegionOfDefinition, 1),
            props_.propGetInt(kOfxImagePropRegionOfDefinition, 2),
            props_.propGetInt(kOfxImagePropRegionOfDefinition, 3)};
}

// Zero stands for no components or an unknown layout, so code that multiplies or divides by the
// count must test for it first.
int Image::getPixelComponentCount() const {
    switch (components_) {
        case ePixelComponentRGBA:
            return 4;
        case ePixelComponentRGB:
            return 3;
        case ePixelComponentAlpha:
            return 1;
        default:
            return 0;
    }
}

OfxPointD Image::getRenderScale() const {
    return {props_.propGetDouble(kOfxImageEffectPropRenderScale, 0, false),
            props_.propGetDouble(kOfxImageEffectPropRenderScale, 1, false)};
}

double Image::getPixelAspectRatio() const {
    return props_.propGetDouble(kOfxImagePropPixelAspectRatio, 0, false);
}

std::string Image::getUniqueIdentifier() const {
    return props_.propGetString(kOfxImagePropUniqueIdentifier, 0, false);
}

void* Image::getOpenCLImage() const {
    return props_.propGetPointer(kOfxImageEffectPropOpenCLImage, 0, false);
}

// Bounds include x1 and y1 but exclude x2 and y2. With bounds 10, 20, 110, 70, RGBA float pixels
// and 1600 bytes per row, pixel (12, 21) lies 1 * 1600 + 2 * 4 * 4 = 1632 bytes after the data
// pointer. Pixels outside, missing data and depths of unknown size give null, so callers reading
// near an edge must test the result.
void* Image::getPixelAddress(int x, int y) const {
    if (!data_ || x < bounds_.x1 || x >= bounds_.x2 || y < bounds_.y1 || y >= bounds_.y2)
        return nullptr;
    int bytesPerComponent = 0;
    switch (depth_) {
        case eBitDepthUByte:
            bytesPerComponent = 1;
            break;
        case eBitDepthUShort:
        case eBitDepthHalf:
            bytesPerComponent = 2;
            break;
        case eBitDepthFloat:
            bytesPerComponent = 4;
            break;
        default:
            return nullptr;
    }
    // The casts come before the multiplications, so the products are computed in pointer width:
    // 20000 rows of 320000 bytes make 6.4 billion, too much for a 32-bit int. The signed type also
    // lets a negative row size step backwards through memory.
    const std::ptrdiff_t offset =
        static_cast<std::ptrdiff_t>(y - bounds_.y1) * rowBytes_ +
        static_cast<std::ptrdiff_t>(x - bounds_.x1) * getPixelComponentCount() * bytesPerComponent;
    // Arithmetic is done on a byte pointer, as the offset counts bytes and not pixels.
    return static_cast<unsigned char*>(data_) + offset;
}

// The effect pointer is borrowed: fetchClip creates the clip and the effect owns it, so the effect
// lives longer. The name is kept for error texts and for the property names used by
// ClipPreferencesSetter.
Clip::Clip(ImageEffect* effect, const std::string& name, OfxImageClipHandle handle,
           OfxPropertySetHandle props)
    : effect_(effect), name_(name), handle_(handle), props_(props) {}

// Asked of the property set at each call and not remembered, since the host can settle on another
// format after the clip preferences action.
BitDepthEnum Clip::getPixelDepth() const {
    return mapBitDepthStringToEnum(props_.propGetString(kOfxImageEffectPropPixelDepth));
}
PixelComponentEnum Clip::getPixelComponents() const {
    return mapPixelComponentStringToEnum(props_.propGetString(kOfxImageEffectPropComponents));
}
// An absent or unknown value counts as premultiplied. That is the opposite of
// setOutputPremultiplication, where the leftover case is unpremultiplied.
PreMultiplicationEnum Clip::getPreMultiplication() const {
    const std::string v = props_.propGetString(kOfxImageEffectPropPreMultiplication, 0, false);
    if (v == kOfxImageOpaque) return eImageOpaque;
    if (v == kOfxImageUnPreMultiplied) return eImageUnPreMultiplied;
    return eImagePreMultiplied;
}
double Clip::getPixelAspectRatio() const {
    return props_.propGetDouble(kOfxImagePropPixelAspectRatio, 0, false);
}
double Clip::getFrameRate() const {
    return props_.propGetDouble(kOfxImageEffectPropFrameRate, 0, false);
}
OfxRangeD Clip::getFrameRange() const {
    return {props_.propGetDouble(kOfxImageEffectPropFrameRange, 0, false),
            props_.propGetDouble(kOfxImageEffectPropFrameRange, 1, false)};
}
// Worth testing before fetching from an optional clip.
bool Clip::isConnected() const {
    return props_.propGetInt(kOfxImageClipPropConnected, 0, false) != 0;
}

// The rectangle is in canonical coordinates, not pixels. A host that can't supply it causes an
// exception that names the clip, so the zeros set here are never returned for a failed call.
OfxRectD Clip::getRegionOfDefinition(double time) const {
    OfxRectD rod{0, 0, 0, 0};
    check(effectSuite()->clipGetRegionOfDefinition(handle_, time, &rod),
          "Region of definition of clip " + name_);
    return rod;
}

// Returns null when the clip has no image at this time, which callers must expect. Otherwise the
// caller owns the Image and has to delete it, because only its destructor releases the host's
// image. The null region leaves the choice of area to the host.
Image* Clip::fetchImage(double time) const {
    OfxPropertySetHandle image = nullptr;
    const OfxStatus s = effectSuite()->clipGetImage(handle_, time, nullptr, &image);
    // Having no image is an ordinary outcome, so it is sorted out before check can throw. Without
    // a handle the result is null whatever the status; another bad status that comes with a handle
    // throws.
    if (s == kOfxStatFailed || !image) return nullptr;
    check(s, "Image of clip " + name_);
    return new Image(image);
}

// Same result and ownership as the overload above, with the wanted area in canonical coordinates.
// The host may deliver a different area, so loops should follow the bounds of the image and not
// this region.
Image* Clip::fetchImage(double time, const OfxRectD& region) const {
    OfxPropertySetHandle image = nullptr;
    const OfxStatus s = effectSuite()->clipGetImage(handle_, time, &region, &image);
    if (s == kOfxStatFailed || !image) return nullptr;
    check(s, "Image of clip " + name_);
    return new Image(image);
}

// ---------------------------------------------------------------------------------------------
// Descriptor

ImageEffectDescriptor::ImageEffectDescriptor(OfxImageEffectHandle handle) : handle_(handle) {
    // A suite call that fails here throws before the factory sees the descriptor. The dispatch
    // makes a new descriptor for each describe action, so the maps of clips and parameters start
    // empty and know nothing of an earlier action.
    OfxPropertySetHandle props = nullptr;
    check(effectSuite()->getPropertySet(handle, &props), "Effect properties");
    props_.setHandle(props);
    check(effectSuite()->getParamSet(handle, &paramSet_), "Effect parameter set");
}

// Frees the clip and parameter descriptors held in the maps. Pointers from defineClip and the
// parameter functions must therefore not be kept beyond the describe action.
ImageEffectDescriptor::~ImageEffectDescriptor() = default;

void ImageEffectDescriptor::setLabel(const std::string& label) {
    props_.propSetString(kOfxPropLabel, label);
}
void ImageEffectDescriptor::setLabels(const std::string& label, const std::string& shortLabel,
                                      const std::string& longLabel) {
    // Only the main label is required; hosts that don't know the short or long form are tolerated.
    props_.propSetString(kOfxPropLabel, label);
    props_.propSetString(kOfxPropShortLabel, shortLabel, 0, false);
    props_.propSetString(kOfxPropLongLabel, longLabel, 0, false);
}
void ImageEffectDescriptor::setPluginGrouping(const std::string& grouping) {
    props_.propSetString(kOfxImageEffectPluginPropGrouping, grouping);
}
void ImageEffectDescriptor::setPluginDescription(const std::string& description) {
    props_.propSetString(kOfxPropPluginDescription, description, 0, false);
}
void ImageEffectDescriptor::setVersion(int major, int minor, int micro, int build,
                                       const std::string& label) {
    // The four numbers go into one property, most significant first. Version properties are
    // optional, so a host without them doesn't stop the description.
    props_.propSetIntN(kOfxPropVersion, {major, minor, micro, build}, false);
    props_.propSetString(kOfxPropVersionLabel, label, 0, false);
}
void ImageEffectDescriptor::addSupportedContext(ContextEnum context) {
    // The current length is the next free index, so each call appends: after two contexts the
    // length is 2 and the third goes to index 2. Always writing to index 0 would leave only the
    // last one.
    const int n = props_.propGetDimension(kOfxImageEffectPropSupportedContexts);
    props_.propSetString(kOfxImageEffectPropSupportedContexts, mapContextEnumToString(context), n);
}
void ImageEffectDescriptor::addSupportedBitDepth(BitDepthEnum depth) {
    // Appends in the same way, so list the depths in order of preference.
    const int n = props_.propGetDimension(kOfxImageEffectPropSupportedPixelDepths);
    props_.propSetString(kOfxImageEffectPropSupportedPixelDepths, mapBitDepthEnumToString(depth),
                         n);
}
// Like the other switches below that use propSetInt, the bool is stored as 0 or 1.
void ImageEffectDescriptor::setSingleInstance(bool single) {
    props_.propSetInt(kOfxImageEffectPluginPropSingleInstance, single);
}
void ImageEffectDescriptor::setHostFrameThreading(bool threading) {
    props_.propSetInt(kOfxImageEffectPluginPropHostFrameThreading, threading);
}
void ImageEffectDescriptor::setSupportsMultiResolution(bool multiResolution) {
    props_.propSetInt(kOfxImageEffectPropSupportsMultiResolution, multiResolution);
}
void ImageEffectDescriptor::setSupportsTiles(bool tiles) {
    props_.propSetInt(kOfxImageEffectPropSupportsTiles, tiles);
}
// Must be on for effects that fetch frames at times other than the one being rendered. Clips have
// a switch of the same name on ClipDescriptor.
void ImageEffectDescriptor::setTemporalClipAccess(bool access) {
    props_.propSetInt(kOfxImageEffectPropTemporalClipAccess, access);
}
void ImageEffectDescriptor::setRenderTwiceAlways(bool twice) {
    props_.propSetInt(kOfxImageEffectPluginPropFieldRenderTwiceAlways, twice);
}
void ImageEffectDescriptor::setSupportsMultipleClipPARs(bool multiple) {
    props_.propSetInt(kOfxImageEffectPropSupportsMultipleClipPARs, multiple);
}
void ImageEffectDescriptor::setSupportsMultipleClipDepths(bool multiple) {
    props_.propSetInt(kOfxImageEffectPropSupportsMultipleClipDepths, multiple);
}
void ImageEffectDescriptor::setRenderThreadSafety(RenderSafetyEnum safety) {
    // Only unsafe and instance-safe are tested, so any other value declares the effect fully safe.
    // A new level of safety needs its own case here.
    const char* v = safety == eRenderUnsafe         ? kOfxImageEffectRenderUnsafe
                    : safety == eRenderInstanceSafe ? kOfxImageEffectRenderInstanceSafe
                                                    : kOfxImageEffectRenderFullySafe;
    props_.propSetString(kOfxImageEffectPluginRenderThreadSafety, v);
}
void ImageEffectDescriptor::setSupportsOpenCLRender(bool supported) {
    // The GPU switches are the strings "true" and "false", not integers like the switches above.
    // They are optional, so a host without GPU support still accepts the plug-in.
    props_.propSetString(kOfxImageEffectPropOpenCLRenderSupported, supported ? "true" : "false", 0,
                         false);
}
void ImageEffectDescriptor::setSupportsCudaRender(bool supported) {
    props_.propSetString(kOfxImageEffectPropCudaRenderSupported, supported ? "true" : "false", 0,
                         false);
}
void ImageEffectDescriptor::setSupportsCudaStream(bool supported) {
    // Declares that the renderer can work on a stream given by the host, which the render action
    // passes on as pCudaStream.
    props_.propSetString(kOfxImageEffectPropCudaStreamSupported, supported ? "true" : "false", 0,
                         false);
}
void ImageEffectDescriptor::setNoSpatialAwareness(bool noSpatialAwareness) {
    props_.propSetString(kOfxImageEffectPropNoSpatialAwareness,
                         noSpatialAwareness ? "true" : "false", 0, false);
}
// Takes ownership of the descriptor and frees the previous one. The host gets only the address of
// its entry function, passed as a plain pointer because the property holds nothing else.
void ImageEffectDescriptor::setOverlayInteractDescriptor(EffectOverlayDescriptor* descriptor) {
    overlay_.reset(descriptor);
    if (descriptor)
        props_.propSetPointer(kOfxImageEffectPluginPropOverlayInteractV1,
                              reinterpret_cast<void*>(descriptor->getMainEntry()));
}

// Defining a name twice returns the first descriptor and leaves the host alone. The result is
// owned by the map.
ClipDescriptor* ImageEffectDescriptor::defineClip(const std::string& name) {
    if (auto it = clips_.find(name); it != clips_.end()) return it->second.get();
    OfxPropertySetHandle props = nullptr;
    // The host is asked before the map is touched, so a refused definition throws without leaving
    // an entry behind.
    check(effectSuite()->clipDefine(handle_, name.c_str(), &props), "Clip definition " + name);
    auto& clip = clips_[name];
    clip = std::make_unique<ClipDescriptor>(name, props);
    return clip.get();
}

template <class T>
T* ImageEffectDescriptor::defineParam(const std::string& name, ParamTypeEnum type) {
    // A repeated definition is allowed only with the same kind. The test is also what makes the
    // cast to T valid, so each caller has to pass the type that belongs to its class.
    if (auto it = params_.find(name); it != params_.end()) {
        if (it->second->getType() != type)
            throw Exception::TypeRequest("Parameter " + name +
                                         " is already defined with another kind.");
        return static_cast<T*>(it->second.get());
    }
    // Hosts without string choices refuse the kind: the same options go into a plain choice.
    const bool asChoice =
        type == eStrChoiceParam && !getImageEffectHostDescription().supportsStrChoice;
    OfxPropertySetHandle props = nullptr;
    // With asChoice set the host sees an ordinary choice, but the object built below is still a
    // StrChoiceParamDescriptor. It is told about the substitution and given the plug-in's ID, so
    // the plug-in's code is the same on both sorts of host.
    check(paramSuite()->paramDefine(paramSet_,
                                    mapParamTypeEnumToString(asChoice ? eChoiceParam : type),
                                    name.c_str(), &props),
          "Definition of parameter " + name);
    std::unique_ptr<T> param;
    // The test has to be made at compile time, because only the string choice has a constructor
    // with the two extra arguments.
    if constexpr (std::is_same_v<T, StrChoiceParamDescriptor>)
        param = std::make_unique<T>(name, props, asChoice, detail::currentPluginId());
    else
        param = std::make_unique<T>(name, props);
    // Taken before the move, after which param is null.
    T* raw = param.get();
    params_[name] = std::move(param);
    return raw;
}

// This and the functions after it pair a descriptor class with its kind. A wrong pair would
// compile and then break the cast in defineParam.
IntParamDescriptor* ImageEffectDescriptor::defineIntParam(const std::string& name) {
    return defineParam<IntParamDescriptor>(name, eIntParam);
}
DoubleParamDescriptor* ImageEffectDescriptor::defineDoubleParam(const std::string& name) {
    return defineParam<DoubleParamDescriptor>(name, eDoubleParam);
}
Double2DParamDescriptor* ImageEffectDescriptor::defineDouble2DParam(const std::string& name) {
    return defineParam<Double2DParamDescriptor>(name, eDouble2DParam);
}
BooleanParamDescriptor* ImageEffectDescriptor::defineBooleanParam(const std::string& name) {
    return defineParam<BooleanParamDescriptor>(name, eBooleanParam);
}
ChoiceParamDescriptor* ImageEffectDescriptor::defineChoiceParam(const std::string& name) {
    return defineParam<ChoiceParamDescriptor>(name, eChoiceParam);
}
// The only kind that may be defined at the host as something else, depending on supportsStrChoice.
StrChoiceParamDescriptor* ImageEffectDescriptor::defineStrChoiceParam(const std::string& name) {
    return defineParam<StrChoiceParamDescriptor>(name, eStrChoiceParam);
}
StringParamDescriptor* ImageEffectDescriptor::defineStringParam(const std::string& name) {
    return defineParam<StringParamDescriptor>(name, eStringParam);
}
GroupParamDescriptor* ImageEffectDescriptor::defineGroupParam(const std::string& name) {
    return defineParam<GroupParamDescriptor>(name, eGroupParam);
}
PageParamDescriptor* ImageEffectDescriptor::definePageParam(const std::string& name) {
    return defineParam<PageParamDescriptor>(name, ePageParam);
}
PushButtonParamDescriptor* ImageEffectDescriptor::definePushButtonParam(const std::string& name) {
    return defineParam<PushButtonParamDescriptor>(name, ePushButtonParam);
}
// Searches only what this descriptor object has defined and doesn't ask the host. Unknown names
// give null rather than an exception.
ParamDescriptor* ImageEffectDescriptor::getParamDescriptor(const std::string& name) const {
    auto it = params_.find(name);
    return it == params_.end() ? nullptr : it->second.get();
}

// ---------------------------------------------------------------------------------------------
// Instance

ImageEffect::ImageEffect(OfxImageEffectHandle handle)
    : handle_(handle), pluginId_(detail::currentPluginId()) {
    // The instance can only be made inside an action, where the current plug-in ID is set. That ID
    // is copied into pluginId_, so string choices fetched later get the right one.
    OfxPropertySetHandle props = nullptr;
    check(effectSuite()->getPropertySet(handle, &props), "Effect properties");
    props_.setHandle(props);
    check(effectSuite()->getParamSet(handle, &paramSet_), "Effect parameter set");
    context_ = mapContextStringToEnum(props_.propGetString(kOfxImageEffectPropContext, 0, false));
    // Comes last, so a failure above leaves no pointer behind. If the constructor of a derived
    // class throws afterwards, the base destructor runs and clears the entry again.
    props_.propSetPointer(kOfxPropInstanceData, this);
}

// Removes the pointer that retrieveImageEffectPointer would otherwise still return. The suite is
// tested and the property set as optional, since a destructor must not throw.
ImageEffect::~ImageEffect() {
    if (props_.getHandle() && getSuites().property)
        props_.propSetPointer(kOfxPropInstanceData, nullptr, 0, false);
}

// Asks the host once per name and then returns the same object, so repeated calls are cheap. A
// clip that the current context doesn't define causes an exception. The effect owns the clip;
// callers must not delete it.
Clip* ImageEffect::fetchClip(const std::string& name) {
    if (auto it = clips_.find(name); it != clips_.end()) return it->second.get();
    OfxImageClipHandle clip = nullptr;
    OfxPropertySetHandle props = nullptr;
    check(effectSuite()->clipGetHandle(handle_, name.c_str(), &clip, &props), "Clip " + name);
    auto& slot = clips_[name];
    slot = std::make_unique<Clip>(this, name, clip, props);
    return slot.get();
}

// Lets a plug-in test for a parameter without catching the exception that the fetch functions
// throw for an unknown name.
bool ImageEffect::paramExists(const std::string& name) const {
    return getParamType(name) != eDummyParam;
}

// Answers eDummyParam for an unknown name instead of throwing. The kind is the host's own, so a
// string choice that had to be defined as a plain choice is reported as a plain choice.
ParamTypeEnum ImageEffect::getParamType(const std::string& name) const {
    OfxParamHandle param = nullptr;
    OfxPropertySetHandle props = nullptr;
    if (paramSuite()->paramGetHandle(paramSet_, name.c_str(), &param, &props) != kOfxStatOK ||
        !props)
        return eDummyParam;
    return mapParamTypeStringToEnum(PropertySet(props).propGetString(kOfxParamPropType, 0, false));
}

template <class T>
T* ImageEffect::fetchParam(const std::string& name, ParamTypeEnum type) {
    // The first fetch fixes the kind. A later fetch of the same name with another kind throws,
    // which keeps the cast valid.
    if (auto it = params_.find(name); it != params_.end()) {
        if (it->second->getType() != type)
            throw Exception::TypeRequest("Parameter " + name + " is not of the kind asked for.");
        return static_cast<T*>(it->second.get());
    }
    OfxParamHandle param = nullptr;
    OfxPropertySetHandle props = nullptr;
    const OfxStatus s = paramSuite()->paramGetHandle(paramSet_, name.c_str(), &param, &props);
    // The host's own status travels in the exception, so the main entry returns it unchanged.
    if (s != kOfxStatOK) throw Exception::Suite(s, "The effect has no parameter " + name + ".");
    const std::string kind = PropertySet(props).propGetString(kOfxParamPropType);
    // A string choice is a plain choice on hosts without string choices.
    const bool plainStrChoice = type == eStrChoiceParam && kind == kOfxParamTypeChoice &&
                                !getImageEffectHostDescription().supportsStrChoice;
    // The host's kind must match the class, or values would be read with the wrong type. Asking
    // for a double when the host reports an integer throws; the sole exception is the string
    // choice stored as a plain choice.
    if (kind != mapParamTypeEnumToString(type) && !plainStrChoice)
        throw Exception::TypeRequest("Parameter " + name + " is of kind " + kind + ", not " +
                                     mapParamTypeEnumToString(type) + ".");
    std::unique_ptr<T> p;
    // Only the string choice takes the plug-in's ID, so the other classes must not see this call
    // when the template is compiled for them.
    if constexpr (std::is_same_v<T, StrChoiceParam>)
        p = std::make_unique<T>(name, param, pluginId_);
    else
        p = std::make_unique<T>(name, param);
    T* raw = p.get();
    params_[name] = std::move(p);
    return raw;
}

// Each of these functions ties a parameter class to its kind, as on the descriptor. The returned
// objects live as long as the effect, so a plug-in can fetch them once in its constructor and keep
// the pointers.
IntParam* ImageEffect::fetchIntParam(const std::string& name) {
    return fetchParam<IntParam>(name, eIntParam);
}
DoubleParam* ImageEffect::fetchDoubleParam(const std::string& name) {
    return fetchParam<DoubleParam>(name, eDoubleParam);
}
Double2DParam* ImageEffect::fetchDouble2DParam(const std::string& name) {
    return fetchParam<Double2DParam>(name, eDouble2DParam);
}
BooleanParam* ImageEffect::fetchBooleanParam(const std::string& name) {
    return fetchParam<BooleanParam>(name, eBooleanParam);
}
ChoiceParam* ImageEffect::fetchChoiceParam(const std::string& name) {
    return fetchParam<ChoiceParam>(name, eChoiceParam);
}
// Works on hosts with and without string choices, while fetchChoiceParam is only for parameters
// defined as plain choices.
StrChoiceParam* ImageEffect::fetchStrChoiceParam(const std::string& name) {
    return fetchParam<StrChoiceParam>(name, eStrChoiceParam);
}
StringParam* ImageEffect::fetchStringParam(const std::string& name) {
    return fetchParam<StringParam>(name, eStringParam);
}
GroupParam* ImageEffect::fetchGroupParam(const std::string& name) {
    return fetchParam<GroupParam>(name, eGroupParam);
}
PageParam* ImageEffect::fetchPageParam(const std::string& name) {
    return fetchParam<PageParam>(name, ePageParam);
}
PushButtonParam* ImageEffect::fetchPushButtonParam(const std::string& name) {
    return fetchParam<PushButtonParam>(name, ePushButtonParam);
}

// Groups the parameter changes that follow into one undo step with this name. Each begin needs a
// matching endEditBlock, also when the code between them throws.
void ImageEffect::beginEditBlock(const std::string& name) {
    check(paramSuite()->paramEditBegin(paramSet_, name.c_str()), "Edit block " + name);
}
void ImageEffect::endEditBlock() { check(paramSuite()->paramEditEnd(paramSet_), "Edit block end"); }

namespace {
// Question messages are answered through the status, so yes and no are results here and not
// errors. Other statuses, the default reply among them, count as failed.
Message::MessageReplyEnum toReply(OfxStatus s) {
    switch (s) {
        case kOfxStatOK:
            return Message::eMessageReplyOK;
        case kOfxStatReplyYes:
            return Message::eMessageReplyYes;
        case kOfxStatReplyNo:
            return Message::eMessageReplyNo;
        default:
            return Message::eMessageReplyFailed;
    }
}
}  // namespace

Message::MessageReplyEnum ImageEffect::sendMessage(Message::MessageTypeEnum type,
                                                   const std::string& id,
                                                   const std::string& message) {
    const Suites& s = getSuites();
    // The newer suite is preferred and the older one serves as a fallback, as both offer the same
    // function for plain messages. With neither, the reply is failed and nothing is thrown, so
    // callers can report problems on any host.
    auto fn = s.messageV2 ? s.messageV2->message : (s.messageV1 ? s.messageV1->message : nullptr);
    if (!fn) return Message::eMessageReplyFailed;
    // The text goes through "%s": it is never a format of its own.
    return toReply(
        fn(handle_, Message::mapMessageTypeEnumToString(type), id.c_str(), "%s", message.c_str()));
}

// The message stays on the effect until clearPersistentMessage is called. Only the second message
// suite can do this, so there is no fallback to the first.
Message::MessageReplyEnum ImageEffect::setPersistentMessage(Message::MessageTypeEnum type,
                                                            const std::string& id,
                                                            const std::string& message) {
    const Suites& s = getSuites();
    if (!s.messageV2) return Message::eMessageReplyFailed;
    return toReply(s.messageV2->setPersistentMessage(
        handle_, Message::mapMessageTypeEnumToString(type), id.c_str(), "%s", message.c_str()));
}

// Does nothing on hosts without the suite, so a render can call it without asking first.
void ImageEffect::clearPersistentMessage() {
    if (getSuites().messageV2) getSuites().messageV2->clearPersistentMessage(handle_);
}

// Meant to be polled during long renders. On true the render should stop early, as the host will
// drop the result.
bool ImageEffect::abort() const { return effectSuite()->abort(handle_) != 0; }

// Project size, offset and extent are in canonical coordinates, so they don't shrink with the
// render scale. They are read as required values.
OfxPointD ImageEffect::getProjectSize() const {
    return {props_.propGetDouble(kOfxImageEffectPropProjectSize, 0),
            props_.propGetDouble(kOfxImageEffectPropProjectSize, 1)};
}
OfxPointD ImageEffect::getProjectOffset() const {
    return {props_.propGetDouble(kOfxImageEffectPropProjectOffset, 0),
            props_.propGetDouble(kOfxImageEffectPropProjectOffset, 1)};
}
OfxPointD ImageEffect::getProjectExtent() const {
    return {props_.propGetDouble(kOfxImageEffectPropProjectExtent, 0),
            props_.propGetDouble(kOfxImageEffectPropProjectExtent, 1)};
}
double ImageEffect::getProjectPixelAspectRatio() const {
    return props_.propGetDouble(kOfxImageEffectPropProjectPixelAspectRatio);
}
// Duration, frame rate and the interactive flag are read as optional values, unlike the project
// properties above.
double ImageEffect::getEffectDuration() const {
    return props_.propGetDouble(kOfxImageEffectInstancePropEffectDuration, 0, false);
}
double ImageEffect::getFrameRate() const {
    return props_.propGetDouble(kOfxImageEffectPropFrameRate, 0, false);
}
bool ImageEffect::isInteractive() const {
    return props_.propGetInt(kOfxPropIsInteractive, 0, false) != 0;
}

// The defaults from here on apply to effects that don't override them. Returning false makes the
// dispatch answer with the default reply, so the host renders normally.
bool ImageEffect::isIdentity(const IsIdentityArguments&, Clip*&, double&) { return false; }
// False leaves the region to the host, which never sees the untouched rectangle.
bool ImageEffect::getRegionOfDefinition(const RegionOfDefinitionArguments&, OfxRectD&) {
    return false;
}
// Writing nothing leaves the setter unchanged, which also ends in the default reply.
void ImageEffect::getClipPreferences(ClipPreferencesSetter&) {}
// Empty on purpose for effects without per-sequence state; the dispatch still answers OK.
void ImageEffect::beginSequenceRender(const BeginSequenceRenderArguments&) {}
void ImageEffect::endSequenceRender(const EndSequenceRenderArguments&) {}
void ImageEffect::beginChanged(InstanceChangeReason) {}
void ImageEffect::endChanged(InstanceChangeReason) {}
// An override that sets parameters itself will usually be called again for them, with
// eChangePluginEdit as the reason, and has to avoid endless rounds.
void ImageEffect::changedParam(const InstanceChangedArgs&, const std::string&) {}
void ImageEffect::changedClip(const InstanceChangedArgs&, const std::string&) {}
void ImageEffect::purgeCaches() {}
// To be overridden by effects that keep state outside their parameters, which must be written back
// before the host saves or copies the instance.
void ImageEffect::syncPrivateData() {}

// Goes from a host handle back to the C++ object. A null handle is caught before the host sees it,
// and unreadable properties also give null. The result is null as well before the constructor has
// finished its registration and after the destructor has run.
ImageEffect* retrieveImageEffectPointer(OfxImageEffectHandle handle) {
    OfxPropertySetHandle props = nullptr;
    if (!handle || effectSuite()->getPropertySet(handle, &props) != kOfxStatOK) return nullptr;
    // The constructor stored the address as an ImageEffect pointer, so it must be read back as
    // exactly that type and not as a derived class.
    return static_cast<ImageEffect*>(
        PropertySet(props).propGetPointer(kOfxPropInstanceData, 0, false));
}

// ---------------------------------------------------------------------------------------------
// Memory

void* memory::allocate(size_t nBytes, ImageEffect* effect) {
    // A missing suite, a bad status and a null block are all reported as bad_alloc, so callers
    // have one kind of failure to handle and never get null.
    const OfxMemorySuiteV1* s = getSuites().memory;
    if (!s) throw std::bad_alloc();
    void* data = nullptr;
    // The effect is optional: with one, the host can tie the block to that instance; with null, it
    // belongs to none.
    if (s->memoryAlloc(effect ? static_cast<void*>(effect->getHandle()) : nullptr, nBytes, &data) !=
            kOfxStatOK ||
        !data)
        throw std::bad_alloc();
    return data;
}

// Accepts only blocks from allocate, or null, which is ignored. The suite is tested directly,
// since a throw in a noexcept function would end the process.
void memory::free(void* ptr) noexcept {
    if (ptr && getSuites().memory) getSuites().memory->memoryFree(ptr);
}

}  // namespace OFX
