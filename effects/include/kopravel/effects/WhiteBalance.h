#pragma once
// White balance by temperature and tint.

#include <memory>

#include "kopravel/effects/Stage.h"

namespace kopravel {

class StreamTransform;

class WBKernel : public StageKernel {
public:
    WBKernel(const void* command_queue, const State& state, const TexturePtr& source,
             const TexturePtr& destination, bool wait_until_completed = kDefaultWaitUntilCompleted,
             const std::string& library_path = {});

    // With a stream transform set, the stage runs that transform's conversion
    // (its space, direction and impact as they stand at each run) and then the
    // balance in one pass over the frame ("kernel_stream_white_balance"), in place
    // of the transform's own pass before it. nullptr returns to the balance alone.
    void set_stream_in(std::shared_ptr<const StreamTransform> stream);
    const std::shared_ptr<const StreamTransform>& get_stream_in() const { return stream_in_; }

    using StageKernel::process;
    void process() override;

protected:
    void bind(ArgBinder& args) override;

private:
    std::shared_ptr<const StreamTransform> stream_in_;
    std::shared_ptr<Kernel> fused_;  // made on first use
};

}  // namespace kopravel
