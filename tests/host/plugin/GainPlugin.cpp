// A small plug-in built on the support layer, for the host and support-layer tests: one
// parameter of each kind, a string choice, push buttons that edit other parameters, a clip pair,
// a gain render on host memory and on the host's OpenCL queue, and a position overlay.
#include <ofxs/ImageEffect.h>
#include <ofxs/ImageProcessor.h>

// Has to come before the CL/cl.h include, which reads it to choose the API level it declares; 120
// selects OpenCL 1.2.
#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>

#include <map>
#include <mutex>
#include <string>

namespace {

constexpr const char* kGain = "gain";
constexpr const char* kOffsetSteps = "offsetSteps";
constexpr const char* kCenter = "center";
constexpr const char* kCenterInteraction = "centerInteraction";
constexpr const char* kInvert = "invert";
constexpr const char* kChannel = "channel";
constexpr const char* kPreset = "preset";
constexpr const char* kNote = "note";
constexpr const char* kResetButton = "resetButton";
constexpr const char* kRefillButton = "refillButton";
constexpr const char* kGroup = "gainGroup";
constexpr const char* kPage = "main_page";

// Written by GainFactory::load and read by describe, so it relies on the load action running
// first.
std::string g_hostName;  // seen at load

// One frame's parameter values, read once in GainEffect::render and copied into the processor, so
// that every pixel of a render uses the same numbers.
struct Settings {
    float gain = 1;
    float offset = 0;
    bool invert = false;
    int channel = 0;  // 0 all, 1 red, 2 green, 3 blue
};

// Changes one colour component, c being 0 for red, 1 for green and 2 for blue. With channel 2 only
// c == 1 passes the test, as 2 - 1 is 1; the others return unchanged. Inversion comes before gain
// and offset: 0.25 inverted, with gain 2 and offset 0.1, gives 0.75 * 2 + 0.1 = 1.6. Nothing is
// clamped.
float apply(float v, const Settings& s, int c) {
    if (s.channel != 0 && s.channel - 1 != c) return v;
    if (s.invert) v = 1.f - v;
    return v * s.gain + s.offset;
}

// The same arithmetic as apply(), in the same order, so a change to one must be made in the other
// or the two render paths will differ. Global ids start at 0, so x1 and y1 are added to reach the
// render window: with x1 = 2 the first work item writes column 2. The argument order is fixed by
// the indices in processImagesOpenCL.
const char* kKernel = R"CLC(
__kernel void gain_kernel(__global const float* src, __global float* dst, int pitch, int x1, int y1,
                          float gain, float offset, int invert, int channel) {
    int x = get_global_id(0) + x1;
    int y = get_global_id(1) + y1;
    float4 v = vload4(0, src + y * pitch + x * 4);
    float c[3] = {v.x, v.y, v.z};
    for (int k = 0; k < 3; ++k) {
        if (channel != 0 && channel - 1 != k) continue;
        float t = invert ? 1.0f - c[k] : c[k];
        c[k] = t * gain + offset;
    }
    vstore4((float4)(c[0], c[1], c[2], v.w), 0, dst + y * pitch + x * 4);
}
)CLC";

// The kernel, built once per OpenCL context.
cl_kernel kernel_for(cl_command_queue queue) {
    // Shared by every instance in the process, hence the mutex, which stays held while a program
    // is built so that two threads cannot build for the same context.
    static std::mutex lock;
    static std::map<cl_context, cl_program> programs;
    cl_context ctx = nullptr;
    cl_device_id device = nullptr;
    clGetCommandQueueInfo(queue, CL_QUEUE_CONTEXT, sizeof ctx, &ctx, nullptr);
    clGetCommandQueueInfo(queue, CL_QUEUE_DEVICE, sizeof device, &device, nullptr);
    std::lock_guard guard(lock);
    // A reference into the map: the first lookup for a context inserts a null program, and the
    // assignments below update the cached entry directly.
    cl_program& program = programs[ctx];
    if (!program) {
        cl_int err = 0;
        program = clCreateProgramWithSource(ctx, 1, &kKernel, nullptr, &err);
        if (err != CL_SUCCESS ||
            clBuildProgram(program, 1, &device, "", nullptr, nullptr) != CL_SUCCESS) {
            if (program) clReleaseProgram(program);
            // Back to null, so a failed build is not cached and the next call tries again.
            program = nullptr;
            throw std::runtime_error("Unable to build the gain kernel.");
        }
    }
    cl_int err = 0;
    // Each call makes a new kernel object, because arguments are stored in the kernel and
    // concurrent renders sharing one would overwrite each other's. The caller owns it and must
    // release it.
    cl_kernel k = clCreateKernel(program, "gain_kernel", &err);
    if (err != CL_SUCCESS) throw std::runtime_error("Unable to create the gain kernel.");
    return k;
}

