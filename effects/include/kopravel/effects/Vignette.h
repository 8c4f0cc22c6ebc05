#pragma once
// Vignette: the picture darkened (or brightened) towards its edges with an
// elliptical, smoothly graded falloff about a movable centre.

#include "kopravel/effects/Stage.h"
#include "kopravel/framework/shaders/shared/FilmStageOptions.h"

namespace kopravel {

// Binds the vignette's arguments after the texel's (those of "kernel_vignette" from
// center_point on) for a picture `width` texels wide, in the full frame or in the region.
void bind_vignette(ArgBinder& args, const VignetteOptions& options, std::int32_t width,
                   const std::shared_ptr<Region>& region);

class VignetteKernel : public StageKernel, public OverscanMask {
public:
    VignetteKernel(const void* command_queue, const State& state, const TexturePtr& source,
                   const TexturePtr& destination,
                   bool wait_until_completed = kDefaultWaitUntilCompleted,
                   const std::string& library_path = {});

    // At opacity 0 (stage::skips) the source goes on as it is: a copy, nothing in place.
    void process() override;
    using StageKernel::process;

    // Kept for the stages that hand the mask on; the pass itself has no mask.
    void set_overscan_mask(const TexturePtr& mask) { overscan_mask_ = mask; }

protected:
    void bind(ArgBinder& args) override;

private:
    TexturePtr overscan_mask_;
};

}  // namespace kopravel
