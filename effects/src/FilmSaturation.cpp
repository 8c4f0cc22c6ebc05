/*
 * Feeds the film saturation pass its two numbers, level first and then saturation, in the order
 * they are streamed to the binder; both are derived from the stage's state at each bind, so a
 * state change needs no other update here.
 */
#include "kopravel/effects/FilmSaturation.h"

#include "kopravel/effects/StageOptions.h"

namespace kopravel {

FilmSaturationKernel::FilmSaturationKernel(const void* command_queue, const State& state,
                                           const TexturePtr& source, const TexturePtr& destination,
                                           bool wait_until_completed,
                                           const std::string& library_path)
    : StageKernel(command_queue, "kernel_film_saturation", state, source, destination,
                  wait_until_completed, library_path) {}

void FilmSaturationKernel::bind(ArgBinder& args) {
    const auto o = make_film_saturation_options(state_);
    args << o.level << o.saturation;
}

}  // namespace kopravel
