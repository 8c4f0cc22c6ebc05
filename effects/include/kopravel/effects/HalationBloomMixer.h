#pragma once
// Halation and bloom computed side by side from the same input and combined in
// one pass; neither effect sees the other's output.

#include "kopravel/effects/Stage.h"

namespace kopravel {

class HalationBloomMixer : public StageKernel {
public:
    HalationBloomMixer(const void* command_queue, const State& state, const TexturePtr& source,
                       const TexturePtr& destination,
                       bool wait_until_completed = kDefaultWaitUntilCompleted,
                       const std::string& library_path = {});

    // Keeps the user's mask-view choices for the mixing pass; the bloom child
    // always delivers its contribution alone, the halation child the full image.
    void set_state(const State& state) override;
    void set_overscan_mask(const TexturePtr& mask) { overscan_mask_ = mask; }

    void process() override;
    using Kernel::process;

protected:
    void bind(ArgBinder& args) override;

private:
    bool bloom_mask_mode_ = false;
    bool halation_mask_mode_ = false;
    TexturePtr bloom_source_;
    TexturePtr halation_source_;
    TexturePtr overscan_mask_;
};

}  // namespace kopravel
