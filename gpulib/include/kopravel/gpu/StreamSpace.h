#pragma once
// The colour space of a stream: an analytic transform (log and gamma curves,
// two matrices) and an optional 3D LUT per direction. Passed by value into the
// render state; the stream transform kernel turns it into kernel arguments.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "kopravel/gpu/kernels/types.h"

namespace kopravel {

struct StreamSpace {
    using Matrix4x4 = std::array<float, 16>;  // row by row

    static constexpr Matrix4x4 identity_matrix() {
        return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    }

    struct CsParams {
        KPRV_GammaParameters gamma{};
        KPRV_LogParameters log{};
    };

    struct TransformFunc {
        std::uint32_t is_identity = 1;
        Matrix4x4 cs_forward_matrix = identity_matrix();
        Matrix4x4 cs_inverse_matrix = identity_matrix();
        CsParams cs_params{};
    };

    // One table: its parameters and its cells (size^3 RGBA floats, red fastest),
    // owned by whoever made the descriptor (the embedded LUT tables).
    struct Lut : KPRV_LutParameters {
        const float* data = nullptr;
        Lut() : KPRV_LutParameters{0, 1, 4} {}
        Lut(std::uint32_t enabled, std::uint32_t size, std::uint32_t channels, const float* cells)
            : KPRV_LutParameters{enabled, size, channels}, data(cells) {}
    };

    struct TransformLut {
        std::uint32_t is_identity = 1;
        Lut forward{};
        Lut inverse{};
    };

    std::int32_t type = KPRV_ColorSpace;
    std::uint32_t expandable = 0;
    TransformFunc transform_func{};
    TransformLut transform_lut{};
    std::string id = "rec_709_g22";
    std::string name = "Rec.709";
};

// The record as kernels see it (KPRV_StreamSpace, 240 bytes).
KPRV_StreamSpace pack_stream_space(const StreamSpace& space);

// Field by field (tables by their parameters and cell pointer).
bool operator==(const StreamSpace& a, const StreamSpace& b);

namespace gpu {
using StreamSpace = kopravel::StreamSpace;
}

}  // namespace kopravel
