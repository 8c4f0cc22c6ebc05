#ifndef KOPRAVEL_SHADERS_FILM_GRAIN_H
#define KOPRAVEL_SHADERS_FILM_GRAIN_H
// Film grain: a grain texture generated on the virtual film canvas, then
// resampled onto the softened picture and blended by tonal zone.

#include "shared/ConvolveKernels.h"
#include "shared/GrainUtils.h"
#include "shared/KernelUtils.h"

// The grain texture lives in a device buffer: texels of four half floats (rounded to nearest,
// ties to even, as a half-float image stores them), row after row of gsize.x texels.
#define KPRV_GRAIN_READ KPRV_GLOBAL const KPRV_HALF*
#define KPRV_GRAIN_WRITE KPRV_GLOBAL KPRV_HALF*

// The grain texel (x, y), the coordinates held to the texture's edges.
KPRV_FUNC float4 grain_texel(KPRV_GRAIN_READ grain, int2 gsize, int x, int y) {
    const size_t i =
        (size_t)clamp(y, 0, gsize.y - 1) * (size_t)gsize.x + (size_t)clamp(x, 0, gsize.x - 1);
    return KPRV_LOAD_HALF4(i, grain);
}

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

// The noise of KPRV_LANES texels of a row of the grain texture at normalised canvas positions
// (posx, posy) with the picture's luminance lum, into r, g, b (noise + 0.5).
KPRV_LANES_FUNC void film_grain_noise(KPRV_PRIVATE GrainSines* s, kprv_lanes posx, kprv_lanes posy,
                                      kprv_lanes lum, float width, float height,
                                      unsigned int is_clustered, float cluster_size, float scale,
                                      unsigned int colored, float color, float rotation,
                                      float timer, KPRV_PRIVATE float* r, KPRV_PRIVATE float* g,
                                      KPRV_PRIVATE float* b) {
    const float multx = width / cluster_size / scale;
    const float multy = height / cluster_size / scale;
    const float unit = 1.0f / 256.0f / cluster_size;
    const kprv_lanes t = kprv_lanes_of(timer);
    kprv_lanes px, py, gx, gy, bx, by;
    if (is_clustered) {
        // The three offsets of the hashed rotation are equal: one rotated position serves all.
        const kprv_lanes angle = snoise(t, posx, t, posy, t) * rotation;
        coord_rot(s, posx, posy, angle, width, height, &px, &py);
        px = px * multx;
        py = py * multy;
        gx = bx = px;
        gy = by = py;
    } else {
        const float a = rotation * scale;
        coord_rot(s, posx, posy, kprv_lanes_of(1.425f * a), width, height, &px, &py);
        coord_rot(s, posx, posy, kprv_lanes_of(3.892f * a), width, height, &gx, &gy);
        coord_rot(s, posx, posy, kprv_lanes_of(5.835f * a), width, height, &bx, &by);
        px = px * multx;
        py = py * multy;
        gx = gx * multx;
        gy = gy * multy;
        bx = bx * multx;
        by = by * multy;
    }
    // A cell's permutations depend on the cell and the time only, not on the layer.
    const GrainCell cell = grain_cell(s, px, py, t, unit);
    const kprv_lanes g1 = grain_layer_noise(s, cell, 0.0f, t, unit);
    const kprv_lanes half_t = kprv_lanes_of(timer * 0.5f);
    const kprv_lanes g2 =
        grain_layer_noise(s, grain_cell(s, px, py, half_t, unit), 1.0f, half_t, unit);
    const kprv_lanes n = kprv_lanes_mix(g1, g2, lum);
    kprv_lanes green = n, blue = n;
    if (colored) {
        const GrainCell cellG = is_clustered ? cell : grain_cell(s, gx, gy, t, unit);
        const GrainCell cellB = is_clustered ? cell : grain_cell(s, bx, by, t, unit);
        green = kprv_lanes_mix(n, grain_layer_noise(s, cellG, 1.0f, t, unit), kprv_lanes_of(color));
        blue = kprv_lanes_mix(n, grain_layer_noise(s, cellB, 2.0f, t, unit), kprv_lanes_of(color));
    }
    kprv_lanes_store(n + 0.5f, r);
    kprv_lanes_store(green + 0.5f, g);
    kprv_lanes_store(blue + 0.5f, b);
}

