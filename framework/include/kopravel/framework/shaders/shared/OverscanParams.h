#ifndef KOPRAVEL_SHADERS_OVERSCAN_PARAMS_H
#define KOPRAVEL_SHADERS_OVERSCAN_PARAMS_H
// The parameters of the film-gate assembly, one record read by the host and by
// "kernel_kopravel_overscan" from a device buffer.
//
// A float2 is 8-byte aligned on the devices (OpenCL and CUDA), so the record's
// size is a multiple of 8 there: 72 bytes. The host type below has the same
// alignment and an explicit tail word, so both sides see 72 bytes at the same
// offsets and the host uploads the whole record (no read past the buffer).

#include "kopravel/gpu/kernels/opencl/opencl_types.h"

#if defined(KPRV_HOST)
#include <cstddef>
typedef struct alignas(8) {
    float x;
    float y;
} overscan_float2_t;
#else
typedef float2 overscan_float2_t;
#endif

typedef struct {
    overscan_float2_t l_offset;  // not read by the kernel
    overscan_float2_t r_offset;  // not read by the kernel
    overscan_float2_t t_offset;  // not read by the kernel
    overscan_float2_t b_offset;  // not read by the kernel
} overscan_gate_t;

typedef struct {
    overscan_float2_t l_offset;  // y: rows the left strip is moved down, as a part of the height
    overscan_float2_t r_offset;  // x and y: where the right strip starts, as parts of the size
    float left_opacity;
    float right_opacity;
    float exposure;  // stops
    float pad;
} overscan_perforation_t;

typedef struct {
    overscan_gate_t gate;
    overscan_perforation_t perforation;
    float opacity;
    float reserved;  // the tail the device's 8-byte alignment adds anyway
} overscan_params_t;

#if defined(KPRV_HOST)
static_assert(sizeof(overscan_float2_t) == 8 && alignof(overscan_float2_t) == 8);
static_assert(sizeof(overscan_gate_t) == 32);
static_assert(sizeof(overscan_perforation_t) == 32);
static_assert(sizeof(overscan_params_t) == 72);
static_assert(offsetof(overscan_params_t, perforation) == 32);
static_assert(offsetof(overscan_params_t, perforation.l_offset) == 32);
static_assert(offsetof(overscan_params_t, perforation.r_offset) == 40);
static_assert(offsetof(overscan_params_t, perforation.left_opacity) == 48);
static_assert(offsetof(overscan_params_t, perforation.right_opacity) == 52);
static_assert(offsetof(overscan_params_t, perforation.exposure) == 56);
static_assert(offsetof(overscan_params_t, opacity) == 64);

// The defaults: no offsets, both perforations and the gate fully opaque, no exposure change.
inline overscan_params_t default_overscan_params() {
    overscan_params_t p{};
    p.perforation.left_opacity = 1.0f;
    p.perforation.right_opacity = 1.0f;
    p.opacity = 1.0f;
    return p;
}
#endif

#endif
