#pragma once
// A 3D LUT texture read back to the host, and the CPU twin of the kernels' filtered
// read at the colour itself: normalised coordinates held to 0..1, linear filter.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "kopravel/gpu/TextureHolder.h"

namespace kopravel::test {

struct Lut3d {
    int n = 0;
    std::vector<float> cells;  // RGBA, red fastest, then green, then blue

    std::array<float, 4> cell(int r, int g, int b) const {
        const std::size_t i = ((std::size_t(b) * n + g) * n + r) * 4;
        return {cells[i], cells[i + 1], cells[i + 2], cells[i + 3]};
    }

    // One axis: the two texels and the weight of the second, as the OpenCL linear filter
    // takes them; a coordinate outside 0..1 reads the table's edge.
    void taps(float s, int& i0, int& i1, float& a) const {
        const float u = std::clamp(s, 0.0f, 1.0f) * static_cast<float>(n) - 0.5f;
        const float f = std::floor(u);
        a = u - f;
        i0 = std::max(static_cast<int>(f), 0);
        i1 = std::min(static_cast<int>(f) + 1, n - 1);
    }

    std::array<float, 3> sample(float r, float g, float b) const {
        int r0, r1, g0, g1, b0, b1;
        float ar, ag, ab;
        taps(r, r0, r1, ar);
        taps(g, g0, g1, ag);
        taps(b, b0, b1, ab);
        std::array<float, 3> out{};
        for (int corner = 0; corner < 8; ++corner) {
            const int ri = corner & 1 ? r1 : r0, gi = corner & 2 ? g1 : g0,
                      bi = corner & 4 ? b1 : b0;
            const float w = (corner & 1 ? ar : 1 - ar) * (corner & 2 ? ag : 1 - ag) *
                            (corner & 4 ? ab : 1 - ab);
            const auto c = cell(ri, gi, bi);
            for (int k = 0; k < 3; ++k) out[k] += w * c[k];
        }
        return out;
    }
};

inline Lut3d read_lut(const TextureHolder::Ptr& texture) {
    Lut3d lut;
    EXPECT_TRUE(texture);
    if (!texture) return lut;
    lut.n = static_cast<int>(texture->get_width());
    EXPECT_EQ(texture->get_height(), texture->get_width());
    EXPECT_EQ(texture->get_depth(), texture->get_width());
    lut.cells.resize(std::size_t(lut.n) * lut.n * lut.n * 4);
    EXPECT_FALSE(texture->get_bytes(lut.cells.data(), lut.cells.size() * sizeof(float)));
    return lut;
}

}  // namespace kopravel::test
