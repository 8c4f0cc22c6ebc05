#include "kopravel/effects/WhiteBalance.h"

#include "kopravel/effects/StageOptions.h"
#include "kopravel/gpu/StreamTransform.h"

namespace kopravel {

WBKernel::WBKernel(const void* command_queue, const State& state, const TexturePtr& source,
                   const TexturePtr& destination, bool wait_until_completed,
                   const std::string& library_path)
    : StageKernel(command_queue, "kernel_white_balance", state, source, destination,
                  wait_until_completed, library_path) {}

void WBKernel::bind(ArgBinder& args) {
    const auto o = make_white_balance_options(state_);
    args << o.temperature << o.tint;
}

void WBKernel::set_stream_in(std::shared_ptr<const StreamTransform> stream) {
    stream_in_ = std::move(stream);
    if (!stream_in_ || fused_) return;
    fused_ = std::make_shared<Kernel>(queue_, "kernel_stream_white_balance", nullptr, nullptr,
                                      wait_, library_path_);
    fused_->lane_rows = true;
    fused_->setup_handler = [this](CommandEncoder& encoder) {
        const auto& stream = *stream_in_;
        ArgBinder args(encoder, 2);
        bind_stream_transform(args, queue_, stream.get_space(), stream.get_direction(),
                              stream.get_impact());
        const auto o = make_white_balance_options(state_);
        args << o.temperature << o.tint;
        return CommandEncoder::Size{};
    };
}

void WBKernel::process() {
    if (!stream_in_) {
        StageKernel::process();
        return;
    }
    fused_->process(get_source(), get_destination());
}

}  // namespace kopravel
