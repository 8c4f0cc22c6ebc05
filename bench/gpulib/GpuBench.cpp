// Frame-sized work of the GPU core: a three-kernel chain over HD frames and
// the RGBA upload/download of one frame.

#include <benchmark/benchmark.h>

#include <vector>

#include "kopravel/gpu/DeviceCache.h"
#include "kopravel/gpu/Filter.h"
#include "kopravel/gpu/Kernel.h"
#include "kopravel/gpu/Rgba.h"

namespace {

using namespace kopravel;

// Both benchmarks take their command queue from one function-local static, built on first use and
// kept until exit. The chain benchmark makes its textures and filter before the timed loop, so an
// iteration is one process() call; the round trip constructs its upload object inside the loop, so
// that construction is timed with the download.
struct Gpu {
    gpu_device_cache cache;
    const void* queue = nullptr;
    Gpu() {
        // front() needs a non-empty device list, so at least one render device must exist.
        queue = cache.get_command_queue(
            gpu_device_cache::get_device_id(cache.get_render_devices().front()));
    }
};

Gpu& gpu() {
    static Gpu g;
    return g;
}

TextureHolder::Ptr frame(std::size_t w, std::size_t h) {
    TextureDesc d;
    d.width = w;
    d.height = h;
    std::vector<float> pixels(w * h * 4, 0.5f);
    return TextureHolder::Make(gpu().queue, d, pixels.data());
}

void BM_PassChain(benchmark::State& state) {
    const auto w = static_cast<std::size_t>(state.range(0));
    // Integer 16:9 height: 640 gives 360, 1920 gives 1080.
    const auto h = w * 9 / 16;
    auto source = frame(w, h);
    auto destination = frame(w, h);
    const void* q = gpu().queue;
    Filter filter(q, source, destination, true);
    filter.add(std::make_shared<PassKernel>(q, nullptr, nullptr))
        .add(std::make_shared<ResampleKernel>(q, nullptr, nullptr, 0))
        .add(std::make_shared<PassKernel>(q, nullptr, nullptr, true));
    for (auto _ : state) filter.process();
    // Items are pixels, which makes the rates of the two widths comparable.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(w * h));
}
BENCHMARK(BM_PassChain)->Arg(640)->Arg(1920)->Unit(benchmark::kMillisecond);

void BM_RgbaRoundTrip(benchmark::State& state) {
    const std::size_t w = 1920, h = 1080;
    std::vector<float> in(w * h * 4, 0.25f), out(w * h * 4);
    // Argument 0 clears the half flag, 1 sets it, for upload and download alike.
    const bool half = state.range(0) != 0;
    for (auto _ : state) {
        Rgba2Texture to(gpu().queue, in.data(), w, h, false, half);
        RgbaFromTexture(gpu().queue, out.data(), to.get_texture(), false, half);
    }
}
BENCHMARK(BM_RgbaRoundTrip)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
