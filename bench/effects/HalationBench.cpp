// Times the halation stage at 1920x1080 and 3840x2160 on the OpenCL device,
// beside one plain copy pass of the same picture: the ratio says how many copy
// passes of memory traffic the stage costs. Each iteration waits for the queue.
#include <CL/cl.h>
#include <benchmark/benchmark.h>

#include <vector>

#include "kopravel/State.h"
#include "kopravel/effects/FilmHalation.h"
#include "kopravel/effects/StageOptions.h"
#include "kopravel/gpu/DeviceCache.h"
#include "kopravel/gpu/TextureHolder.h"

namespace {

using namespace kopravel;

struct Device {
    gpu_device_cache cache;
    const void* queue = nullptr;
    Device() {
        auto devices = cache.get_render_devices();
        if (!devices.empty())
            queue = cache.get_command_queue(gpu_device_cache::get_device_id(devices.front()));
    }
};

Device& device() {
    static Device d;
    return d;
}

void finish() { clFinish(static_cast<cl_command_queue>(const_cast<void*>(device().queue))); }

TextureHolder::Ptr picture(std::size_t w, std::size_t h) {
    std::vector<float> pixels(w * h * 4);
    for (std::size_t i = 0; i < w * h; ++i) {
        const bool spot = (i % w) / 64 % 7 == 0 && (i / w) / 64 % 5 == 0;
        const float v = spot ? 1.0f : 0.05f + 0.1f * static_cast<float>(i % 13) / 13.0f;
        pixels[i * 4 + 0] = v;
        pixels[i * 4 + 1] = v * 0.9f;
        pixels[i * 4 + 2] = v * 0.8f;
        pixels[i * 4 + 3] = 1.0f;
    }
    TextureDesc d;
    d.width = w;
    d.height = h;
    return TextureHolder::Make(device().queue, d, pixels.data());
}

void BM_CopyPass(benchmark::State& st) {
    if (!device().queue) return st.SkipWithError("no OpenCL device");
    const auto w = static_cast<std::size_t>(st.range(0)), h = static_cast<std::size_t>(st.range(1));
    auto src = picture(w, h);
    auto dst = TextureHolder::Make(device().queue, src->get_desc());
    PassKernel pass(device().queue, src, dst);
    for (auto _ : st) {
        pass.process();
        finish();
    }
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * 2 * src->get_length()));
}

void BM_Halation(benchmark::State& st) {
    if (!device().queue) return st.SkipWithError("no OpenCL device");
    const auto w = static_cast<std::size_t>(st.range(0)), h = static_cast<std::size_t>(st.range(1));
    auto src = picture(w, h);
    auto dst = TextureHolder::Make(device().queue, src->get_desc());
    State state;
    state.halation_options.enabled = true;
    HalationKernel halation(device().queue, state, src, dst);
    halation.process();  // kernels built and cached before timing
    finish();
    for (auto _ : st) {
        halation.set_state(state);
        halation.process();
        finish();
    }
}

// The final full-size pass alone, its three inputs at half the size (as at 2160 rows).
void BM_HalationLayer(benchmark::State& st) {
    if (!device().queue) return st.SkipWithError("no OpenCL device");
    const auto w = static_cast<std::size_t>(st.range(0)), h = static_cast<std::size_t>(st.range(1));
    auto src = picture(w, h);
    auto dst = TextureHolder::Make(device().queue, src->get_desc());
    auto r = picture(w / 2, h / 2), g = picture(w / 2, h / 2), m = picture(w / 2, h / 2);
    auto overscan = picture(1, 1);
    State state;
    state.halation_options.enabled = true;
    const auto o = make_halation_options(state);
    Kernel layer(device().queue, "kernel_halation_layer", src, dst);
    layer.lane_rows = true;
    layer.setup_handler = [&](CommandEncoder& e) {
        bind_halation_layer(e, o, r, g, m, overscan);
        return CommandEncoder::Size{};
    };
    layer.process();
    finish();
    for (auto _ : st) {
        layer.process();
        finish();
    }
}

BENCHMARK(BM_HalationLayer)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_CopyPass)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Halation)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
