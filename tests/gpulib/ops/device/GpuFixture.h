#pragma once
// A command queue on the first OpenCL device (PoCL's CPU device in CI) and
// small helpers to move RGBA float pictures in and out of textures.

#include <CL/cl.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "kopravel/gpu/Channels.h"
#include "kopravel/gpu/Command.h"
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
    // Nothing of a test is left running when it ends: the process may end next, and a driver
    // still running a launch then crashes it (the device registry finishes its own queues).
    void TearDown() override {
        for (const auto q : shared_queues())
            if (q) finish(q);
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

// The channel transfers' element kernels ("image_to_one_channel", "one_channel_to_image",
// "swap_channels_kernel"), one plane of `width` x `height` floats at a time: the reference the
// wide paths are held to. The merge covers the whole destination.
template <class Plane>
void split_one_channel(kopravel::Function& split, const std::shared_ptr<kopravel::TextureHolder>& source,
                       const Plane& plane, std::int32_t width, std::int32_t height,
                       std::size_t channel, const kopravel::ChannelsInput::Transform& t) {
    split.execute([&](kopravel::CommandEncoder& e) {
        e.set(source, 0);
        e.set(plane, 1);
        e.set(width, 2);
        e.set(height, 3);
        e.set(static_cast<std::int32_t>(channel), 4);
        e.set(t.slope[channel], 5);
        e.set(t.offset[channel], 6);
        e.set(t.enabled[channel], 7);
        e.set(t.direction, 8);
        e.set(t.type, 9);
        return kopravel::CommandEncoder::Size{static_cast<std::size_t>(width),
                                              static_cast<std::size_t>(height), 1};
    });
}

template <class Plane>
void merge_one_channel(kopravel::Function& merge,
                       const std::shared_ptr<kopravel::TextureHolder>& destination,
                       const Plane& plane, std::int32_t width, std::int32_t height,
                       std::size_t channel, const kopravel::ChannelsInput::Transform& t) {
    merge.execute([&](kopravel::CommandEncoder& e) {
        e.set(destination, 0);
        e.set(destination, 1);
        e.set(plane, 2);
        e.set(width, 3);
        e.set(height, 4);
        e.set(static_cast<std::int32_t>(channel), 5);
        e.set(t.slope[channel], 6);
        e.set(t.offset[channel], 7);
        e.set(t.enabled[channel], 8);
        e.set(t.direction, 9);
        e.set(t.type, 10);
        return kopravel::CommandEncoder::Size{destination->get_width(), destination->get_height(), 1};
    });
}

template <class From, class To>
void copy_plane(kopravel::Function& copy, const From& from, const To& to, std::int32_t width,
                std::int32_t height) {
    copy.execute([&](kopravel::CommandEncoder& e) {
        e.set(from, 0);
        e.set(to, 1);
        e.set(width, 2);
        e.set(height, 3);
        return kopravel::CommandEncoder::Size{static_cast<std::size_t>(width),
                                              static_cast<std::size_t>(height), 1};
    });
}

}  // namespace gpuops_test
