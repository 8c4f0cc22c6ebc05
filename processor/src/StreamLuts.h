#pragma once
// The LUT-based input spaces (ACEScct, DaVinci wide gamut, Cineon film log), made from
// the embedded 3D LUT tables.

#include <vector>

#include "kopravel/State.h"

namespace kopravel::processor::detail {
std::vector<StreamSpace> lut_stream_spaces();
}
