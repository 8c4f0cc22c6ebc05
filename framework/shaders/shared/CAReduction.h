/*
 * Corrects colour while holding lightness: three of the four kernels work in Lab, keeping the
 * source's first component and taking a and b from an averaged image or from a mean they compute.
 * The overlay kernel writes the amount of colour its own RGB correction takes away, not a
 * corrected picture. Each kernel handles one destination texel, and alpha comes from the source.
 */
#ifndef KOPRAVEL_SHADERS_CA_REDUCTION_H
#define KOPRAVEL_SHADERS_CA_REDUCTION_H
// Chromatic-aberration reduction: fringe paths along bright high-contrast
// edges, where the colour is replaced by its average along a line.

#include "shared/ColorUtils.h"
#include "shared/KernelUtils.h"

KPRV_KERNEL void kernel_ca_reduction_overlay(KPRV_TEXTURE2D_READ source,
                                             KPRV_TEXTURE2D_WRITE destination,
                                             KPRV_TEXTURE2D_READ ca_path,
                                             KPRV_TEXTURE2D_READ ca_highlights, float ca_reduction,
                                             float ca_details) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    float4 q = sampled_color(source, tex.size, tex.gid);
    float3 hsv = IMPrgb2hsv(rgb_of(q));
    float L = lum(rgb_of(sampled_color(ca_highlights, tex.size, tex.gid)));
    float4 path = sampled_color(ca_path, tex.size, tex.gid);
    float P = path.x + path.y + path.z;
    float th = smoothstep(0.5f, 1.0f, L);
    // Weight of a band of bright tones that falls back to 0 at full white: L = 0.75 gives 0.5 *
    // 1.5 = 0.75, while L = 1 gives 1 * (1 - 1) = 0.
    float thi = th * (1.0f - (th - smoothstep(0.0f, 0.2f, 1.0f - L)));
    float p = thi * smoothstep(0.2f, 1.0f, P);
    float grey = lum(rgb_of(q));
    // The replacement is red (hue 0) at the pixel's own saturation and value, fading to grey as
    // hsv.x grows; from 0.25 up it is grey alone.
    float3 c = mix(IMPhsv2rgb(make_float3(0.0f, hsv.y, hsv.z)), make_float3(grey, grey, grey),
                   clamp(4.0f * hsv.x, 0.0f, 1.0f));
    // At hsv.x = 0 a ca_reduction of 0.5 already gives the full weight p; at hsv.x = 1 the same
    // setting gives 0.3 p.
    float w =
        p * clamp(2.0f * ca_reduction * clamp(1.0f - 0.7f * hsv.x * hsv.x * hsv.x, 0.0f, 1.0f),
                  0.0f, 1.0f);
    c = mix(rgb_of(q), c, w);
    // Signed difference: with a positive ca_details, channels the correction raised go negative
    // and the smoothstep below turns them to 0.
    float3 d = (rgb_of(q) - c) * ca_details * 8.0f;
    float3 out = make_float3(smoothstep(0.0f, 1.0f, d.x), smoothstep(0.0f, 1.0f, d.y),
                             smoothstep(0.0f, 1.0f, d.z));
    write_image(destination, to_float4(out, q.w), tex.gid);
}

KPRV_KERNEL void kernel_ca_reduction(KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination,
                                     KPRV_TEXTURE2D_READ ca_path,
                                     KPRV_TEXTURE2D_READ average_text) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    float4 in = sampled_color(source, tex.size, tex.gid);
    float3 path = rgb_of(sampled_color(ca_path, tex.size, tex.gid));
    // The weights sum to 3, so a grey path value of 0.25 gives 0.75 and m = 0.5; green counts less
    // than red or blue.
    float m = smoothstep(0.5f, 1.0f, dot(path, make_float3(1.1f, 0.8f, 1.1f)));
    float3 lab = IMPrgb2lab(rgb_of(in));
    float3 avg = IMPrgb2lab(rgb_of(sampled_color(average_text, tex.size, tex.gid)));
    lab.y = mix(lab.y, avg.y, m);
    lab.z = mix(lab.z, avg.z, m);
    write_image(destination, to_float4(IMPlab2rgb(lab), in.w), tex.gid);
}

// Each pixel's a* and b* become their mean along a line of 2 size + 1 texels.
KPRV_KERNEL void kernel_saturation_average(KPRV_TEXTURE2D_READ source,
                                           KPRV_TEXTURE2D_WRITE destination, int size, int2 step) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    int2 ssize = KPRV_IMAGE2D_SIZE(source);
    float2 c = stage_texel_coords(tex);
    // Goes through normalised coordinates because source and destination may differ in size; the
    // steps below are in source texels.
    int2 p = make_int2((int)(c.x * (float)ssize.x), (int)(c.y * (float)ssize.y));
    float4 colour = read_image(source, p);
    // A negative size becomes 0, so the loop still reads the centre texel and n is at least 1.
    int n_side = size > 0 ? size : 0;
    float a = 0.0f;
    float b = 0.0f;
    for (int j = -n_side; j <= n_side; ++j) {
        float3 lab =
            IMPrgb2lab(rgb_of(read_image(source, make_int2(p.x + j * step.x, p.y + j * step.y))));
        a += lab.y;
        b += lab.z;
    }
    float n = (float)(2 * n_side + 1);
    // Lightness comes from the centre texel alone, so the averaging doesn't blur luminance detail.
    float L = IMPrgb2lab(rgb_of(colour)).x;
    write_image(destination, to_float4(IMPlab2rgb(make_float3(L, a / n, b / n)), colour.w),
                tex.gid);
}

// The source's lightness with the average's colour.
KPRV_KERNEL void kernel_saturation_mix(KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination,
                                       KPRV_TEXTURE2D_READ average) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    float4 in = sampled_color(source, tex.size, tex.gid);
    float3 lab = IMPrgb2lab(rgb_of(in));
    float3 avg = IMPrgb2lab(rgb_of(sampled_color(average, tex.size, tex.gid)));
    write_image(destination, to_float4(IMPlab2rgb(make_float3(lab.x, avg.y, avg.z)), in.w),
                tex.gid);
}

#endif
