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

// The texels of the grain texture (its size Gw x Gh): the noise of the rotated canvas position,
// between two time layers by the picture's luminance, G and B towards noise of their own.
// read_width, read_height and read_scale are the resampler's output size and magnification:
// texels it never reads are not computed (a read size of 0 computes them all).
// A lane-row kernel (Kernel::lane_rows): each work item computes KPRV_LANES texels of a row, their
// picture samples one by one, their noise over the lanes at once.
KPRV_KERNEL_GROUP(GRAIN_ITEMS_X, GRAIN_GROUP)
void kernel_film_grain_generator(KPRV_TEXTURE2D_READ inTexture, KPRV_TEXTURE2D_WRITE outTexture,
                                 unsigned int is_clustered, float cluster_size, float scale,
                                 unsigned int colored, float color, float rotation, float timer,
                                 int read_width, int read_height, float read_scale) {
    const int2 size = KPRV_IMAGE2D_SIZE(outTexture);
    const int x0 = KPRV_GID_X * KPRV_LANES;
    const int y = KPRV_GID_Y;
    if (x0 >= size.x || y >= size.y) return;
    if (!grain_texel_read(y, read_height, size.y, read_scale)) return;
    const int count = min(KPRV_LANES, size.x - x0);
    bool read = false;
    for (int k = 0; k < count && !read; ++k)
        read = grain_texel_read(x0 + k, read_width, size.x, read_scale);
    if (!read) return;

    // Lanes past the row's end repeat its last texel.
    float xs[KPRV_LANES], lum[KPRV_LANES];
    for (int k = 0; k < KPRV_LANES; ++k) {
        const int2 gid = make_int2(x0 + min(k, count - 1), y);
        xs[k] = (float)gid.x;
        lum[k] = grain_luma(to_float3(sampled_color(inTexture, size, gid)));
    }
    const float width = (float)size.x * scale;
    const float height = (float)size.y * scale;
    const kprv_lanes posx = kprv_lanes_load(xs) / width;
    const kprv_lanes posy = kprv_lanes_of((float)y / height);
    const float multx = width / cluster_size / scale;
    const float multy = height / cluster_size / scale;
    const float unit = 1.0f / 256.0f / cluster_size;
    const kprv_lanes t = kprv_lanes_of(timer);

    kprv_lanes px, py, gx, gy, bx, by;
    if (is_clustered) {
        // The three offsets of the hashed rotation are equal: one rotated position serves all.
        const kprv_lanes angle = snoise(t, posx, t, posy, t) * rotation;
        coord_rot(posx, posy, angle, width, height, &px, &py);
        px = px * multx;
        py = py * multy;
        gx = bx = px;
        gy = by = py;
    } else {
        const float s = rotation * scale;
        coord_rot(posx, posy, kprv_lanes_of(1.425f * s), width, height, &px, &py);
        coord_rot(posx, posy, kprv_lanes_of(3.892f * s), width, height, &gx, &gy);
        coord_rot(posx, posy, kprv_lanes_of(5.835f * s), width, height, &bx, &by);
        px = px * multx;
        py = py * multy;
        gx = gx * multx;
        gy = gy * multy;
        bx = bx * multx;
        by = by * multy;
    }
    // A cell's permutations depend on the cell and the time only, not on the layer.
    const GrainCell cell = grain_cell(px, py, t, unit);
    const kprv_lanes g1 = grain_layer_noise(cell, 0.0f, t, unit);
    const kprv_lanes half_t = kprv_lanes_of(timer * 0.5f);
    const kprv_lanes g2 = grain_layer_noise(grain_cell(px, py, half_t, unit), 1.0f, half_t, unit);
    const kprv_lanes g = kprv_lanes_mix(g1, g2, kprv_lanes_load(lum));
    kprv_lanes green = g, blue = g;
    if (colored) {
        const GrainCell cellG = is_clustered ? cell : grain_cell(gx, gy, t, unit);
        const GrainCell cellB = is_clustered ? cell : grain_cell(bx, by, t, unit);
        green = kprv_lanes_mix(g, grain_layer_noise(cellG, 1.0f, t, unit), kprv_lanes_of(color));
        blue = kprv_lanes_mix(g, grain_layer_noise(cellB, 2.0f, t, unit), kprv_lanes_of(color));
    }
    float r[KPRV_LANES], gr[KPRV_LANES], b[KPRV_LANES];
    kprv_lanes_store(g + 0.5f, r);
    kprv_lanes_store(green + 0.5f, gr);
    kprv_lanes_store(blue + 0.5f, b);
    for (int k = 0; k < count; ++k)
        write_image(outTexture, make_float4(r[k], gr[k], b[k], 1.0f), make_int2(x0 + k, y));
}

