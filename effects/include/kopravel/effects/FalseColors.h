#pragma once
// Monitoring display: every pixel takes the colour of its luma zone in the false-colour
// palette. With the legend on, the stage first lays the grey ramp bar over the frame (it is
// recoloured with the picture, so it shows the zones in order), recolours, then lays the
// scale with its figures beside the bar. The legend pictures come in three variants chosen by
// the destination's width and are fitted to the frame. The pass reads the picture it is
// given, so it works in place and out of place.

#include <cstddef>
#include <memory>

#include "kopravel/effects/Stage.h"
#include "kopravel/gpu/ImageOps.h"

namespace kopravel {

class FalseColorsKernel : public OverlayKernel {
public:
    struct Options {
        bool scale_enabled = true;  // draw the legend
    };

    FalseColorsKernel(const void* command_queue, const Options& options, const TexturePtr& source,
                      const TexturePtr& destination,
                      bool wait_until_completed = kDefaultWaitUntilCompleted,
                      const std::string& library_path = {});
    FalseColorsKernel(const void* command_queue, const TexturePtr& source,
                      const TexturePtr& destination,
                      bool wait_until_completed = kDefaultWaitUntilCompleted,
                      const std::string& library_path = {});
    ~FalseColorsKernel() override;

    using Kernel::process;
    void process() override;
    // Also picks the legend variants for the new destination's width.
    void set_destination(const TexturePtr& destination) override;

    void set_scale_enabled(bool enabled) { scale_enabled_ = enabled; }
    bool get_scale_enabled() const { return scale_enabled_; }
    int levels() const;
    // The pass that lays the scale (this kernel itself lays the ramp bar).
    const OverlayKernel& scale() const;

    // How many fitted legend pictures the stages keep for reuse (the two pictures at the last
    // two frame sizes): the chain builds a new stage for every render.
    static constexpr std::size_t kFittedKept = 4;

protected:
    // The legend pictures fitted to a frame size are shared by the stages of every render.
    std::shared_ptr<TextureHolder> make_fitted(const TextureDesc& desc) override;

private:
    class Recolor;
    class Scale;

    std::shared_ptr<Recolor> recolor_;
    std::shared_ptr<Scale> scale_;
    bool scale_enabled_ = true;
};

}  // namespace kopravel
