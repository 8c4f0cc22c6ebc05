#include "kopravel/effects/SourceBoost.h"

#include "kopravel/effects/StageOptions.h"

namespace kopravel {

SourceBoost::SourceBoost(const void* command_queue, const State& state, const TexturePtr& source,
                         const TexturePtr& destination, bool wait_until_completed,
                         const std::string& library_path)
    : StageKernel(command_queue, "kernel_kopravel_source_boost", state, source, destination,
                  wait_until_completed, library_path) {}

void SourceBoost::bind(CommandEncoder& encoder) {
    const auto o = make_source_boost_options(state_);
    encoder.set(o.exposure, 2);
    encoder.set(o.gain, 3);
    encoder.set(o.base_line_in, 4);
    encoder.set(o.gain_color, 5);
    encoder.set(o.color_boost, 6);
    encoder.set(o.developer_enabled, 7);
}

}  // namespace kopravel
