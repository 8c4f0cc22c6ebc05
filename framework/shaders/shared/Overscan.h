#ifndef KOPRAVEL_SHADERS_OVERSCAN_H
#define KOPRAVEL_SHADERS_OVERSCAN_H
// Film gate: the assembly of a gate frame from its four edge pieces and two
// perforation strips (with the perforation mask), the overlay of such a frame
// centred over a picture, and the paste of a region into the full frame.

#include "shared/BlendKernels.h"
#include "shared/Transformation.h"
#include "shared/Vignette.h"

#include "kopravel/framework/shaders/shared/OverscanParams.h"

// Texel p of an image, clamped to its edge.
KPRV_FUNC float4 overscan_texel(KPRV_TEXTURE2D_READ image, int2 p) { return read_image(image, p); }

KPRV_FUNC bool overscan_inside(int2 p, int2 size) {
    return p.x >= 0 && p.y >= 0 && p.x < size.x && p.y < size.y;
}

// One texel of the assembled gate frame and of its perforation mask.
typedef struct {
    float4 colour;
    float mask;
} OverscanGateTexel;

// The gate frame (W x H = frame_size) at texel (x, y): the left and right edges (full height,
// right- and bottom-aligned), the top and bottom strips between them, then the two perforation
// strips, each "over" what lies below; the perforations' alpha forms the mask (0 where a strip is
// opaque, 1 elsewhere). A negative exposure darkens only the dark parts.
KPRV_FUNC OverscanGateTexel overscan_gate_texel(KPRV_TEXTURE2D_READ gate_left, KPRV_TEXTURE2D_READ gate_right,
                                                KPRV_TEXTURE2D_READ gate_top, KPRV_TEXTURE2D_READ gate_bottom,
                                                KPRV_TEXTURE2D_READ perforation_left,
                                                KPRV_TEXTURE2D_READ perforation_right,
                                                KPRV_GLOBAL const overscan_params_t* params, int2 frame_size,
                                                int2 gid) {
    int W = frame_size.x;
    int H = frame_size.y;
    int x = gid.x;
    int y = gid.y;
    float opacity = params->opacity;
    int2 out_size = frame_size;

    float4 c = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
    int2 ls = KPRV_IMAGE2D_SIZE(gate_left);
    int2 rs = KPRV_IMAGE2D_SIZE(gate_right);
    int2 bs = KPRV_IMAGE2D_SIZE(gate_bottom);

    if (x < min(W, ls.x)) {
        float4 s = overscan_texel(gate_left, gid);
        s.w *= opacity;
        c = blend_normal(c, s);
    }
    int2 pr = make_int2(x - W + rs.x, y - H + rs.y);
    if (overscan_inside(pr, out_size)) {
        float4 s = overscan_texel(gate_right, pr);
        s.w *= opacity;
        c = blend_normal(c, s);
    }
    int middle = W - rs.x - ls.x;
    int2 pt = make_int2(x - ls.x, y);
    if (pt.x >= 0 && pt.x < middle) {
        float4 s = overscan_texel(gate_top, pt);
        s.w *= opacity;
        c = blend_normal(c, s);
        int2 pb = make_int2(x - ls.x, y - H + bs.y);
        if (pb.y >= 0) {
            float4 b = overscan_texel(gate_bottom, pb);
            b.w *= opacity;
            c = blend_normal(c, b);
        }
    }

    float left_mask = 0.0f;
    float right_mask = 0.0f;
    float left_opacity = params->perforation.left_opacity;
    float right_opacity = params->perforation.right_opacity;
    int2 pl = make_int2(x, y - (int)floorf(params->perforation.l_offset.y * (float)H));
    if (overscan_inside(pl, out_size) && left_opacity > 0.0f) {
        float4 s = overscan_texel(perforation_left, pl);
        left_mask = s.w;
        s.w *= opacity * left_opacity;
        c = blend_normal(c, s);
    }
    // The right strip is the left one's mirror image: its column 0 lies at the frame's edge.
    int pw = KPRV_IMAGE2D_SIZE(perforation_right).x;
    int2 prr = make_int2(pw - (x - (int)(params->perforation.r_offset.x * (float)W)),
                         y - (int)(params->perforation.r_offset.y * (float)H));
    if (overscan_inside(prr, out_size) && right_opacity > 0.0f) {
        float4 s = overscan_texel(perforation_right, prr);
        right_mask = s.w;
        s.w *= opacity * right_opacity;
        c = blend_normal(c, s);
    }

    float exposure = params->perforation.exposure;
    if (lum(to_float3(c)) < 0.5f || exposure >= 0.0f) {
        float3 rgb = clamp(to_float3(c) * exp2f(exposure), 0.0f, 1.0f);
        c = clamp(to_float4(rgb, c.w), 0.0f, 1.0f);
    }
    OverscanGateTexel t;
    t.colour = c;
    t.mask = clamp(1.0f - (left_mask + right_mask), 0.0f, 1.0f);
    return t;
}

