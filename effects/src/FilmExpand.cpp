#include "kopravel/effects/FilmExpand.h"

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

}  // namespace kopravel
