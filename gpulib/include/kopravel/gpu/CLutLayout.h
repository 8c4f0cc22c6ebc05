#pragma once
// Host-side geometry of the LUT layouts: sizes, identity tables and the
// rearrangement of a 3D table into the tiled 2D layout and back. RGBA floats,
// red varying fastest.
//
// 2D layout of a table of size N = L^2: a square of L^3 x L^3 texels made of
// L x L tiles of N x N texels; tile t = tx + L ty holds blue slice t, inside a
// tile x is red and y is green. A Hald image is the 3D table in row order.

#include <cstddef>
#include <vector>

#include "kopravel/Error.h"

namespace kopravel {

// Size of a square (2D or Hald) LUT image of this width: round(width^(1/3))^2.
std::size_t clut_square_size(std::size_t width);

// Size of a square LUT image (2D layout or Hald), or Error 300 when width x height pixels are
// not the cells of a cube table (width = height = L^3, N = L^2, N^3 = width^2) of two points at
// least: a table of one point (a 1 x 1 image) maps every colour to one.
Expected<std::size_t> hald_lut_size(std::size_t width, std::size_t height);

// Level L of a table of size N (N = L^2), or Error 300 when N is not a square.
Expected<std::size_t> clut_level(std::size_t lut_size);

std::vector<float> clut_identity_1d(std::size_t n);
std::vector<float> clut_identity_3d(std::size_t n);
// The identity the GPU generator makes: coordinates divided by N (not N - 1).
std::vector<float> clut_identity_2d(std::size_t n);

// Rearrange a 3D table (n^3 cells) into the 2D layout and back; n must be a square.
Expected<std::vector<float>> clut_3d_to_2d(const std::vector<float>& cube, std::size_t n);
Expected<std::vector<float>> clut_2d_to_3d(const std::vector<float>& square, std::size_t n);

}  // namespace kopravel
