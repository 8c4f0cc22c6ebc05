#pragma once
// Monitoring display: every pixel takes the colour of its luma zone in the false-colour
// palette. The pass reads the picture it is given, so it works in place and out of place.

#include <memory>

#include "kopravel/effects/Stage.h"

namespace kopravel {

class MemoryHolder;

class FalseColorsKernel : public Kernel {
public:
    FalseColorsKernel(const void* command_queue, const TexturePtr& source,
                      const TexturePtr& destination,
                      bool wait_until_completed = kDefaultWaitUntilCompleted,
                      const std::string& library_path = {});
    ~FalseColorsKernel() override;

    void setup(CommandEncoder& encoder) override;

    int levels() const { return levels_; }

private:
    std::shared_ptr<MemoryHolder> color_map_;  // red, green, blue per palette colour
    int levels_ = 0;
};

}  // namespace kopravel
