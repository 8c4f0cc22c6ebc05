#pragma once
// Chromatic-aberration reduction: fringes along bright high-contrast edges take
// the average colour of their neighbourhood.

#include <memory>

#include "kopravel/effects/Stage.h"

namespace kopravel {

class CAReductionKernel : public ScaledStage {
public:
    CAReductionKernel(const void* command_queue, const State& state, const TexturePtr& source,
                      const TexturePtr& destination,
                      bool wait_until_completed = kDefaultWaitUntilCompleted,
                      const std::string& library_path = {});

    void process() override;
    using Kernel::process;

private:
    TexturePtr scaled_;
    TexturePtr paths_;
    TexturePtr highlights_;
    std::shared_ptr<Kernel> overlay_;
    std::shared_ptr<Kernel> reduction_;
};

}  // namespace kopravel
