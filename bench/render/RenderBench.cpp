// Renders the default halation look through the plug-in (loaded by the test host) at 1080p
// and 2160p on the OpenCL device, and prints the frame time (the render action, without the
// test host's copies) beside the film filter alone, measured in turns with the frames, one
// copy pass over the same frame (the memory floor) and the share of each stage of the film
// filter. With the look "full" the in-process film filter and the stage table also run the
// grain, the vignette and bloom (the halation build's frame through the plug-in stays as it is).
//
//   kopravel_bench_render [repetitions] [bundle] [halation|full]

#include <CL/cl.h>
#include <kopravel/ofxhost/Host.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "PluginBench.h"
#include "StageTimes.h"
#include "kopravel/State.h"
#include "kopravel/effects/FilmDamage.h"
#include "kopravel/effects/GateWeave.h"
#include "kopravel/effects/Overscan.h"
#include "kopravel/gpu/DeviceCache.h"
#include "kopravel/gpu/Rgba.h"
#include "kopravel/gpu/TextureHolder.h"
#include "kopravel/processor/Film.h"
#include "kopravel/processor/HalfUpload.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace kopravel;
using bench::finish;
using bench::median_ms;

// The presence flags of the halation build (Input with chromatic-aberration reduction, and
// Halation); the state's JSON form does not carry them.
void mark_halation_build(State& s) {
    s.input.camera.include = false;
    s.input.ca_reduction.include = true;
    s.input.developer.include = false;
    s.film.include = s.film_compression.include = s.expand.include = false;
    s.print_options.include = s.print_options.color_head.include = false;
    s.print_options.print_media.include = false;
    s.output.false_colors.include = false;
    s.grain_options.include = s.bloom_options.include = s.vignette_options.include = false;
    s.halation_options.include = true;
    s.film_breath.include = s.gate_weave.include = s.film_damage.include = false;
    s.overscan.include = s.output.include = s.blur.include = s.color_checker.include = false;
}

