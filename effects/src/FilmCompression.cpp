/*
 * Runs one kernel over the picture to compress its highlights, with arguments derived from the
 * state at each bind.
 */
#include "kopravel/effects/FilmCompression.h"

#include "kopravel/effects/StageOptions.h"

namespace kopravel {

FilmCompression::FilmCompression(const void* command_queue, const State& state,
                                 const TexturePtr& source, const TexturePtr& destination,
                                 bool wait_until_completed, const std::string& library_path)
    : StageKernel(command_queue, "kernel_kopravel_film_compression", state, source, destination,
                  wait_until_completed, library_path) {}

void FilmCompression::bind(ArgBinder& args) {
    const auto o = make_film_compression_options(state_);
    // The arguments are positional: reordering them would hand the kernel a threshold where it
    // reads a tone.
    args << o.highlights_tone << o.highlights_threshold << o.white_point << o.preserve_saturation;
}

}  // namespace kopravel