// Texels of the picture that the bilinear taps of GRAIN_GROUP texels of a grain texture at
// least the picture's size reach along an axis (kprv_tile_span): at most 18.
#define GRAIN_SOURCE_TILE 18

// The picture's luminance at KPRV_LANES texels (x positions xs, row y) of a grain texture of
// `size`, the picture (of `src`) bilinearly resampled to it: from the group's tile of the
// picture's luminance where the taps lie in it, else sampled from the image (luminance of the
// bilinear sample, as everywhere when the picture has the texture's size: `direct`). The
// bilinear weights are those of tex2D_bilinear; interpolating the luminance instead of the
// colour differs from the luminance of the interpolated colour by float rounding only.
KPRV_FUNC kprv_lanes grain_picture_luma(KPRV_LOCAL_PTR const float* tile, KprvTile t,
                                        KPRV_TEXTURE2D_READ inTexture, int2 src, int2 size,
                                        bool direct, KPRV_PRIVATE const float* xs, int y) {
    float lum[KPRV_LANES];
    const float py = kprv_source_coord(src.y, size.y, y);
    const float sy = py - 0.1f;
    const float fv = floor(sy);
    const int v = (int)fv - t.origin.y;
    const bool rows = !direct && v >= 0 && v + 1 < t.extent.y;
    kprv_lanes px;
    if (size.x > 1)
        px = kprv_lanes_load(xs) / (float)(size.x - 1) * (float)(src.x - 1);
    else
        px = kprv_lanes_of(0.5f * (float)(src.x - 1));
    float pxs[KPRV_LANES];
    kprv_lanes_store(px, pxs);
    // Lanes whose taps leave the tile (every lane without a tile row) sample the image.
    bool sampled[KPRV_LANES];
    bool any_sampled = !rows;
    if (rows) {
        const kprv_lanes sx = px - 0.1f;
        const kprv_lanes fu = kprv_lanes_floor(sx);
        float fus[KPRV_LANES];
        kprv_lanes_store(fu, fus);
        float a[KPRV_LANES], b[KPRV_LANES], c[KPRV_LANES], d[KPRV_LANES];
        KPRV_LOCAL_PTR const float* row = tile + v * GRAIN_SOURCE_TILE;
        for (int k = 0; k < KPRV_LANES; ++k) {
            const int u = (int)fus[k] - t.origin.x;
            sampled[k] = u < 0 || u + 1 >= t.extent.x;
            any_sampled = any_sampled || sampled[k];
            const int i = sampled[k] ? 0 : u;
            a[k] = row[i];
            b[k] = row[i + 1];
            c[k] = row[i + GRAIN_SOURCE_TILE];
            d[k] = row[i + GRAIN_SOURCE_TILE + 1];
        }
        const kprv_lanes fx = sx - fu;
        const float fy = sy - fv;
        const kprv_lanes top = kprv_lanes_load(a) + (kprv_lanes_load(b) - kprv_lanes_load(a)) * fx;
        const kprv_lanes bottom =
            kprv_lanes_load(c) + (kprv_lanes_load(d) - kprv_lanes_load(c)) * fx;
        kprv_lanes_store(top + (bottom - top) * fy, lum);
    }
    if (any_sampled) {
        for (int k = 0; k < KPRV_LANES; ++k) {
            if (rows && !sampled[k]) continue;
            const float4 col = direct ? read_image(inTexture, make_int2((int)xs[k], y))
                                      : tex2D_bilinear(inTexture, pxs[k], py);
            lum[k] = grain_luma(to_float3(col));
        }
    }
    return kprv_lanes_load(lum);
}

