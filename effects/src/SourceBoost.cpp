/*
 * Runs the source boost kernel with options derived from the stage's state; StageKernel::setup
 * calls bind to add them.
 */
#include "kopravel/effects/SourceBoost.h"

#include "kopravel/effects/StageOptions.h"

namespace kopravel {

SourceBoost::SourceBoost(const void* command_queue, const State& state, const TexturePtr& source,
                         const TexturePtr& destination, bool wait_until_completed,
                         const std::string& library_path)
    : StageKernel(command_queue, "kernel_kopravel_source_boost", state, source, destination,
                  wait_until_completed, library_path) {}

void SourceBoost::bind(ArgBinder& args) {
    const auto o = make_source_boost_options(state_);
    // The streaming order must match the device kernel's parameter list.
    args << o.exposure << o.gain << o.base_line_in << o.gain_color << o.color_boost
         << o.developer_enabled;
}

}  // namespace kopravel
