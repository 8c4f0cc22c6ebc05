/*
 * Computes on the CPU what the blur operations should give, as expected values for tests. The
 * Gaussian reference lifts a channel into a plane, convolves its rows and then its columns, and
 * writes it back, while the fast blur reads tap pairs through the bilinear sampler, which relies
 * on the picture's edge clamping. The functions share no state and return new data.
 */
#pragma once
// CPU references of the image operations, written from their definitions.

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace gpuops_test {

struct Picture {
    int width = 0;
    int height = 0;
    // Interleaved, row by row, width * height * 4 floats. at() also needs both sizes to be at
    // least 1, as std::clamp is undefined when the upper bound is below the lower.
    std::vector<float> rgba;

    std::array<float, 4> at(int x, int y) const {  // clamped to the edge
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        const float* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
};

// Bilinear read with the library's -0.1 texel shift.
inline std::array<float, 4> bilinear(const Picture& p, float x, float y) {
    // For x = 3 the shifted 2.9 gives u = 2 and fx = 0.9, so a whole coordinate still takes a
    // tenth of the texel before it.
    x -= 0.1f;
    y -= 0.1f;
    const float u = std::floor(x), v = std::floor(y);
    const float fx = x - u, fy = y - v;
    const int iu = static_cast<int>(u), iv = static_cast<int>(v);
    std::array<float, 4> out{};
    const auto a = p.at(iu, iv), b = p.at(iu + 1, iv), c = p.at(iu, iv + 1),
               d = p.at(iu + 1, iv + 1);
    for (int k = 0; k < 4; ++k) {
        const float top = a[k] + (b[k] - a[k]) * fx;
        const float bottom = c[k] + (d[k] - c[k]) * fx;
        out[k] = top + (bottom - top) * fy;
    }
    return out;
}

// One separable pass over a plane; edge modes clamp 0, border 1, mirror 2.
inline std::vector<float> convolve_plane(const std::vector<float>& plane, int w, int h,
                                         const std::vector<float>& weights, int mode, bool rows) {
    const int size = static_cast<int>(weights.size());
    const int reach = size / 2;
    const int n = rows ? w : h;
    auto resolve = [&](int j, float& f) {
        if (mode == 1 && (j < 0 || j >= n)) f = 0.0f;
        // The two ends reflect differently: with n = 4, -1 becomes 1 but 4 becomes 3. An index can
        // still be outside after this when the table is much wider than the plane, hence the clamp
        // below.
        if (mode == 2) {
            if (j < 0) j = -j;
            if (j >= n) j = 2 * n - 1 - j;
        }
        return std::clamp(j, 0, n - 1);
    };
    std::vector<float> out(plane.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int pos = rows ? x : y;
            auto sample = [&](int j) { return rows ? plane[y * w + j] : plane[j * w + x]; };
            float sum = 0.0f;
            // With five weights, i = 0 takes offsets 0 and -2 with weights 2 and 0, i = 1 takes 1
            // and -1 with weights 3 and 1, and offset 2 is left to the odd-size step.
            for (int i = 0; i < reach; ++i) {
                // Shared by the pair: in border mode one tap outside drops both.
                float f = 1.0f;
                const int j = resolve(pos + i, f);
                const int j2 = resolve(pos + i - reach, f);
                sum += (sample(j) * weights[i + reach] + sample(j2) * weights[i]) * f;
            }
            if (size & 1) {
                float f = 1.0f;
                sum += sample(resolve(pos + reach, f)) * weights[size - 1] * f;
            }
            out[y * w + x] = size == 0 ? plane[y * w + x] : sum;
        }
    return out;
}

// Gaussian blur of every channel with weights, row then column; channels
// without weights keep `previous` (the source, for a blur out of place).
inline std::vector<float> gaussian_reference(const Picture& p,
                                             const std::array<std::vector<float>, 4>& weights,
                                             int mode, const std::vector<float>& previous) {
    std::vector<float> out = previous;
    for (int c = 0; c < 4; ++c) {
        if (weights[c].empty()) continue;
        std::vector<float> plane(static_cast<std::size_t>(p.width) * p.height);
        for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = p.rgba[i * 4 + c];
        plane = convolve_plane(plane, p.width, p.height, weights[c], mode, true);
        plane = convolve_plane(plane, p.width, p.height, weights[c], mode, false);
        for (std::size_t i = 0; i < plane.size(); ++i) out[i * 4 + c] = plane[i];
    }
    return out;
}

// One paired-tap line pass of the fast blur.
inline Picture fast_blur_pass(const Picture& in, const std::vector<float>& weights,
                              const std::vector<float>& offsets, float dx, float dy) {
    Picture out{in.width, in.height, std::vector<float>(in.rgba.size(), 0.0f)};
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) {
            std::array<float, 4> r{};
            for (std::size_t i = 0; i < weights.size(); ++i) {
                float x0 = x + dx * offsets[i], y0 = y + dy * offsets[i];
                float x1 = x - dx * offsets[i], y1 = y - dy * offsets[i];
                // Each coordinate falls back to the pixel's own separately: with width 5, x = 4
                // and a step of 1.5, x0 = 5.5 becomes 4 while x1 stays 2.5.
                if (x0 < 0 || x0 > in.width - 1) x0 = static_cast<float>(x);
                if (y0 < 0 || y0 > in.height - 1) y0 = static_cast<float>(y);
                if (x1 < 0 || x1 > in.width - 1) x1 = static_cast<float>(x);
                if (y1 < 0 || y1 > in.height - 1) y1 = static_cast<float>(y);
                const auto a = bilinear(in, x0, y0), b = bilinear(in, x1, y1);
                // Each weight counts twice, so weights summing to 0.5 keep a flat picture's level.
                for (int k = 0; k < 4; ++k) r[k] += weights[i] * (a[k] + b[k]);
            }
            std::copy(r.begin(), r.end(),
                      &out.rgba[(static_cast<std::size_t>(y) * in.width + x) * 4]);
        }
    return out;
}

}  // namespace gpuops_test