// Carries the gain through either path: multiThreadProcessImages on host memory or
// processImagesOpenCL on the host's queue. It borrows the source image, which must outlive
// process().
class GainProcessor : public OFX::ImageProcessor {
public:
    GainProcessor(OFX::ImageEffect& effect, OFX::Image* src, const Settings& s)
        : OFX::ImageProcessor(effect), src_(src), s_(s) {}

    // Writes only inside w and changes no member, so calls on separate windows do not disturb each
    // other. Pixels are read as four floats, which is why GainEffect::render checks depth and
    // components first.
    void multiThreadProcessImages(OfxRectI w) override {
        for (int y = w.y1; y < w.y2; ++y)
            for (int x = w.x1; x < w.x2; ++x) {
                auto* in = static_cast<const float*>(src_->getPixelAddress(x, y));
                auto* out = static_cast<float*>(_dstImg->getPixelAddress(x, y));
                for (int c = 0; c < 3; ++c) out[c] = apply(in[c], s_, c);
                // Alpha is copied as it is, whatever the channel or invert setting; the kernel
                // does the same with v.w.
                out[3] = in[3];
            }
    }

    void processImagesOpenCL() override {
        auto queue = static_cast<cl_command_queue>(_pOpenCLCmdQ);
        cl_kernel k = kernel_for(queue);
        // On this path the images' pixel data are OpenCL buffer handles, not addresses the CPU can
        // read.
        cl_mem in = static_cast<cl_mem>(src_->getPixelData());
        cl_mem out = static_cast<cl_mem>(_dstImg->getPixelData());
        // An unpadded RGBA row of 1920 pixels has 30720 bytes, which gives a pitch of 7680.
        const int pitch = _dstImg->getRowBytes() / 4;  // in floats: rows may be padded
        // The kernel declares invert as an int, so the bool is widened first; passing a bool's
        // address with sizeof(int) would read past it.
        const int invert = s_.invert, channel = s_.channel;
        clSetKernelArg(k, 0, sizeof(cl_mem), &in);
        clSetKernelArg(k, 1, sizeof(cl_mem), &out);
        clSetKernelArg(k, 2, sizeof(int), &pitch);
        clSetKernelArg(k, 3, sizeof(int), &_renderWindow.x1);
        clSetKernelArg(k, 4, sizeof(int), &_renderWindow.y1);
        clSetKernelArg(k, 5, sizeof(float), &s_.gain);
        clSetKernelArg(k, 6, sizeof(float), &s_.offset);
        clSetKernelArg(k, 7, sizeof(int), &invert);
        clSetKernelArg(k, 8, sizeof(int), &channel);
        // One work item per pixel of the render window; the window's origin travels separately as
        // arguments 3 and 4.
        const size_t global[2] = {size_t(_renderWindow.x2 - _renderWindow.x1),
                                  size_t(_renderWindow.y2 - _renderWindow.y1)};
        const cl_int err =
            clEnqueueNDRangeKernel(queue, k, 2, nullptr, global, nullptr, 0, nullptr, nullptr);
        // Releasing straight after the enqueue is allowed, since OpenCL keeps the kernel alive
        // until the queued command has finished. The release also comes before the error check, so
        // the kernel is freed when the enqueue fails. The work is queued without waiting for it
        // here.
        clReleaseKernel(k);
        if (err != CL_SUCCESS) throw std::runtime_error("Unable to enqueue kernel: gain_kernel");
    }

private:
    OFX::Image* src_;
    Settings s_;
};

