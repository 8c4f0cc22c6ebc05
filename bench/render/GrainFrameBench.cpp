// Film grain through the plug-in: frames of the full-engine bundle (loaded by the test host,
// every parameter at its default but halation on) rendered at 1080p and 2160p on the OpenCL
// device with the host's OpenCL buffers, without film grain, with it, and with the full look
// (halation, bloom, vignette and film grain), in turns so that all three see the same load.
// Prints the median of each beside one copy pass over the same frame, and what film grain adds
// to a frame in copy passes.
//
//   kopravel_bench_grain_frame [repetitions] [bundle]

#include <CL/cl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "PluginBench.h"
#include "kopravel/gpu/Kernel.h"
#include "kopravel/gpu/TextureHolder.h"

namespace {

using namespace kopravel;

struct Look {
    const char* name;
    bool grain, bloom, vignette;
};

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string bundle = argc > 2 && *argv[2] ? argv[2] : KOPRAVEL_FULL_ENGINE_BUNDLE;
    const bench::Scratch scratch("grain");
    ofxhost::Host host;
    if (!bench::start_plugin(host, bundle)) return 1;

    const Look looks[] = {
        {"halation", false, false, false},
        {"halation and film grain", true, false, false},
        {"full look (halation, bloom, vignette, film grain)", true, true, true},
    };
    const auto set_look = [&](const Look& look) {
        return host.set_bool("grainEnabled", look.grain) == kOfxStatOK &&
               host.set_bool("bloomCorrectionEnabled", look.bloom) == kOfxStatOK &&
               host.set_bool("vignetteEnabled", look.vignette) == kOfxStatOK;
    };
    if (!set_look(looks[2])) {
        std::fprintf(stderr, "%s has no Grain, Bloom or Vignette tool\n", bundle.c_str());
        return 1;
    }

    gpu_device_cache cache;
    const void* queue = bench::render_queue(cache);
    if (!queue) return 1;

    ofxhost::RenderOptions device;
    device.opencl = true;
    for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{3840, 2160}}) {
        const auto image = bench::scene(w, h);
        // Warm-up: programs and kernels built and cached, frame textures kept.
        for (const Look& look : looks) {
            set_look(look);
            if (host.render(image, device).status != kOfxStatOK) {
                std::fprintf(stderr, "the %s frame failed\n", look.name);
                return 1;
            }
        }

        // The copy pass over a frame of the plug-in's precision (half floats at its default).
        TextureDesc desc;
        desc.width = std::size_t(w);
        desc.height = std::size_t(h);
        desc.pixel_format = TextureDesc::rgba16float;
        const auto source = TextureHolder::Make(queue, desc);
        const auto destination = TextureHolder::Make(queue, desc);
        PassKernel pass(queue, source, destination);

        std::vector<std::vector<double>> frames(std::size(looks));
        std::vector<double> copies;
        for (int i = 0; i < runs; ++i) {
            for (std::size_t l = 0; l < std::size(looks); ++l) {
                set_look(looks[l]);
                frames[l].push_back(host.render(image, device).render_ms);
            }
            const auto start = std::chrono::steady_clock::now();
            pass.process();
            clFinish(static_cast<cl_command_queue>(const_cast<void*>(queue)));
            copies.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
        }
        const double copy = bench::median(copies);
        std::printf("\n%dx%d, half precision, host OpenCL buffers, median of %d\n", w, h, runs);
        std::printf("  one copy pass:                          %8.2f ms\n", copy);
        for (std::size_t l = 0; l < std::size(looks); ++l) {
            const double ms = bench::median(frames[l]);
            std::printf("  %-50s %8.2f ms = %5.1f copy passes\n", looks[l].name, ms, ms / copy);
        }
        // Differences of the runs taken together, so that load shared by a turn cancels.
        std::vector<double> added;
        for (int i = 0; i < runs; ++i) added.push_back(frames[1][i] - frames[0][i]);
        const double grain = bench::median(added);
        std::printf("  film grain adds %.2f ms = %.1f copy passes\n", grain, grain / copy);
    }
    cache.return_command_queue(queue);
    return 0;
}
