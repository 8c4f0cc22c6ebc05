// What a frame costs through the plug-in, look by look: the shipped halation look (the halation
// bundle, halation on) and, on the full-engine bundle, the full look (halation, bloom, grain,
// vignette, print), film grain alone, the film print alone, the film gate (overscan), film
// damage with gate weave, and every tool off. Each look is rendered at 1280 x 720, 1920 x 1080
// and 3840 x 2160 on the OpenCL device with the host's OpenCL buffers, in turns with the other
// looks and with a copy pass over a frame of the plug-in's precision (the fastest of three), so
// that all of them see the same load. Prints each look's median in milliseconds and in copy
// passes (each frame over the copy pass of its own turn), with the fastest and slowest turn; a
// look the plug-in answers as an identity (the host copies the frame, no render) says so.
//
//   kopravel_bench_looks [repetitions] [sizes: 720,1080,2160] [looks: a comma list of names]
//                        [stages]
//
// With "stages", each look's enabled stages are then timed one by one in the process (the
// film filter built from the render state the plug-in dumped), beside the copy pass.
//
// With KOPRAVEL_BENCH_BEFORE set to a folder holding both bundles of another build, each look is
// rendered by that build too, in the same turns, and printed beside ("before" and "now"): on a
// shared machine only builds measured in turns compare.
//
// The kernel programs are built on the first frame of each bundle (a minute or more on a CPU
// device); with KOPRAVEL_USER_LOCAL set, its kernel cache is kept for the next run.

#include <CL/cl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "PluginBench.h"
#include "StageTimes.h"
#include "kopravel/gpu/Rgba.h"
#include "kopravel/gpu/Kernel.h"
#include "kopravel/gpu/TextureHolder.h"

namespace {

using namespace kopravel;

struct Look {
    const char* name;
    bool full_engine;                         // the full-engine bundle, else the halation bundle
    std::function<bool(ofxhost::Host&)> set;  // from every tool off
};

bool set_all(ofxhost::Host& host, const std::vector<std::pair<const char*, bool>>& switches) {
    for (const auto& [name, on] : switches)
        if (host.set_bool(name, on) != kOfxStatOK) {
            std::fprintf(stderr, "no parameter %s\n", name);
            return false;
        }
    return true;
}

// Every tool off ("Disable All Tools"), then the look's tools on.
std::function<bool(ofxhost::Host&)> tools(std::vector<const char*> on,
                                          std::function<bool(ofxhost::Host&)> more = {}) {
    return [on = std::move(on), more = std::move(more)](ofxhost::Host& host) {
        if (host.press_button("allDisableButton") != kOfxStatOK) return false;
        std::vector<std::pair<const char*, bool>> switches;
        for (const char* name : on) switches.emplace_back(name, true);
        return set_all(host, switches) && (!more || more(host));
    };
}

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    for (std::string part; std::getline(stream, part, ',');)
        if (!part.empty()) parts.push_back(part);
    return parts;
}

struct Series {
    std::vector<double> ms, passes;
    bool identity = false;

