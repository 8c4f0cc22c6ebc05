#ifndef KOPRAVEL_SHADERS_BLEND_KERNELS_H
#define KOPRAVEL_SHADERS_BLEND_KERNELS_H
// Blending modes shared by the blend kernel and the stage kernels.

static inline float3 blend_clipcolor(float3 q) {
    float l = lum(q);
    float n = fmin(fmin(q.x, q.y), q.z);
    float x = fmax(fmax(q.x, q.y), q.z);
    // Guards: a grey colour (l equal to n or x) has nothing to pull in.
    if (n < 0.0f && l > n) q = l + (q - l) * l / (l - n);
    if (x > 1.0f && x > l) q = l + (q - l) * (1.0f - l) / (x - l);
    return q;
}

static inline float3 blend_setlum(float3 q, float l) { return blend_clipcolor(q + (l - lum(q))); }

// Porter-Duff "over" of overlay onto base with their own alphas, clamped to [0, 1].
static inline float4 blend_normal(float4 base, float4 overlay) {
    float a = overlay.w + base.w * (1.0f - overlay.w);
    float d = a > 0.0f ? a : a + 1.0f;
    float3 rgb = (overlay.xyz * overlay.w + base.xyz * base.w * (1.0f - overlay.w)) / d;
    return clamp((float4)(rgb, a), 0.0f, 1.0f);
}

static inline float4 __attribute__((overloadable)) blend(float4 base, float4 overlay, int mode, float4 opacity) {
    float3 k = clamp(opacity.xyz, 0.0f, 1.0f);
    float4 b = base;
    float4 r = (float4)(overlay.xyz, opacity.w);
    switch (mode) {
        case KPRV_Normal:
            r = blend_normal(b, r);
            break;
        case KPRV_Luminosity:
            r = (float4)(b.xyz * (1.0f - r.w) + blend_setlum(b.xyz, lum(r.xyz)) * r.w, b.w);
            break;
        case KPRV_Color:
            r = (float4)(b.xyz * (1.0f - r.w) + blend_setlum(r.xyz, lum(b.xyz)) * r.w, b.w);
            break;
        case KPRV_Mix:
            r = mix(b, overlay, opacity.w);
            break;
        case KPRV_Overlay: {
            float3 lo = 2.0f * r.xyz * b.xyz + r.xyz * (1.0f - b.w) + b.xyz * (1.0f - r.w);
            float3 hi = r.w * b.w - 2.0f * (b.w - b.xyz) * (r.w - r.xyz) + r.xyz * (1.0f - b.w) +
                        b.xyz * (1.0f - r.w);
            int3 low = isless(2.0f * b.xyz, (float3)(b.w));
            r = (float4)(select(hi, lo, low), 1.0f);
            break;
        }
        case KPRV_Min:
            r = mix(b, fmin(overlay, b), opacity.w);
            break;
        case KPRV_Max:
            r = mix(b, fmax(overlay, b), opacity.w);
            break;
        case KPRV_Add:
            r = clamp((float4)(mix(b.xyz, clamp(b.xyz + r.xyz, 0.0f, 1.0f), r.w), 1.0f), 0.0f, 1.0f);
            break;
        case KPRV_Subtract:
            r = clamp((float4)(mix(b.xyz, clamp(b.xyz - r.xyz, 0.0f, 1.0f), r.w), 1.0f), 0.0f, 1.0f);
            break;
        default:
            break;
    }
    return (float4)(mix(b.xyz, r.xyz, k), r.w);
}

static inline float4 __attribute__((overloadable)) blend(float4 base, float4 overlay, int mode, float opacity) {
    return blend(base, overlay, mode, (float4)(opacity));
}

static inline float3 __attribute__((overloadable)) blend(float3 base, float3 overlay, int mode, float opacity) {
    return blend((float4)(base, 1.0f), (float4)(overlay, 1.0f), mode, (float4)(opacity)).xyz;
}

static inline float4 sampled_color_by_mode(__read_only image2d_t source, int2 size, int2 gid, int mode) {
    switch (mode) {
        case KPRV_Bicubic: return bicubic_sampled_color(source, size, gid);
        case KPRV_Smooth_Bicubic: return smooth_bicubic_sampled_color(source, size, gid);
        case KPRV_BoxAverage: return box_average_sampled_color(source, size, gid);
        default: return sampled_color(source, size, gid);
    }
}

__kernel void kernel_blend(__read_only image2d_t source, __write_only image2d_t destination,
                           __read_only image2d_t overlay, int has_mask, float opacity, int mode,
                           int int_mode, __read_only image2d_t mask) {
    Texel2d tex;
    tex.gid = (int2)(get_global_id(0), get_global_id(1));
    tex.size = get_image_dim(destination);
    if (!get_texel_boundary(tex)) return;
    float4 base = sampled_color_by_mode(source, tex.size, tex.gid, int_mode);
    float4 over = sampled_color_by_mode(overlay, tex.size, tex.gid, int_mode);
    float4 m = has_mask ? bicubic_sampled_color(mask, tex.size, tex.gid) * opacity : (float4)(opacity);
    over = mix(base, over, over.w);
    write_image(destination, blend(base, over, mode, m), tex.gid);
}

__kernel void kernel_grid(int levels, __write_only image2d_t destination) {
    Texel2d tex;
    tex.gid = (int2)(get_global_id(0), get_global_id(1));
    tex.size = get_image_dim(destination);
    if (!get_texel_boundary(tex)) return;
    float2 uv = get_texel_coords(tex);
    int2 cell = convert_int2(uv * 12.0f);
    bool lit = ((cell.x + cell.y) & 1) == 0;
    write_image(destination, lit ? (float4)(uv, 1.0f, 1.0f) : (float4)(0.0f, 0.0f, 0.0f, 1.0f), tex.gid);
}

#endif
