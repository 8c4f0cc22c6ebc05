/*
 * Decodes reference patch colours from one embedded block of floats and supplies the false-colour
 * palette both as triples and as a flat float list. The three chart accessors share read_chart and
 * differ only in starting patch and grid shape. The charts and the palette are built on first call
 * and returned by reference to that same object afterwards, while get_false_colors_map builds a
 * new vector on every call.
 */
#include "kopravel/assets/ColorCharts.h"

#include <cstdint>
#include <cstring>

extern "C" const std::uint8_t kprv_charts[], kprv_charts_end[];

namespace kopravel {

namespace {

constexpr std::size_t kSg140Patches = 140;
constexpr std::size_t kSg96Patches = 96;
constexpr std::size_t kCc24Patches = 24;

// The generated chart file holds the L*a*b* triples of the 140-, 96- and 24-patch
// charts back to back, row by row, as little-endian floats.
ColorChart read_chart(std::size_t first_patch, std::size_t rows, std::size_t columns) {
    const std::size_t total = static_cast<std::size_t>(kprv_charts_end - kprv_charts);
    ColorChart chart;
    chart.reserve(rows);
    for (std::size_t r = 0; r < rows; ++r) {
        ColorChartRow row;
        row.reserve(columns);
        for (std::size_t c = 0; c < columns; ++c) {
            // A patch takes 12 bytes, so the 96-patch chart starts at byte 140 * 12 = 1680 and the
            // 24-patch chart at 236 * 12 = 2832.
            const std::size_t offset = (first_patch + r * columns + c) * 3 * sizeof(float);
            assets::float3 lab;
            // A triple that would run past the embedded data stays at 0, 0, 0, so the chart keeps
            // its full grid shape.
            if (offset + 3 * sizeof(float) <= total) {
                float v[3];
                // The copy needs no float alignment of the source, but it takes the bytes in host
                // order.
                std::memcpy(v, kprv_charts + offset, sizeof(v));
                lab = {v[0], v[1], v[2]};
            }
            row.push_back(lab);
        }
        chart.push_back(std::move(row));
    }
    return chart;
}

}  // namespace

const ColorChart& color_chart_sg140() {
    static const ColorChart chart = read_chart(0, 10, 14);
    return chart;
}

const ColorChart& color_chart_sg96() {
    static const ColorChart chart = read_chart(kSg140Patches, 8, 12);
    return chart;
}

const ColorChart& color_chart_cc24() {
    static const ColorChart chart = read_chart(kSg140Patches + kSg96Patches, 4, 6);
    static_assert(kCc24Patches == 4 * 6);
    return chart;
}

const std::vector<assets::float3>& false_colors_palette() {
    static const std::vector<assets::float3> palette{
        {0.28f, 0.16f, 0.31f}, {0.16f, 0.36f, 0.53f}, {0.22f, 0.48f, 0.61f}, {0.30f, 0.59f, 0.65f},
        {0.42f, 0.60f, 0.63f}, {0.51f, 0.55f, 0.48f}, {0.48f, 0.70f, 0.35f}, {0.59f, 0.64f, 0.59f},
        {0.84f, 0.53f, 0.50f}, {0.87f, 0.66f, 0.64f}, {0.85f, 0.86f, 0.78f}, {0.95f, 0.93f, 0.52f},
        {1.00f, 0.97f, 0.33f}, {0.95f, 0.65f, 0.23f}, {0.93f, 0.27f, 0.18f}, {0.80f, 0.10f, 0.05f},
    };
    return palette;
}

std::vector<float> get_false_colors_map() {
    std::vector<float> map;
    const auto& palette = false_colors_palette();
    map.reserve(palette.size() * 3);
    for (const assets::float3& c : palette) {
        map.push_back(c.x);
        map.push_back(c.y);
        map.push_back(c.z);
    }
    return map;
}

}  // namespace kopravel
