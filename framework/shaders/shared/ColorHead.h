/*
 * Shifts each texel's RGB by the cyan, magenta and yellow amounts, then pulls its lightness back
 * toward the source. White-balanced copies of that filtered colour are mixed in by Gaussian
 * weights of its luma, so the tonal ranges overlap smoothly. The lightness step runs again on the
 * toned colour, and both the mask and the final blend work against the untouched source texel.
 */
#ifndef KOPRAVEL_SHADERS_COLOR_HEAD_H
#define KOPRAVEL_SHADERS_COLOR_HEAD_H
// The yellow, magenta and cyan filtration of a printer's colour head, with
// split toning of shadows, midtones and highlights.

#include "shared/BlendKernels.h"
#include "shared/ColorUtils.h"
#include "shared/KernelUtils.h"
#include "shared/WhiteBalance.h"

// Moves the lightness of c toward that of reference by preserve, in L*a*b*.
KPRV_FUNC float3 color_head_preserve(float3 c, float3 reference, float preserve,
                                     float compensation) {
    float3 lab = IMPrgb2lab(c);
    lab.x = mix(lab.x, IMPrgb2lab(reference).x, preserve);
    // At compensation 0 the colour comes back unchanged whatever preserve is; at 1 it is the
    // L*a*b* round trip, already clamped to 0..1.
    return mix(c, IMPlab2rgb(lab), compensation);
}

KPRV_FUNC float color_head_gauss(float x, float mu, float s) {
    float d = (x - mu) / s;
    return expf(-0.5f * d * d);
}

KPRV_KERNEL void kernel_color_head(KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination,
                                   KPRV_TEXTURE2D_READ overscan_mask, float yellow, float magenta,
                                   float cyan, float compensation, float preserve_exposure,
                                   float shadows_tone, float midtones_tone, float highlights_tone,
                                   float opacity, int blending) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    float4 in = sampled_color(source, tex.size, tex.gid);
    float3 rgb = rgb_of(in);

    // Each vector is one minus an 8-bit colour, so cyan = 1 adds (226, 52, 21) / 255 / 3, about
    // (0.30, 0.07, 0.03): mostly red.
    float3 C = (1.0f - make_float3(29.0f, 203.0f, 234.0f) / 255.0f) * cyan;
    float3 M = (1.0f - make_float3(227.0f, 24.0f, 227.0f) / 255.0f) * magenta;
    float3 Y = (1.0f - make_float3(249.0f, 227.0f, 28.0f) / 255.0f) * yellow;
    float3 r = rgb + (C + M + Y) / 3.0f;
    r = color_head_preserve(r, rgb, preserve_exposure, compensation);
    r = blend(rgb, r, blending, 1.0f);

    float l = dot(r, kIMP_Y_YUV_factor);
    // The weights are not normalised: l = 0.5 gives midtones 1, shadows about 0.19 and highlights
    // about 0.04.
    float3 t =
        clamp(mix(r, source_white_balance(r, midtones_tone, 0.0f), color_head_gauss(l, 0.5f, 0.2f)),
              0.0f, 1.0f);
    // Balances r, not the running t, so a later range replaces part of the earlier toning instead
    // of stacking on it.
    t = clamp(
        mix(t, source_white_balance(r, shadows_tone, 0.0f), color_head_gauss(l, -0.05f, 0.3f)),
        0.0f, 1.0f);
    t = clamp(
        mix(t, source_white_balance(r, highlights_tone, 0.0f), color_head_gauss(l, 1.0f, 0.2f)),
        0.0f, 1.0f);
    t = color_head_preserve(t, rgb, preserve_exposure, compensation);
    if (has_overscan_mask(overscan_mask)) {
        float3 m = rgb_of(sampled_color(overscan_mask, tex.size, tex.gid));
        t = make_float3(mix(rgb.x, t.x, m.x), mix(rgb.y, t.y, m.y), mix(rgb.z, t.z, m.z));
    }
    write_image(destination, to_float4(blend(rgb, t, blending, opacity), in.w), tex.gid);
}

#endif