// The texels of the grain texture (its size Gw x Gh): the noise of the rotated canvas position,
// between two time layers by the picture's luminance, G and B towards noise of their own.
// read_width, read_height and read_scale are the resampler's output size and magnification:
// texels it never reads are not computed (a read size of 0 computes them all).
// A lane-row kernel (Kernel::lane_rows) in groups of GRAIN_GROUP x GRAIN_GROUP texels. The
// picture's luminance, where the picture is smaller than the texture, is read once for the
// group into a tile in local memory (the library's resample tile span: about 0.7 image reads
// a texel at the default canvas instead of four); each work item interpolates it bilinearly
// for its texels over the lanes and computes their noise over the lanes at once.
KPRV_KERNEL_GROUP(GRAIN_ITEMS_X, GRAIN_GROUP)
void kernel_film_grain_generator(KPRV_TEXTURE2D_READ inTexture, KPRV_GRAIN_WRITE grain,
                                 unsigned int is_clustered, float cluster_size, float scale,
                                 unsigned int colored, float color, float rotation, float timer,
                                 int read_width, int read_height, float read_scale,
                                 int grain_width, int grain_height) {
    KPRV_LOCAL float tile[GRAIN_SOURCE_TILE * GRAIN_SOURCE_TILE];
    // texture and picture sizes, tile origin and extent, whether the picture is read directly
    KPRV_LOCAL int shared[9];
    const int gx0 = KPRV_GROUP_X * GRAIN_GROUP;
    const int gy0 = KPRV_GROUP_Y * GRAIN_GROUP;
    if (KPRV_LID_X == 0 && KPRV_LID_Y == 0) {
        const int2 d = make_int2(grain_width, grain_height);
        const int2 src = KPRV_IMAGE2D_SIZE(inTexture);
        const int2 x = kprv_tile_span(src.x, d.x, gx0, GRAIN_GROUP, 0, 1);
        const int2 y = kprv_tile_span(src.y, d.y, gy0, GRAIN_GROUP, 0, 1);
        const bool direct = src.x == d.x && src.y == d.y;
        const bool tiled = !direct && src.x <= d.x && src.y <= d.y && x.y <= GRAIN_SOURCE_TILE &&
                           y.y <= GRAIN_SOURCE_TILE;
        shared[0] = d.x;
        shared[1] = d.y;
        shared[2] = src.x;
        shared[3] = src.y;
        shared[4] = x.x;
        shared[5] = y.x;
        shared[6] = tiled ? x.y : 0;
        shared[7] = tiled ? y.y : 0;
        shared[8] = direct;
    }
    KPRV_BARRIER();
    const int2 size = make_int2(shared[0], shared[1]);
    const int2 src = make_int2(shared[2], shared[3]);
    KprvTile t;
    t.origin = make_int2(shared[4], shared[5]);
    t.extent = make_int2(shared[6], shared[7]);
    const bool direct = shared[8] != 0;
    for (int ty = KPRV_LID_Y; ty < t.extent.y; ty += GRAIN_GROUP) {
        for (int tx = KPRV_LID_X; tx < t.extent.x; tx += GRAIN_ITEMS_X) {
            tile[ty * GRAIN_SOURCE_TILE + tx] = grain_luma(to_float3(
                read_texel_clamped(inTexture, make_int2(t.origin.x + tx, t.origin.y + ty), src)));
        }
    }
    KPRV_BARRIER();

    const int x0 = gx0 + KPRV_LID_X * KPRV_LANES;
    const int y = gy0 + KPRV_LID_Y;
    if (x0 >= size.x || y >= size.y) return;
    if (!grain_texel_read(y, read_height, size.y, read_scale)) return;
    const int count = min(KPRV_LANES, size.x - x0);
    bool read = false;
    for (int k = 0; k < count && !read; ++k)
        read = grain_texel_read(x0 + k, read_width, size.x, read_scale);
    if (!read) return;

    // Lanes past the row's end repeat its last texel.
    float xs[KPRV_LANES];
    for (int k = 0; k < KPRV_LANES; ++k) xs[k] = (float)(x0 + min(k, count - 1));
    const kprv_lanes lum = grain_picture_luma(tile, t, inTexture, src, size, direct, xs, y);
    const float width = (float)size.x * scale;
    const float height = (float)size.y * scale;
    const kprv_lanes posx = kprv_lanes_load(xs) / width;
    const kprv_lanes posy = kprv_lanes_of((float)y / height);
    float r[KPRV_LANES], g[KPRV_LANES], b[KPRV_LANES];
    GrainSines s;
    s.exact = 0;
    s.far = 0;
    film_grain_noise(&s, posx, posy, lum, width, height, is_clustered, cluster_size, scale, colored,
                     color, rotation, timer, r, g, b);
    if (kprv_lanes_any(s.far)) {
        s.exact = 1;
        film_grain_noise(&s, posx, posy, lum, width, height, is_clustered, cluster_size, scale,
                         colored, color, rotation, timer, r, g, b);
    }
    const size_t row = (size_t)y * (size_t)size.x + (size_t)x0;
    for (int k = 0; k < count; ++k)
        KPRV_STORE_HALF4(make_float4(r[k], g[k], b[k], 1.0f), row + k, grain);
}

