#pragma once
// The yellow, magenta and cyan filtration of a printer's colour head, with split
// toning.

#include <memory>

#include "kopravel/effects/Stage.h"

namespace kopravel {

class ColorHeadKernel : public StageKernel {
public:
    ColorHeadKernel(const void* command_queue, const State& state, const TexturePtr& source,
                    const TexturePtr& destination,
                    bool wait_until_completed = kDefaultWaitUntilCompleted,
                    const std::string& library_path = {});

    void set_overscan_mask(const TexturePtr& mask) { overscan_mask_ = mask; }

protected:
    void bind(ArgBinder& args) override;

private:
    TexturePtr overscan_mask_;
};

}  // namespace kopravel