// The most columns of the grain texture whose sums a work item keeps for its row of means.
// Neighbouring means share columns where canvas positions lie fewer than three texels apart;
// then a row's KPRV_LANES means reach fewer than 3 KPRV_LANES columns.
#define GRAIN_SPAN (3 * KPRV_LANES)

// The softened picture (read and written in place) with the grain of its canvas position: the
// mean of the 3 x 3 texels there; a larger scale magnifies the grain.
// A lane-row kernel (Kernel::lane_rows): each work item blends KPRV_LANES texels of a row. Where
// the means of its row reach at most GRAIN_SPAN columns of the grain texture (neighbouring
// means overlap when canvas positions lie fewer than three texels apart), it sums each column's
// three texels once and every mean adds its three column sums; else each mean reads its nine
// texels. The blend's exponentials and powers run over the lanes at once.
KPRV_KERNEL_GROUP(GRAIN_ITEMS_X, GRAIN_GROUP)
void kernel_film_grain_resampler(KPRV_TEXTURE2D_READ inTexture, KPRV_TEXTURE2D_WRITE outTexture,
                                 KPRV_TEXTURE2D_READ grainTexture, float scale, float amount,
                                 float shadows, float midtones, float highlights,
                                 KPRV_TEXTURE2D_READ overscan_mask) {
    const int2 size = KPRV_IMAGE2D_SIZE(outTexture);
    const int x0 = KPRV_GID_X * KPRV_LANES;
    const int y = KPRV_GID_Y;
    if (x0 >= size.x || y >= size.y) return;
    const int count = min(KPRV_LANES, size.x - x0);
    const int2 gsize = KPRV_IMAGE2D_SIZE(grainTexture);
    const int qy = grain_read_texel(y, size.y, gsize.y, scale);
    const int first = grain_read_texel(x0, size.x, gsize.x, scale) - 1;
    const int last = grain_read_texel(x0 + count - 1, size.x, gsize.x, scale) + 1;
    const bool columns = last - first < GRAIN_SPAN;
    float3 column[GRAIN_SPAN];
    if (columns) {
        for (int c = first; c <= last; ++c) {
            column[c - first] = to_float3(read_image(grainTexture, make_int2(c, qy - 1))) +
                                to_float3(read_image(grainTexture, make_int2(c, qy))) +
                                to_float3(read_image(grainTexture, make_int2(c, qy + 1)));
        }
    }
    const bool masked = has_overscan_mask(overscan_mask);
    // Lanes past the row's end repeat its last texel.
    float4 in[KPRV_LANES];
    float3 grain[KPRV_LANES];
    float r[KPRV_LANES], g[KPRV_LANES], b[KPRV_LANES], hmask[KPRV_LANES];
    for (int k = 0; k < KPRV_LANES; ++k) {
        const int2 gid = make_int2(x0 + min(k, count - 1), y);
        in[k] = read_image(inTexture, gid);
        const int qx = grain_read_texel(gid.x, size.x, gsize.x, scale);
        float3 sum;
        if (columns) {
            sum = column[qx - 1 - first] + column[qx - first] + column[qx + 1 - first];
        } else {
            KPRV_Kernel3x3Colors n = make_Kernel3x3Colors(grainTexture, make_int2(qx, qy), 1);
            sum = n.top.left + n.top.center + n.top.right + n.mid.left + n.mid.center +
                  n.mid.right + n.bottom.left + n.bottom.center + n.bottom.right;
        }
        grain[k] = sum / 9.0f;
        hmask[k] = 1.0f;
        if (masked) {
            const float3 m = to_float3(sampled_color(overscan_mask, size, gid));
            grain[k] = grain[k] * m;
            hmask[k] = grain_luma(m);
        }
        r[k] = in[k].x;
        g[k] = in[k].y;
        b[k] = in[k].z;
    }
    GrainZones z;
    grain_zones(&z, r, g, b, hmask);
    for (int k = 0; k < count; ++k) {
        write_image(outTexture,
                    grain_blend(in[k], grain[k], &z, k, amount, shadows, midtones, highlights),
                    make_int2(x0 + k, y));
    }
}

#endif
