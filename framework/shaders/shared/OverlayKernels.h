/*
 * Each destination texel is shifted by the offset into the overlay's own grid, read there
 * unscaled, then mixed in by the overlay's alpha and finally by the overall opacity.
 */
#ifndef KOPRAVEL_SHADERS_OVERLAY_KERNELS_H
#define KOPRAVEL_SHADERS_OVERLAY_KERNELS_H
// A prepared image, fitted to the frame, composited over it.

#include "shared/BlendKernels.h"

KPRV_KERNEL void kernel_overlay_image(KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination,
                                      KPRV_TEXTURE2D_READ overlay, float opacity, int is_h_flipped,
                                      int is_v_flipped, float2 offset) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    float4 base = sampled_color(source, tex.size, tex.gid);
    int2 fitted = KPRV_IMAGE2D_SIZE(overlay);
    int cx = tex.gid.x - (int)offset.x;
    int cy = tex.gid.y - (int)offset.y;
    // Stays transparent outside the overlay, so the alpha mix below returns the base.
    float4 colour = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
    if (cx >= 0 && cy >= 0 && cx < fitted.x && cy < fitted.y) {
        // Mirroring after the bounds test keeps the index in range: at width 100, column 0 reads
        // 99.
        if (is_h_flipped) cx = fitted.x - 1 - cx;
        if (is_v_flipped) cy = fitted.y - 1 - cy;
        colour = read_image(overlay, make_int2(cx, cy));
    }
    float4 r = mix(base, colour, colour.w);
    write_image(destination, blend(base, r, KPRV_Normal, make_float4(opacity, opacity, opacity, opacity)), tex.gid);
}

#endif
