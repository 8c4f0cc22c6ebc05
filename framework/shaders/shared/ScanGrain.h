#ifndef KOPRAVEL_SHADERS_SCAN_GRAIN_H
#define KOPRAVEL_SHADERS_SCAN_GRAIN_H
// Scan grain: the noise computed per output pixel, its time perturbed by the
// pixel's colour, blended by tonal zone like film grain.

KPRV_KERNEL void kernel_scan_grain(KPRV_TEXTURE2D_READ inTexture, KPRV_TEXTURE2D_WRITE outTexture,
                                   float scale, float amount, float shadows, float midtones,
                                   float highlights, float cluster_size, unsigned int colored,
                                   float color, float rotation, float _timer) {
    Texel2d tex = KPRV_TEXEL2D(outTexture);
    if (!get_texel_boundary(tex)) return;
    float4 inColor = read_image(inTexture, tex.gid);
    float4 h = snoise(_timer, inColor);
    float t = 0.01f * _timer + 0.99f * (h.x + h.y + h.z + h.w) / 4.0f;
    float2 tc = stage_texel_coords(tex);
    float unit = cluster_size / 256.0f;
    float w = (float)tex.size.x, hgt = (float)tex.size.y;
    float2 mult = make_float2(w / scale, hgt / scale);
    float2 r = coord_rot(tc, t + 1.425f, w, hgt) * mult;
    float n = grain_layer_noise(grain_cell(r, t, unit), 0.0f, t, unit);
    float3 noise = make_float3(n, n, n);
    if (colored) {
        float2 rG = coord_rot(tc, t + 3.892f, w, hgt) * mult;
        float2 rB = coord_rot(tc, t + 5.835f, w, hgt) * mult;
        noise.y = mix(noise.x, grain_layer_noise(grain_cell(rG, t, unit), 1.0f, t, unit), color);
        noise.z = mix(noise.x, grain_layer_noise(grain_cell(rB, t, unit), 2.0f, t, unit), color);
    }
    float4 result = grain_blend(inColor, noise + 0.5f, amount, shadows, midtones, highlights, 1.0f);
    write_image(outTexture, to_float4(to_float3(result), 1.0f), tex.gid);
}

#endif
