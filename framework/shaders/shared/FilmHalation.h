#ifndef KOPRAVEL_SHADERS_FILM_HALATION_H
#define KOPRAVEL_SHADERS_FILM_HALATION_H
// Halation: a red-dominant glow spreading from highlights into the dark areas
// next to them. The mask and contrast passes run at the processing resolution,
// the layer pass composes the glow onto the full-resolution source.

// 1 in the shadows, 0 above high.
KPRV_KERNEL void kernel_halation_mask(KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination,
                                      float low, float high) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    float4 in = sampled_color(source, tex.size, tex.gid);
    float3 m = 1.0f - safe_smoothstep(clamp(low, 0.0f, 1.0f), clamp(high, 0.0f, 1.0f), rgb_of(in));
    write_image(destination, to_float4(m, in.w), tex.gid);
}

// The highlights that emit the glow.
KPRV_KERNEL void kernel_halation_contrast(KPRV_TEXTURE2D_READ source,
                                          KPRV_TEXTURE2D_WRITE destination, float low, float high) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    float4 in = sampled_color(source, tex.size, tex.gid);
    write_image(destination, to_float4(safe_smoothstep(low, 1.0f, rgb_of(in)), in.w), tex.gid);
}

// The erosion of the image operations at size 1 and one iteration (a row pass then a column
// pass, each mapping destination to source texels and reading clamped to the edge), for one
// texel of a picture of the source's size.
KPRV_FUNC float4 halation_erode1(KPRV_TEXTURE2D_READ source, int2 gid, int2 size) {
    int2 c = morph_source_coord(gid, size, size);
    float4 result = make_float4(1.0f, 1.0f, 1.0f, 1.0f);
    for (int j = -1; j <= 1; ++j) {
        int2 p = make_int2(clamp(c.x, 0, size.x - 1), clamp(c.y + j, 0, size.y - 1));
        int2 q = morph_source_coord(p, size, size);
        float4 row = make_float4(1.0f, 1.0f, 1.0f, 1.0f);
        for (int i = -1; i <= 1; ++i) row = fminf(row, read_image(source, make_int2(q.x + i, q.y)));
        result = fminf(result, row);
    }
    return result;
}

// Smoothing at the processing size in one pass: the base picture (bicubic at the destination's
// size) blended normally, by opacity, with the eroded copy of `eroded` (destination's size).
// The same as eroding into a texture and running the blend over it.
KPRV_KERNEL void kernel_halation_smooth(KPRV_TEXTURE2D_READ source,
                                        KPRV_TEXTURE2D_WRITE destination, KPRV_TEXTURE2D_READ eroded,
                                        float opacity) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    float4 base = bicubic_sampled_color(source, tex.size, tex.gid);
    float4 over = halation_erode1(eroded, tex.gid, tex.size);
    over = mix(base, over, over.w);
    write_image(destination, blend(base, over, KPRV_Normal, opacity), tex.gid);
}

// Bilinear taps shared by the pictures of one size that the layer pass samples at the
// destination's size: the source position and its fractions are computed once, each picture
// then reads its four texels with the arithmetic of sampled_color (a direct read when the sizes
// match). A picture of another size goes through sampled_color itself.
typedef struct {
    int2 size;
    int2 p;
    float fx;
    float fy;
    int direct;
} HalationTaps;

KPRV_FUNC HalationTaps halation_taps(int2 source_size, int2 destination_size, int2 gid) {
    HalationTaps t;
    t.size = source_size;
    t.direct = source_size.x == destination_size.x && source_size.y == destination_size.y;
    t.p = gid;
    t.fx = 0.0f;
    t.fy = 0.0f;
    if (!t.direct) {
        float2 q = kprv_source_position(source_size, destination_size, gid);
        float x = q.x - 0.1f;
        float y = q.y - 0.1f;
        float fu = floorf(x);
        float fv = floorf(y);
        t.fx = x - fu;
        t.fy = y - fv;
        t.p = make_int2((int)fu, (int)fv);
    }
    return t;
}

