// A test plug-in that works only on 8-bit RGB: it declares byte and 16-bit depths and RGB
// components, asks for bytes on every clip in its clip preferences, and inverts the picture.
// Its region of definition is the source's, shrunk by "border" pixels on each side.
#include <ofxs/ImageEffect.h>

#include <memory>
#include <string>

namespace {

// describeInContext defines the parameter under this name and the ByteEffect constructor fetches
// it by the same name, so the two must stay in step.
constexpr const char* kBorder = "border";

class ByteEffect : public OFX::ImageEffect {
public:
    explicit ByteEffect(OfxImageEffectHandle handle) : OFX::ImageEffect(handle) {
        src_ = fetchClip(kOfxImageEffectSimpleSourceClipName);
        dst_ = fetchClip(kOfxImageEffectOutputClipName);
        border_ = fetchIntParam(kBorder);
    }

    // Both depths in describe are open to the host, which may start with the deeper one, so bytes
    // are requested here for source and output alike; render refuses anything else. The output is
    // marked opaque because RGB carries no alpha.
    void getClipPreferences(OFX::ClipPreferencesSetter& setter) override {
        setter.setClipBitDepth(*src_, OFX::eBitDepthUByte);
        setter.setClipBitDepth(*dst_, OFX::eBitDepthUByte);
        setter.setOutputPremultiplication(OFX::eImageOpaque);
    }

    // Moves each edge inwards by the border at the requested time. With a 7 by 5 source at the
    // origin and a border of 2, x runs from 2 to 5 and y from 2 to 3. Returning true tells the
    // host to use this region instead of its default.
    bool getRegionOfDefinition(const OFX::RegionOfDefinitionArguments& args,
                               OfxRectD& rod) override {
        const double b = border_->getValueAtTime(args.time);
        rod = src_->getRegionOfDefinition(args.time);
        rod = {rod.x1 + b, rod.y1 + b, rod.x2 - b, rod.y2 - b};
        return true;
    }

    void render(const OFX::RenderArguments& args) override {
        std::unique_ptr<OFX::Image> src(src_->fetchImage(args.time));
        std::unique_ptr<OFX::Image> dst(dst_->fetchImage(args.time));
        if (!src || !dst) throw OFX::Exception::Suite(kOfxStatFailed, "An image is missing.");
        // Checks the fetched images themselves, since a host can hand over another format despite
        // the preferences, and the loop below reads three unsigned bytes per pixel. The
        // unique_ptrs release both images when this throws.
        for (const OFX::Image* img : {src.get(), dst.get()})
            if (img->getPixelDepth() != OFX::eBitDepthUByte ||
                img->getPixelComponents() != OFX::ePixelComponentRGB)
                throw OFX::Exception::Suite(kOfxStatErrFormat, "Images must be 8-bit RGB.");
        // The window is half open, so x2 and y2 are not written. Asking for each pixel's address
        // leaves any row padding untouched.
        const OfxRectI w = args.renderWindow;
        for (int y = w.y1; y < w.y2; ++y)
            for (int x = w.x1; x < w.x2; ++x) {
                const auto* in = static_cast<const unsigned char*>(src->getPixelAddress(x, y));
                auto* out = static_cast<unsigned char*>(dst->getPixelAddress(x, y));
                // A byte of 51 becomes 204; the result stays within 0 to 255, so the cast loses
                // nothing.
                for (int c = 0; c < 3; ++c) out[c] = static_cast<unsigned char>(255 - in[c]);
            }
    }

private:
    OFX::Clip* src_;
    OFX::Clip* dst_;
    OFX::IntParam* border_;
};

class ByteFactory : public OFX::PluginFactoryHelper<ByteFactory> {
public:
    ByteFactory() : OFX::PluginFactoryHelper<ByteFactory>("com.kopravel.test.bytes", 1, 0) {}
    void describe(OFX::ImageEffectDescriptor& d) override {
        d.setLabel("Test Bytes");
        d.addSupportedContext(OFX::eContextFilter);
        d.addSupportedBitDepth(OFX::eBitDepthUByte);
        d.addSupportedBitDepth(OFX::eBitDepthUShort);
        d.setRenderThreadSafety(OFX::eRenderFullySafe);
    }
    void describeInContext(OFX::ImageEffectDescriptor& d, OFX::ContextEnum) override {
        d.defineClip(kOfxImageEffectSimpleSourceClipName)
            ->addSupportedComponent(OFX::ePixelComponentRGB);
        d.defineClip(kOfxImageEffectOutputClipName)->addSupportedComponent(OFX::ePixelComponentRGB);
        auto* border = d.defineIntParam(kBorder);
        // At 0 the region of definition equals the source's.
        border->setDefault(0);
        border->setRange(0, 100);
    }
    OFX::ImageEffect* createInstance(OfxImageEffectHandle handle, OFX::ContextEnum) override {
        return new ByteEffect(handle);
    }
};

}  // namespace

void OFX::Plugin::getPluginIDs(OFX::PluginFactoryArray& ids) {
    // Static, because the pointer put in the list must stay valid after this function returns.
    static ByteFactory factory;
    ids.push_back(&factory);
}
