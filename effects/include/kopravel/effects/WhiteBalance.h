#pragma once
// White balance by temperature and tint.

#include <memory>

#include "kopravel/effects/Stage.h"

namespace kopravel {

class WBKernel : public StageKernel {
public:
    WBKernel(const void* command_queue, const State& state, const TexturePtr& source,
             const TexturePtr& destination, bool wait_until_completed = kDefaultWaitUntilCompleted,
             const std::string& library_path = {});

protected:
    void bind(CommandEncoder& encoder) override;
};

}  // namespace kopravel
