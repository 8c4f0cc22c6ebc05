#pragma once
// What the benchmarks that render through the plug-in share: a scratch folder for the
// instance's user data, the plug-in opened and started in the test host with halation on, the
// render queue of the first OpenCL device, the test picture and medians.

#include <kopravel/ofxhost/Host.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kopravel/gpu/DeviceCache.h"

namespace kopravel::bench {

// A folder of its own for this run (removed when it ends), which the instance takes for its
// user data.
class Scratch {
public:
    explicit Scratch(const std::string& name)
        : path_("/tmp/kopravel-bench-" + name + "-" + std::to_string(::getpid())) {
        std::filesystem::create_directories(path_ + "/user");
        ::setenv("KOPRAVEL_USER_LOCAL", (path_ + "/user").c_str(), 1);
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Opens the bundle in the host and starts an instance with halation on; prints the device, or
// why it could not.
inline bool start_plugin(ofxhost::Host& host, const std::string& bundle) {
    if (const auto error = host.open(bundle); !error.empty()) {
        std::fprintf(stderr, "cannot open %s: %s\n", bundle.c_str(), error.c_str());
        return false;
    }
    if (host.start() != kOfxStatOK || host.set_bool("halationEnabled", true) != kOfxStatOK) {
        std::fprintf(stderr, "the plug-in did not start\n");
        return false;
    }
    std::printf("device: %s\n", host.opencl_device_name().c_str());
    return true;
}

// A command queue of the first render device (given back to the cache when done), null with
// a message when there is none.
inline const void* render_queue(gpu_device_cache& cache) {
    const auto devices = cache.get_render_devices();
    if (devices.empty()) {
        std::fprintf(stderr, "no OpenCL device\n");
        return nullptr;
    }
    return cache.get_command_queue(gpu_device_cache::get_device_id(devices[0]));
}

// A dark red ramp with a row of white bars across the middle: halation's bright edges.
inline ofxhost::RgbaImage scene(int w, int h) {
    ofxhost::RgbaImage image(w, h, 0.05f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float* p = image.at(x, y);
            p[0] = 0.05f + 0.3f * float(x) / float(w);
            p[3] = 1.0f;
            if ((x / (w / 8)) % 2 == 0 && std::abs(y - h / 2) < h / 20) p[0] = p[1] = p[2] = 1.0f;
        }
    return image;
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace kopravel::bench
