#pragma once
// Reference colours (CIE L*a*b*) of the colour-checker targets, row by row.

#include <vector>

#include "kopravel/assets/Types.h"

namespace kopravel {

using ColorChartRow = std::vector<assets::float3>;
using ColorChart = std::vector<ColorChartRow>;

// 10 rows of 14 patches; the outer ring is neutral.
const ColorChart& color_chart_sg140();
// 8 rows of 12 patches.
const ColorChart& color_chart_sg96();
// 4 rows of 6 patches; the last row is a neutral scale from white to black.
const ColorChart& color_chart_cc24();

// The 16 colours of the false-colour monitor, from dark purple to deep red.
const std::vector<assets::float3>& false_colors_palette();
// The palette flattened to red, green, blue per entry: 48 floats.
std::vector<float> get_false_colors_map();

}  // namespace kopravel
