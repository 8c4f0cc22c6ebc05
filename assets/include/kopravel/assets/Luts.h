#pragma once
// The eight embedded 65-point 3D LUTs: descriptors over tables compiled into the
// library (RGBA float cells, red fastest, then green, then blue).

#include <cstddef>
#include <cstdint>

namespace kopravel::luts {

// Host form of the LUT descriptor shared with the kernels (the kernel side carries
// the first three fields).
struct LutParameters {
    std::uint32_t enabled = 0;
    std::uint32_t size = 0;
    std::uint32_t channels = 0;
    const float* data = nullptr;
};
static_assert(offsetof(LutParameters, size) == 4 && offsetof(LutParameters, channels) == 8 &&
              offsetof(LutParameters, data) == 16 && sizeof(LutParameters) == 24);

inline constexpr std::size_t kLutEdge = 65;
inline constexpr std::size_t kLutChannels = 4;
inline constexpr std::size_t kLutHeaderBytes = 16;
inline constexpr std::size_t kLutBlobBytes =
    kLutHeaderBytes + kLutEdge * kLutEdge * kLutEdge * kLutChannels * sizeof(float);

extern const LutParameters aces_cct_ap1_forward;
extern const LutParameters aces_cct_ap1_inverse;
extern const LutParameters dvr_wg_rec709_forward;
extern const LutParameters dvr_wg_rec709_inverse;
extern const LutParameters dvr_wg_intermediate_forward;
extern const LutParameters dvr_wg_intermediate_inverse;
extern const LutParameters cineon_film_log_forward;
extern const LutParameters cineon_film_log_inverse;

// The eight descriptors in table order (forward, inverse of each pair).
const LutParameters& embedded_lut(std::size_t index);
inline constexpr std::size_t kEmbeddedLutCount = 8;

}  // namespace kopravel::luts
