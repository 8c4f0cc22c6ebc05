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

void OutputBlendKernel::bind(ArgBinder& args) {
    if (!original_) throw std::runtime_error("Output blend has no untouched input to blend with.");
    args << original_ << make_output_blend_options(state_).opacity;
}

}  // namespace kopravel
