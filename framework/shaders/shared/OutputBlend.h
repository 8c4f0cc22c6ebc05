#ifndef KOPRAVEL_SHADERS_OUTPUT_BLEND_H
#define KOPRAVEL_SHADERS_OUTPUT_BLEND_H
// The processed image mixed with the untouched input of the whole chain.

// One texel: the processed colour over the original by the opacity, the original's alpha.
KPRV_FUNC float4 output_blend_texel(float4 original, float4 processed, float opacity) {
    float3 rgb = opacity <= 0.0f   ? rgb_of(original)
                 : opacity >= 1.0f ? rgb_of(processed)
                                   : mix(rgb_of(original), rgb_of(processed), opacity);
    return to_float4(rgb, original.w);
}

KPRV_KERNEL void kernel_kopravel_output_blend(KPRV_TEXTURE2D_READ inTexture,
                                              KPRV_TEXTURE2D_WRITE outTexture,
                                              KPRV_TEXTURE2D_READ source, float opacity) {
    Texel2d tex = KPRV_TEXEL2D(outTexture);
    if (!get_texel_boundary(tex)) return;
    float4 original = sampled_color(source, tex.size, tex.gid);
    float4 processed = sampled_color(inTexture, tex.size, tex.gid);
    write_image(outTexture, output_blend_texel(original, processed, opacity), tex.gid);
}

#endif
