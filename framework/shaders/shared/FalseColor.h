#ifndef KOPRAVEL_SHADERS_FALSE_COLOR_H
#define KOPRAVEL_SHADERS_FALSE_COLOR_H
// Monitoring: every pixel takes the palette colour of its luma zone (Rec.709 luma, 0 and below
// the first zone, 1 and above the last; a non-finite luma the first); alpha is kept.

#include "shared/KernelUtils.h"

KPRV_KERNEL void kernel_falseColor(KPRV_TEXTURE2D_READ inTexture, KPRV_TEXTURE2D_WRITE outTexture,
                                   KPRV_GLOBAL const float* color_map, int levels) {
    Texel2d tex = KPRV_TEXEL2D(outTexture);
    if (!get_texel_boundary(tex)) return;
    float4 in = sampled_color(inTexture, tex.size, tex.gid);
    float luma = dot(rgb_of(in), make_float3(0.2125f, 0.7154f, 0.0721f));
    if (!(luma > 0.0f)) luma = 0.0f;
    if (luma > 1.0f) luma = 1.0f;
    int index = clamp((int)(luma * (float)(levels - 1)), 0, levels - 1);
    write_image(outTexture,
                make_float4(color_map[3 * index], color_map[3 * index + 1],
                            color_map[3 * index + 2], in.w),
                tex.gid);
}

#endif
