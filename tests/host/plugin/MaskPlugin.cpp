// A test plug-in with an optional mask clip: darkens the source by "amount" where the mask's
// alpha is high; with no mask connected, everywhere. It reads the mask only when the host
// says the clip is connected, insists on alpha images for it, and is an identity at amount 0.
#include <ofxs/ImageEffect.h>

#include <memory>
#include <string>

namespace {

// Both names are used twice, in describeInContext to define and in the MaskEffect constructor to
// fetch, so the two sides must stay the same.
constexpr const char* kMaskClip = "Mask";
constexpr const char* kAmount = "amount";

class MaskEffect : public OFX::ImageEffect {
public:
    // The clips and the parameter are fetched once, under the names describeInContext defined. The
    // mask clip is fetched even when nothing is connected to it; render asks isConnected for that.
    explicit MaskEffect(OfxImageEffectHandle handle) : OFX::ImageEffect(handle) {
        src_ = fetchClip(kOfxImageEffectSimpleSourceClipName);
        mask_ = fetchClip(kMaskClip);
        dst_ = fetchClip(kOfxImageEffectOutputClipName);
        amount_ = fetchDoubleParam(kAmount);
    }

    // At amount 0 the factor in render would be 1 whatever the mask holds, so the source at the
    // same time stands in for the output. At any other amount clip and time are left as they came.
    bool isIdentity(const OFX::IsIdentityArguments& args, OFX::Clip*& clip, double& time) override {
        if (amount_->getValueAtTime(args.time) != 0) return false;
        clip = src_;
        time = args.time;
        return true;
    }

    void render(const OFX::RenderArguments& args) override {
        const float amount = float(amount_->getValueAtTime(args.time));
        std::unique_ptr<OFX::Image> src(src_->fetchImage(args.time));
        std::unique_ptr<OFX::Image> dst(dst_->fetchImage(args.time));
        // A null mask can mean "not connected" or "fetch failed"; the check below tells them apart
        // by asking isConnected again.
        std::unique_ptr<OFX::Image> mask(mask_->isConnected() ? mask_->fetchImage(args.time)
                                                              : nullptr);
        if (!src || !dst || (mask_->isConnected() && !mask))
            throw OFX::Exception::Suite(kOfxStatFailed, "An image is missing.");
        // The loop reads one float per mask pixel, so another component layout or depth would be
        // misread.
        if (mask && (mask->getPixelComponents() != OFX::ePixelComponentAlpha ||
                     mask->getPixelDepth() != OFX::eBitDepthFloat))
            throw OFX::Exception::Suite(kOfxStatErrFormat, "The mask is not float alpha.");
        sendMessage(OFX::Message::eMessageLog, "mask", mask ? "connected" : "none");
        const OfxRectI w = args.renderWindow;
        // The window is half-open: x1 = 0 and x2 = 8 give the columns 0 to 7.
        for (int y = w.y1; y < w.y2; ++y)
            for (int x = w.x1; x < w.x2; ++x) {
                const auto* in = static_cast<const float*>(src->getPixelAddress(x, y));
                auto* out = static_cast<float*>(dst->getPixelAddress(x, y));
                const float m =
                    mask ? *static_cast<const float*>(mask->getPixelAddress(x, y)) : 1.f;
                // With amount 0.5 and colour 0.8, a mask of 1 gives 0.4 and a mask of 0.5 gives
                // 0.6; a mask of 0 leaves the colour alone. Alpha is copied unchanged.
                for (int c = 0; c < 3; ++c) out[c] = in[c] * (1.f - amount * m);
                out[3] = in[3];
            }
    }

private:
    OFX::Clip* src_;
    OFX::Clip* mask_;
    OFX::Clip* dst_;
    OFX::DoubleParam* amount_;
};

class MaskFactory : public OFX::PluginFactoryHelper<MaskFactory> {
public:
    MaskFactory() : OFX::PluginFactoryHelper<MaskFactory>("com.kopravel.test.mask", 1, 0) {}
    void describe(OFX::ImageEffectDescriptor& d) override {
        d.setLabel("Test Mask");
        d.addSupportedContext(OFX::eContextFilter);
        d.addSupportedContext(OFX::eContextGeneral);
        // The float pointers in render rely on this being the one depth declared.
        d.addSupportedBitDepth(OFX::eBitDepthFloat);
        // render fits this declaration by writing to no member: its images and numbers are locals.
        d.setRenderThreadSafety(OFX::eRenderFullySafe);
    }
    void describeInContext(OFX::ImageEffectDescriptor& d, OFX::ContextEnum) override {
        d.defineClip(kOfxImageEffectSimpleSourceClipName)
            ->addSupportedComponent(OFX::ePixelComponentRGBA);
        auto* mask = d.defineClip(kMaskClip);
        mask->addSupportedComponent(OFX::ePixelComponentAlpha);
        mask->setOptional(true);
        mask->setIsMask(true);
        d.defineClip(kOfxImageEffectOutputClipName)
            ->addSupportedComponent(OFX::ePixelComponentRGBA);
        auto* amount = d.defineDoubleParam(kAmount);
        // With amount held to 0..1 and a mask in 0..1, the factor 1 - amount * m stays in 0..1, so
        // colours never change sign.
        amount->setDefault(0.5);
        amount->setRange(0, 1);
    }
    OFX::ImageEffect* createInstance(OfxImageEffectHandle handle, OFX::ContextEnum) override {
        return new MaskEffect(handle);
    }
};

}  // namespace

void OFX::Plugin::getPluginIDs(OFX::PluginFactoryArray& ids) {
    // A function-local static is built on the first call and lives until the program ends, so the
    // pointer handed out stays valid.
    static MaskFactory factory;
    ids.push_back(&factory);
}
