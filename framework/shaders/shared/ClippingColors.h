#ifndef KOPRAVEL_SHADERS_CLIPPING_COLORS_H
#define KOPRAVEL_SHADERS_CLIPPING_COLORS_H
// Monitoring: pixels at or below the low luma limit turn blue, at or above the
// high limit red; alpha is kept.

#include "shared/KernelUtils.h"

KPRV_KERNEL void kernel_clipping_colors(KPRV_TEXTURE2D_READ inTexture,
                                        KPRV_TEXTURE2D_WRITE outTexture, float low, float high) {
    Texel2d tex = KPRV_TEXEL2D(outTexture);
    if (!get_texel_boundary(tex)) return;
    float4 in = sampled_color(inTexture, tex.size, tex.gid);
    float luma = dot(rgb_of(in), kIMP_Y_YCbCr_factor);
    float4 out = in;
    if (luma <= low) {
        out = make_float4(0.0f, 0.0f, 1.0f, in.w);
    } else if (luma >= high) {
        out = make_float4(1.0f, 0.0f, 0.0f, in.w);
    }
    write_image(outTexture, out, tex.gid);
}

#endif