KPRV_KERNEL void kernel_kopravel_overscan(KPRV_TEXTURE2D_READ inTexture, KPRV_TEXTURE2D_WRITE outTexture,
                                          KPRV_TEXTURE2D_READ gate_left, KPRV_TEXTURE2D_READ gate_right,
                                          KPRV_TEXTURE2D_READ gate_top, KPRV_TEXTURE2D_READ gate_bottom,
                                          KPRV_TEXTURE2D_READ perforation_left,
                                          KPRV_TEXTURE2D_READ perforation_right,
                                          KPRV_TEXTURE2D_WRITE damage_mask,
                                          KPRV_GLOBAL const overscan_params_t* params) {
    Texel2d tex = KPRV_TEXEL2D(outTexture);
    if (!get_texel_boundary(tex)) return;
    OverscanGateTexel t = overscan_gate_texel(gate_left, gate_right, gate_top, gate_bottom, perforation_left,
                                              perforation_right, params, tex.size, tex.gid);
    write_image(damage_mask, make_float4(t.mask, t.mask, t.mask, 1.0f), tex.gid);
    write_image(outTexture, t.colour, tex.gid);
}

// The picture at a position of the destination's grid (an exact read at equal sizes).
KPRV_FUNC float4 overscan_source_at(KPRV_TEXTURE2D_READ source, int2 size, int2 p) {
    return sampled_color(source, size, make_int2(max(0, min(p.x, size.x - 1)), max(0, min(p.y, size.y - 1))));
}

// Where the overlay (os texels, top-left corner at o) meets destination texel gid: p, the
// overlay texel (before the sampler's mirrored addressing), and base, the picture texel under it.
// Rows above or below a shorter overlay repeat it and the picture's rows with it; a column
// outside the overlay has no picture under it (has_base 0: the black base).
typedef struct {
    int2 p;
    int2 base;
    int has_base;
} OverscanOverlayPlace;

KPRV_FUNC OverscanOverlayPlace overscan_overlay_place(int2 gid, int2 o, int2 os) {
    OverscanOverlayPlace r;
    r.p = make_int2(gid.x - o.x, gid.y - o.y);
    r.base = gid;
    r.has_base = 1;
    if (overscan_inside(r.p, os)) {
        return r;
    }
    if (r.p.y < 0) {
        int k = (int)ceilf((float)(-r.p.y) / (float)os.y);
        r.base = make_int2(gid.x, r.p.y + o.y + os.y * k);
        r.p.y += os.y;
    } else if (r.p.y >= os.y) {
        int k = (int)floorf((float)r.p.y / (float)os.y);
        r.base = make_int2(gid.x, r.p.y + o.y - os.y * k);
        r.p.y -= os.y;
    } else {
        r.has_base = 0;
    }
    return r;
}

// The overlay over its base at `opacity`: the normal blend without its clamp, so light above 1
// inside the gate stays.
KPRV_FUNC float4 overscan_overlay_blend(float4 base, float4 ov, float opacity) {
    float4 over = mix(base, ov, ov.w);
    float a = clamp(opacity + base.w * (1.0f - opacity), 0.0f, 1.0f);
    return to_float4(mix(to_float3(base), to_float3(over), clamp(opacity, 0.0f, 1.0f)), a);
}

// The texel a centre read with mirrored repeat addressing lands on, for a coordinate i of an
// image n texels long.
KPRV_FUNC int overscan_mirrored(int i, int n) {
    int period = 2 * n;
    int k = i % period;
    if (k < 0) k += period;
    return k < n ? k : period - 1 - k;
}