class GainEffect : public OFX::ImageEffect {
public:
    // Each name fetched here must have been defined, with the same type, in
    // GainFactory::describeInContext.
    explicit GainEffect(OfxImageEffectHandle handle) : OFX::ImageEffect(handle) {
        src_ = fetchClip(kOfxImageEffectSimpleSourceClipName);
        dst_ = fetchClip(kOfxImageEffectOutputClipName);
        gain_ = fetchDoubleParam(kGain);
        offset_ = fetchIntParam(kOffsetSteps);
        invert_ = fetchBooleanParam(kInvert);
        channel_ = fetchChoiceParam(kChannel);
        preset_ = fetchStrChoiceParam(kPreset);
        note_ = fetchStringParam(kNote);
        // Leaves a visible trace that an instance was constructed; the reset button later replaces
        // the text.
        note_->setValue("created");
    }

    void render(const OFX::RenderArguments& args) override {
        if (dst_->getPixelDepth() != OFX::eBitDepthFloat ||
            dst_->getPixelComponents() != OFX::ePixelComponentRGBA) {
            sendMessage(OFX::Message::eMessageError, "kOfxStatErrUnsupported",
                        "kOfxStatErrUnsupported");
            return;
        }
        Settings s;
        s.gain = float(gain_->getValueAtTime(args.time));
        // Whole steps of a tenth: 3 gives 0.3, and the range of -10 to 10 covers -1 to 1.
        s.offset = float(offset_->getValueAtTime(args.time)) * 0.1f;
        s.invert = invert_->getValueAtTime(args.time);
        s.channel = channel_->getValueAtTime(args.time);
        // Both images are declared before the processor, which holds plain pointers to them, so
        // they are released only after it is gone.
        std::unique_ptr<OFX::Image> src(src_->fetchImage(args.time));
        std::unique_ptr<OFX::Image> dst(dst_->fetchImage(args.time));
        if (!src || !dst) {
            sendMessage(OFX::Message::eMessageError, "missing image", "missing image");
            return;
        }
        GainProcessor p(*this, src.get(), s);
        // Destination, window and GPU arguments must all be set before process(), which uses them
        // to pick the path and the area to render.
        p.setDstImg(dst.get());
        p.setRenderWindow(args.renderWindow);
        p.setGPURenderArgs(args);
        p.process();
    }

    // Handles the preset list and the two buttons; changes to other parameters, including those
    // made from in here, match no branch.
    void changedParam(const OFX::InstanceChangedArgs& args, const std::string& name) override {
        // Only a user's choice drives the gain, so a preset value set by code leaves it alone. The
        // option id is compared, not its label, and "none" keeps the current gain.
        if (name == kPreset && args.reason == OFX::eChangeUserEdit) {
            const std::string v = preset_->getValue();
            if (v == "bright")
                gain_->setValue(2.0);
            else if (v == "dark")
                gain_->setValue(0.5);
        } else if (name == kResetButton && args.reason == OFX::eChangeUserEdit) {
            // The edit block groups the changes so the host can treat them as one undo step.
            beginEditBlock("reset");
            // Keyframes go first; otherwise an animated gain would keep its other keys and not be
            // 1 throughout.
            gain_->deleteAllKeys();
            gain_->setValue(1.0);
            invert_->setValue(false);
            note_->setValue("reset");
            endEditBlock();
            sendMessage(OFX::Message::eMessageMessage, "reset", "Parameters reset");
        } else if (name == kRefillButton) {
            // The old options are cleared before the new ones are added, and the default must be
            // one of the new ids.
            preset_->resetOptions();
            preset_->appendOption("none", "None");
            preset_->appendOption("soft", "Soft");
            preset_->setDefault("soft");
            // Toggles, so a second press shows the offset again, whereas the channel list stays
            // disabled after the first.
            offset_->setIsSecret(!offset_->getIsSecret());
            channel_->setEnabled(false);
        }
    }

private:
    OFX::Clip* src_;
    OFX::Clip* dst_;
    OFX::DoubleParam* gain_;
    OFX::IntParam* offset_;
    OFX::BooleanParam* invert_;
    OFX::ChoiceParam* channel_;
    OFX::StrChoiceParam* preset_;
    OFX::StringParam* note_;
};

// Drags "center" in project-normalised coordinates (-1 .. 1).
class CenterInteract : public OFX::OverlayInteract {
public:
    CenterInteract(OfxInteractHandle handle, OFX::ImageEffect* effect)
        : OFX::OverlayInteract(handle, effect) {
        center_ = effect->fetchDouble2DParam(kCenter);
        flag_ = effect->fetchBooleanParam(kCenterInteraction);
        // Asked once, at construction. When the host draws its own handle for the parameter,
        // penDown declines each press, so the two do not both move the centre.
        hostHandle_ = center_->getHostHasNativeOverlayHandle();
    }

