// Times the blurs on the first OpenCL device beside one plain copy pass over
// the same texture (the memory-traffic floor) and prints their ratio.
//
//   kopravel_bench_gpuops [repetitions]

#include <CL/cl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "kopravel/gpu/Blur.h"
#include "kopravel/gpu/BlurWeights.h"
#include "kopravel/gpu/Channels.h"
#include "kopravel/gpu/ImageOps.h"
#include "kopravel/gpu/Kernel.h"
#include "kopravel/gpu/Rgba.h"

#include "BenchDevice.h"

namespace {

using kopravel::bench::make_queue;
using kopravel::bench::time_ms;

// The halation stage's use at its processing size (1920x1080, half floats):
// the glow blur (log transfer on red and green, radii 3.9 and 1.9, in place)
// and its pieces, and the mask dilation of reach 4 and 6.
void halation_pieces(cl_command_queue queue, int runs) {
    const std::size_t w = 1920, h = 1080;
    kopravel::TextureDesc desc;
    desc.width = w;
    desc.height = h;
    std::vector<float> pixels(w * h * 4);
    // Repeatable pseudo-noise from 0 to 0.999. With a 64-bit size_t the product does not wrap
    // here, so the remainder depends on the factor's last three digits, 761: elements 0, 1, 2 and
    // 3 become 0, 0.761, 0.522 and 0.283, and the pattern repeats after 1000 elements.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<float>((i * 2654435761u) % 1000) / 1000.0f;
    auto floats = kopravel::TextureHolder::Make(queue, desc, pixels.data());
    desc.pixel_format = kopravel::kIntermediatePixelFormat;
    auto picture = kopravel::TextureHolder::Make(queue, desc, nullptr);
    auto work = kopravel::TextureHolder::Make(queue, desc, nullptr);
    // The host pixels are 32-bit floats, so they are uploaded as such and one pass writes them
    // into the intermediate-format texture that the timed work starts from.
    kopravel::PassKernel(queue, floats, picture).process();
    // This copy has a second role: `work` is created without pixels, and timing the floor below is
    // what first fills it, before the in-place blur reads it. The floor measurement therefore has
    // to stay ahead of the other rows.
    kopravel::PassKernel copy(queue, picture, work);

    kopravel::ChannelsInput::Transform glow;
    glow.type = KPRV_log_linear;
    glow.slope = kopravel::math::float4{9.525f, 6.525f, 4.0f, 0.0f};
    glow.offset = kopravel::math::float4{1.0f, 1.0f, 1.0f, 0.0f};
    // The flags and the radii agree: red and green are transformed and blurred, while blue and
    // alpha have flag 0 and radius 0.
    glow.enabled = {1, 1, 0, 0};
    glow.direction = KPRV_Forward;
    kopravel::GaussianBlur blur(queue, work, work, std::array<float, 4>{3.86f, 1.93f, 0.0f, 0.0f},
                                kopravel::ChannelsInput::Transform{}, KPRV_ADDRESS_CLAMP, 1e-8f,
                                false, "");
    // Replaces the default transform given to the constructor, so the timed runs use the log
    // curve.
    blur.set_transform(glow);
    kopravel::ChannelsInput split(queue, picture, glow, kopravel::ChannelScales{},
                                  kopravel::ChannelActive{1, 1, 0, 0}, false, "");
    // Same slope, offset and flags as the split, with the direction reversed, so that the merge
    // undoes the curve the split applied.
    auto inverse = glow;
    inverse.direction = KPRV_Inverse;
    // An untimed run, so that the planes handed to the merge already hold the picture when the
    // merge is measured.
    split.process();
    kopravel::ChannelsOutput merge(queue, work, split.get_channels(), inverse, false, "");

    const double floor_ms = time_ms(queue, runs, [&] { copy.process(); });
    // The last column is the cost in copy passes: 6 ms over a 2 ms floor prints 3.0, and the
    // floor's own row prints 1.0.
    auto report = [&](const char* name, double ms) {
        std::printf("%-10s %-28s %10.2f %10.1f\n", "halation", name, ms, ms / floor_ms);
    };
    report("copy half (floor)", floor_ms);
    // Source and destination are the same texture, so each run blurs the result of the run before
    // it.
    report("glow blur (in place)", time_ms(queue, runs, [&] { blur.process(); }));
    // The stage's two glow blurs of one texture: one after the other, and with
    // the first one's column passes feeding the second one's planes.
    auto second = glow;
    second.slope = kopravel::math::float4{3.35f, 2.35f, 1.0f, 0.0f};
    const std::array<float, 4> first_radius{2.57f, 1.29f, 0.0f, 0.0f};
    const std::array<float, 4> second_radius{3.86f, 1.93f, 0.0f, 0.0f};
    kopravel::GaussianBlur pair(queue, work, work, first_radius,
                                kopravel::ChannelsInput::Transform{}, KPRV_ADDRESS_CLAMP, 1e-8f,
                                false, "");
    // One object plays both blurs. Its settings persist between calls, so each run must put the
    // first transform and radius back; otherwise, from the second run on, the first blur would use
    // the second one's slope and radius.
    report("two glow blurs (in place)", time_ms(queue, runs, [&] {
               pair.set_transform(glow);
               pair.set_radius(first_radius);
               pair.process();
               pair.set_transform(second);
               pair.set_radius(second_radius);
               pair.process();
           }));
    // The second blur's transform and radius go in as arguments here. The first one's are still
    // set in every run, since the previous row leaves `pair` holding the second one's.
    report("  the same back to back", time_ms(queue, runs, [&] {
               pair.set_transform(glow);
               pair.set_radius(first_radius);
               pair.process_twice(work, second, second_radius);
           }));
    report("  split, log transfer", time_ms(queue, runs, [&] { split.process(); }));
    report("  merge, log transfer", time_ms(queue, runs, [&] { merge.process(); }));
    // A new kernel is built for each reach, outside the timed work. The label tests for 4 alone,
    // so a further reach in this list would need a label of its own.
    for (std::size_t reach : {4u, 6u}) {
        kopravel::DilateKernel dilate(queue, work, work, reach, 1, false, "");
        report(reach == 4 ? "dilate reach 4 (in place)" : "dilate reach 6 (in place)",
               time_ms(queue, runs, [&] { dilate.process(); }));
    }
}

}  // namespace

