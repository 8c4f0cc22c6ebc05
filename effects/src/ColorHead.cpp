#include "kopravel/effects/ColorHead.h"

#include "kopravel/effects/StageOptions.h"

namespace kopravel {

ColorHeadKernel::ColorHeadKernel(const void* command_queue, const State& state,
                                 const TexturePtr& source, const TexturePtr& destination,
                                 bool wait_until_completed, const std::string& library_path)
    : StageKernel(command_queue, "kernel_color_head", state, source, destination,
                  wait_until_completed, library_path) {}

void ColorHeadKernel::bind(CommandEncoder& encoder) {
    const auto o = make_color_head_options(state_);
    encoder.set(stage::mask_or_placeholder(queue_, overscan_mask_, get_source()), 2);
    encoder.set(o.yellow, 3);
    encoder.set(o.magenta, 4);
    encoder.set(o.cyan, 5);
    encoder.set(o.compensation, 6);
    encoder.set(o.preserve_exposure, 7);
    encoder.set(o.shadows_tone, 8);
    encoder.set(o.midtones_tone, 9);
    encoder.set(o.highlights_tone, 10);
    encoder.set(o.opacity, 11);
    encoder.set(o.blending, 12);
}

}  // namespace kopravel
