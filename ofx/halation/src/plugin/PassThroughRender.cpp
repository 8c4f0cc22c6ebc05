// Placeholder render until the film filter pipeline and the render processor are linked: copies
// the source image into the output image, row by row, over the render window. Replace this unit
// with the processor's render_frame.
#include <algorithm>
#include <cstring>
#include <memory>

#include "RenderHook.h"

namespace kopravel::ofx {

void render_frame(Interaction& instance, const State&, const OFX::RenderArguments& args) {
    OFX::Clip* source_clip = instance.source_clip();
    OFX::Clip* output_clip = instance.output_clip();
    if (!source_clip || !output_clip) return;
    std::unique_ptr<OFX::Image> dst(output_clip->fetchImage(args.time));
    std::unique_ptr<OFX::Image> src(source_clip->fetchImage(args.time));
    if (!dst || !src) return;
    if (dst->getPixelDepth() != OFX::eBitDepthFloat ||
        dst->getPixelComponents() != OFX::ePixelComponentRGBA)
        throw OFX::Exception::Suite(kOfxStatErrUnsupported, "output must be 32-bit float RGBA");
    const OfxRectI w = args.renderWindow;
    const OfxRectI sb = src->getBounds();
    for (int y = w.y1; y < w.y2; ++y) {
        auto* out = static_cast<float*>(dst->getPixelAddress(w.x1, y));
        if (!out) continue;
        const int x1 = std::max(w.x1, sb.x1), x2 = std::min(w.x2, sb.x2);
        for (int x = w.x1; x < w.x2; ++x) {
            float* o = out + (x - w.x1) * 4;
            const auto* in = (x >= x1 && x < x2)
                                 ? static_cast<const float*>(src->getPixelAddress(x, y))
                                 : nullptr;
            if (in)
                std::memcpy(o, in, 4 * sizeof(float));
            else
                std::fill(o, o + 4, 0.0f);
        }
    }
}

}  // namespace kopravel::ofx
