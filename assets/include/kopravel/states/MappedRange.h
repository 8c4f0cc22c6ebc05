#pragma once
// A user value inside [min, max] together with the interval it maps to.

namespace kopravel::states {

struct MappedRange {
    float value = 0.0f;
    float min = 0.0f;
    float max = 1.0f;
    float out_min = 0.0f;
    float out_max = 1.0f;

    // out_min + (out_max - out_min) * t, t = (value - min) / (max - min), or
    // (max - value) / (max - min) when inverse. Single precision; max != min is assumed.
    float map(bool inverse = false) const {
        const float t = inverse ? (max - value) / (max - min) : (value - min) / (max - min);
        return out_min + (out_max - out_min) * t;
    }

    bool operator==(const MappedRange&) const = default;
};

}  // namespace kopravel::states
