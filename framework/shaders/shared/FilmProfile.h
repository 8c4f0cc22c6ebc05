#ifndef KOPRAVEL_SHADERS_FILM_PROFILE_H
#define KOPRAVEL_SHADERS_FILM_PROFILE_H
// A film or print stock: three 3D LUTs (under-, normally and over-exposed
// stock) mixed by the push/pull index, with the optional paper compensation and
// the squeeze before and expansion after the LUTs.

KPRV_FUNC float3 film_profile_paper(float3 r) {
    return 1.004f * r * r * r - 1.52f * r * r + 1.506f * r - 0.0004737f;
}

KPRV_FUNC float3 film_profile_expand(float3 c) {
    return -0.4416f * c * c * c + 0.9426f * c * c + 0.4978f * c - 0.0003523f;
}

KPRV_KERNEL void kernel_kopravel_film_profile(
    KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination, KPRV_TEXTURE3D_READ under,
    KPRV_TEXTURE3D_READ normal, KPRV_TEXTURE3D_READ over, float opacity, float iso_index,
    float mixing_opacity, unsigned int compression_enabled, float compression_impact,
    unsigned int compensate_paper) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    float4 px = sampled_color(source, tex.size, tex.gid);
    float3 in = make_float3(px.x, px.y, px.z);
    float3 rgb = compression_enabled ? mix(in, 0.9f * in + 0.1f, compression_impact) : in;
    float3 n = to_float3(read_image(normal, rgb));
    float3 side =
        iso_index <= 0.0f ? to_float3(read_image(under, rgb)) : to_float3(read_image(over, rgb));
    float3 r = mix(n, side, 1.0f - mixing_opacity);
    if (compensate_paper) r = film_profile_paper(r);
    float3 c = mix(in, r, opacity);
    if (compensate_paper) c = clamp(c, 0.0f, 1.0f);
    if (compression_enabled) c = mix(c, film_profile_expand(c), compression_impact);
    write_image(destination, make_float4(c.x, c.y, c.z, px.w), tex.gid);
}

#endif
