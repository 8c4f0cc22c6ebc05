/*
 * Defines the constant vectors of colour weights, HSV terms and hue bounds that are declared in
 * the kernel constants header.
 */
#include "kopravel/gpu/kernels/constants.h"

namespace kopravel {

const math::float3 kIMP_Y_YUV_factor{0.2125f, 0.7154f, 0.0721f};
const math::float3 kIMP_Y_YCbCr_factor{0.299f, 0.587f, 0.114f};
const math::float3 kIMP_Y_mean_factor{0.3333f, 0.3333f, 0.3333f};
const math::float4 kIMP_HSV_K0{0.0f, -1.0f / 3.0f, 2.0f / 3.0f, -1.0f};
const math::float4 kIMP_HSV_K1{0.0f, -1.0f / 3.0f, 2.0f / 3.0f, -1.0f};
// Wraps past 360, so its first values exceed its last. Each hue vector ends with the pair that
// starts the next.
const math::float4 kIMP_Reds{315.0f, 345.0f, 15.0f, 45.0f};
const math::float4 kIMP_Yellows{15.0f, 45.0f, 75.0f, 105.0f};
const math::float4 kIMP_Greens{75.0f, 105.0f, 135.0f, 165.0f};
const math::float4 kIMP_Cyans{135.0f, 165.0f, 195.0f, 225.0f};
const math::float4 kIMP_Blues{195.0f, 225.0f, 255.0f, 285.0f};
const math::float4 kIMP_Magentas{255.0f, 285.0f, 315.0f, 345.0f};

}  // namespace kopravel
