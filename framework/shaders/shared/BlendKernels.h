/*
 * Combines an overlay with a base picture, pixel by pixel, in a choice of modes. kernel_blend
 * samples both at the destination's size, folds in the overlay's alpha and calls blend(), which
 * computes the mode's result and then weighs it against the base per channel. The luminosity and
 * colour modes rest on the setlum and clipcolor helpers. A separate kernel draws a test grid.
 */
#ifndef KOPRAVEL_SHADERS_BLEND_KERNELS_H
#define KOPRAVEL_SHADERS_BLEND_KERNELS_H
// Blending modes shared by the blend kernel and the stage kernels.

KPRV_FUNC float3 blend_clipcolor(float3 q) {
    float l = lum(q);
    float n = fminf(fminf(q.x, q.y), q.z);
    float x = fmaxf(fmaxf(q.x, q.y), q.z);
    // A grey colour (l equal to n or x) has nothing to pull in: no division by 0.
    float3 r = q;
    // Pulls the channels towards l until the lowest reaches 0: with l = 0.5 and n = -0.5 the
    // factor is 0.5, and -0.5 becomes 0.5 - 0.5 = 0.
    if (n < 0.0f && l > n) r = l + (q - l) * l / (l - n);
    // x is still the maximum from before the step above. That step only shrinks distances from l,
    // so the highest channel ends at 1 or below.
    if (x > 1.0f && x > l) r = l + (r - l) * (1.0f - l) / (x - l);
    return r;
}

// Adding the same amount to each channel shifts the luminance and keeps the differences between
// channels; clipping then deals with values pushed out of range.
KPRV_FUNC float3 blend_setlum(float3 q, float l) { return blend_clipcolor(q + (l - lum(q))); }

// "Over" composite of overlay onto base with their own alphas, clamped to [0, 1].
KPRV_FUNC float4 blend_normal(float4 base, float4 overlay) {
    float a = overlay.w + base.w * (1.0f - overlay.w);
    // With both alphas 0 the divisor becomes 1, giving black at alpha 0 instead of 0 / 0.
    float d = a > 0.0f ? a : a + 1.0f;
    float3 rgb = (to_float3(overlay) * overlay.w + to_float3(base) * base.w * (1.0f - overlay.w)) / d;
    return clamp(to_float4(rgb, a), 0.0f, 1.0f);
}

KPRV_FUNC float blend_overlay_channel(float b, float r, float ba, float ra) {
    // With both alphas 1 this is 2rb below b = 0.5 and 1 - 2(1 - b)(1 - r) above it, so an overlay
    // of 0.5 leaves the base unchanged.
    if (2.0f * b < ba) return 2.0f * r * b + r * (1.0f - ba) + b * (1.0f - ra);
    return ra * ba - 2.0f * (ba - b) * (ra - r) + r * (1.0f - ba) + b * (1.0f - ra);
}

// base under overlay by `mode`; opacity.rgb weighs the colour channels, the
// alpha of the result comes from the mode (opacity.a is the overlay's alpha).
KPRV_FUNC float4 blend(float4 base, float4 overlay, int mode, float4 opacity) {
    float3 k = clamp(to_float3(opacity), 0.0f, 1.0f);
    float4 b = base;
    float3 bc = to_float3(b);
    // The overlay's own alpha is replaced by the opacity's here. Only the Mix, Min and Max cases
    // read the original overlay, alpha included.
    float4 r = to_float4(to_float3(overlay), opacity.w);
    float3 rc = to_float3(r);
    switch (mode) {
        case KPRV_Normal:
            r = blend_normal(b, r);
            break;
        case KPRV_Luminosity:
            r = to_float4(bc * (1.0f - r.w) + blend_setlum(bc, lum(rc)) * r.w, b.w);
            break;
        case KPRV_Color:
            r = to_float4(bc * (1.0f - r.w) + blend_setlum(rc, lum(bc)) * r.w, b.w);
            break;
        case KPRV_Mix:
            r = mix(b, overlay, opacity.w);
            break;
        case KPRV_Overlay:
            r = make_float4(blend_overlay_channel(b.x, r.x, b.w, r.w), blend_overlay_channel(b.y, r.y, b.w, r.w),
                            blend_overlay_channel(b.z, r.z, b.w, r.w), 1.0f);
            break;
        case KPRV_Min:
            r = mix(b, fminf(overlay, b), opacity.w);
            break;
        case KPRV_Max:
            r = mix(b, fmaxf(overlay, b), opacity.w);
            break;
        case KPRV_Add:
            r = clamp(to_float4(mix(bc, clamp(bc + rc, 0.0f, 1.0f), r.w), 1.0f), 0.0f, 1.0f);
            break;
        case KPRV_Subtract:
            r = clamp(to_float4(mix(bc, clamp(bc - rc, 0.0f, 1.0f), r.w), 1.0f), 0.0f, 1.0f);
            break;
        // An unknown mode keeps r as set above: the plain overlay colour, weighed only by the
        // final mix.
        default:
            break;
    }
    // Opacity acts here as well as inside the mode. A scalar 0.5 in Normal mode over an opaque
    // base gives half overlay there and half of that here, a share of 0.25.
    return to_float4(mix(bc, to_float3(r), k), r.w);
}

