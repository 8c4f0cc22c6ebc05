#include "kopravel/effects/OutputBlend.h"

#include <stdexcept>

#include "kopravel/effects/StageOptions.h"

namespace kopravel {

OutputBlendKernel::OutputBlendKernel(const void* command_queue, const State& state,
                                     const TexturePtr& original_source, const TexturePtr& source,
                                     const TexturePtr& destination, bool wait_until_completed,
                                     const std::string& library_path)
    : StageKernel(command_queue, "kernel_kopravel_output_blend", state, source, destination,
                  wait_until_completed, library_path),
      original_(original_source) {}

void OutputBlendKernel::bind(CommandEncoder& encoder) {
    if (!original_) throw std::runtime_error("Output blend has no untouched input to blend with.");
    encoder.set(original_, 2);
    encoder.set(make_output_blend_options(state_).opacity, 3);
}

}  // namespace kopravel
