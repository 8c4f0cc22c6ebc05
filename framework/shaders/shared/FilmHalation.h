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
    float3 r = rgb_of(sampled_color(resampled, tex.size, tex.gid));
    float3 h = rgb_of(sampled_color(halation, tex.size, tex.gid));
    float m = lum(rgb_of(sampled_color(halation_mask, tex.size, tex.gid)));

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
        float ri = safe_pow(res.x, 2.4f);
        res.x = mix(res.x, clamp(safe_pow(res.x, 0.20f * scattering_amp), 0.0f, 1.0f), sm);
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