// The most columns of the grain texture whose sums a work item keeps for its row of means.
// Neighbouring means share columns where canvas positions lie fewer than three texels apart;
// then a row's KPRV_LANES means reach fewer than 3 KPRV_LANES columns.
#define GRAIN_SPAN (3 * KPRV_LANES)
// Texels along each axis of the grain-texture tile of a group: the 3 x 3 means of its
// GRAIN_GROUP x GRAIN_GROUP pixels reach at most that many where canvas positions lie up to
// about 1.9 texels apart (3840 x 2160 on the default canvas: 1.44). 16 KB of local memory.
#define GRAIN_MEAN_TILE 32

// The grain texture's tile of a group of the resampler: the group's pixels from `origin` on,
// `extent` of them, laid out as items_x x items_y work items (every one calls this). Where the
// 3 x 3 means of those pixels reach at most tile_w columns and tile_h rows of the grain
// texture, the group reads them once into `tile` (neighbouring rows of means share texel rows
// as columns share columns); `shared` holds four ints. Returns the tile's first column and
// row and its extent (0: no tile).
KPRV_FUNC int4 film_grain_mean_tile(int2 size, KPRV_GRAIN_READ grain, int2 gsize, float scale,
                                    KPRV_LOCAL_PTR float4* tile, int tile_w, int tile_h,
                                    KPRV_LOCAL_PTR int* shared, int2 origin, int2 extent,
                                    int items_x, int items_y) {
    if (KPRV_LID_X == 0 && KPRV_LID_Y == 0) {
        const int gx0 = origin.x;
        const int gy0 = origin.y;
        const int gx1 = min(gx0 + extent.x, size.x) - 1;
        const int gy1 = min(gy0 + extent.y, size.y) - 1;
        const int c0 = grain_read_texel(gx0, size.x, gsize.x, scale) - 1;
        const int r0 = grain_read_texel(gy0, size.y, gsize.y, scale) - 1;
        const int cols = grain_read_texel(gx1, size.x, gsize.x, scale) + 2 - c0;
        const int rows = grain_read_texel(gy1, size.y, gsize.y, scale) + 2 - r0;
        const bool tiled = gx0 <= gx1 && gy0 <= gy1 && cols <= tile_w && rows <= tile_h;
        shared[0] = c0;
        shared[1] = r0;
        shared[2] = tiled ? cols : 0;
        shared[3] = tiled ? rows : 0;
    }
    KPRV_BARRIER();
    const int4 t = make_int4(shared[0], shared[1], shared[2], shared[3]);
    for (int ty = KPRV_LID_Y; ty < t.w; ty += items_y) {
        for (int tx = KPRV_LID_X; tx < t.z; tx += items_x) {
            tile[ty * tile_w + tx] = grain_texel(grain, gsize, t.x + tx, t.y + ty);
        }
    }
    KPRV_BARRIER();
    return t;
}