KPRV_FUNC float4 halation_tap_read(KPRV_TEXTURE2D_READ source, HalationTaps t, int2 destination_size,
                                   int2 gid) {
    int2 size = KPRV_IMAGE2D_SIZE(source);
    if (size.x != t.size.x || size.y != t.size.y) return sampled_color(source, destination_size, gid);
    if (t.direct) return read_image(source, gid);
    float4 a = read_image(source, t.p);
    float4 b = read_image(source, make_int2(t.p.x + 1, t.p.y));
    float4 c = read_image(source, make_int2(t.p.x, t.p.y + 1));
    float4 d = read_image(source, make_int2(t.p.x + 1, t.p.y + 1));
    float4 top = a + (b - a) * t.fx;
    float4 bottom = c + (d - c) * t.fx;
    return top + (bottom - top) * t.fy;
}

KPRV_KERNEL void kernel_halation_layer(KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination,
                                       KPRV_TEXTURE2D_READ resampled, KPRV_TEXTURE2D_READ halation,
                                       KPRV_TEXTURE2D_READ halation_mask, unsigned int mask_mode,
                                       float impact, float threshold, float low, float high,
                                       float scattering, float scattering_amp, float defringe,
                                       float power, KPRV_TEXTURE2D_READ overscan_mask) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    float4 src = sampled_color(source, tex.size, tex.gid);
    float3 in = rgb_of(src);
    HalationTaps taps = halation_taps(KPRV_IMAGE2D_SIZE(halation), tex.size, tex.gid);
    float3 r = rgb_of(halation_tap_read(resampled, taps, tex.size, tex.gid));
    float3 h = rgb_of(halation_tap_read(halation, taps, tex.size, tex.gid));
    float m = lum(rgb_of(halation_tap_read(halation_mask, taps, tex.size, tex.gid)));

    float3 a = clamp(fmaxf(fmaxf(r, h), in) - in, 0.0f, 1.0f);
    a.x = clamp(fmaxf(1.2f * a.x, a.y), 0.0f, 1.0f);
    a.y = fminf(0.892f * a.x, a.y);
    a = clamp(safe_pow(a, (1.87f - scattering / 1.8f) / 1.2f), 0.0f, 1.0f);

    float3 res = mix(in, in + a, m);

    float L = dot(in, make_float3(0.631f, 0.1845f, 0.1845f));
    float sm = mix(L, 0.0f, 1.0f - scattering);
    // Scattering of bright red: nothing to do (exactly) without weight or red.
    if (sm != 0.0f && res.x > 0.0f) {
        float3 t = res;
        // Both powers of red (above 0 here) share its logarithm.
        float lr = log2f(res.x);
        float ri = exp2f(2.4f * lr);
        res.x = mix(res.x, clamp(exp2f(0.20f * scattering_amp * lr), 0.0f, 1.0f), sm);
        res.y = mix(res.y, clamp(safe_pow(res.y, 0.95f), 0.0f, 1.0f), sm);
        res.z = mix(res.z, clamp(safe_pow(res.z, 1.1f), 0.0f, 1.0f), sm);
        res = mix(t, res, ri);
    }

    float3 f = clamp(res - in, 0.0f, 1.0f);
    f.y = mix(0.732f * fminf(f.x, f.y), f.y, f.x);
    if (has_overscan_mask(overscan_mask)) {
        f = f * rgb_of(sampled_color(overscan_mask, tex.size, tex.gid));
    }
    res = in + f;
    if (defringe > 0.0f) res.z = mix(res.z, 0.0f, defringe * f.x);
    res = mix(in, res, impact);
    if (mask_mode) res = clamp(res - in, 0.0f, 1.0f);
    write_image(destination, to_float4(res, src.w), tex.gid);
}

// A horizontal grey ramp (inverted, alpha included, when asked).
KPRV_KERNEL void kernel_gradient(KPRV_TEXTURE2D_WRITE destination, unsigned int inverse) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    float x = stage_texel_coords(tex).x;
    float4 c = make_float4(x, x, x, 1.0f);
    if (inverse) c = 1.0f - c;
    write_image(destination, c, tex.gid);
}

#endif