    void print(const char* name, const char* build) const {
        if (identity) {
            std::printf("  %-20s%s identity: the host copies the frame (no render)\n", name, build);
            return;
        }
        std::printf("  %-20s%s %9.2f ms  %6.1f copy passes (%.1f-%.1f)\n", name, build,
                    bench::median(ms), bench::median(passes),
                    *std::min_element(passes.begin(), passes.end()),
                    *std::max_element(passes.begin(), passes.end()));
    }
};

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<int> heights;
    for (const auto& h : split(argc > 2 && *argv[2] ? argv[2] : "720,1080,2160"))
        heights.push_back(std::atoi(h.c_str()));
    const std::vector<std::string> chosen = split(argc > 3 ? argv[3] : "");
    const bool stages = argc > 4 && std::string(argv[4]) == "stages";

    // Without a folder of the caller's, a scratch folder (its kernel cache goes with it).
    std::unique_ptr<bench::Scratch> scratch;
    if (!std::getenv("KOPRAVEL_USER_LOCAL")) scratch = std::make_unique<bench::Scratch>("looks");
    std::printf("user data: %s\n", std::getenv("KOPRAVEL_USER_LOCAL"));
    // Read by the plug-ins when they load: each state update writes the render state there.
    const std::string dump = "/tmp/kopravel-bench-looks-state-" + std::to_string(::getpid());
    ::setenv("KOPRAVEL_STATE_DUMP", dump.c_str(), 1);

    // The print look's exposure is half a stop (the print LUT applied; neutral settings copy
    // the picture), the full look's the default.
    const auto print_exposure = [](double stops) {
        return [stops](ofxhost::Host& host) {
            return host.set_double("printCorrectionExposure", stops) == kOfxStatOK;
        };
    };
    const std::vector<Look> all = {
        {"shipped halation", false, tools({"halationEnabled"})},
        {"full look", true,
         tools({"halationEnabled", "bloomCorrectionEnabled", "grainEnabled", "vignetteEnabled",
                "printCorrectionEnabled"},
               print_exposure(0.0))},
        {"grain", true, tools({"grainEnabled"})},
        {"print", true, tools({"printCorrectionEnabled"}, print_exposure(0.5))},
        {"overscan", true, tools({"overscanEnabled"})},
        {"damage with weave", true, tools({"filmDamageEnabled", "gateWeaveEnabled"})},
        {"all off", true, tools({})},
    };
    std::vector<const Look*> looks;
    for (const auto& look : all)
        if (chosen.empty() || std::find(chosen.begin(), chosen.end(), look.name) != chosen.end())
            looks.push_back(&look);
    if (looks.empty()) {
        std::fprintf(stderr, "no such look\n");
        return 1;
    }

    ofxhost::Host halation, full;
    if (!bench::start_plugin(halation, KOPRAVEL_HALATION_BUNDLE) ||
        !bench::start_plugin(full, KOPRAVEL_FULL_ENGINE_BUNDLE))
        return 1;
    const char* before_folder = std::getenv("KOPRAVEL_BENCH_BEFORE");
    const bool before = before_folder && *before_folder;
    ofxhost::Host halation_before, full_before;
    if (before) {
        const std::string folder = before_folder;
        if (!bench::start_plugin(halation_before,
                                 folder + "/KopravelHalationOpenCL_x86_64_v7.ofx.bundle") ||
            !bench::start_plugin(full_before, folder + "/KopravelFullEngine_test.ofx.bundle"))
            return 1;
    }
    const auto host_of = [&](const Look& look, bool of_before = false) -> ofxhost::Host& {
        if (of_before) return look.full_engine ? full_before : halation_before;
        return look.full_engine ? full : halation;
    };

    gpu_device_cache cache;
    const void* queue = bench::render_queue(cache);
    if (!queue) return 1;
    ofxhost::RenderOptions device;
    device.opencl = true;

    for (const int h : heights) {
        const int w = h * 16 / 9;
        const auto image = bench::scene(w, h);
        // Warm-up: programs built and cached, frame textures kept, gate frames and damage
        // sprites decoded for the first time.
        for (const Look* look : looks) {
            for (const bool of_before : {false, true}) {
                if (of_before && !before) continue;
                auto& host = host_of(*look, of_before);
                if (!look->set(host)) return 1;
                for (int i = 0; i < 3; ++i)
                    if (host.render(image, device).status != kOfxStatOK) {
                        std::fprintf(stderr, "the %s frame failed\n", look->name);
                        return 1;
                    }
            }
        }
        TextureDesc desc;
        desc.width = std::size_t(w);
        desc.height = std::size_t(h);
        desc.pixel_format = TextureDesc::rgba16float;  // the plug-in's default precision
        const auto source = TextureHolder::Make(queue, desc);
        const auto destination = TextureHolder::Make(queue, desc);
        PassKernel pass(queue, source, destination);
        const auto copy_ms = [&] {
            const auto start = std::chrono::steady_clock::now();
            pass.process();
            clFinish(static_cast<cl_command_queue>(const_cast<void*>(queue)));
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                             start)
                .count();
        };
        (void)copy_ms();

        std::vector<Series> series(looks.size()), series_before(looks.size());
        std::vector<double> copies;
        for (int i = 0; i < runs; ++i) {
            // The turn's copy pass: the fastest of three (a pass this short is easily delayed).
            const double copy = std::min({copy_ms(), copy_ms(), copy_ms()});
            copies.push_back(copy);
            for (std::size_t l = 0; l < looks.size(); ++l) {
                for (const bool of_before : {false, true}) {
                    if (of_before && !before) continue;
                    auto& host = host_of(*looks[l], of_before);
                    looks[l]->set(host);
                    const auto result = host.render(image, device);
                    auto& into = of_before ? series_before[l] : series[l];
                    into.identity = !result.identity_clip.empty();
                    into.ms.push_back(result.render_ms);
                    into.passes.push_back(result.render_ms / copy);
                }
            }
        }
        std::printf("\n%dx%d, half precision, host OpenCL buffers, %d turns\n", w, h, runs);
        std::printf("  one copy pass: median %.2f ms (%.2f-%.2f)\n", bench::median(copies),
                    *std::min_element(copies.begin(), copies.end()),
                    *std::max_element(copies.begin(), copies.end()));
        for (std::size_t l = 0; l < looks.size(); ++l) {
            if (before) series_before[l].print(looks[l]->name, " before");
            series[l].print(looks[l]->name, before ? " now   " : "");
        }
        std::fflush(stdout);
        if (stages) {
            // The look's film filter stage by stage, from the state its last frame used.
            Rgba2Texture upload(queue, image.pixels.data(), std::size_t(w), std::size_t(h), false,
                                true);
            const auto into = TextureHolder::Make(queue, upload.get_texture()->get_desc());
            const double copy = bench::median(copies);
            for (const Look* look : looks) {
                auto& host = host_of(*look);
                look->set(host);
                (void)host.render(image, device);
                std::ifstream file(dump);
                std::stringstream text;
                text << file.rdbuf();
                State state;
                std::istringstream json(text.str());
                const auto doc = nlohmann::json::parse(text.str(), nullptr, false);
                if (state.read_json(json) || doc.is_discarded() || !doc.contains("present")) {
                    std::fprintf(stderr, "no render state dumped for %s\n", look->name);
                    continue;
                }
                bench::apply_presence(state, doc["present"]);
                std::printf("  %s, stage by stage:\n", look->name);
                for (const auto& [name, ms] :
                     bench::time_stages(queue, state, upload.get_texture(), into, runs))
                    std::printf("    %-28s %9.2f ms  %6.2f copy passes\n", name.c_str(), ms,
                                ms / copy);
            }
            std::fflush(stdout);
        }
    }
    std::remove(dump.c_str());
    cache.return_command_queue(queue);
    return 0;
}
