#include <gtest/gtest.h>

#include <string>

#include "kopravel/gpu/CLutLayout.h"

namespace gpu = kopravel;

TEST(CLutLayout, SquareAndHaldSizes) {
    EXPECT_EQ(gpu::clut_square_size(512), 64u);
    EXPECT_EQ(gpu::clut_square_size(1000), 100u);
    EXPECT_EQ(gpu::hald_lut_size(512, 512).value(), 64u);
    EXPECT_EQ(gpu::hald_lut_size(27, 27).value(), 9u);
    EXPECT_EQ(gpu::hald_lut_size(8, 8).value(), 4u);  // the smallest: two points per axis
    for (auto [w, h] : {std::pair<std::size_t, std::size_t>{500, 500},
                        {512, 511},
                        {0, 0},
                        {1001, 1001}}) {
        auto size = gpu::hald_lut_size(w, h);
        ASSERT_FALSE(size.has_value()) << w << "x" << h;
        EXPECT_EQ(size.error().get_code(), 300);
        // Square images of both layouts come here: the text names no layout.
        EXPECT_EQ(size.error().get_message(),
                  "Kopravel error: LUT image of " + std::to_string(w) + " x " + std::to_string(h) +
                      " pixels is not a cube table (a square of L^3 x L^3 pixels)");
    }
    // One pixel is a table of one point, which maps every colour to one.
    EXPECT_NE(gpu::hald_lut_size(1, 1).error().get_message().find("one point"), std::string::npos);
}

TEST(CLutLayout, IdentityTablesHoldTheirCoordinates) {
    const auto one = gpu::clut_identity_1d(5);
    EXPECT_FLOAT_EQ(one[4 * 2], 0.5f);
    const auto cube = gpu::clut_identity_3d(2);
    ASSERT_EQ(cube.size(), 32u);
    EXPECT_EQ(cube[4 * 1 + 0], 1.0f);  // red fastest
    EXPECT_EQ(cube[4 * 4 + 2], 1.0f);  // blue slowest
    const auto square = gpu::clut_identity_2d(64);
    ASSERT_EQ(square.size(), 512u * 512u * 4u);
    const float* t = &square[(5 * 512 + 70) * 4];
    EXPECT_FLOAT_EQ(t[0], 6.0f / 64);
    EXPECT_FLOAT_EQ(t[1], 5.0f / 64);
    EXPECT_FLOAT_EQ(t[2], 1.0f / 64);
}

TEST(CLutLayout, CubeAndSquareLayoutsRoundTrip) {
    const std::size_t n = 4;  // level 2, 8 x 8 texels
    std::vector<float> cube(n * n * n * 4);
    for (std::size_t i = 0; i < cube.size(); ++i) cube[i] = static_cast<float>(i);
    const auto square = gpu::clut_3d_to_2d(cube, n).value();
    // Cell (r 1, g 2, b 3): tile 3 is (1, 1): texel (4 + 1, 4 + 2).
    const std::size_t cell = (3 * n + 2) * n + 1;
    EXPECT_EQ(square[((4 + 2) * 8 + 4 + 1) * 4], cube[cell * 4]);
    EXPECT_EQ(gpu::clut_2d_to_3d(square, n).value(), cube);
    EXPECT_FALSE(gpu::clut_3d_to_2d(cube, 3).has_value());
    EXPECT_FALSE(gpu::clut_3d_to_2d(std::vector<float>(10), n).has_value());
}
