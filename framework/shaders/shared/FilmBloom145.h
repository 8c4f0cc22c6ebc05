/*
 * Per-texel passes that isolate highlights, invert an image, change its brightness, multiply it by
 * a mask and finally combine blurred light with the picture. They share no state and pass results
 * on only through textures; none of them blurs, so that happens between passes. The helper passes
 * keep the alpha of their first input, while the final blend keeps that of the picture.
 */
#ifndef KOPRAVEL_SHADERS_FILM_BLOOM_H
#define KOPRAVEL_SHADERS_FILM_BLOOM_H
// Bloom: the light of the highlights, shaped around the edges of bright areas,
// spread wide and added back to the image.

#include "shared/KernelUtils.h"

// Highlights pass unchanged, everything else is scaled by 1 - falloff.
KPRV_KERNEL void kernel_glowUpperThreshold(KPRV_TEXTURE2D_READ source,
                                           KPRV_TEXTURE2D_WRITE destination, float upper,
                                           float falloff) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    float4 in = sampled_color(source, tex.size, tex.gid);
    // The cut is hard, and a luminance equal to upper counts as a highlight. With falloff 0.8,
    // texels below it keep 0.2 of their light.
    float a = step(upper, lum(rgb_of(in)));
    float k = mix(clamp(4.0f * a, 0.0f, 1.0f), 1.0f, 1.0f - falloff);
    write_image(destination, to_float4(rgb_of(in) * k, in.w), tex.gid);
}

KPRV_KERNEL void kernel_glowReveresedEdges(KPRV_TEXTURE2D_READ source,
                                           KPRV_TEXTURE2D_WRITE destination,
                                           unsigned int is_inverse) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    float4 in = sampled_color(source, tex.size, tex.gid);
    // The result is not clamped: an input of 1.5 inverts to -0.5, so a reader that needs 0 to 1
    // must clamp it, as kernel_glowBlendInverseMask does.
    float3 rgb = is_inverse ? 1.0f - rgb_of(in) : rgb_of(in);
    write_image(destination, to_float4(rgb, in.w), tex.gid);
}

KPRV_KERNEL void kernel_glowBrightness(KPRV_TEXTURE2D_READ blured, KPRV_TEXTURE2D_WRITE destination,
                                       float level) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    float4 in = sampled_color(blured, tex.size, tex.gid);
    // The level counts in stops: 1 doubles the light, -1 halves it, 0 leaves it unchanged.
    write_image(destination, to_float4(rgb_of(in) * exp2f(level), in.w), tex.gid);
}

KPRV_KERNEL void kernel_glowBlendInverseMask(KPRV_TEXTURE2D_READ blured,
                                             KPRV_TEXTURE2D_WRITE destination,
                                             KPRV_TEXTURE2D_READ inverse) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    float4 in = sampled_color(blured, tex.size, tex.gid);
    // Clamped before the luminance is taken, so out-of-range mask values can neither amplify the
    // light nor turn it negative.
    float k = lum(clamp(rgb_of(sampled_color(inverse, tex.size, tex.gid)), 0.0f, 1.0f));
    write_image(destination, to_float4(rgb_of(in) * k, in.w), tex.gid);
}

KPRV_KERNEL void kernel_glowMaskBlender(KPRV_TEXTURE2D_READ blured,
                                        KPRV_TEXTURE2D_WRITE destination,
                                        KPRV_TEXTURE2D_READ mask) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    float4 in = sampled_color(blured, tex.size, tex.gid);
    float4 m = sampled_color(mask, tex.size, tex.gid);
    // An edge in either direction is enough, so the larger of x and y counts;
    // kernel_derivative_edges stores its two directions in these channels.
    write_image(destination, to_float4(rgb_of(in) * fmaxf(m.x, m.y), in.w), tex.gid);
}

KPRV_KERNEL void kernel_glowBlender(KPRV_TEXTURE2D_READ blured, KPRV_TEXTURE2D_WRITE destination,
                                    KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_READ mask,
                                    unsigned int mode, float lights_mask_level, float impact,
                                    float saturation, KPRV_TEXTURE2D_READ overscan_mask) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    float4 src = sampled_color(source, tex.size, tex.gid);
    float3 in = rgb_of(src);
    float3 B = rgb_of(sampled_color(blured, tex.size, tex.gid));
    float4 m = sampled_color(mask, tex.size, tex.gid);
    float mask_opacity = clamp(fmaxf(m.x, m.y), 0.0f, 1.0f);
    // Bright texels take less glow. At level 1, luminance 0.0625 gives 1 - 0.5 = 0.5 and white
    // gives 0; at level 0 the weight is 1 everywhere.
    float luma_mask =
        clamp(1.0f - mix(0.0f, safe_pow(lum(in), 0.25f), lights_mask_level), 0.0f, 1.0f);
    float3 glow = fmaxf(B * mask_opacity * luma_mask, B);
    if (has_overscan_mask(overscan_mask)) {
        glow = glow * rgb_of(sampled_color(overscan_mask, tex.size, tex.gid));
    }
    // The maximum keeps a negative glow from darkening the picture.
    float3 r = mix(in, fmaxf(in, in + glow), luma_mask);
    r = mix(in, r, impact);
    // Leaves only the added light, so the saturation step below recolours the glow and not the
    // picture. With in 0.2, glow 0.4, luma_mask 0.5 and impact 0.5, r goes 0.4, 0.3, then 0.1.
    r = clamp(r - in, 0.0f, 1.0f);
    float g = lum(r);
    r = mix(make_float3(g, g, g), r, saturation);
    // Any other mode outputs the glow layer without the picture.
    if (mode == 0) r = r + in;
    write_image(destination, to_float4(r, src.w), tex.gid);
}

#endif
