#pragma once
// Curve and table parameter records of the stream transform, as kernels see
// them (4-byte fields, no padding).

#include <cstdint>

#ifndef KPRV_STREAM_PARAMETERS_DEFINED
#define KPRV_STREAM_PARAMETERS_DEFINED
struct KPRV_GammaParameters {
    std::uint32_t enabled;
    float base, lin_side_break, lin_side_coeff, lin_side_offset, lin_side_slope, gamma_side_break;
};
struct KPRV_LogParameters {
    std::uint32_t enabled;
    float base, log_side_slope, log_side_offset, lin_side_slope, lin_side_offset, lin_side_break,
        log_side_break, linear_slope, linear_offset, log2_base;
};
struct KPRV_LutParameters {
    std::uint32_t enabled, size, channels;
};
#endif

enum KPRV_StreamSpace_Type : std::int32_t { KPRV_Pass = -1, KPRV_ColorSpace = 0, KPRV_Camera = 30 };

static_assert(sizeof(KPRV_GammaParameters) == 28);
static_assert(sizeof(KPRV_LogParameters) == 44);
static_assert(sizeof(KPRV_LutParameters) == 12);
