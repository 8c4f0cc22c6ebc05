#pragma once
// White balance by temperature and tint.

#include <memory>

#include "kopravel/effects/Stage.h"

namespace kopravel {

class StreamTransform;
class SourceBoost;

class WBKernel : public StageKernel {
public:
    WBKernel(const void* command_queue, const State& state, const TexturePtr& source,
             const TexturePtr& destination, bool wait_until_completed = kDefaultWaitUntilCompleted,
             const std::string& library_path = {});

    // With a stream transform set, the stage runs that transform's conversion (its space,
    // direction and impact as they stand at each run) before the balance, and with a source
    // boost set, that stage's boost (from its state at each run) between them, in one pass over
    // the frame ("kernel_input_colour"), in place of their own passes before it. nullptr takes
    // either out again.
    void set_stream_in(std::shared_ptr<const StreamTransform> stream);
    const std::shared_ptr<const StreamTransform>& get_stream_in() const { return stream_in_; }
    void set_source_boost(std::shared_ptr<const SourceBoost> boost);
    const std::shared_ptr<const SourceBoost>& get_source_boost() const { return boost_; }

    using StageKernel::process;
    void process() override;

protected:
    void bind(ArgBinder& args) override;

private:
    void make_joined();

    std::shared_ptr<const StreamTransform> stream_in_;
    std::shared_ptr<const SourceBoost> boost_;
    std::shared_ptr<Kernel> joined_;  // made on first use
};

}  // namespace kopravel
