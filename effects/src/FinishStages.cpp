/*
 * Supplies the arguments of several short finishing stages: expansion between black and white
 * points, colour head filtering, saturation and the final blend with the untouched input. Each
 * stage names its GPU function in the constructor and, when bound, turns its current state into
 * options and sets them at explicit indices from 2 upwards. Those indices must agree with the
 * parameters of the GPU function, so adding or moving an option means changing both sides.
 */
#include "kopravel/effects/FinishStages.h"

#include <stdexcept>

#include "kopravel/effects/StageOptions.h"

namespace kopravel {

FilmExpandKernel::FilmExpandKernel(const void* command_queue, const State& state,
                                   const TexturePtr& source, const TexturePtr& destination,
                                   bool wait_until_completed, const std::string& library_path)
    : StageKernel(command_queue, "kernel_film_expand", state, source, destination,
                  wait_until_completed, library_path) {}

void FilmExpandKernel::bind(CommandEncoder& encoder) {
    const auto o = make_film_expand_options(state_);
    encoder.set(o.black_point, 2);
    encoder.set(o.white_point, 3);
    encoder.set(o.impact, 4);
    encoder.set(o.mode, 5);
}

ColorHeadKernel::ColorHeadKernel(const void* command_queue, const State& state,
                                 const TexturePtr& source, const TexturePtr& destination,
                                 bool wait_until_completed, const std::string& library_path)
    : StageKernel(command_queue, "kernel_color_head", state, source, destination,
                  wait_until_completed, library_path) {}

void ColorHeadKernel::bind(CommandEncoder& encoder) {
    const auto o = make_color_head_options(state_);
    // The mask comes first and takes index 2, which moves the numbers up by one: yellow starts at
    // 3 and blending ends at 12.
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

FilmSaturationKernel::FilmSaturationKernel(const void* command_queue, const State& state,
                                           const TexturePtr& source, const TexturePtr& destination,
                                           bool wait_until_completed,
                                           const std::string& library_path)
    : StageKernel(command_queue, "kernel_film_saturation", state, source, destination,
                  wait_until_completed, library_path) {}

void FilmSaturationKernel::bind(CommandEncoder& encoder) {
    const auto o = make_film_saturation_options(state_);
    encoder.set(o.level, 2);
    encoder.set(o.saturation, 3);
}

OutputBlendKernel::OutputBlendKernel(const void* command_queue, const State& state,
                                     const TexturePtr& original_source, const TexturePtr& source,
                                     const TexturePtr& destination, bool wait_until_completed,
                                     const std::string& library_path)
    : StageKernel(command_queue, "kernel_kopravel_output_blend", state, source, destination,
                  wait_until_completed, library_path),
      original_(original_source) {}

// Mixes two pictures, so besides the stage's ordinary source it needs the untouched input handed
// to the constructor. The constructor accepts a null one; the error is raised only here, when the
// pass is bound, and before any argument is set.
void OutputBlendKernel::bind(CommandEncoder& encoder) {
    if (!original_) throw std::runtime_error("Output blend has no untouched input to blend with.");
    encoder.set(original_, 2);
    encoder.set(make_output_blend_options(state_).opacity, 3);
}

}  // namespace kopravel