// A gate frame laid over the picture, its top-left corner at `offset` (centred by the
// host); rows above or below a shorter frame repeat the picture's rows.
KPRV_KERNEL void kernel_kopravel_overscan_overlay(KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination,
                                                  KPRV_TEXTURE2D_READ overlay, float opacity,
                                                  KPRV_UINT is_h_flipped, KPRV_UINT is_v_flipped,
                                                  float2 offset) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    int2 os = KPRV_IMAGE2D_SIZE(overlay);
    OverscanOverlayPlace at =
        overscan_overlay_place(tex.gid, make_int2((int)offset.x, (int)offset.y), os);
    float4 base = make_float4(0.0f, 0.0f, 0.0f, 1.0f);
    if (at.has_base) base = overscan_source_at(source, tex.size, at.base);
    int2 p = at.p;
    // Texel centres, so a frame of the destination's size is read texel for texel.
    float qx = ((is_h_flipped ? (float)(os.x - 1 - p.x) : (float)p.x) + 0.5f) / (float)os.x;
    float qy = ((is_v_flipped ? (float)(os.y - 1 - p.y) : (float)p.y) + 0.5f) / (float)os.y;
    float4 ov = read_image(overlay, make_float2(qx, qy));
    write_image(destination, overscan_overlay_blend(base, ov, opacity), tex.gid);
}

// The whole gate pass at the picture's size, in one: the picture moved and scaled into the gate
// (transformed_texel), the vignette inside the gate when `vignette` is set (vignette_texel), and
// the part of the gate frame that the crop keeps (window_origin, window_size), assembled texel by
// texel where the overlay reads it and laid over the picture as the overlay lays it. `mask`
// receives the perforation mask laid over the picture the same way. Each texel is what the
// transform, vignette, assembly, crop and overlay passes give in turn (the frame's texels read
// at their centres), without their intermediates.
KPRV_KERNEL void kernel_overscan_frame(KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination,
                                       KPRV_TEXTURE2D_WRITE mask, KPRV_TEXTURE2D_READ gate_left,
                                       KPRV_TEXTURE2D_READ gate_right, KPRV_TEXTURE2D_READ gate_top,
                                       KPRV_TEXTURE2D_READ gate_bottom,
                                       KPRV_TEXTURE2D_READ perforation_left,
                                       KPRV_TEXTURE2D_READ perforation_right,
                                       KPRV_GLOBAL const overscan_params_t* params, int2 frame_size,
                                       int2 window_origin, int2 window_size, float2 window_offset,
                                       float scale_x, float scale_y, float x, float y, float angle,
                                       KPRV_UINT vignette, float2 center_point, float start_point,
                                       float end_point, float exposure, float ratio, float opacity,
                                       int gate_height, int gate_offset_y, int gate_border_y,
                                       int vignette_left, int vignette_right, float2 roi_min,
                                       float2 roi_max) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    OverscanOverlayPlace at = overscan_overlay_place(
        tex.gid, make_int2((int)window_offset.x, (int)window_offset.y), window_size);
    float4 base = make_float4(0.0f, 0.0f, 0.0f, 1.0f);
    if (at.has_base) {
        int2 b = make_int2(max(0, min(at.base.x, tex.size.x - 1)), max(0, min(at.base.y, tex.size.y - 1)));
        base = transformed_texel(source, tex.size, b, scale_x, scale_y, x, y, angle);
        if (vignette) {
            base = vignette_texel(base, b, tex.size, center_point, start_point, end_point, exposure,
                                  ratio, opacity, gate_height, gate_offset_y, gate_border_y, roi_min,
                                  roi_max);
        }
    }
    int2 f = make_int2(window_origin.x + overscan_mirrored(at.p.x, window_size.x),
                       window_origin.y + overscan_mirrored(at.p.y, window_size.y));
    OverscanGateTexel g = overscan_gate_texel(gate_left, gate_right, gate_top, gate_bottom, perforation_left,
                                              perforation_right, params, frame_size, f);
    write_image(destination, overscan_overlay_blend(base, g.colour, 1.0f), tex.gid);
    write_image(mask, make_float4(g.mask, g.mask, g.mask, 1.0f), tex.gid);
}

// The picture pasted at `offset` into a full frame that is red elsewhere.
KPRV_KERNEL void kernel_kopravel_viewport_overlay(KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination,
                                                  KPRV_TEXTURE2D_READ overlay, float2 offset) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    int2 os = KPRV_IMAGE2D_SIZE(overlay);
    int2 p = make_int2(tex.gid.x - (int)offset.x, tex.gid.y - (int)offset.y);
    float4 base = make_float4(0.0f, 0.0f, 0.0f, 1.0f);
    float4 colour = make_float4(1.0f, 0.0f, 0.0f, 1.0f);
    if (overscan_inside(p, os)) {
        colour = read_image(overlay, p);
    } else {
        base = sampled_color(source, tex.size, tex.gid);
    }
    write_image(destination, mix(base, colour, colour.w), tex.gid);
}

#endif
