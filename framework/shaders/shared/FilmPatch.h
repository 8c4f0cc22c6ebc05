#ifndef KOPRAVEL_SHADERS_FILM_PATCH_H
#define KOPRAVEL_SHADERS_FILM_PATCH_H
// One film-damage sprite composited over a picture texel: the sprite is mirrored,
// turned, scaled and warped about its centre, tinted by its brightness, and added to
// (or, for a dark sprite, taken from) the picture.

#include "kopravel/framework/shaders/shared/PatchParams.h"

KPRV_FUNC float4 patch_mix4(float4 a, float4 b, float t) {
    return make_float4(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
                       a.w + (b.w - a.w) * t);
}

KPRV_FUNC float4 patch_clamp4(float4 v) {
    return make_float4(fminf(fmaxf(v.x, 0.0f), 1.0f), fminf(fmaxf(v.y, 0.0f), 1.0f),
                       fminf(fmaxf(v.z, 0.0f), 1.0f), fminf(fmaxf(v.w, 0.0f), 1.0f));
}

// The perspective mapping of the patch kernels: (wx, wy) with y upwards through the
// row-major matrix the host stores (rows x, y, w), back to y downwards.
KPRV_FUNC float2 patch_warp_point(KPRV_GLOBAL const float* warp, float wx, float wy) {
    float den = warp[6] * wx + warp[7] * wy + warp[8];
    return make_float2((warp[0] * wx + warp[1] * wy + warp[2]) / den,
                       1.0f - (warp[3] * wx + warp[4] * wy + warp[5]) / den);
}

// Whether a position in texels truncates to a texel of the grid: (-1, size) on both axes
// (false for the infinite or NaN positions of a degenerate warp).
KPRV_FUNC bool patch_texel_inside(float fx, float fy, int2 size) {
    return fx > -1.0f && fx < (float)size.x && fy > -1.0f && fy < (float)size.y;
}

// The sprite texel that lands on position gid of the sprite's own grid: (0, 0, 0, 1)
// outside the sprite; the alpha is the one at the unmoved (mirrored) position.
KPRV_FUNC float4 affine_and_warp_2d_transform(KPRV_TEXTURE2D_READ patch, int2 size, int2 gid,
                                              float sx, float sy, float a,
                                              KPRV_GLOBAL const float* warp, bool fh, bool fv) {
    int2 g = gid;
    if (fh) g.x = size.x - 1 - g.x;
    if (fv) g.y = size.y - 1 - g.y;
    float4 c = sampled_color(patch, size, g);
    float isx = sx <= 0.0f ? 100000.0f : 1.0f / sx;
    float isy = sy <= 0.0f ? 100000.0f : 1.0f / sy;
    float aspect = ((float)size.x * sx) / ((float)size.y * sy);
    float ux = (float)g.x / (float)size.x - 0.5f;
    float uy = (float)g.y / (float)size.y - 0.5f;
    uy /= aspect;
    float ca = cosf(a);
    float sa = sinf(a);
    float rx = isx * (ca * ux + sa * uy);
    float ry = isy * (-sa * ux + ca * uy);
    ry *= aspect;
    rx += 0.5f;
    ry += 0.5f;
    float2 w = patch_warp_point(warp, rx, 1.0f - ry);
    float fx = w.x * (float)size.x;
    float fy = w.y * (float)size.y;
    if (!patch_texel_inside(fx, fy, size)) return make_float4(0.0f, 0.0f, 0.0f, 1.0f);
    float4 s = read_image(patch, make_int2((int)fx, (int)fy));
    s.w = c.w;
    return s;
}