    // Starts a drag by opening an edit block that penUp closes, and raises the flag before the
    // first move. Handing over to penMotion means that a click without any movement already sets
    // the centre.
    bool penDown(const OFX::PenArgs& args) override {
        if (hostHandle_ || !usable()) return false;
        dragging_ = true;
        _effect->beginEditBlock(kCenterInteraction);
        flag_->setValue(true);
        return penMotion(args);
    }
    // Returns false unless a drag is under way, leaving the event to others.
    bool penMotion(const OFX::PenArgs& args) override {
        if (!usable() || !dragging_) return false;
        const OfxPointD size = _effect->getProjectSize();
        // Maps the project's width and height to -1 .. 1. In a project 1920 wide, x = 1440 gives 2
        // * (0.75 - 0.5) = 0.5, and the middle, 960, gives 0.
        last_ = {2 * (args.penPosition.x / size.x - 0.5), 2 * (args.penPosition.y / size.y - 0.5)};
        center_->setValue(last_.x, last_.y);
        return true;
    }
    bool penUp(const OFX::PenArgs&) override {
        if (!dragging_ || !usable()) return false;
        dragging_ = false;
        // The flag drops before the final write, so whoever reacts to that last change of the
        // centre sees the drag as finished. The write precedes endEditBlock to stay in the same
        // undo step.
        flag_->setValue(false);
        center_->setValue(last_.x, last_.y);
        _effect->endEditBlock();
        return true;
    }
    void loseFocus(const OFX::FocusArgs&) override {
        if (dragging_) {
            dragging_ = false;
            flag_->setValue(false);
        }
        requestRedraw();
    }

private:
    // A hidden or disabled centre parameter must not be draggable; this is asked on every pen
    // event because either state can change while the overlay exists.
    bool usable() const { return !center_->getIsSecret() && center_->getIsEnable(); }

    OFX::Double2DParam* center_;
    OFX::BooleanParam* flag_;
    bool hostHandle_ = false;
    bool dragging_ = false;
    // The latest dragged position, in normalised coordinates, kept so that penUp can write it
    // again.
    OfxPointD last_{0, 0};
};

class CenterOverlayDescriptor
    : public OFX::DefaultEffectOverlayDescriptor<CenterOverlayDescriptor, CenterInteract> {};

class GainFactory : public OFX::PluginFactoryHelper<GainFactory> {
public:
    GainFactory() : OFX::PluginFactoryHelper<GainFactory>("com.kopravel.test.gain", 1, 2) {}

    // The host description is read here so that describe can put the name into the plug-in's
    // description text.
    void load() override { g_hostName = OFX::getImageEffectHostDescription().hostName; }

    void describe(OFX::ImageEffectDescriptor& d) override {
        d.setVersion(1, 2, 3, 4, "v1");
        d.setLabels("Test Gain", "Gain", "Kopravel Test Gain");
        d.setPluginGrouping("Kopravel Tests");
        d.setPluginDescription("host: " + g_hostName);
        d.addSupportedContext(OFX::eContextFilter);
        d.addSupportedContext(OFX::eContextGeneral);
        d.addSupportedBitDepth(OFX::eBitDepthFloat);
        // Connects CenterInteract to the effect through its descriptor.
        d.setOverlayInteractDescriptor(new CenterOverlayDescriptor);
        d.setSingleInstance(false);
        d.setHostFrameThreading(false);
        d.setSupportsTiles(false);
        d.setSupportsMultiResolution(false);
        d.setTemporalClipAccess(false);
        d.setRenderTwiceAlways(false);
        // Separate instances may render at the same time, but one instance is not asked for two
        // renders at once.
        d.setRenderThreadSafety(OFX::eRenderInstanceSafe);
        // Lets the host hand over a command queue and OpenCL buffers, which leads to
        // processImagesOpenCL.
        d.setSupportsOpenCLRender(true);
        d.setNoSpatialAwareness(false);
    }

