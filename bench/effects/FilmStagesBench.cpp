// Times the film compression, normalisation, film profile, film print and Cineon print-log
// stages on a 3840 x 2160 frame on the OpenCL device, each beside one plain copy pass of the
// same frame measured in the same run: the counter "copy_passes" is the stage's time in copy
// passes. Each iteration waits for the queue.
#include <CL/cl.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <vector>

#include "BenchDevice.h"
#include "kopravel/State.h"
#include "kopravel/effects/FilmCompression.h"
#include "kopravel/effects/FilmPrint.h"
#include "kopravel/effects/FilmProfile.h"
#include "kopravel/effects/StageOptions.h"
#include "kopravel/gpu/CLut.h"
#include "kopravel/gpu/DeviceCache.h"
#include "kopravel/gpu/StreamTransform.h"
#include "kopravel/gpu/TextureHolder.h"
#include "kopravel/processor/Film.h"

namespace {

using namespace kopravel;

using bench::device;
using bench::finish;

constexpr std::size_t kWidth = 3840, kHeight = 2160;

// A half-float frame of greys and colours across the range.
TextureHolder::Ptr frame() {
    std::vector<float> pixels(kWidth * kHeight * 4);
    for (std::size_t i = 0; i < kWidth * kHeight; ++i) {
        const float x = static_cast<float>(i % kWidth) / kWidth;
        const float y = static_cast<float>(i / kWidth) / kHeight;
        pixels[i * 4 + 0] = x;
        pixels[i * 4 + 1] = 0.5f * (x + y);
        pixels[i * 4 + 2] = y;
        pixels[i * 4 + 3] = 1.0f;
    }
    return bench::upload(pixels, kWidth, kHeight, true);
}

double seconds(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    finish();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs the stage in the benchmark loop and reports its time in copy passes, the copy timed
// in turns with the stage.
void measure(benchmark::State& st, const TextureHolder::Ptr& src, const TextureHolder::Ptr& dst,
             const std::function<void()>& run) {
    PassKernel copy(device().queue, src, dst);
    run();  // kernels built and cached before timing
    copy.process();
    finish();
    double stage = 0, pass = 0;
    for (auto _ : st) {
        stage += seconds(run);
        st.PauseTiming();
        pass += seconds([&] { copy.process(); });
        st.ResumeTiming();
    }
    st.counters["copy_passes"] = pass > 0 ? stage / pass : 0.0;
}

State film_state() {
    State s;
    s.film_compression.enabled = true;
    s.print_options.exposure = 0.5f;
    s.print_options.tonal_contrast.value = 10;
    s.print_options.print_film_emulation = true;
    return s;
}

void BM_FilmCompression(benchmark::State& st) {
    if (!device().queue) return st.SkipWithError("no OpenCL device");
    auto src = frame(), dst = TextureHolder::Make(device().queue, src->get_desc());
    FilmCompression stage(device().queue, film_state(), src, dst);
    measure(st, src, dst, [&] { stage.process(); });
}

void BM_FilmNormalize(benchmark::State& st) {
    if (!device().queue) return st.SkipWithError("no OpenCL device");
    auto src = frame(), dst = TextureHolder::Make(device().queue, src->get_desc());
    FilmNormalizeKernel stage(device().queue, src, dst, 0);
    measure(st, src, dst, [&] { stage.process(); });
}

// The stock kernel over three 65-point LUTs (what a profile file gives), with the squeeze
// and the paper compensation on: the most work the kernel does.
void BM_FilmProfile(benchmark::State& st) {
    if (!device().queue) return st.SkipWithError("no OpenCL device");
    auto src = frame(), dst = TextureHolder::Make(device().queue, src->get_desc());
    CLut3DIdentity under(device().queue, 65, true, {}), normal(device().queue, 65, true, {}),
        over(device().queue, 65, true, {});
    states::FilmProfile record;
    record.compression_enabled = true;
    record.compensate_paper = true;
    record.iso_index = 0.5f;
    const auto o = make_film_profile_options(record);
    Kernel stage(device().queue, "kernel_kopravel_film_profile", src, dst);
    stage.setup_handler = [&](CommandEncoder& e) {
        ArgBinder(e, 2) << under.get_texture() << normal.get_texture() << over.get_texture()
                        << o.opacity << o.iso_index << o.mixing_opacity << o.compression_enabled
                        << o.compression_impact << o.compensate_paper;
        return CommandEncoder::Size{};
    };
    measure(st, src, dst, [&] { stage.process(); });
}

// The print stage as the pipeline runs it on every frame: the state given (the LUT is made
// once per render, when the stage is built) and the LUT applied.
void BM_FilmPrint(benchmark::State& st) {
    if (!device().queue) return st.SkipWithError("no OpenCL device");
    auto src = frame(), dst = TextureHolder::Make(device().queue, src->get_desc());
    const State s = film_state();
    measure(st, src, dst, [&] {
        FilmPrintKernel stage(device().queue, s, src, dst);
        stage.set_state(s);
        stage.process();
    });
}

void BM_FilmPrintLutOnly(benchmark::State& st) {
    if (!device().queue) return st.SkipWithError("no OpenCL device");
    auto src = frame(), dst = TextureHolder::Make(device().queue, src->get_desc());
    FilmPrintKernel stage(device().queue, film_state(), src, dst);
    measure(st, src, dst, [&] { stage.get_profile()->process(); });
}

void BM_CineonPrintLog(benchmark::State& st) {
    if (!device().queue) return st.SkipWithError("no OpenCL device");
    auto src = frame(), dst = TextureHolder::Make(device().queue, src->get_desc());
    StreamTransform stage(device().queue, src, dst, processor::cineon_print_space(), 1, 1.0f, false,
                          {});
    measure(st, src, dst, [&] { stage.process(); });
}

}  // namespace

BENCHMARK(BM_FilmCompression)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FilmNormalize)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FilmProfile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FilmPrint)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FilmPrintLutOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CineonPrintLog)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
