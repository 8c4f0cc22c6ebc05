#ifndef KOPRAVEL_SHADERS_FILM_GRAIN_H
#define KOPRAVEL_SHADERS_FILM_GRAIN_H
// Film grain: a grain texture generated on the virtual film canvas, then
// resampled onto the softened picture and blended by tonal zone.

// The texel along one axis at which the resampler reads the grain for output position p of
// `size` (the grain texture `grain_size` long, magnified by `scale`).
KPRV_FUNC int grain_read_texel(int p, int size, int grain_size, float scale) {
    float c = size > 1 ? (float)p / (float)(size - 1) : 0.0f;
    return (int)(c * ((float)grain_size / scale));
}

// Whether the resampler's 3 x 3 means over an output `size` long reach texel t (with a texel to
// spare for the rounding of the positions). Where output positions lie more than three texels
// apart, most texels of the canvas are never read: the generator skips them. A size of 0
// stands for "every texel".
KPRV_FUNC bool grain_texel_read(int t, int size, int grain_size, float scale) {
    if (size <= 0 || !(scale >= 1.0f) || t == 0 || t >= grain_size - 1) return true;
    if (size == 1) return t <= 2;
    float step = (float)grain_size / scale / (float)(size - 1);
    if (step <= 3.0f) return true;
    int p = (int)((float)t / step);
    for (int d = -1; d <= 1; ++d) {
        int q = grain_read_texel(clamp(p + d, 0, size - 1), size, grain_size, scale);
        if (abs(q - t) <= 2) return true;
    }
    return false;
}

// One texel of the grain texture (its size Gw x Gh): the noise of the rotated canvas position,
// between two time layers by the picture's luminance, G and B towards noise of their own.
// read_width, read_height and read_scale are the resampler's output size and magnification:
// texels it never reads are not computed (a read size of 0 computes them all).
KPRV_KERNEL void kernel_film_grain_generator(KPRV_TEXTURE2D_READ inTexture,
                                             KPRV_TEXTURE2D_WRITE outTexture,
                                             unsigned int is_clustered, float cluster_size,
                                             float scale, unsigned int colored, float color,
                                             float rotation, float timer, int read_width,
                                             int read_height, float read_scale) {
    Texel2d tex = KPRV_TEXEL2D(outTexture);
    if (!get_texel_boundary(tex)) return;
    if (!grain_texel_read(tex.gid.x, read_width, tex.size.x, read_scale) ||
        !grain_texel_read(tex.gid.y, read_height, tex.size.y, read_scale))
        return;
    float4 inColor = sampled_color(inTexture, tex.size, tex.gid);
    float pointLum = grain_luma(to_float3(inColor));
    float width = (float)tex.size.x * scale;
    float height = (float)tex.size.y * scale;
    float2 pos = make_float2((float)tex.gid.x / width, (float)tex.gid.y / height);
    float2 mult = make_float2(width / cluster_size / scale, height / cluster_size / scale);
    float unit = 1.0f / 256.0f / cluster_size;

    float2 p, pG, pB;
    if (is_clustered) {
        // The three offsets of the hashed rotation are equal: one rotated position serves all.
        float angle = snoise(timer, make_float4(pos.x, timer, pos.y, timer)).x * rotation;
        p = coord_rot(pos, angle, width, height) * mult;
        pG = p;
        pB = p;
    } else {
        float s = rotation * scale;
        p = coord_rot(pos, 1.425f * s, width, height) * mult;
        pG = coord_rot(pos, 3.892f * s, width, height) * mult;
        pB = coord_rot(pos, 5.835f * s, width, height) * mult;
    }
    // A cell's permutations depend on the cell and the time only, not on the layer.
    GrainCell cell = grain_cell(p, timer, unit);
    float g1 = grain_layer_noise(cell, 0.0f, timer, unit);
    float g2 = grain_layer_noise(grain_cell(p, timer * 0.5f, unit), 1.0f, timer * 0.5f, unit);
    float g = mix(g1, g2, pointLum);
    float3 grain = make_float3(g, g, g);
    if (colored) {
        GrainCell cellG = is_clustered ? cell : grain_cell(pG, timer, unit);
        GrainCell cellB = is_clustered ? cell : grain_cell(pB, timer, unit);
        grain.y = mix(grain.x, grain_layer_noise(cellG, 1.0f, timer, unit), color);
        grain.z = mix(grain.x, grain_layer_noise(cellB, 2.0f, timer, unit), color);
    }
    write_image(outTexture, to_float4(grain + 0.5f, 1.0f), tex.gid);
}

// The softened picture (read and written in place) with the grain of its canvas position: the
// mean of the 3 x 3 texels there; a larger scale magnifies the grain.
KPRV_KERNEL void kernel_film_grain_resampler(KPRV_TEXTURE2D_READ inTexture,
                                             KPRV_TEXTURE2D_WRITE outTexture,
                                             KPRV_TEXTURE2D_READ grainTexture, float scale,
                                             float amount, float shadows, float midtones,
                                             float highlights, KPRV_TEXTURE2D_READ overscan_mask) {
    Texel2d tex = KPRV_TEXEL2D(outTexture);
    if (!get_texel_boundary(tex)) return;
    float4 inColor = read_image(inTexture, tex.gid);
    int2 gsize = KPRV_IMAGE2D_SIZE(grainTexture);
    int2 q = make_int2(grain_read_texel(tex.gid.x, tex.size.x, gsize.x, scale),
                       grain_read_texel(tex.gid.y, tex.size.y, gsize.y, scale));
    KPRV_Kernel3x3Colors k = make_Kernel3x3Colors(grainTexture, q, 1);
    float3 grain = (k.top.left + k.top.center + k.top.right + k.mid.left + k.mid.center +
                    k.mid.right + k.bottom.left + k.bottom.center + k.bottom.right) /
                   9.0f;
    float hmask = 1.0f;
    if (has_overscan_mask(overscan_mask)) {
        float3 m = to_float3(sampled_color(overscan_mask, tex.size, tex.gid));
        grain = grain * m;
        hmask = grain_luma(m);
    }
    write_image(outTexture,
                grain_blend(inColor, grain, amount, shadows, midtones, highlights, hmask), tex.gid);
}

#endif