    void describeInContext(OFX::ImageEffectDescriptor& d, OFX::ContextEnum) override {
        auto* src = d.defineClip(kOfxImageEffectSimpleSourceClipName);
        src->addSupportedComponent(OFX::ePixelComponentRGBA);
        src->setTemporalClipAccess(false);
        src->setSupportsTiles(false);
        src->setIsMask(false);
        auto* out = d.defineClip(kOfxImageEffectOutputClipName);
        out->addSupportedComponent(OFX::ePixelComponentRGBA);
        out->setSupportsTiles(false);

        auto* page = d.definePageParam(kPage);
        auto* group = d.defineGroupParam(kGroup);
        group->setLabels("Gain", "Gain", "Gain Controls");
        group->setHint("Gain");

        auto* gain = d.defineDoubleParam(kGain);
        gain->setLabels("Gain", "Gain", "Gain");
        gain->setHint("Multiplies the colours");
        gain->setDefault(1.0);
        // The hard limits, wide enough for the 2.0 and 0.5 that the presets write.
        gain->setRange(0, 4);
        gain->setDisplayRange(0, 4);
        gain->setIncrement(0.1);
        gain->setDoubleType(OFX::eDoubleTypeScale);
        gain->setParent(*group);
        page->addChild(*gain);

        auto* offset = d.defineIntParam(kOffsetSteps);
        offset->setLabels("Offset", "Offset", "Offset Steps");
        offset->setDefault(0);
        offset->setRange(-10, 10);
        offset->setDisplayRange(-10, 10);
        offset->setParent(*group);
        page->addChild(*offset);

        auto* center = d.defineDouble2DParam(kCenter);
        center->setLabels("Center", "Center", "Center");
        center->setDefault(0, 0);
        center->setRange(-1, -1, 1, 1);
        center->setAnimates(false);
        center->setDoubleType(OFX::eDoubleTypeXYAbsolute);
        center->setDefaultCoordinateSystem(OFX::eCoordinatesNormalised);
        // Uses the host's own handle where there is one; CenterInteract asks the same question and
        // then steps aside.
        if (center->getHostHasNativeOverlayHandle()) center->setUseHostOverlayHandle(true);
        page->addChild(*center);

        auto* flag = d.defineBooleanParam(kCenterInteraction);
        flag->setLabels("Dragging", "Dragging", "Dragging");
        flag->setDefault(false);
        flag->setIsSecret(true);
        // Raising and dropping the flag during a drag must not cause a render of its own.
        flag->setEvaluateOnChange(false);

        auto* invert = d.defineBooleanParam(kInvert);
        invert->setLabels("Invert", "Invert", "Invert");
        invert->setDefault(false);
        invert->setAnimates(false);
        invert->setParent(*group);
        page->addChild(*invert);

        auto* channel = d.defineChoiceParam(kChannel);
        channel->setLabels("Channel", "Channel", "Channel");
        channel->setHint("Channels to change");
        // The order of the options is the meaning of Settings::channel: All is 0, then Red 1,
        // Green 2 and Blue 3. Reordering them would change which component apply() touches.
        channel->appendOption("All");
        for (const char* o : {"Red", "Green", "Blue"}) channel->appendOption(o, o);
        channel->setDefault(0);
        page->addChild(*channel);

        auto* preset = d.defineStrChoiceParam(kPreset);
        preset->setLabels("Preset", "Preset", "Preset");
        preset->setScriptName(kPreset);
        // The first argument is the id that changedParam compares, the second the label shown to
        // the user.
        preset->appendOption("none", "None");
        preset->appendOption("bright", "Bright");
        preset->appendOption("dark", "Dark");
        preset->setDefault("none");
        preset->setAnimates(false);
        // The choice is not saved with the project; its effect lasts through the gain value it
        // set.
        preset->setIsPersistent(false);
        page->addChild(*preset);

        auto* note = d.defineStringParam(kNote);
        note->setLabels("Note", "Note", "Note");
        note->setDefault("");
        note->setIsSecret(true);

        auto* reset = d.definePushButtonParam(kResetButton);
        reset->setLabels("Reset", "Reset", "Reset All");
        reset->setParent(*group);
        page->addChild(*reset);

        auto* refill = d.definePushButtonParam(kRefillButton);
        refill->setLabels("Refill", "Refill", "Refill Presets");
        page->addChild(*refill);
    }

    OFX::ImageEffect* createInstance(OfxImageEffectHandle handle, OFX::ContextEnum) override {
        return new GainEffect(handle);
    }
};

}  // namespace

void OFX::Plugin::getPluginIDs(OFX::PluginFactoryArray& ids) {
    // Outlives this call, as the list keeps only its address.
    static GainFactory factory;
    ids.push_back(&factory);
}
