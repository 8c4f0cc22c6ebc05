/*
 * Compares luminance across a 3x3 neighbourhood of the source and stores the squared differences
 * as edge strengths, weakened where the centre is brighter than 1.
 */
#ifndef KOPRAVEL_SHADERS_EDGES_DETECTOR_H
#define KOPRAVEL_SHADERS_EDGES_DETECTOR_H
// A soft edge map from horizontal and vertical luminance derivatives:
// x horizontal, y vertical, z their product (1 above 0.02), w the raw product.

#include "shared/KernelUtils.h"

KPRV_KERNEL void kernel_derivative_edges(KPRV_TEXTURE2D_READ source,
                                         KPRV_TEXTURE2D_WRITE destination, float radius,
                                         float edgeStrength) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    KPRV_Kernel3x3Colors k = make_Kernel3x3Colors(source, stage_texel_coords(tex), radius);
    float luma = center_luma(k.mid);
    // The exponential is at least 1 up to luma 1, so the clamp holds the weight at 1 there. Beyond
    // that it falls: luma 1.5 gives exp(-1.25), about 0.29.
    float mask = clamp(expf(1.0f - luma * luma), 0.0f, 1.0f);
    float vd = (left_luma(k.bottom) + center_luma(k.bottom) + right_luma(k.bottom)) -
               (left_luma(k.top) + center_luma(k.top) + right_luma(k.top));
    float hd = (right_luma(k.top) + right_luma(k.mid) + right_luma(k.bottom)) -
               (left_luma(k.top) + left_luma(k.mid) + left_luma(k.bottom));
    // Squaring drops the sign, so rising and falling edges count alike.
    float x = hd * hd * edgeStrength * mask;
    float y = vd * vd * edgeStrength * mask;
    float z = x * y;
    // Saved before z becomes a flag.
    float o = z;
    if (z > 0.02f) z = 1.0f;
    float4 e = clamp(clamp(make_float4(x, y, z, o), 0.0f, 1.0f) * 3.0f, 0.0f, 1.0f);
    write_image(destination, e, tex.gid);
}

#endif
