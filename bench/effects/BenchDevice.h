// The OpenCL device the effect benchmarks run on, and the upload of their pictures.
#pragma once

#include <CL/cl.h>

#include <cstddef>
#include <vector>

#include "kopravel/gpu/DeviceCache.h"
#include "kopravel/gpu/Kernel.h"
#include "kopravel/gpu/TextureHolder.h"

namespace kopravel::bench {

// The first render device's command queue; null when the machine has none.
struct Device {
    gpu_device_cache cache;
    const void* queue = nullptr;
    Device() {
        auto devices = cache.get_render_devices();
        if (!devices.empty())
            queue = cache.get_command_queue(gpu_device_cache::get_device_id(devices.front()));
    }
};

inline Device& device() {
    static Device d;
    return d;
}

inline void finish() { clFinish(static_cast<cl_command_queue>(const_cast<void*>(device().queue))); }

// A w x h picture of the given RGBA floats: a 32-bit float texture, or with `half` a half-float
// one (the plug-in's precision), filled by a copy pass.
inline TextureHolder::Ptr upload(const std::vector<float>& pixels, std::size_t w, std::size_t h,
                                 bool half) {
    TextureDesc d;
    d.width = w;
    d.height = h;
    auto full = TextureHolder::Make(device().queue, d, pixels.data());
    if (!half) return full;
    d.pixel_format = TextureDesc::rgba16float;
    auto halved = TextureHolder::Make(device().queue, d);
    PassKernel(device().queue, full, halved).process();
    finish();
    return halved;
}

}  // namespace kopravel::bench
