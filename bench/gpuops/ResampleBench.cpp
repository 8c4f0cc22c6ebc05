// Times the resizes and the halation stage's processing-size passes on the first OpenCL
// device, a 3840 x 2160 float picture reduced to 1920 x 1080 (and the same-size and
// enlarging resizes), beside one plain copy pass of the processing size.
//
//   kopravel_bench_resample [repetitions]

#include <CL/cl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "kopravel/gpu/Command.h"
#include "kopravel/gpu/Kernel.h"
#include "kopravel/gpu/kernels/types.h"

#include "BenchDevice.h"

namespace {

using kopravel::bench::make_queue;
using kopravel::bench::time_ms;
using kopravel::TextureHolder;

// Times resize kernels and halation kernels chosen by name, each writing a 1920x1080 texture.
// picture() makes repeatable noise for the inputs, which main builds once and reuses. The copy is
// timed first, since every report divides by its median. Each helper then builds one kernel for
// its source and hands process() to time_ms, so construction stays out of the figures. The rows
// share `destination` and overwrite one another's output, except the mask rows, which write to
// `mask`.
TextureHolder::Ptr picture(cl_command_queue queue, std::size_t w, std::size_t h) {
    std::vector<float> pixels(w * h * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<float>((i * 2654435761u) % 1000) / 1000.0f;
    kopravel::TextureDesc d;
    d.width = w;
    d.height = h;
    return TextureHolder::Make(queue, d, pixels.data());
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number counts as 0 and is raised to 1, the fewest runs time_ms can take a
    // median of.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    cl_command_queue queue = make_queue();
    if (!queue) {
        std::fprintf(stderr, "no OpenCL device\n");
        return 1;
    }
    const auto full = picture(queue, 3840, 2160);
    const auto half = picture(queue, 1920, 1080);
    const auto quarter = picture(queue, 960, 540);
    const auto eroded = picture(queue, 1920, 1080);
    auto destination = TextureHolder::Make(queue, half->get_desc());
    // Copies the size from `half` and changes just the pixel format.
    kopravel::TextureDesc mask_desc = half->get_desc();
    mask_desc.pixel_format = kopravel::kIntermediatePixelFormat;
    auto mask = TextureHolder::Make(queue, mask_desc);

    kopravel::PassKernel copy(queue, half, destination);
    const double floor_ms = time_ms(queue, runs, [&] { copy.process(); });
    auto report = [&](const char* name, double ms) {
        std::printf("%-44s %9.2f ms %6.2f x copy\n", name, ms, ms / floor_ms);
    };
    report("copy 1920x1080 (floor)", floor_ms);

    // The destination fixes the output size, so the source decides the scale: 3840 wide is halved,
    // 1920 keeps its size and 960 is doubled.
    auto resize = [&](const char* name, const TextureHolder::Ptr& source, int mode) {
        kopravel::ResampleKernel k(queue, source, destination, mode);
        report(name, time_ms(queue, runs, [&] { k.process(); }));
    };
    resize("kernel_bilinear 3840x2160 -> 1920x1080", full, KPRV_Bilinear);
    resize("kernel_bicubic 3840x2160 -> 1920x1080", full, KPRV_Bicubic);
    resize("kernel_bilinear 1920x1080 -> 1920x1080", half, KPRV_Bilinear);
    resize("kernel_bicubic 1920x1080 -> 1920x1080", half, KPRV_Bicubic);
    resize("kernel_bilinear 960x540 -> 1920x1080", quarter, KPRV_Bilinear);
    resize("kernel_bicubic 960x540 -> 1920x1080", quarter, KPRV_Bicubic);

    auto smooth = [&](const char* name, const TextureHolder::Ptr& source) {
        kopravel::Kernel k(queue, "kernel_halation_smooth", source, destination);
        // Binds the extra arguments from index 2 on, the eroded picture first and then 0.5. The
        // captured texture outlives the kernel, which is local to this helper.
        k.setup_handler = [&](kopravel::CommandEncoder& e) {
            kopravel::ArgBinder(e, 2) << eroded << 0.5f;
            return kopravel::CommandEncoder::Size{};
        };
        report(name, time_ms(queue, runs, [&] { k.process(); }));
    };
    smooth("kernel_halation_smooth (base 1920x1080)", half);
    smooth("kernel_halation_smooth (base 3840x2160)", full);

    auto threshold = [&](const char* name, const char* kernel, const TextureHolder::Ptr& source,
                         const TextureHolder::Ptr& target) {
        kopravel::Kernel k(queue, kernel, source, target);
        // The order matters: 0.2 is bound before 0.8, for the mask and contrast kernels alike.
        k.setup_handler = [](kopravel::CommandEncoder& e) {
            kopravel::ArgBinder(e, 2) << 0.2f << 0.8f;
            return kopravel::CommandEncoder::Size{};
        };
        report(name, time_ms(queue, runs, [&] { k.process(); }));
    };
    threshold("kernel_halation_mask 1920x1080 (half out)", "kernel_halation_mask", half, mask);
    threshold("kernel_halation_mask 3840x2160 -> 1920x1080", "kernel_halation_mask", full, mask);
    // Writes to the float destination, where the two mask rows write the intermediate format.
    threshold("kernel_halation_contrast 1920x1080", "kernel_halation_contrast", half, destination);
    return 0;
}
