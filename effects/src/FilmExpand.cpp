/*
 * Runs one kernel over the picture that applies black and white points, with options derived from
 * the state at each bind.
 */
#include "kopravel/effects/FilmExpand.h"

#include "kopravel/effects/StageOptions.h"

namespace kopravel {

FilmExpandKernel::FilmExpandKernel(const void* command_queue, const State& state,
                                   const TexturePtr& source, const TexturePtr& destination,
                                   bool wait_until_completed, const std::string& library_path)
    : StageKernel(command_queue, "kernel_film_expand", state, source, destination,
                  wait_until_completed, library_path) {}

void FilmExpandKernel::bind(ArgBinder& args) {
    const auto o = make_film_expand_options(state_);
    // The order here is the kernel's argument order, so a new option must be added in both.
    args << o.black_point << o.white_point << o.impact << o.mode;
}

}  // namespace kopravel