// The softened picture's KPRV_LANES pixels x0 ... of row y (inside outTexture, of `size`),
// in `in` (four floats a pixel, lanes past the row's end repeating its last pixel), with the
// grain of their canvas position: the mean of the 3 x 3 texels of the grain texture there (a
// larger scale magnifies the grain), blended by tonal zone and written. The grain comes from
// the group's tile `t` (film_grain_mean_tile) where it has one. Else where the item's means
// reach at most GRAIN_SPAN columns, it sums each column's three texels once and every mean
// adds its three column sums; else each mean reads its nine texels. The order of the sums is
// the same in every case. The blend runs over the lanes at once.
KPRV_FUNC void film_grain_blend_row(KPRV_TEXTURE2D_WRITE outTexture, int2 size,
                                    KPRV_GRAIN_READ grain, int2 gsize, float scale, float amount,
                                    float shadows, float midtones, float highlights,
                                    KPRV_TEXTURE2D_READ overscan_mask,
                                    KPRV_LOCAL_PTR const float4* tile, int tile_w, int4 t, int x0,
                                    int y, KPRV_PRIVATE const float* in) {
    const int c0 = t.x, r0 = t.y, tcols = t.z;
    const int count = min(KPRV_LANES, size.x - x0);
    const int qy = grain_read_texel(y, size.y, gsize.y, scale);
    const int first = grain_read_texel(x0, size.x, gsize.x, scale) - 1;
    const int last = grain_read_texel(x0 + count - 1, size.x, gsize.x, scale) + 1;
    const bool columns = last - first < GRAIN_SPAN;
    float3 column[GRAIN_SPAN];
    if (tcols > 0) {
        KPRV_LOCAL_PTR const float4* p = tile + (qy - 1 - r0) * tile_w - c0;
        for (int c = first; c <= last; ++c) {
            column[c - first] =
                to_float3(p[c]) + to_float3(p[c + tile_w]) + to_float3(p[c + 2 * tile_w]);
        }
    } else if (columns) {
        for (int c = first; c <= last; ++c) {
            column[c - first] = to_float3(grain_texel(grain, gsize, c, qy - 1)) +
                                to_float3(grain_texel(grain, gsize, c, qy)) +
                                to_float3(grain_texel(grain, gsize, c, qy + 1));
        }
    }
    const bool masked = has_overscan_mask(overscan_mask);
    float r[KPRV_LANES], g[KPRV_LANES], b[KPRV_LANES], a[KPRV_LANES];
    float gr[KPRV_LANES], gg[KPRV_LANES], gb[KPRV_LANES], hmask[KPRV_LANES];
    for (int k = 0; k < KPRV_LANES; ++k) {
        const int2 gid = make_int2(x0 + min(k, count - 1), y);
        const int qx = grain_read_texel(gid.x, size.x, gsize.x, scale);
        float3 sum;
        if (columns || tcols > 0) {
            sum = column[qx - 1 - first] + column[qx - first] + column[qx + 1 - first];
        } else {
            // Column by column, as the column sums add up.
            for (int dx = -1; dx <= 1; ++dx) {
                const float3 c = to_float3(grain_texel(grain, gsize, qx + dx, qy - 1)) +
                                 to_float3(grain_texel(grain, gsize, qx + dx, qy)) +
                                 to_float3(grain_texel(grain, gsize, qx + dx, qy + 1));
                sum = dx == -1 ? c : sum + c;
            }
        }
        float3 mean = sum / 9.0f;
        hmask[k] = 1.0f;
        if (masked) {
            const float3 m = to_float3(sampled_color(overscan_mask, size, gid));
            mean = mean * m;
            hmask[k] = grain_luma(m);
        }
        r[k] = in[4 * k];
        g[k] = in[4 * k + 1];
        b[k] = in[4 * k + 2];
        a[k] = in[4 * k + 3];
        gr[k] = mean.x;
        gg[k] = mean.y;
        gb[k] = mean.z;
    }
    grain_blend(r, g, b, a, gr, gg, gb, hmask, amount, shadows, midtones, highlights);
    for (int k = 0; k < count; ++k)
        write_image(outTexture, make_float4(r[k], g[k], b[k], a[k]), make_int2(x0 + k, y));
}

// The softened picture (read and written in place) with the grain of its canvas position
// (film_grain_blend_row). A lane-row kernel (Kernel::lane_rows) in groups of GRAIN_GROUP x
// GRAIN_GROUP pixels: each work item blends KPRV_LANES pixels of a row; the group's grain
// tile is GRAIN_MEAN_TILE texels square.
KPRV_KERNEL_GROUP(GRAIN_ITEMS_X, GRAIN_GROUP)
void kernel_film_grain_resampler(KPRV_TEXTURE2D_READ inTexture, KPRV_TEXTURE2D_WRITE outTexture,
                                 KPRV_GRAIN_READ grain, float scale, float amount,
                                 float shadows, float midtones, float highlights,
                                 KPRV_TEXTURE2D_READ overscan_mask, int grain_width,
                                 int grain_height) {
    KPRV_LOCAL float4 tile[GRAIN_MEAN_TILE * GRAIN_MEAN_TILE];
    // tile origin (column, row) and extent (0: no tile)
    KPRV_LOCAL int shared[4];
    const int2 size = KPRV_IMAGE2D_SIZE(outTexture);
    const int2 gsize = make_int2(grain_width, grain_height);
    const int4 t = film_grain_mean_tile(
        size, grain, gsize, scale, tile, GRAIN_MEAN_TILE, GRAIN_MEAN_TILE, shared,
        make_int2(KPRV_GROUP_X * GRAIN_GROUP, KPRV_GROUP_Y * GRAIN_GROUP),
        make_int2(GRAIN_GROUP, GRAIN_GROUP), GRAIN_ITEMS_X, GRAIN_GROUP);
    const int x0 = KPRV_GID_X * KPRV_LANES;
    const int y = KPRV_GID_Y;
    if (x0 >= size.x || y >= size.y) return;
    const int count = min(KPRV_LANES, size.x - x0);
    float in[4 * KPRV_LANES];
    for (int k = 0; k < KPRV_LANES; ++k) {
        const float4 v = read_texel_clamped(inTexture, make_int2(x0 + min(k, count - 1), y), size);
        in[4 * k] = v.x;
        in[4 * k + 1] = v.y;
        in[4 * k + 2] = v.z;
        in[4 * k + 3] = v.w;
    }
    film_grain_blend_row(outTexture, size, grain, gsize, scale, amount, shadows, midtones,
                         highlights, overscan_mask, tile, GRAIN_MEAN_TILE, t, x0, y, in);
}

