#include "kopravel/effects/WhiteBalance.h"

#include "kopravel/effects/StageOptions.h"

namespace kopravel {

WBKernel::WBKernel(const void* command_queue, const State& state, const TexturePtr& source,
                   const TexturePtr& destination, bool wait_until_completed,
                   const std::string& library_path)
    : StageKernel(command_queue, "kernel_white_balance", state, source, destination,
                  wait_until_completed, library_path) {}

void WBKernel::bind(CommandEncoder& encoder) {
    const auto o = make_white_balance_options(state_);
    encoder.set(o.temperature, 2);
    encoder.set(o.tint, 3);
}

}  // namespace kopravel
