/*
 * Runs the clipping colours kernel with a low and a high threshold. The options are copied at
 * construction, and setup() binds them on each run.
 */
#include "kopravel/effects/ClippingColors.h"

namespace kopravel {

ClippingColorsKernel::ClippingColorsKernel(const void* command_queue, const Options& options,
                                           const TexturePtr& source, const TexturePtr& destination,
                                           bool wait_until_completed,
                                           const std::string& library_path)
    : Kernel(command_queue, "kernel_clipping_colors", source, destination, wait_until_completed,
             library_path),
      options_(options) {}

// Delegates with default options, so the thresholds are those the Options type starts with.
ClippingColorsKernel::ClippingColorsKernel(const void* command_queue, const TexturePtr& source,
                                           const TexturePtr& destination,
                                           bool wait_until_completed,
                                           const std::string& library_path)
    : ClippingColorsKernel(command_queue, Options{}, source, destination, wait_until_completed,
                           library_path) {}

// The thresholds take arguments 2 and 3, behind source and destination; swapping them here would
// swap their roles in the shader.
void ClippingColorsKernel::setup(CommandEncoder& encoder) {
    ArgBinder(encoder, 2) << options_.low << options_.high;
    Kernel::setup(encoder);
}

}  // namespace kopravel
