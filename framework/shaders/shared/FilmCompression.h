#ifndef KOPRAVEL_SHADERS_FILM_COMPRESSION_H
#define KOPRAVEL_SHADERS_FILM_COMPRESSION_H
// Soft compression of the highlights before the film stock: the bright part of
// the picture is raised to a power, scaled to the white point and blended back
// by luminosity or colour, weighted by how bright the texel is.

#include "shared/BlendKernels.h"
#include "shared/KernelUtils.h"

KPRV_FUNC float film_compression_gauss(float x, float mu, float p) {
    float d = (x - mu) / p;
    return expf(-0.5f * d * d);
}

KPRV_KERNEL void kernel_kopravel_film_compression(KPRV_TEXTURE2D_READ source,
                                                  KPRV_TEXTURE2D_WRITE destination,
                                                  float highlights_tone, float highlights_threshold,
                                                  float white_point, float preserve_saturation) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    float4 in = sampled_color(source, tex.size, tex.gid);
    float3 rgb = make_float3(in.x, in.y, in.z);
    float l = dot(clamp(1.0f - rgb, 0.0f, 1.0f), kIMP_Y_YUV_factor);
    float l2 = dot(rgb, kIMP_Y_YUV_factor);
    float t = highlights_threshold;
    float o = smoothstep(0.0f, 1.0f,
                         film_compression_gauss(1.0f - 1.5f * l * l, 1.6f - t * t, 0.4f + t * t));
    float wp = white_point == 0.0f ? 0.000001f : white_point;
    // Bases at or below 0 (no light) give 0 rather than NaN.
    float3 h = clamp(rgb * safe_pow(rgb, 3.5f * highlights_tone), 0.0f, 1.0f);
    h = clamp(h / wp, 0.0f, 1.0f);
    float4 overlay = make_float4(h.x, h.y, h.z, 1.0f);
    float4 a = blend(in, overlay, KPRV_Luminosity, l2);
    float4 b = blend(in, overlay, KPRV_Normal, l2);
    float4 m = mix(a, b, preserve_saturation);
    float3 out = mix(rgb, make_float3(m.x, m.y, m.z), clamp(o, 0.0f, 1.0f));
    write_image(destination, make_float4(out.x, out.y, out.z, 1.0f), tex.gid);
}

#endif
