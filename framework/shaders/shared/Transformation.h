#ifndef KOPRAVEL_SHADERS_TRANSFORMATION_H
#define KOPRAVEL_SHADERS_TRANSFORMATION_H
// Moves, turns and scales the picture about its centre; what falls outside it
// is opaque black.

#include "shared/KernelUtils.h"

// Bilinear between the four texels about position t (texel centres at whole numbers), each read
// clamped to the image: what the normalised linear sampler reads at (t + 0.5) / size (its
// mirrored addressing and the clamp agree for the one texel beyond an edge that a position
// inside the picture reaches), at a fraction of its cost on a CPU device.
KPRV_FUNC float4 transform_bilinear(KPRV_TEXTURE2D_READ source, float2 t) {
    int2 size = KPRV_IMAGE2D_SIZE(source);
    float fu = floorf(t.x);
    float fv = floorf(t.y);
    float fx = t.x - fu;
    float fy = t.y - fv;
    int u = (int)fu;
    int v = (int)fv;
    float4 a = read_texel_clamped(source, make_int2(u, v), size);
    float4 b = read_texel_clamped(source, make_int2(u + 1, v), size);
    float4 c = read_texel_clamped(source, make_int2(u, v + 1), size);
    float4 d = read_texel_clamped(source, make_int2(u + 1, v + 1), size);
    float4 top = a + (b - a) * fx;
    float4 bottom = c + (d - c) * fx;
    return top + (bottom - top) * fy;
}

// The moved picture at texel gid of a destination of size texels.
KPRV_FUNC float4 transformed_texel(KPRV_TEXTURE2D_READ source, int2 size, int2 gid, float scale_x,
                                   float scale_y, float x, float y, float angle) {
    Texel2d tex;
    tex.gid = gid;
    tex.size = size;
    float w = (float)tex.size.x;
    float h = (float)tex.size.y;
    float six = scale_x > 0.0f ? 1.0f / scale_x : 100000.0f;
    float siy = scale_y > 0.0f ? 1.0f / scale_y : 100000.0f;
    float aspect = (w * scale_x) / (h * scale_y);
    if (!(aspect > 0.0f)) aspect = 1.0f;
    float2 uv = stage_texel_coords(tex) + make_float2(x, y) - make_float2(0.5f, 0.5f);
    uv.y /= aspect;
    // Unturned (the overscan stage's case) without the trigonometry: cos 0 and sin 0 are 1 and 0.
    float ca = angle == 0.0f ? 1.0f : cos(angle);
    float sa = angle == 0.0f ? 0.0f : sin(angle);
    uv = make_float2(six * (ca * uv.x + sa * uv.y), siy * (-sa * uv.x + ca * uv.y));
    uv.y *= aspect;
    float2 position = uv + make_float2(0.5f, 0.5f);
    // Positions run from the first texel's centre (0) to the last one's (1): the unmoved
    // picture is read texel for texel.
    float2 t = make_float2(position.x * (w - 1.0f), position.y * (h - 1.0f));
    int2 ti = make_int2((int)floorf(t.x + 0.5f), (int)floorf(t.y + 0.5f));
    float4 out = make_float4(0.0f, 0.0f, 0.0f, 1.0f);
    if (ti.x >= 0 && ti.y >= 0 && ti.x < tex.size.x && ti.y < tex.size.y) {
        int2 ss = KPRV_IMAGE2D_SIZE(source);
        if (ss.x != tex.size.x || ss.y != tex.size.y) {
            t = make_float2((t.x + 0.5f) / w * (float)ss.x - 0.5f, (t.y + 0.5f) / h * (float)ss.y - 0.5f);
        }
        out = transform_bilinear(source, t);
    }
    return out;
}

KPRV_KERNEL void kernel_transformation(KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination,
                                       float scale_x, float scale_y, float x, float y, float angle) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    write_image(destination,
                transformed_texel(source, tex.size, tex.gid, scale_x, scale_y, x, y, angle),
                tex.gid);
}

#endif
