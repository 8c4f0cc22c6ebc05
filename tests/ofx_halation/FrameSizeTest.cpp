// Frames larger than the device's images, through the test host on the halation plug-in: the
// render fails at once and says that the frame exceeds the device's image size, with both sizes
// (it reported "bad allocation", as if memory were short).
#include <gtest/gtest.h>
#include <kopravel/ofxhost/Host.h>

#define CL_TARGET_OPENCL_VERSION 300
#include <CL/cl.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "HostFixture.h"

using namespace kopravel::ofxhost;

std::string kopravel::test::host::installation(const std::string&) {
    return KOPRAVEL_HALATION_BUNDLE;
}

namespace {

// The largest 2D image any OpenCL device of the machine takes: no device the plug-in may render
// on takes a larger frame.
std::pair<std::size_t, std::size_t> largest_image_limits() {
    std::size_t width = 0, height = 0;
    cl_uint platforms = 0;
    clGetPlatformIDs(0, nullptr, &platforms);
    std::vector<cl_platform_id> ids(platforms);
    if (platforms) clGetPlatformIDs(platforms, ids.data(), nullptr);
    for (cl_platform_id platform : ids) {
        cl_uint count = 0;
        if (clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 0, nullptr, &count) != CL_SUCCESS)
            continue;
        std::vector<cl_device_id> devices(count);
        clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, count, devices.data(), nullptr);
        for (cl_device_id d : devices) {
            std::size_t w = 0, h = 0;
            clGetDeviceInfo(d, CL_DEVICE_IMAGE2D_MAX_WIDTH, sizeof w, &w, nullptr);
            clGetDeviceInfo(d, CL_DEVICE_IMAGE2D_MAX_HEIGHT, sizeof h, &h, nullptr);
            width = std::max(width, w);
            height = std::max(height, h);
        }
    }
    return {width, height};
}

TEST(FrameSize, AFrameBeyondTheDevicesImageSizeFailsAtOnceAndSaysSo) {
    const auto [max_width, max_height] = largest_image_limits();
    if (max_width == 0) GTEST_SKIP() << "no OpenCL device";
    auto started = kopravel::test::host::started(KOPRAVEL_HALATION_BUNDLE);
    Host& host = *started;
    const struct {
        int width, height;
    } frames[] = {
        {int(max_width) + 1, 4},
        // 100,000 rows, or more when the device takes that many.
        {4, int(std::max<std::size_t>(100000, max_height + 1))},
    };
    for (const auto& f : frames) {
        const std::string size = std::to_string(f.width) + " x " + std::to_string(f.height);
        SCOPED_TRACE(size);
        host.log().clear();
        const auto start = std::chrono::steady_clock::now();
        const auto result = host.render(RgbaImage(f.width, f.height, 0.5f));
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_NE(result.status, kOfxStatOK);
        bool said = false;
        for (const auto& m : host.log().find("message"))
            said |=
                m.value.rfind(
                    "Processing error: The frame of " + size + " pixels exceeds the device's image size of ", 0) == 0;
        EXPECT_TRUE(said) << host.log().dump();
        EXPECT_LT(seconds, 20.0);  // nothing is allocated or run (a loaded machine: generous)
    }
}

}  // namespace
