#ifndef KOPRAVEL_SHADERS_PATCH_PARAMS_H
#define KOPRAVEL_SHADERS_PATCH_PARAMS_H
// The drawing parameters of one film-damage sprite: one 88-byte record read by the
// host and by the patch kernels from a device buffer of its own.

#include "kopravel/gpu/kernels/opencl/opencl_types.h"

#if defined(KPRV_HOST)
#include <cstddef>
#include <cstdint>
typedef struct alignas(8) {
    float x;
    float y;
} patch_float2_t;
typedef std::uint32_t patch_uint_t;
#else
typedef float2 patch_float2_t;
typedef unsigned int patch_uint_t;
#endif

typedef struct {
    patch_float2_t position;  // sprite centre, 0..1 of the picture
    patch_float2_t scale;     // horizontal and vertical scale
    float viewport_scale;     // picture-size factor of the draw window
    float angle;              // rotation, radians
    float warp[9];            // 3 x 3 perspective matrix, row-major
    float opacity;
    float chromaticity;
    patch_uint_t flip_vertical;
    patch_uint_t flip_horizontal;
    patch_uint_t inverse;    // a dark (subtracted) sprite
    patch_uint_t overlay;    // overlay composite; the host always sends 0
    patch_uint_t mask_mode;  // always 0; not read
} patch_params_t;

#if defined(KPRV_HOST)
static_assert(sizeof(patch_float2_t) == 8 && alignof(patch_float2_t) == 8);
static_assert(sizeof(patch_params_t) == 88);
static_assert(offsetof(patch_params_t, scale) == 8);
static_assert(offsetof(patch_params_t, viewport_scale) == 16);
static_assert(offsetof(patch_params_t, angle) == 20);
static_assert(offsetof(patch_params_t, warp) == 24);
static_assert(offsetof(patch_params_t, opacity) == 60);
static_assert(offsetof(patch_params_t, chromaticity) == 64);
static_assert(offsetof(patch_params_t, flip_vertical) == 68);
static_assert(offsetof(patch_params_t, flip_horizontal) == 72);
static_assert(offsetof(patch_params_t, inverse) == 76);
static_assert(offsetof(patch_params_t, overlay) == 80);
static_assert(offsetof(patch_params_t, mask_mode) == 84);
#endif

#endif
