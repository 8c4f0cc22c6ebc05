#pragma once
// The shared skeleton of the film stages: the state copy every stage keeps,
// the stage that runs one kernel with arguments from its option record, the
// stage that works at a reduced processing size with its own destination, the
// overscan-mask mixin, and the helpers for sized intermediates and the 1 x 1
// "no mask" placeholder.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kopravel/State.h"
#include "kopravel/gpu/Kernel.h"
#include "kopravel/gpu/TextureHolder.h"

namespace kopravel {

using TexturePtr = std::shared_ptr<TextureHolder>;

// A stage's copy of the render state; the pipeline replaces it before every frame.
class StageState {
public:
    explicit StageState(const State& state) : state_(state) {}
    virtual ~StageState() = default;

    virtual void set_state(const State& state) {
        if (&state != &state_) state_ = state;
    }
    const State& get_state() const { return state_; }

protected:
    State state_;
};

// A stage of one GPU kernel: arguments 0 and 1 are source and destination,
// bind() adds the stage's own in order after them.
class StageKernel : public Kernel, public StageState {
public:
    StageKernel(const void* command_queue, const std::string& kernel_name, const State& state,
                const TexturePtr& source, const TexturePtr& destination, bool wait_until_completed,
                const std::string& library_path);

    void setup(CommandEncoder& encoder) override;

protected:
    virtual void bind(ArgBinder& args) = 0;
    // The destination as a stage whose options are an identity writes it: the source's texels
    // unchanged (a copy; nothing in place).
    void pass_source();

    const void* queue_;
    bool wait_;
    std::string library_path_;
};

// A stage that resamples its source to a processing size (the base kernel's
// work), computes there, and writes its own destination in a final pass.
class ScaledStage : public ResampleKernel, public StageState {
public:
    ScaledStage(const void* command_queue, const State& state, const TexturePtr& source,
                const TexturePtr& destination, int interpolation_mode, bool wait_until_completed,
                const std::string& library_path);

    TexturePtr get_destination() const override { return destination_; }
    void set_destination(const TexturePtr& destination) override { destination_ = destination; }

protected:
    // Runs the base resample from source into the base kernel's destination.
    void resample(const TexturePtr& source);
    // The destination as a stage whose options are an identity writes it: the source's texels
    // unchanged (a copy; nothing in place).
    void pass_source(const TexturePtr& source);

    const void* queue_;
    bool wait_;
    std::string library_path_;
    TexturePtr destination_;
};

namespace impl {
struct OverscanMaskImpl {
    TexturePtr mask;
    std::vector<std::function<void()>> callbacks;
};
}  // namespace impl

// Through this mixin the overscan stage publishes its mask: it calls set_mask
// and then every callback in the order added; each consumer keeps the texture
// in a field of its own.
class OverscanMask {
public:
    OverscanMask() : impl_(std::make_shared<impl::OverscanMaskImpl>()) {}
    virtual ~OverscanMask() = default;

    virtual void set_mask(const TexturePtr& mask) { impl_->mask = mask; }
    virtual const TexturePtr& get_mask() const { return impl_->mask; }
    virtual void add_mask_callback(const std::function<void()>& callback) {
        impl_->callbacks.push_back(callback);
    }
    virtual const std::vector<std::function<void()>>& get_mask_callbacks() const {
        return impl_->callbacks;
    }

private:
    std::shared_ptr<impl::OverscanMaskImpl> impl_;
};

namespace stage {

// Whether stages whose options are an identity (is_identity, StageOptions.h) skip their work:
// on by default. Off, every enabled stage runs in full (benchmarks, and the tests that hold a
// skipped stage to the bytes the stage writes when it runs).
bool identity_skip();
void set_identity_skip(bool on);

// Whether a stage with these options skips its work.
template <class Options>
bool skips(const Options& options) {
    return identity_skip() && is_identity(options);
}

// The processing descriptor: the source scaled by k = min(basic_size / height, 1),
// each side truncated and at least 1, device-only memory. A basic size that is
// not positive throws std::invalid_argument naming the stage.
TextureDesc scaled_desc(const TextureDesc& source, float basic_size, const char* stage_name);

// Makes the texture anew when it is missing or its width or height differ.
void ensure_texture(const void* command_queue, TexturePtr& slot, const TextureDesc& desc);

// The overscan mask to bind: the held one, else a 1 x 1 texture made from the
// source's descriptor and kept in the slot.
const TexturePtr& mask_or_placeholder(const void* command_queue, TexturePtr& slot,
                                      const TexturePtr& source);

}  // namespace stage

}  // namespace kopravel
