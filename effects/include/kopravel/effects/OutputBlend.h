#pragma once
// The final mix of the processed picture with the untouched input of the chain.

#include <memory>

#include "kopravel/effects/Stage.h"

namespace kopravel {

class OutputBlendKernel : public StageKernel {
public:
    OutputBlendKernel(const void* command_queue, const State& state,
                      const TexturePtr& original_source, const TexturePtr& source,
                      const TexturePtr& destination,
                      bool wait_until_completed = kDefaultWaitUntilCompleted,
                      const std::string& library_path = {});

    // The untouched input of the whole chain.
    void set_original_source(const TexturePtr& texture) { original_ = texture; }

protected:
    void bind(ArgBinder& args) override;

private:
    TexturePtr original_;
};

}  // namespace kopravel