// The full look: halation, bloom, vignette and film grain on top of the halation build.
void mark_full_look(State& s) {
    s.bloom_options.include = s.bloom_options.enabled = true;
    s.vignette_options.include = s.vignette_options.enabled = true;
    s.grain_options.include = s.grain_options.enabled = true;
    s.grain_options.type = 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string bundle = argc > 2 && *argv[2] ? argv[2] : KOPRAVEL_HALATION_BUNDLE;
    const bool full = argc > 3 && std::string(argv[3]) == "full";
    const bench::Scratch scratch("render");
    ::setenv("KOPRAVEL_STATE_DUMP", (scratch.path() + "/state.json").c_str(), 1);

    ofxhost::Host host;
    if (!bench::start_plugin(host, bundle)) return 1;

    gpu_device_cache cache;
    const void* queue = bench::render_queue(cache);
    if (!queue) return 1;

    for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{3840, 2160}}) {
        const auto image = bench::scene(w, h);
        ofxhost::RenderOptions device;
        device.opencl = true;
        // Warm-up: programs and kernels built and cached, frame textures kept, state dumped.
        (void)host.render(image, device);
        (void)host.render(image, {});

        // The render state the plug-in used, for the in-process stage timings.
        State state;
        {
            std::ifstream file(scratch.path() + "/state.json");
            if (!file || state.read_json(file)) {
                std::fprintf(stderr, "no render state dumped\n");
                return 1;
            }
        }
        mark_halation_build(state);
        if (full) mark_full_look(state);
        const bool half = state.input.precision_half;
        Rgba2Texture upload(queue, image.pixels.data(), std::size_t(w), std::size_t(h), false,
                            half);
        const auto source = upload.get_texture();
        const auto destination = TextureHolder::Make(queue, source->get_desc(), nullptr);
        const auto ping = TextureHolder::Make(queue, source->get_desc(), nullptr);
        const auto run_film = [&] {
            processor::Film film(queue, state, nullptr, nullptr, std::make_shared<Region>(), false,
                                 {});
            film.set_source(source);
            film.set_destination(destination);
            film.process();
            finish(queue);
        };
        run_film();

        // The plug-in's frame is the render action alone (for OpenCL renders until the queue is
        // finished), not the test host's own copies of the images around it. Frames and the
        // film filter alone take turns, so the difference (the frame's cost outside the film
        // filter) is measured under the same load.
        std::vector<double> frame_device_runs, frame_host_runs, call_device_runs, call_host_runs,
            film_runs, outside_device_runs, outside_host_runs;
        const auto ms_since = [](Clock::time_point start) {
            return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        };
        for (int i = 0; i < runs; ++i) {
            auto start = Clock::now();
            const auto on_device = host.render(image, device);
            call_device_runs.push_back(ms_since(start));
            frame_device_runs.push_back(on_device.render_ms);
            start = Clock::now();
            run_film();
            film_runs.push_back(ms_since(start));
            start = Clock::now();
            const auto on_host = host.render(image, {});
            call_host_runs.push_back(ms_since(start));
            frame_host_runs.push_back(on_host.render_ms);
            outside_device_runs.push_back(frame_device_runs.back() - film_runs.back());
            outside_host_runs.push_back(frame_host_runs.back() - film_runs.back());
        }
        using bench::median;
        const double frame_device = median(frame_device_runs);
        const double frame_host = median(frame_host_runs);
        const double call_device = median(call_device_runs);
        const double call_host = median(call_host_runs);
        const double film_ms = median(film_runs);

        const double copy = median_ms(runs, [&] {
            PassKernel(queue, source, destination).process();
            finish(queue);
        });
        const double upload_ms = median_ms(runs, [&] {
            Rgba2Texture(queue, image.pixels.data(), std::size_t(w), std::size_t(h), false, half);
            finish(queue);
        });
        std::vector<float> back(image.pixels.size());
        const double download_ms =
            median_ms(runs, [&] { RgbaFromTexture(queue, back.data(), destination, false, half); });
        // The plug-in's road for host memory at half precision: converted on the host.
        const double host_upload_ms =
            half ? median_ms(runs,
                             [&] {
                                 processor::upload_rgba_half(ping, image.pixels.data());
                                 finish(queue);
                             })
                 : 0.0;
        const double host_download_ms =
            half ? median_ms(runs,
                             [&] { (void)processor::download_rgba_half(destination, back.data()); })
                 : 0.0;
        std::printf("\n%dx%d (%s precision), median of %d\n", w, h, half ? "half" : "full", runs);
        std::printf(
            "  frame through the plug-in, host OpenCL buffers: %8.2f ms"
            "  (with the test host's copies %.2f ms)\n",
            frame_device, call_device);
        std::printf(
            "  frame through the plug-in, host memory:         %8.2f ms"
            "  (with the test host's copies %.2f ms)\n",
            frame_host, call_host);
        std::printf("  one copy pass (memory floor):                    %8.2f ms\n", copy);
        std::printf("  film filter alone%s: %.2f ms = %.1f copy passes\n",
                    full ? " (full look: halation, bloom, vignette, film grain)" : "", film_ms,
                    film_ms / copy);
        // Load from elsewhere only adds time: the fastest runs show the cost best.
        const auto fastest = [](const std::vector<double>& v) {
            return *std::min_element(v.begin(), v.end());
        };
        std::printf(
            "  frame outside the film filter: %.2f ms (host OpenCL buffers), %.2f ms (host "
            "memory); fastest runs: %.2f ms, %.2f ms\n",
            median(outside_device_runs), median(outside_host_runs),
            fastest(frame_device_runs) - fastest(film_runs),
            fastest(frame_host_runs) - fastest(film_runs));
        std::printf("  upload %.2f ms, download to host memory %.2f ms (device conversion)\n",
                    upload_ms, download_ms);
        if (half)
            std::printf(
                "  upload %.2f ms, download to host memory %.2f ms (host conversion, "
                "kept texture)\n",
                host_upload_ms, host_download_ms);

        // Each enabled stage on its own (texture to texture), with its share of their sum.
        const auto time_stages = [&](const State& timed) {
            const auto stages = bench::time_stages(queue, timed, source, ping, runs);
            double total = 0.0;
            for (const auto& stage : stages) total += stage.second;
            for (const auto& [name, ms] : stages)
                std::printf("  %-36s %8.2f ms  %5.1f%%  %5.2f copies\n", name.c_str(), ms,
                            100.0 * ms / total, ms / copy);
        };
        time_stages(state);
        // A stage whose frames come from a process-wide cache is run 40 times first: frames
        // drawn at random reach nearly all the cached images within a few dozen runs, after
        // which every frame comes from the cache (the steady state of a playing clip).
        const auto time_warmed = [&](const State& timed, Kernel&& warm, const char* title) {
            for (int i = 0; i < 40; ++i) warm.process();
            finish(queue);
            std::printf("  %s:\n", title);
            time_stages(timed);
        };
        // The same chain showing the picture in the default film gate (static, with
        // perforations; the gate cache decodes each perforation frame on first use): the
        // overscan stage's share.
        State gated = state;
        gated.overscan.include = gated.overscan.enabled = true;
        time_warmed(gated, OverscanKernel(queue, gated, source, ping),
                    "with the film gate (overscan on, default gate, frames cached)");
        // The same chain with film damage on (the default types: 4 dust, 4 hairs and 2
        // scratches a frame at most, amount jitter on; sprites decoded on first use): the
        // damage stage's share.
        State damaged = state;
        damaged.film_damage.include = damaged.film_damage.enabled = true;
        time_warmed(damaged, FilmDamageKernel(queue, damaged, source, ping),
                    "with film damage (default damage types, sprites cached)");
        // The same chain with gate weave on (a frame of the default weave). In the film the stage
        // runs in place after the output blend, so it first copies its source: its share is
        // taken from whole films with and without it.
        State weaving = state;
        weaving.gate_weave.include = weaving.gate_weave.enabled = true;
        weaving.gate_weave.scale = 0.985f;
        weaving.gate_weave.translate_x = 0.0002f;
        weaving.gate_weave.translate_y = -0.0001f;
        weaving.gate_weave.angle = 0.0003f;
        std::printf("  with gate weave (on, a frame of the default weave):\n");
        time_stages(weaving);
        const auto film_of = [&](const State& s) {
            return median_ms(runs, [&] {
                processor::Film film(queue, s, nullptr, nullptr, std::make_shared<Region>(), false,
                                     {});
                film.set_source(source);
                film.set_destination(destination);
                film.process();
                finish(queue);
            });
        };
        const double without_ms = film_of(state), with_ms = film_of(weaving);
        const double in_place_ms = median_ms(runs, [&] {
            GateWeaveKernel(queue, weaving, ping, ping).process();
            finish(queue);
        });
        std::printf(
            "  gate weave in place (its copy + its pass): %.2f ms = %.2f copy passes; film "
            "filter %.2f ms with it, %.2f ms without: %.1f%% of the frame's filter\n",
            in_place_ms, in_place_ms / copy, with_ms, without_ms,
            100.0 * (with_ms - without_ms) / with_ms);
    }
    cache.return_command_queue(queue);
    return 0;
}