KPRV_FUNC float4 blend(float4 base, float4 overlay, int mode, float opacity) {
    return blend(base, overlay, mode, make_float4(opacity, opacity, opacity, opacity));
}

KPRV_FUNC float3 blend(float3 base, float3 overlay, int mode, float opacity) {
    return to_float3(blend(to_float4(base, 1.0f), to_float4(overlay, 1.0f), mode,
                           make_float4(opacity, opacity, opacity, opacity)));
}

KPRV_FUNC float4 sampled_color_by_mode(KPRV_TEXTURE2D_READ source, int2 size, int2 gid, int mode) {
    if (mode == KPRV_Bicubic) return bicubic_sampled_color(source, size, gid);
    if (mode == KPRV_Smooth_Bicubic) return smooth_bicubic_sampled_color(source, size, gid);
    if (mode == KPRV_BoxAverage) return box_average_sampled_color(source, size, gid);
    // Any other mode value falls back to the plain sampler.
    return sampled_color(source, size, gid);
}

KPRV_KERNEL void kernel_blend(KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination,
                              KPRV_TEXTURE2D_READ overlay, int has_mask, float opacity, int mode, int int_mode,
                              KPRV_TEXTURE2D_READ mask) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    float4 base = sampled_color_by_mode(source, tex.size, tex.gid, int_mode);
    float4 over = sampled_color_by_mode(overlay, tex.size, tex.gid, int_mode);
    // The mask's colour channels weigh red, green and blue separately, while its alpha becomes the
    // overlay's alpha in blend().
    float4 m = has_mask ? bicubic_sampled_color(mask, tex.size, tex.gid) * opacity
                        : make_float4(opacity, opacity, opacity, opacity);
    // Must come before blend(), which drops the overlay's alpha in most modes. Where that alpha is
    // 0, the overlay turns into the base colour.
    over = mix(base, over, over.w);
    write_image(destination, blend(base, over, mode, m), tex.gid);
}

// A 12 x 12 checkerboard: lit squares hold (u, v, 1, 1), dark ones (0, 0, 0, 1).
KPRV_KERNEL void kernel_grid(int levels, KPRV_TEXTURE2D_WRITE destination) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    // Dividing by size - 1 makes the last pixel exactly 1; a picture one pixel wide would divide
    // by zero, so it gets 0.
    float u = tex.size.x > 1 ? (float)tex.gid.x / (float)(tex.size.x - 1) : 0.0f;
    float v = tex.size.y > 1 ? (float)tex.gid.y / (float)(tex.size.y - 1) : 0.0f;
    // The last pixel has u = 1, which would give square 12; the cap keeps it in square 11.
    int cx = min((int)(u * 12.0f), 11), cy = min((int)(v * 12.0f), 11);
    float4 colour = ((cx + cy) & 1) == 0 ? make_float4(u, v, 1.0f, 1.0f) : make_float4(0.0f, 0.0f, 0.0f, 1.0f);
    write_image(destination, colour, tex.gid);
}

#endif
