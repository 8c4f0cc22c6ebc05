/*
 * Declares one set of luma weights, hue bands and gamma, white and temperature values twice, and
 * KPRV_HOST picks the branch. Host scalars carry their value here, while host vectors are only
 * declared, so changing a vector means editing the GPU branch and the library definition together.
 */
#ifndef KOPRAVEL_GPU_KERNELS_CONSTANTS_H
#define KOPRAVEL_GPU_KERNELS_CONSTANTS_H
// Colour constants shared by the kernels and the host. On the GPU they live in
// constant memory; the host gets twins of the same values (its vector
// constants are math::float3/float4 objects, defined once in the library).

#include "types.h"

#if defined(KPRV_HOST)
#  include <kopravel/gpu/math/Vector.h>  // host only: angle brackets keep it out of the program text

namespace kopravel {
extern const math::float3 kIMP_Y_YUV_factor;
extern const math::float3 kIMP_Y_YCbCr_factor;
extern const math::float3 kIMP_Y_mean_factor;
extern const math::float4 kIMP_HSV_K0;
extern const math::float4 kIMP_HSV_K1;
extern const math::float4 kIMP_Reds;
extern const math::float4 kIMP_Yellows;
extern const math::float4 kIMP_Greens;
extern const math::float4 kIMP_Cyans;
extern const math::float4 kIMP_Blues;
extern const math::float4 kIMP_Magentas;
// Being inline constexpr, the scalars can sit in a header included by many sources without
// duplicate definitions.
inline constexpr float kIMP_Std_Gamma = 2.2f;
inline constexpr float kIMP_RGB2SRGB_Gamma = 2.4f;
inline constexpr float kIMP_Cielab_X = 95.047f;
inline constexpr float kIMP_Cielab_Y = 100.000f;
inline constexpr float kIMP_Cielab_Z = 108.883f;
inline constexpr float kIMP_COLOR_TEMP = 5000.0f;
inline constexpr float kIMP_COLOR_TINT = 0.0f;
}  // namespace kopravel

#else

#  if defined(KPRV_OPENCL)
#    define KPRV_VEC3_INIT(a, b, c) (float3)((a), (b), (c))
#    define KPRV_VEC4_INIT(a, b, c, d) (float4)((a), (b), (c), (d))
#  else
// CUDA allows no run-time initialisation of __constant__ variables, so the braces fill the vector
// as an aggregate where a make_float3 call would not do.
#    define KPRV_VEC3_INIT(a, b, c) {(a), (b), (c)}
#    define KPRV_VEC4_INIT(a, b, c, d) {(a), (b), (c), (d)}
#  endif

// These weights and the YCbCr ones each sum to 1, so a dot with (1, 1, 1) keeps white at 1; the
// mean weights give 0.9999.
KPRV_CONSTANT_DATA float3 kIMP_Y_YUV_factor = KPRV_VEC3_INIT(0.2125f, 0.7154f, 0.0721f);
KPRV_CONSTANT_DATA float3 kIMP_Y_YCbCr_factor = KPRV_VEC3_INIT(0.299f, 0.587f, 0.114f);
KPRV_CONSTANT_DATA float3 kIMP_Y_mean_factor = KPRV_VEC3_INIT(0.3333f, 0.3333f, 0.3333f);
KPRV_CONSTANT_DATA float kIMP_Std_Gamma = 2.2f;
KPRV_CONSTANT_DATA float kIMP_RGB2SRGB_Gamma = 2.4f;
KPRV_CONSTANT_DATA float kIMP_Cielab_X = 95.047f;
KPRV_CONSTANT_DATA float kIMP_Cielab_Y = 100.000f;
KPRV_CONSTANT_DATA float kIMP_Cielab_Z = 108.883f;
KPRV_CONSTANT_DATA float4 kIMP_HSV_K0 = KPRV_VEC4_INIT(0.0f, -1.0f / 3.0f, 2.0f / 3.0f, -1.0f);
KPRV_CONSTANT_DATA float4 kIMP_HSV_K1 = KPRV_VEC4_INIT(0.0f, -1.0f / 3.0f, 2.0f / 3.0f, -1.0f);
// Each band holds four hue angles 30 degrees apart, and its last two are the first two of the next
// band, so neighbours overlap. Reds pass through 0 (345, then 15), so a plain low-to-high
// comparison does not work for them.
KPRV_CONSTANT_DATA float4 kIMP_Reds = KPRV_VEC4_INIT(315.0f, 345.0f, 15.0f, 45.0f);
KPRV_CONSTANT_DATA float4 kIMP_Yellows = KPRV_VEC4_INIT(15.0f, 45.0f, 75.0f, 105.0f);
KPRV_CONSTANT_DATA float4 kIMP_Greens = KPRV_VEC4_INIT(75.0f, 105.0f, 135.0f, 165.0f);
KPRV_CONSTANT_DATA float4 kIMP_Cyans = KPRV_VEC4_INIT(135.0f, 165.0f, 195.0f, 225.0f);
KPRV_CONSTANT_DATA float4 kIMP_Blues = KPRV_VEC4_INIT(195.0f, 225.0f, 255.0f, 285.0f);
KPRV_CONSTANT_DATA float4 kIMP_Magentas = KPRV_VEC4_INIT(255.0f, 285.0f, 315.0f, 345.0f);
KPRV_CONSTANT_DATA float kIMP_COLOR_TEMP = 5000.0f;
KPRV_CONSTANT_DATA float kIMP_COLOR_TINT = 0.0f;

#endif

#endif
