#pragma once
// Embedded overlay pictures of the false-colour legend, one entry per output
// resolution variant.

#include <cstdint>
#include <string>
#include <vector>

namespace kopravel::overlay {

struct image_entry {
    std::int32_t index = 0;  // 0 "_1k", 1 "_4k", 2 "_8k"
    std::string name;
    const std::uint8_t* data = nullptr;
    std::uint64_t length = 0;
};

// The grey ramp bar, and the grey scale column with the figures 109, 50 and 0.
const std::vector<image_entry>& false_color_gradient_images();
const std::vector<image_entry>& false_color_scale_images();

// Variant for a destination width: 2 above 4096, 1 above 1024, else 0.
constexpr std::int32_t resolution_index(std::uint64_t width) {
    return width > 4096 ? 2 : (width > 1024 ? 1 : 0);
}

}  // namespace kopravel::overlay
