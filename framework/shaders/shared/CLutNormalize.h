#ifndef KOPRAVEL_SHADERS_CLUT_NORMALIZE_H
#define KOPRAVEL_SHADERS_CLUT_NORMALIZE_H
// Re-encoding of the tone curve that the film LUTs expect: Rec.709 gamma to
// sRGB (direction 0), or back.
//
// The curves are those of ColorUtils.h, with each power taken as 2^(y log2 x)
// (safe_pow): on the branch that keeps a power its base is positive, and on CPU
// devices this is several times faster than the general power, which made the
// pass cost a dozen copy passes. Values differ from the general power by a few
// ulps.

#include "shared/KernelUtils.h"

// Per channel: `below` under the break (at it too when `inclusive`), else `above`.
KPRV_FUNC float3 normalize_select(float3 x, float brk, int inclusive, float3 below, float3 above) {
    return make_float3((x.x < brk || (inclusive && x.x == brk)) ? below.x : above.x,
                       (x.y < brk || (inclusive && x.y == brk)) ? below.y : above.y,
                       (x.z < brk || (inclusive && x.z == brk)) ? below.z : above.z);
}

KPRV_FUNC float3 normalize_709_to_srgb(float3 c) {
    float3 linear =
        normalize_select(c, 0.081f, 0, c / 4.5f, safe_pow((c + 0.099f) / 1.099f, 1.0f / 0.45f));
    return normalize_select(linear, 0.0031308f, 1, 12.92f * linear,
                            1.055f * safe_pow(linear, 1.0f / 2.4f) - 0.055f);
}

KPRV_FUNC float3 normalize_srgb_to_709(float3 c) {
    float3 gamma = normalize_select(c, 0.018f, 0, 4.5f * c, 1.099f * safe_pow(c, 0.45f) - 0.099f);
    return normalize_select(gamma, 0.04045f, 1, gamma / 12.92f,
                            safe_pow((gamma + 0.055f) / 1.055f, 2.4f));
}

KPRV_KERNEL void kernel_kopravel_clut_normalize(KPRV_TEXTURE2D_READ source,
                                                KPRV_TEXTURE2D_WRITE destination,
                                                unsigned int direction) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    float4 in = sampled_color(source, tex.size, tex.gid);
    float3 rgb = make_float3(in.x, in.y, in.z);
    rgb = direction == 0 ? normalize_709_to_srgb(rgb) : normalize_srgb_to_709(rgb);
    write_image(destination, make_float4(rgb.x, rgb.y, rgb.z, in.w), tex.gid);
}

#endif
