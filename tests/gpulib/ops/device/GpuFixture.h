#pragma once
// A command queue on the first OpenCL device (PoCL's CPU device in CI) and
// small helpers to move RGBA float pictures in and out of textures.

#include <CL/cl.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "kopravel/gpu/TextureHolder.h"

namespace gpuops_test {

// Two queues on one context of the first device (null without a device).
inline const std::array<cl_command_queue, 2>& shared_queues() {
    static const std::array<cl_command_queue, 2> queues = [] {
        std::array<cl_command_queue, 2> out{};
        cl_platform_id platform = nullptr;
        cl_uint count = 0;
        if (clGetPlatformIDs(1, &platform, &count) != CL_SUCCESS || count == 0) return out;
        cl_device_id device = nullptr;
        if (clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 1, &device, nullptr) != CL_SUCCESS)
            return out;
        cl_int error = CL_SUCCESS;
        cl_context context = clCreateContext(nullptr, 1, &device, nullptr, nullptr, &error);
        if (error != CL_SUCCESS) return out;
        for (auto& q : out) {
            q = clCreateCommandQueueWithProperties(context, device, nullptr, &error);
            if (error != CL_SUCCESS) return std::array<cl_command_queue, 2>{};
        }
        return out;
    }();
    return queues;
}

inline const void* shared_queue() { return shared_queues()[0]; }
inline const void* second_queue() { return shared_queues()[1]; }

inline void finish(const void* queue) {
    clFinish(static_cast<cl_command_queue>(const_cast<void*>(queue)));
}

class GpuTest : public ::testing::Test {
protected:
    void SetUp() override {
        queue = shared_queue();
        if (!queue) GTEST_SKIP() << "no OpenCL device";
    }

    std::shared_ptr<kopravel::TextureHolder> texture(
        std::size_t width, std::size_t height, const std::vector<float>& rgba,
        kopravel::TextureDesc::PixelFormat format = kopravel::TextureDesc::rgba32float) const {
        kopravel::TextureDesc desc;
        desc.width = width;
        desc.height = height;
        desc.pixel_format = format;
        desc.type = kopravel::TextureDesc::i2d;
        return kopravel::TextureHolder::Make(queue, desc, rgba.empty() ? nullptr : rgba.data());
    }

    std::shared_ptr<kopravel::TextureHolder> blank(std::size_t width, std::size_t height) const {
        return texture(width, height, std::vector<float>(width * height * 4, 0.0f));
    }

    static std::vector<float> read(const std::shared_ptr<kopravel::TextureHolder>& texture) {
        std::vector<float> out;
        EXPECT_FALSE(texture->get_bytes(out));
        return out;
    }

    const void* queue = nullptr;
};

// Deterministic pseudo-random picture in [0, 1).
inline std::vector<float> noise(std::size_t width, std::size_t height, unsigned seed = 1) {
    std::vector<float> out(width * height * 4);
    unsigned s = seed * 2654435761u + 1u;
    for (auto& v : out) {
        s = s * 1664525u + 1013904223u;
        v = static_cast<float>(s >> 8) / 16777216.0f;
    }
    return out;
}

inline float max_difference(const std::vector<float>& a, const std::vector<float>& b) {
    EXPECT_EQ(a.size(), b.size());
    float m = 0.0f;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        m = std::max(m, std::fabs(a[i] - b[i]));
    return m;
}

}  // namespace gpuops_test
