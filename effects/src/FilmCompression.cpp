#include "kopravel/effects/FilmCompression.h"

#include "kopravel/effects/StageOptions.h"

namespace kopravel {

FilmCompression::FilmCompression(const void* command_queue, const State& state,
                                 const TexturePtr& source, const TexturePtr& destination,
                                 bool wait_until_completed, const std::string& library_path)
    : StageKernel(command_queue, "kernel_kopravel_film_compression", state, source, destination,
                  wait_until_completed, library_path) {}

void FilmCompression::bind(CommandEncoder& encoder) {
    const auto o = make_film_compression_options(state_);
    encoder.set(o.highlights_tone, 2);
    encoder.set(o.highlights_threshold, 3);
    encoder.set(o.white_point, 4);
    encoder.set(o.preserve_saturation, 5);
}

}  // namespace kopravel