// The picture texel inColor at gid (picture size out_size) with one sprite laid over it.
KPRV_FUNC float4 patch_color_one(int2 gid, int2 out_size, float4 inColor, KPRV_TEXTURE2D_READ patch,
                                 KPRV_TEXTURE2D_READ mask, KPRV_GLOBAL const patch_params_t* p) {
    int2 ps = KPRV_IMAGE2D_SIZE(patch);
    float vs = p->viewport_scale;
    float W = (float)out_size.x;
    float H = (float)out_size.y;
    int offx = (int)ceilf((float)ps.x * vs * 2.0f);
    int offy = (int)ceilf((float)ps.y * vs * 2.0f);
    int pointx = (int)(p->position.x * W - (float)(ps.x / 2));
    int pointy = (int)(p->position.y * H - (float)(ps.y / 2));
    int cx = (int)(p->position.x * W - ceilf((float)ps.x * 0.5f * vs));
    int cy = (int)(p->position.y * H - ceilf((float)ps.y * 0.5f * vs));
    if (gid.x < cx - offx || gid.x > cx + offx || gid.y < cy - offy || gid.y > cy + offy)
        return inColor;

    int2 q = make_int2(gid.x - pointx, gid.y - pointy);
    float4 s = affine_and_warp_2d_transform(patch, ps, q, p->scale.x, p->scale.y, p->angle,
                                            p->warp, p->flip_horizontal != 0u,
                                            p->flip_vertical != 0u);
    int2 ms = KPRV_IMAGE2D_SIZE(mask);
    if (ms.x > 1 || ms.y > 1) {
        float4 m = sampled_color(mask, out_size, gid);
        s = make_float4(s.x * m.x, s.y * m.y, s.z * m.z, s.w * m.w);
    }
    float o = 0.299f * s.x + 0.587f * s.y + 0.114f * s.z;
    float4 s0 = s;
    bool inverse = p->inverse != 0u;
    float op = p->opacity * (inverse ? 0.99f * o * o : 1.0f);
    s.y = s.y * sqrtf(fmaxf(op * safe_pow(o, 1.8f), 0.0f));
    s.x = s.x * sqrtf(fmaxf(op * safe_pow(o, 4.0f), 0.0f));
    s = patch_mix4(s0, s, p->chromaticity);
    if (p->overlay != 0u) {
        if (inverse) s = make_float4(1.0f - s.x, 1.0f - s.y, 1.0f - s.z, 1.0f - s.w);
        return patch_mix4(inColor, s, s.w * p->opacity);
    }
    if (inverse)
        s = patch_clamp4(make_float4(inColor.x - s.x, inColor.y - s.y, inColor.z - s.z,
                                     inColor.w - s.w));
    else
        s = patch_clamp4(make_float4(inColor.x + s.x, inColor.y + s.y, inColor.z + s.z,
                                     inColor.w + s.w));
    return patch_mix4(inColor, s, o * p->opacity);
}

// Overlay blend of a sprite colour over a base; channels at or below 0.001 count as 0.5.
KPRV_FUNC float patch_overlay_channel(float base, float blend) {
    if (blend <= 0.001f) blend = 0.5f;
    return base < 0.5f ? 2.0f * base * blend : 1.0f - 2.0f * (1.0f - base) * (1.0f - blend);
}
KPRV_FUNC float4 blend_patch_overlay(float4 base, float4 blend) {
    return make_float4(patch_overlay_channel(base.x, blend.x), patch_overlay_channel(base.y, blend.y),
                       patch_overlay_channel(base.z, blend.z), base.w);
}

// A whole picture warped by a 3 x 3 perspective matrix (the sprites' mapping).
KPRV_KERNEL void kernel_warp(KPRV_TEXTURE2D_READ inTexture, KPRV_TEXTURE2D_WRITE outTexture,
                             KPRV_GLOBAL const float* warp) {
    Texel2d tex = KPRV_TEXEL2D(outTexture);
    if (!get_texel_boundary(tex)) return;
    float wx = (float)tex.gid.x / (float)tex.size.x;
    float wy = 1.0f - (float)tex.gid.y / (float)tex.size.y;
    float2 w = patch_warp_point(warp, wx, wy);
    float fx = w.x * (float)tex.size.x;
    float fy = w.y * (float)tex.size.y;
    float4 out = make_float4(0.0f, 0.0f, 0.0f, 1.0f);
    if (patch_texel_inside(fx, fy, tex.size))
        out = sampled_color(inTexture, tex.size, make_int2((int)fx, (int)fy));
    write_image(outTexture, out, tex.gid);
}

#endif
