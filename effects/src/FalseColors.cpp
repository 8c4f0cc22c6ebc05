#include "kopravel/effects/FalseColors.h"

#include <vector>

#include "kopravel/assets/ColorCharts.h"
#include "kopravel/gpu/MemoryHolder.h"

namespace kopravel {

namespace {

const std::vector<float>& palette() {
    static const std::vector<float> map = get_false_colors_map();
    return map;
}

}  // namespace

FalseColorsKernel::FalseColorsKernel(const void* command_queue, const TexturePtr& source,
                                     const TexturePtr& destination, bool wait_until_completed,
                                     const std::string& library_path)
    : Kernel(command_queue, "kernel_falseColor", source, destination, wait_until_completed,
             library_path),
      color_map_(MemoryHolder::Make(command_queue, palette().data(),
                                    palette().size() * sizeof(float), TextureDesc::read_only)),
      levels_(static_cast<int>(palette().size() / 3)) {}

FalseColorsKernel::~FalseColorsKernel() = default;

void FalseColorsKernel::setup(CommandEncoder& encoder) {
    ArgBinder(encoder, 2) << color_map_ << levels_;
    Kernel::setup(encoder);
}

}  // namespace kopravel
