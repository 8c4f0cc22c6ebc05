#pragma once
// Settings of one film-damage type (also reused for the gate styles), and one
// encoded damage sprite.

#include <cstdint>
#include <string>
#include <vector>

#include "kopravel/states/MappedRange.h"

namespace kopravel::states {

struct PatchState {
    bool enabled = true;
    std::string name;
    std::string id;
    float amount_factor = 1.0f;
    std::uint64_t reference_size = 3840;
    bool random_scale_y = true;
    bool random_scale_x = true;
    bool random_warp = true;
    bool random_rotation = true;
    MappedRange amount{4.0f, 0.0f, 128.0f, 0.0f, 128.0f};
    MappedRange negative_balance{0.0f, 0.0f, 100.0f, 0.0f, 1.0f};
    MappedRange size_balance{50.0f, 0.0f, 100.0f, 0.0f, 1.0f};
    MappedRange opacity{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
    MappedRange scale{50.0f, 0.0f, 100.0f, 0.0f, 2.0f};
    MappedRange chromaticity{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};

    // 64-bit FNV-1a of the bytes of id.
    std::uint64_t get_key() const;
};

// One damage sprite: the complete PNG file, still encoded, and its decoded size.
struct PatchImage {
    std::uint64_t bundle_key = 0;
    std::vector<std::uint8_t> encoded;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t channels = 0;
};

}  // namespace kopravel::states
