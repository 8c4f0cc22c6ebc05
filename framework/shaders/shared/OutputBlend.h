#ifndef KOPRAVEL_SHADERS_OUTPUT_BLEND_H
#define KOPRAVEL_SHADERS_OUTPUT_BLEND_H
// The processed image mixed with the untouched input of the whole chain.

#include "shared/KernelUtils.h"

KPRV_KERNEL void kernel_kopravel_output_blend(KPRV_TEXTURE2D_READ inTexture,
                                              KPRV_TEXTURE2D_WRITE outTexture,
                                              KPRV_TEXTURE2D_READ source, float opacity) {
    Texel2d tex = KPRV_TEXEL2D(outTexture);
    if (!get_texel_boundary(tex)) return;
    float4 original = sampled_color(source, tex.size, tex.gid);
    float4 processed = sampled_color(inTexture, tex.size, tex.gid);
    float3 rgb = opacity <= 0.0f   ? rgb_of(original)
                 : opacity >= 1.0f ? rgb_of(processed)
                                   : mix(rgb_of(original), rgb_of(processed), opacity);
    write_image(outTexture, to_float4(rgb, original.w), tex.gid);
}

#endif
