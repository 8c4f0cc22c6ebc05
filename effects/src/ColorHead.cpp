/*
 * Runs the colour head kernel with options derived from the current state, so a new state takes
 * effect at the next run.
 */
#include "kopravel/effects/ColorHead.h"

#include "kopravel/effects/StageOptions.h"

namespace kopravel {

ColorHeadKernel::ColorHeadKernel(const void* command_queue, const State& state,
                                 const TexturePtr& source, const TexturePtr& destination,
                                 bool wait_until_completed, const std::string& library_path)
    : StageKernel(command_queue, "kernel_color_head", state, source, destination,
                  wait_until_completed, library_path) {}

// The mask comes first, as argument 2, and a placeholder fills it when none is set. The order must
// follow the kernel's parameters.
void ColorHeadKernel::bind(ArgBinder& args) {
    const auto o = make_color_head_options(state_);
    args << stage::mask_or_placeholder(queue_, overscan_mask_, get_source()) << o.yellow
         << o.magenta << o.cyan << o.compensation << o.preserve_exposure << o.shadows_tone
         << o.midtones_tone << o.highlights_tone << o.opacity << o.blending;
}

}  // namespace kopravel
