#pragma once
// One film-damage sprite: the complete PNG file, still encoded, and its decoded size.

#include <cstdint>
#include <vector>

namespace kopravel::states {

struct PatchImage {
    std::uint64_t bundle_key = 0;  // key of the damage type it belongs to
    std::vector<std::uint8_t> encoded;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t channels = 0;
};

}  // namespace kopravel::states
