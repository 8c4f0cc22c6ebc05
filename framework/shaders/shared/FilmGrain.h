#ifndef KOPRAVEL_SHADERS_FILM_GRAIN_H
#define KOPRAVEL_SHADERS_FILM_GRAIN_H
// Film grain: a grain texture generated on the virtual film canvas, then
// resampled onto the softened picture and blended by tonal zone.

// One texel of the grain texture (its size Gw x Gh): the noise of the rotated canvas position,
// between two time layers by the picture's luminance, G and B towards noise of their own.
KPRV_KERNEL void kernel_film_grain_generator(KPRV_TEXTURE2D_READ inTexture,
                                             KPRV_TEXTURE2D_WRITE outTexture,
                                             unsigned int is_clustered, float cluster_size,
                                             float scale, unsigned int colored, float color,
                                             float rotation, float timer) {
    Texel2d tex = KPRV_TEXEL2D(outTexture);
    if (!get_texel_boundary(tex)) return;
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
    float2 c = stage_texel_coords(tex);
    int2 q =
        make_int2((int)(c.x * ((float)gsize.x / scale)), (int)(c.y * ((float)gsize.y / scale)));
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
