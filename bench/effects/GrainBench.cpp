// Times the grain stages, the vignette and the false colours at 1920x1080 and 3840x2160
// (half-float pictures, the plug-in's precision) on the OpenCL device, beside one plain copy
// pass, and the parts of film grain on their own: the softening blur, the generator over the
// canvas-sized grain texture and the resampler with the blend. Each iteration waits for the
// queue.
#include <CL/cl.h>
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchDevice.h"
#include "kopravel/State.h"
#include "kopravel/effects/Analysis.h"
#include "kopravel/effects/FalseColors.h"
#include "kopravel/effects/FilmGrain.h"
#include "kopravel/effects/StageOptions.h"
#include "kopravel/effects/Vignette.h"
#include "kopravel/gpu/DeviceCache.h"
#include "kopravel/gpu/TextureHolder.h"

namespace {

using namespace kopravel;

using bench::device;
using bench::finish;

TextureHolder::Ptr picture(std::size_t w, std::size_t h) {
    std::vector<float> pixels(w * h * 4);
    for (std::size_t i = 0; i < w * h; ++i) {
        const float v = 0.05f + 0.9f * static_cast<float>((i % w) * 7 % 101) / 100.0f;
        pixels[i * 4 + 0] = v;
        pixels[i * 4 + 1] = v * 0.9f;
        pixels[i * 4 + 2] = v * 0.8f;
        pixels[i * 4 + 3] = 1.0f;
    }
    return bench::upload(pixels, w, h, true);
}

template <class Work>
void run(benchmark::State& st, Work&& work) {
    work();  // kernels built and cached before timing
    finish();
    for (auto _ : st) {
        work();
        finish();
    }
}

#define KPRV_NEEDS_DEVICE \
    if (!device().queue) return st.SkipWithError("no OpenCL device")

void BM_CopyPass(benchmark::State& st) {
    KPRV_NEEDS_DEVICE;
    auto src = picture(st.range(0), st.range(1));
    auto dst = TextureHolder::Make(device().queue, src->get_desc());
    PassKernel pass(device().queue, src, dst);
    run(st, [&] { pass.process(); });
}

// The whole stage: film grain (0), scan grain (1), vignette (2), false colours with their legend
// (3) and without (4).
void BM_Stage(benchmark::State& st) {
    KPRV_NEEDS_DEVICE;
    auto src = picture(st.range(0), st.range(1));
    auto dst = TextureHolder::Make(device().queue, src->get_desc());
    State s;
    s.grain_options.type = static_cast<int>(st.range(2));
    s.vignette_options.enabled = true;
    std::shared_ptr<Kernel> stage;
    if (st.range(2) == 0) stage = std::make_shared<FilmGrainKernel>(device().queue, s, src, dst);
    if (st.range(2) == 1) stage = std::make_shared<ScanGrainKernel>(device().queue, s, src, dst);
    if (st.range(2) == 2) stage = std::make_shared<VignetteKernel>(device().queue, s, src, dst);
    if (st.range(2) >= 3)
        stage = std::make_shared<FalseColorsKernel>(
            device().queue, FalseColorsKernel::Options{st.range(2) == 3}, src, dst);
    run(st, [&] { stage->process(); });
}

// False colours with their legend as the processor runs them: a new stage every frame, which
// fits both legend pictures to the frame again (their decoded textures stay cached).
void BM_FalseColorsNewStage(benchmark::State& st) {
    KPRV_NEEDS_DEVICE;
    auto src = picture(st.range(0), st.range(1));
    auto dst = TextureHolder::Make(device().queue, src->get_desc());
    run(st, [&] { FalseColorsKernel(device().queue, src, dst).process(); });
}

// Film grain with its softening as a pass of its own (0) or run by the resampler as it reads
// the source (1, the default).
void BM_FilmGrainFusedSoftening(benchmark::State& st) {
    KPRV_NEEDS_DEVICE;
    auto src = picture(st.range(0), st.range(1));
    auto dst = TextureHolder::Make(device().queue, src->get_desc());
    FilmGrainKernel stage(device().queue, State{}, src, dst);
    grain::set_fused_softening(st.range(2) != 0);
    run(st, [&] { stage.process(); });
    grain::set_fused_softening(true);
}

// The parts of film grain at the default state: softening (0), generator (1), resampler (2),
// and the resampler softening as it reads the source (3: softening and resampler in one).
void BM_FilmGrainPart(benchmark::State& st) {
    KPRV_NEEDS_DEVICE;
    const auto w = static_cast<float>(st.range(0)), h = static_cast<float>(st.range(1));
    auto src = picture(st.range(0), st.range(1));
    auto dst = TextureHolder::Make(device().queue, src->get_desc());
    const auto o = make_grain_options(State{});
    const float k = o.canvas_scale(w, h);
    const auto grain = grain::Canvas::Make(device().queue, static_cast<std::size_t>(w * k),
                                           static_cast<std::size_t>(h * k));
    auto placeholder = picture(1, 1);
    OpticalResolution soften(device().queue, src, dst, o.film_radius(k), ChannelsInput::Transform{},
                             0);
    FilmGrainGenerator generator(device().queue, o, src, grain);
    impl::FilmGrainKernelImpl resampler(device().queue, o, dst, grain, placeholder);
    switch (st.range(2)) {
        case 0:
            run(st, [&] { soften.process(); });
            break;
        case 1:
            run(st, [&] { generator.process(); });
            break;
        case 2:
            run(st, [&] { resampler.process(); });
            break;
        default: {
            const auto blur = soften.tiled_pass();
            if (!blur) return st.SkipWithError("the softening is not the one-pass tile");
            const std::int32_t to_half = dst->get_desc().pixel_format == TextureDesc::rgba16float;
            impl::FilmGrainKernelImpl fused(device().queue, o, src, dst,
                                            grain::Softening{*blur, to_half}, grain, placeholder);
            run(st, [&] { fused.process(); });
        }
    }
}

BENCHMARK(BM_CopyPass)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Stage)
    ->ArgsProduct({{1920}, {1080}, {0, 1, 2, 3, 4}})
    ->ArgsProduct({{3840}, {2160}, {0, 1, 2, 3, 4}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_FalseColorsNewStage)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_FilmGrainFusedSoftening)
    ->ArgsProduct({{1920}, {1080}, {0, 1}})
    ->ArgsProduct({{3840}, {2160}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_FilmGrainPart)
    ->ArgsProduct({{1920}, {1080}, {0, 1, 2, 3}})
    ->ArgsProduct({{3840}, {2160}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
