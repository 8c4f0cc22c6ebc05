/*
 * Describes on the CPU how a lookup table of n points per axis is laid out as a cube and as a
 * square image of tiles. One group of functions derives and validates sizes, another generates
 * identity tables, and the last moves cells between the two layouts. With n = L^2, the square has
 * a side of L^3 and shows one blue slice per tile.
 */
#include "kopravel/gpu/CLutLayout.h"

#include <cmath>

namespace kopravel {

std::size_t clut_square_size(std::size_t width) {
    // Rounding absorbs the error of the float cube root. Nothing is rejected: 512 gives level 8
    // and size 64, but so does 500.
    const auto level =
        static_cast<std::size_t>(std::round(std::pow(static_cast<float>(width), 0.33333334f)));
    return level * level;
}

Expected<std::size_t> hald_lut_size(std::size_t width, std::size_t height) {
    const auto level =
        static_cast<std::size_t>(std::llround(std::cbrt(static_cast<double>(width))));
    // The rounded root is only a guess, and multiplying it back in integers proves it. So 512 x
    // 512 yields 64, while 500 x 500 is refused.
    if (width == 0 || width != height || level * level * level != width)
        return make_unexpected(
            ErrorCode::not_supported_format,
            error_message("LUT image of %zu x %zu pixels is not a cube table (a square of "
                          "L^3 x L^3 pixels)",
                          width, height));
    if (level < 2)
        return make_unexpected(ErrorCode::not_supported_format,
                               error_message("LUT image of %zu x %zu pixels holds a table of one "
                                             "point; a table needs two points at least",
                                             width, height));
    return level * level;
}

Expected<std::size_t> clut_level(std::size_t lut_size) {
    const auto level =
        static_cast<std::size_t>(std::llround(std::sqrt(static_cast<double>(lut_size))));
    // Size 64 has level 8. Size 33 rounds to 6, and 36 is not 33, so it is an error.
    if (lut_size == 0 || level * level != lut_size)
        return make_unexpected(ErrorCode::not_supported_format,
                               error_message("LUT size %zu has no square 2D layout", lut_size));
    return level;
}

namespace {

// A table of one point maps to 0 instead of dividing 0 by 0.
float unit(std::size_t i, std::size_t n) {
    return n > 1 ? static_cast<float>(i) / static_cast<float>(n - 1) : 0.0f;
}

}  // namespace

std::vector<float> clut_identity_1d(std::size_t n) {
    std::vector<float> out;
    out.reserve(n * 4);
    for (std::size_t i = 0; i < n; ++i) {
        const float v = unit(i, n);
        out.insert(out.end(), {v, v, v, 1.0f});
    }
    return out;
}

// Red varies fastest and blue slowest, the same cell order that rearrange uses for its cube.
std::vector<float> clut_identity_3d(std::size_t n) {
    std::vector<float> out;
    out.reserve(n * n * n * 4);
    for (std::size_t b = 0; b < n; ++b)
        for (std::size_t g = 0; g < n; ++g)
            for (std::size_t r = 0; r < n; ++r)
                out.insert(out.end(), {unit(r, n), unit(g, n), unit(b, n), 1.0f});
    return out;
}

std::vector<float> clut_identity_2d(std::size_t n) {
    const auto level = static_cast<std::size_t>(std::sqrt(static_cast<double>(n)));
    const std::size_t side = level * level * level;
    const float q = static_cast<float>(level * level);
    std::vector<float> out;
    out.reserve(side * side * 4);
    for (std::size_t y = 0; y < side; ++y)
        for (std::size_t x = 0; x < side; ++x) {
            // The tile column and row together select blue. For n = 16, texel (20, 5) lies in tile
            // 1 and gets red 4/16, green 5/16 and blue 1/16.
            const float tx = std::floor(x / q), ty = std::floor(y / q);
            out.insert(out.end(),
                       {(x - tx * q) / q, (y - ty * q) / q, (tx + level * ty) / q, 1.0f});
        }
    return out;
}

namespace {

// Index of cell (r, g, b) in the 2D layout, in texels.
std::size_t square_index(std::size_t r, std::size_t g, std::size_t b, std::size_t level) {
    const std::size_t n = level * level;
    const std::size_t side = n * level;
    // Blue picks the tile, red and green the place inside it. With level 4, cell (3, 2, 5) lands
    // at x = 19, y = 18, which is index 1171.
    const std::size_t x = (b % level) * n + r;
    const std::size_t y = (b / level) * n + g;
    return y * side + x;
}

// Both directions share one loop and differ only in which index is read and which is written, so
// they are exact inverses. The input length must match exactly.
template <bool ToSquare>
Expected<std::vector<float>> rearrange(const std::vector<float>& in, std::size_t n) {
    auto level = clut_level(n);
    if (!level) return std::unexpected(level.error());
    const std::size_t cells = n * n * n;
    if (in.size() != cells * 4)
        return make_unexpected(
            ErrorCode::not_supported_format,
            error_message("LUT of size %zu needs %zu floats, got %zu", n, cells * 4, in.size()));
    std::vector<float> out(cells * 4);
    for (std::size_t b = 0; b < n; ++b)
        for (std::size_t g = 0; g < n; ++g)
            for (std::size_t r = 0; r < n; ++r) {
                const std::size_t cube = (b * n + g) * n + r;
                const std::size_t square = square_index(r, g, b, *level);
                const std::size_t from = ToSquare ? cube : square, to = ToSquare ? square : cube;
                for (int c = 0; c < 4; ++c) out[to * 4 + c] = in[from * 4 + c];
            }
    return out;
}

}  // namespace

Expected<std::vector<float>> clut_3d_to_2d(const std::vector<float>& cube, std::size_t n) {
    return rearrange<true>(cube, n);
}

Expected<std::vector<float>> clut_2d_to_3d(const std::vector<float>& square, std::size_t n) {
    return rearrange<false>(square, n);
}

}  // namespace kopravel
