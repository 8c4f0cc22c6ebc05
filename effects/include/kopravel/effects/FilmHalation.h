#pragma once
// Film halation: a glow, strongest in red, weaker in green and absent in blue,
// spreading from highlights into the darker areas next to them. Masks and
// blurs run at a processing height of at most basic_size rows; one final pass
// composes the glow onto the full-resolution source.

#include <memory>

#include "kopravel/effects/Stage.h"

namespace kopravel {

struct HalationOptions;
class CommandEncoder;
class MemoryHolder;
class StreamTransform;

// Binds the arguments of "kernel_halation_layer" after its source and destination: the
// processing-size inputs, the option record and the overscan mask (or its 1 x 1 placeholder).
// The stage, its tests and its benchmark all bind through this.
void bind_halation_layer(ArgBinder& args, const HalationOptions& options,
                         const TexturePtr& resampled, const TexturePtr& halation,
                         const TexturePtr& halation_mask, const TexturePtr& overscan_mask);

class HalationKernel : public ScaledStage, public OverscanMask {
public:
    HalationKernel(const void* command_queue, const State& state, const TexturePtr& source,
                   const TexturePtr& destination,
                   bool wait_until_completed = kDefaultWaitUntilCompleted,
                   const std::string& library_path = {});
    ~HalationKernel() override;

    void set_overscan_mask(const TexturePtr& mask) { overscan_mask_ = mask; }

    // With a stream transform set, the final pass writes every texel through that transform's
    // conversion (its space, direction and impact as they stand at each run,
    // "kernel_halation_layer_stream"), in place of the transform's own pass after the stage.
    // nullptr returns to the plain final pass.
    void set_stream_out(std::shared_ptr<const StreamTransform> stream);
    const std::shared_ptr<const StreamTransform>& get_stream_out() const { return stream_out_; }
    void set_source(const TexturePtr& source) override;

    void process() override;
    using Kernel::process;

private:
    // The final pass's arguments from index 2 on, for either of its kernels.
    void bind_layer(ArgBinder& args, const TexturePtr& source);
    // The joined stream transform's arguments as they stand at this run.
    void bind_stream_out(ArgBinder& args);
    // The joined stream transform's own pass, for a frame the stage skips (made on first use).
    const std::shared_ptr<Kernel>& stream_pass();

    TexturePtr resampled_;
    TexturePtr halation_mask_;
    TexturePtr halation_;
    TexturePtr overscan_mask_;
    // The bicubic source at the processing size (smoothed when asked), and the picture the
    // smoothing pass erodes.
    TexturePtr base_;
    TexturePtr smooth_eroded_;
    // The resampled picture the final pass reads (the source itself when no
    // smoothing or resizing applies).
    TexturePtr layer_resampled_;

    std::shared_ptr<Kernel> layer_;
    std::shared_ptr<const StreamTransform> stream_out_;
    std::shared_ptr<Kernel> layer_stream_;  // made on first use
    std::shared_ptr<Kernel> stream_pass_;
    std::shared_ptr<Kernel> mask_;
    std::shared_ptr<Kernel> contrast_;
    // Erosion by one texel blended over a base picture, in one pass.
    std::shared_ptr<Kernel> smooth_;
    // At a reduced size: the plain resample, the mask and the bicubic source from one read of
    // the source (prepare_), or the first two only, when smoothing samples the bicubic itself.
    std::shared_ptr<Kernel> prepare_;
    std::shared_ptr<Kernel> prepare_mask_;
    // At a reduced size the preparing pass writes the mask straight into the dilation's input
    // buffer (during a frame) instead of the texture.
    std::shared_ptr<MemoryHolder> mask_staging_;
};

}  // namespace kopravel
