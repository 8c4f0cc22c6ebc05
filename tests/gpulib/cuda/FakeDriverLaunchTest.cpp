// Launches through the CUDA backend against a stand-in driver (FakeDriver.cpp, found as
// libcuda.so.1 on this executable's run path): what reaches cuLaunchKernel. A kernel declared
// with a fixed group must run in blocks of exactly that shape, or its local tiles and barriers
// compute the wrong texels.

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "Cuda.h"
#include "FakeDriver.h"
#include "kopravel/gpu/Command.h"

using namespace kopravel;

namespace {

using Fake = FakeControls;

// The stand-in the backend loaded (the same library: it is open already).
Fake fake() {
    if (!cuda::driver::driver().available) return {};
    return fake_controls();
}

FakeLaunch launch_once(const Fake& f, const std::string& kernel, std::size_t width,
                       std::size_t height) {
    int stream = 0;
    Function function(&stream, kernel, false, "module.fatbin");
    function.execute([&](CommandEncoder& e) {
        e.set(1, 0);
        return CommandEncoder::Size{width, height, 1};
    });
    FakeLaunch out{};
    EXPECT_EQ(f.launches(&out, 1), 1u) << kernel;
    return out;
}

}  // namespace

TEST(CudaLaunch, FixedGroupKernelsRunInBlocksOfTheirShape) {
    const Fake f = fake();
    ASSERT_NE(f.launches, nullptr)
        << "the stand-in driver was not loaded: " << cuda::driver::driver().why;
    // The tiled resizes and the halation layer pass, and every kernel the build found.
    struct Case {
        const char* kernel;
        unsigned int x, y;
    };
    const Case known[] = {{"kernel_bilinear", 32, 8}, {"kernel_halation_layer", 16, 16}};
    for (const auto& c : known) {
        const cuda::GroupShape* shape = cuda::fixed_group_shape(c.kernel);
        ASSERT_NE(shape, nullptr) << c.kernel;
        EXPECT_EQ(shape->x, c.x) << c.kernel;
        EXPECT_EQ(shape->y, c.y) << c.kernel;
    }
    for (const cuda::GroupShape& shape : cuda::fixed_group_shapes()) {
        SCOPED_TRACE(shape.kernel);
        f.reset(1024);
        const std::size_t width = 100, height = 50;
        const FakeLaunch l = launch_once(f, shape.kernel, width, height);
        EXPECT_STREQ(l.kernel, shape.kernel);
        EXPECT_EQ(l.block[0], shape.x);
        EXPECT_EQ(l.block[1], shape.y);
        EXPECT_EQ(l.block[2], 1u);
        EXPECT_EQ(l.grid[0], (width + shape.x - 1) / shape.x);
        EXPECT_EQ(l.grid[1], (height + shape.y - 1) / shape.y);
        EXPECT_EQ(l.grid[2], 1u);
    }
}

TEST(CudaLaunch, OtherKernelsKeepTheDeviceLaunchRule) {
    const Fake f = fake();
    ASSERT_NE(f.launches, nullptr) << cuda::driver::driver().why;
    ASSERT_EQ(cuda::fixed_group_shape("kernel_gamma"), nullptr);
    f.reset(1024);
    // The stand-in device keeps 32 blocks per multiprocessor: 32 x 32 blocks.
    const FakeLaunch l = launch_once(f, "kernel_gamma", 100, 50);
    EXPECT_EQ(l.block[0], 32u);
    EXPECT_EQ(l.block[1], 32u);
    EXPECT_EQ(l.grid[0], 4u);
    EXPECT_EQ(l.grid[1], 2u);
}

TEST(CudaLaunch, AFixedGroupTheDeviceCannotRunIsRefusedBeforeLaunch) {
    const Fake f = fake();
    ASSERT_NE(f.launches, nullptr) << cuda::driver::driver().why;
    f.reset(128);  // fewer threads than a 32 x 8 group
    int stream = 0;
    try {
        Function function(&stream, "kernel_bilinear", false, "module.fatbin");
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("kernel_bilinear works in groups of 32 x 8"),
                  std::string::npos)
            << e.what();
    }
    FakeLaunch none{};
    EXPECT_EQ(f.launches(&none, 1), 0u);
}

// A texture beyond the device's texture size (65536 in each direction on the stand-in) is
// refused before the driver is asked, as too large rather than as a lack of memory.
TEST(CudaLaunch, ATextureBeyondTheDevicesTextureSizeIsRefusedAsSuch) {
    ASSERT_TRUE(cuda::driver::driver().available) << cuda::driver::driver().why;
    int stream = 0;
    TextureDesc desc;
    desc.width = 65537;
    desc.height = 4;
    try {
        TextureHolder::Make(&stream, desc, nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const texture::size_exception& e) {
        EXPECT_EQ(std::string(e.what()),
                  "The image of 65537 x 4 pixels exceeds the device's "
                  "image size of 65536 x 65536 pixels.");
    }
    EXPECT_THROW(check_image_extent(&stream, 4, 65537, "The frame"), texture::size_exception);
    EXPECT_NO_THROW(check_image_extent(&stream, 65536, 65536, "The frame"));
}