int main(int argc, char** argv) {
    // atoi yields 0 for text that is not a number, and max raises that to 1. time_ms needs at
    // least one run, because it reads the middle element of its list of times.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    cl_command_queue queue = make_queue();
    if (!queue) {
        std::fprintf(stderr, "no OpenCL device\n");
        return 1;
    }
    struct Frame {
        std::size_t width, height;
    };
    // The column widths match the formats of the report lambdas, in halation_pieces as well, so a
    // change to one has to be made in all of them.
    std::printf("%-10s %-28s %10s %10s\n", "frame", "operation", "ms", "x copy");
    halation_pieces(queue, runs);
    for (const Frame frame : {Frame{1920, 1080}, Frame{3840, 2160}}) {
        kopravel::TextureDesc desc;
        desc.width = frame.width;
        desc.height = frame.height;
        std::vector<float> pixels(frame.width * frame.height * 4);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<float>((i * 2654435761u) % 1000) / 1000.0f;
        auto source = kopravel::TextureHolder::Make(queue, desc, pixels.data());
        // Unlike the halation rows, these kernels write to a separate texture, so each run starts
        // from the same source.
        auto destination = kopravel::TextureHolder::Make(queue, desc, nullptr);

        kopravel::PassKernel copy(queue, source, destination);
        // Each blur type gets two radii, one for each working resolution named in the row labels
        // below.
        kopravel::GaussianBlur gaussian(queue, source, destination, 60.0f,
                                        kopravel::ChannelsInput::Transform{}, KPRV_ADDRESS_CLAMP,
                                        0.001f, false, "");
        kopravel::GaussianBlur gaussian_full(queue, source, destination, 16.0f,
                                             kopravel::ChannelsInput::Transform{},
                                             KPRV_ADDRESS_CLAMP, 0.001f, false, "");
        kopravel::FastBlur fast(queue, source, destination, 60.0f, false, "");
        kopravel::FastBlur fast_full(queue, source, destination, 20.0f, false, "");

        const double floor_ms = time_ms(queue, runs, [&] { copy.process(); });
        char label[32];
        // Must be filled before the first report: both report lambdas capture the label by
        // reference and print it in the first column, for example 1920x1080.
        std::snprintf(label, sizeof label, "%zux%zu", frame.width, frame.height);
        auto report = [&](const char* name, double ms) {
            std::printf("%-10s %-28s %10.2f %10.1f\n", label, name, ms, ms / floor_ms);
        };
        report("copy (floor)", floor_ms);
        report("gaussian r60 (1/4 res)", time_ms(queue, runs, [&] { gaussian.process(); }));
        report("gaussian r16 (full res)", time_ms(queue, runs, [&] { gaussian_full.process(); }));
        report("fast blur r60 (1/4 res)", time_ms(queue, runs, [&] { fast.process(); }));
        report("fast blur r20 (full res)", time_ms(queue, runs, [&] { fast_full.process(); }));
        // The grain stages' softening: quadratic tables of radius 0.92 (three non-zero weights
        // of fifteen; the default at 3840x2160) on red, green and blue of a half-float picture,
        // and a Gaussian of radius 1 (seven weights), as one tiled pass and through the
        // general path (split, row passes, column passes with the merge).
        kopravel::TextureDesc half_desc = desc;
        half_desc.pixel_format = kopravel::kIntermediatePixelFormat;
        auto half_source = kopravel::TextureHolder::Make(queue, half_desc, nullptr);
        auto half_destination = kopravel::TextureHolder::Make(queue, half_desc, nullptr);
        // Fills the half-float source from the float one; it was created without pixels.
        kopravel::PassKernel(queue, source, half_source).process();
        kopravel::PassKernel half_copy(queue, half_source, half_destination);
        // The half-float rows have a floor of their own, so their ratios compare with a copy of
        // the same format and not with the float copy above.
        const double half_floor_ms = time_ms(queue, runs, [&] { half_copy.process(); });
        auto report_half = [&](const char* name, double ms) {
            std::printf("%-10s %-28s %10.2f %10.1f\n", label, name, ms, ms / half_floor_ms);
        };
        kopravel::UnaryKernel::Options soft;
        // Channels 0 to 2 get radius 0.92 and channel 3 gets 0, which leaves alpha out of the
        // softening. The same callback serves rows and columns, and it does not read its std::any
        // argument.
        soft.row_weights = [](int channel, std::vector<float>& weights, const std::any&) {
            kopravel::make_quadratic_weights(channel < 3 ? 0.92f : 0.0f, weights);
            return 1.0f;
        };
        soft.column_weights = soft.row_weights;
        soft.user_data = 0;
        kopravel::UnaryKernel soften(queue, half_source, half_destination, soft,
                                     kopravel::ChannelsInput::Transform{}, false, "");
        kopravel::GaussianBlur gaussian_small(queue, half_source, half_destination, 1.0f,
                                              kopravel::ChannelsInput::Transform{},
                                              KPRV_ADDRESS_CLAMP, 0.001f, false, "");
        report_half("copy half (floor)", half_floor_ms);
        // The tiled switch is global to the blurs, not a setting of this kernel. It goes off for
        // the second row and must come back on, or the next kernel and the next frame size would
        // be timed on the general path under the wrong label. The warm-up run in time_ms keeps
        // each path's first-run cost out of its median.
        auto both_paths = [&](const char* name, kopravel::UnaryKernel& blur) {
            report_half(name, time_ms(queue, runs, [&] { blur.process(); }));
            kopravel::set_tiled_blurs(false);
            report_half("  the same, general path", time_ms(queue, runs, [&] { blur.process(); }));
            kopravel::set_tiled_blurs(true);
        };
        both_paths("soften r0.92 half, one pass", soften);
        both_paths("gaussian r1 half, one pass", gaussian_small);
        // Works on the float textures again, hence report with the float floor.
        kopravel::DilateKernel dilate(queue, source, destination, 8, 1, false, "");
        report("dilate size 8", time_ms(queue, runs, [&] { dilate.process(); }));
        // The upload happens in the constructor of a temporary, so creating and destroying that
        // object is part of each measured run.
        report("rgba upload (host, float)", time_ms(queue, runs, [&] {
                   kopravel::Rgba2Texture(queue, pixels.data(), frame.width, frame.height, false,
                                          false);
               }));
    }
    return 0;
}