// The grain tile of "kernel_film_grain_soften_resampler": GRAIN_SOFT_TILE_W x GRAIN_SOFT_TILE_H
// texels (24 KB) in the local memory of the softening's tile once that is done with it (30 KB,
// no less), enough for the means of its CONVOLVE_TILE_W x CONVOLVE_TILE_H pixels where canvas
// positions lie up to about 1.9 texels apart.
#define GRAIN_SOFT_TILE_W 64
#define GRAIN_SOFT_TILE_H 24

// "kernel_film_grain_resampler" on the picture softened as it is read: the one-pass tile blur
// of the source (convolve_tile_block with the arguments of "kernel_convolve_tile"; a mask of 0
// copies), each softened texel rounded as the destination stores it (`to_half`), then the
// grain resampled and blended and the destination written once. Each pixel gets what the
// blur into the destination and the resampler in place on it give. The source must not be
// the destination (the tile reads its neighbours' pixels). Groups of CONVOLVE_TILE_W x
// CONVOLVE_TILE_H pixels, laid out as the blur's.
KPRV_KERNEL_GROUP(CONVOLVE_TILE_ITEMS_X, CONVOLVE_TILE_H)
void kernel_film_grain_soften_resampler(KPRV_TEXTURE2D_READ inTexture,
                                        KPRV_TEXTURE2D_WRITE outTexture,
                                        KPRV_GRAIN_READ grain, float scale, float amount,
                                        float shadows, float midtones, float highlights,
                                        KPRV_TEXTURE2D_READ overscan_mask, int grain_width,
                                        int grain_height, int to_half,
                                        CONVOLVE_TILE_PARAMS) {
    KPRV_LOCAL float4 scratch[CONVOLVE_TILE_TEXELS + CONVOLVE_TILE_SUMS];
    KPRV_LOCAL int shared[4];
    const int2 size = KPRV_IMAGE2D_SIZE(outTexture);
    const int2 gsize = make_int2(grain_width, grain_height);
    float in[4 * KPRV_LANES];
    const bool active = convolve_tile_block(inTexture, size, scratch,
                                            scratch + CONVOLVE_TILE_TEXELS, CONVOLVE_TILE_ARGS, in);
    if (active) convolve_tile_round(in, to_half);
    // The softening's tile is done with: the grain tile takes its place.
    KPRV_BARRIER();
    const int4 t = film_grain_mean_tile(
        size, grain, gsize, scale, scratch, GRAIN_SOFT_TILE_W, GRAIN_SOFT_TILE_H, shared,
        make_int2(KPRV_GROUP_X * CONVOLVE_TILE_W, KPRV_GROUP_Y * CONVOLVE_TILE_H),
        make_int2(CONVOLVE_TILE_W, CONVOLVE_TILE_H), CONVOLVE_TILE_ITEMS_X, CONVOLVE_TILE_H);
    if (!active) return;
    film_grain_blend_row(outTexture, size, grain, gsize, scale, amount, shadows, midtones,
                         highlights, overscan_mask, scratch, GRAIN_SOFT_TILE_W, t,
                         KPRV_GROUP_X * CONVOLVE_TILE_W + KPRV_LID_X * KPRV_LANES,
                         KPRV_GROUP_Y * CONVOLVE_TILE_H + KPRV_LID_Y, in);
}

#endif
