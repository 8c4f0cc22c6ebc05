#pragma once
// Gate weave: the frame moved, turned and zoomed by the values the per-instance animation
// wrote into the gate-weave record for this render (see TimeCurves). One pass; in place, the
// source is first copied so that no texel reads what the pass already wrote.

#include "kopravel/effects/Stage.h"

namespace kopravel {

class GateWeaveKernel : public StageKernel {
public:
    GateWeaveKernel(const void* command_queue, const State& state, const TexturePtr& source,
                    const TexturePtr& destination,
                    bool wait_until_completed = kDefaultWaitUntilCompleted,
                    const std::string& library_path = {});

    using Kernel::process;
    void process() override;

protected:
    void bind(ArgBinder& args) override;
};

}  // namespace kopravel
