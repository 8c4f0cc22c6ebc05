#pragma once
// Shared set-up of the OpenCL tests: one device cache per process and a
// borrowed command queue per test.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "kopravel/gpu/ArgBinder.h"
#include "kopravel/gpu/DeviceCache.h"
#include "kopravel/gpu/TextureHolder.h"

namespace kopravel::test {

inline constexpr const char* kTestProgram = "tests/gpulib/TestKernels.cl";

inline gpu_device_cache& device_cache() {
    static gpu_device_cache cache;
    return cache;
}

class GpuTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every launch of a test binds each of its kernel's arguments once.
        set_kernel_argument_check(true);
        auto devices = device_cache().get_render_devices();
        ASSERT_FALSE(devices.empty()) << "no OpenCL device";
        device = devices.front();
        queue = device_cache().get_command_queue(gpu_device_cache::get_device_id(device));
        ASSERT_NE(queue, nullptr);
    }
    void TearDown() override {
        if (queue) device_cache().return_command_queue(queue);
    }

    // A w x h 32-bit float texture whose channels all differ: texel (x, y)
    // channel c holds (y * w + x) * 4 + c.
    TextureHolder::Ptr unique_texture(std::size_t w, std::size_t h,
                                      TextureDesc::PixelFormat format = TextureDesc::rgba32float) {
        std::vector<float> pixels(w * h * 4);
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<float>(i);
        TextureDesc d;
        d.width = w;
        d.height = h;
        auto source = TextureHolder::Make(queue, d, pixels.data());
        if (format == TextureDesc::rgba32float) return source;
        d.pixel_format = format;
        return source;
    }

    TextureHolder::Ptr blank_texture(std::size_t w, std::size_t h) {
        TextureDesc d;
        d.width = w;
        d.height = h;
        return TextureHolder::Make(queue, d, nullptr);
    }

    static std::vector<float> read(const TextureHolder::Ptr& t) {
        std::vector<float> out;
        EXPECT_FALSE(t->get_bytes(out));
        return out;
    }

    const void* device = nullptr;
    const void* queue = nullptr;
};

}  // namespace kopravel::test
