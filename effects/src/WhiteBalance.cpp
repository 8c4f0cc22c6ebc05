/*
 * Applies white balance, either alone or joined with an input stream transform and a source boost
 * in one kernel run. Setting either partner creates the joined kernel on first need, and process()
 * picks the path from the partners present at that moment.
 */
#include "kopravel/effects/WhiteBalance.h"

#include "kopravel/effects/SourceBoost.h"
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
    make_joined();
}

void WBKernel::set_source_boost(std::shared_ptr<const SourceBoost> boost) {
    boost_ = std::move(boost);
    make_joined();
}

void WBKernel::make_joined() {
    // Created once and then kept. Its handler looks at the partners on each run, so replacing one
    // later needs no new kernel.
    if ((!stream_in_ && !boost_) || joined_) return;
    joined_ = std::make_shared<Kernel>(queue_, "kernel_input_colour", nullptr, nullptr, wait_,
                                       library_path_);
    joined_->lane_rows = true;
    // Captures this, so the object must stay alive and in place for as long as joined_ can run.
    joined_->setup_handler = [this](CommandEncoder& encoder) {
        ArgBinder args(encoder, 2);
        // Without a stream transform its arguments are bound all the same and not read.
        if (stream_in_)
            bind_stream_transform(args, queue_, stream_in_->get_space(),
                                  stream_in_->get_direction(), stream_in_->get_impact());
        else
            bind_stream_transform(args, queue_, StreamSpace{}, KPRV_Inverse, 1.0f);
        // The boost may carry a state of its own, so its values come from there; white balance
        // always uses this kernel's state.
        const auto boost = make_source_boost_options(boost_ ? boost_->get_state() : state_);
        const auto balance = make_white_balance_options(state_);
        args << (stream_in_ != nullptr) << (boost_ != nullptr) << boost.exposure << boost.gain
             << boost.base_line_in << boost.gain_color << boost.color_boost
             << boost.developer_enabled << balance.temperature << balance.tint;
        return CommandEncoder::Size{};
    };
}

void WBKernel::process() {
    // Tests the partners, not joined_, which stays set after both have been cleared again.
    if (!stream_in_ && !boost_) {
        StageKernel::process();
        return;
    }
    joined_->process(get_source(), get_destination());
}

}  // namespace kopravel
