#pragma once
// Plain value types of the asset tables.

#include <cstdint>

namespace kopravel {

namespace assets {
// Plain two- and three-float values of the asset tables (x to the right, y down).
struct float2 {
    float x = 0.0f;
    float y = 0.0f;
};
struct float3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};
// A width and height in pixels.
struct Extent {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};
}  // namespace assets

}  // namespace kopravel
