#pragma once
// Monitoring display: pixels at or below a low luma limit turn blue, pixels at
// or above a high limit red.

#include <memory>

#include "kopravel/effects/Stage.h"

namespace kopravel {

class ClippingColorsKernel : public Kernel {
public:
    struct Options {
        float low = 0.0f;
        float high = 1.0f;
    };

    ClippingColorsKernel(const void* command_queue, const Options& options,
                         const TexturePtr& source, const TexturePtr& destination,
                         bool wait_until_completed = kDefaultWaitUntilCompleted,
                         const std::string& library_path = {});
    ClippingColorsKernel(const void* command_queue, const TexturePtr& source,
                         const TexturePtr& destination,
                         bool wait_until_completed = kDefaultWaitUntilCompleted,
                         const std::string& library_path = {});

    void set_options(const Options& options) { options_ = options; }
    const Options& get_options() const { return options_; }

    void setup(CommandEncoder& encoder) override;

private:
    Options options_;
};

}  // namespace kopravel
