#ifndef KOPRAVEL_SHADERS_OVERSCAN_H
#define KOPRAVEL_SHADERS_OVERSCAN_H
// Film gate: the assembly of a gate frame from its four edge pieces and two
// perforation strips (with the perforation mask), the overlay of such a frame
// centred over a picture, and the paste of a region into the full frame.

#include "kopravel/framework/shaders/shared/OverscanParams.h"

// Texel p of an image, clamped to its edge.
KPRV_FUNC float4 overscan_texel(KPRV_TEXTURE2D_READ image, int2 p) { return read_image(image, p); }

KPRV_FUNC bool overscan_inside(int2 p, int2 size) {
    return p.x >= 0 && p.y >= 0 && p.x < size.x && p.y < size.y;
}

// The gate frame: the left and right edges (full height, right- and bottom-aligned),
// the top and bottom strips between them, then the two perforation strips, each
// "over" what lies below; the perforations' alpha forms the mask (0 where a strip is
// opaque, 1 elsewhere). A negative exposure darkens only the dark parts.
KPRV_KERNEL void kernel_kopravel_overscan(KPRV_TEXTURE2D_READ inTexture, KPRV_TEXTURE2D_WRITE outTexture,
                                          KPRV_TEXTURE2D_READ gate_left, KPRV_TEXTURE2D_READ gate_right,
                                          KPRV_TEXTURE2D_READ gate_top, KPRV_TEXTURE2D_READ gate_bottom,
                                          KPRV_TEXTURE2D_READ perforation_left,
                                          KPRV_TEXTURE2D_READ perforation_right,
                                          KPRV_TEXTURE2D_WRITE damage_mask,
                                          KPRV_GLOBAL const overscan_params_t* params) {
    Texel2d tex = KPRV_TEXEL2D(outTexture);
    if (!get_texel_boundary(tex)) return;
    int W = tex.size.x;
    int H = tex.size.y;
    int x = tex.gid.x;
    int y = tex.gid.y;
    float opacity = params->opacity;
    int2 out_size = make_int2(W, H);

    float4 c = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
    int2 ls = KPRV_IMAGE2D_SIZE(gate_left);
    int2 rs = KPRV_IMAGE2D_SIZE(gate_right);
    int2 bs = KPRV_IMAGE2D_SIZE(gate_bottom);

    if (x < min(W, ls.x)) {
        float4 s = overscan_texel(gate_left, tex.gid);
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
    float m = clamp(1.0f - (left_mask + right_mask), 0.0f, 1.0f);
    write_image(damage_mask, make_float4(m, m, m, 1.0f), tex.gid);
    write_image(outTexture, c, tex.gid);
}

// The picture at a position of the destination's grid (an exact read at equal sizes).
KPRV_FUNC float4 overscan_source_at(KPRV_TEXTURE2D_READ source, int2 size, int2 p) {
    p = make_int2(max(0, min(p.x, size.x - 1)), max(0, min(p.y, size.y - 1)));
    return sampled_color(source, size, p);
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
    int2 o = make_int2((int)offset.x, (int)offset.y);
    int2 p = make_int2(tex.gid.x - o.x, tex.gid.y - o.y);
    float4 base = make_float4(0.0f, 0.0f, 0.0f, 1.0f);
    if (overscan_inside(p, os)) {
        base = overscan_source_at(source, tex.size, tex.gid);
    } else if (p.y < 0) {
        int k = (int)ceilf((float)(-p.y) / (float)os.y);
        base = overscan_source_at(source, tex.size, make_int2(tex.gid.x, p.y + o.y + os.y * k));
        p.y += os.y;
    } else if (p.y >= os.y) {
        int k = (int)floorf((float)p.y / (float)os.y);
        base = overscan_source_at(source, tex.size, make_int2(tex.gid.x, p.y + o.y - os.y * k));
        p.y -= os.y;
    }
    // Texel centres, so a frame of the destination's size is read texel for texel.
    float qx = ((is_h_flipped ? (float)(os.x - 1 - p.x) : (float)p.x) + 0.5f) / (float)os.x;
    float qy = ((is_v_flipped ? (float)(os.y - 1 - p.y) : (float)p.y) + 0.5f) / (float)os.y;
    float4 ov = read_image(overlay, make_float2(qx, qy));
    float4 over = mix(base, ov, ov.w);
    // The normal blend at `opacity` without its clamp: light above 1 inside the gate stays.
    float a = clamp(opacity + base.w * (1.0f - opacity), 0.0f, 1.0f);
    float4 result = to_float4(mix(to_float3(base), to_float3(over), clamp(opacity, 0.0f, 1.0f)), a);
    write_image(destination, result, tex.gid);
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
