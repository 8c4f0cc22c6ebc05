#ifndef KOPRAVEL_GPU_KERNELS_OPENCL_STD_KERNELS_H
#define KOPRAVEL_GPU_KERNELS_OPENCL_STD_KERNELS_H
// Sampled colour (a source of any size resampled to the destination) and the
// library's standard kernels: pass-through, crop, flip, quarter turns and the
// RGBA buffer transfers.

#include "../resample.h"

// Source position of destination texel gid along one axis. A destination one texel wide (or
// high) samples the middle of the source along that axis.
KPRV_FUNC float kprv_source_coord(int source_size, int destination_size, int gid) {
    return destination_size > 1
               ? (float)gid / (float)(destination_size - 1) * (float)(source_size - 1)
               : 0.5f * (float)(source_size - 1);
}

KPRV_FUNC float2 kprv_source_position(int2 source_size, int2 destination_size, int2 gid) {
    return make_float2(kprv_source_coord(source_size.x, destination_size.x, gid.x),
                       kprv_source_coord(source_size.y, destination_size.y, gid.y));
}

KPRV_FUNC float4 sampled_color(KPRV_TEXTURE2D_READ source, int2 destination_size, int2 gid) {
    int2 source_size = KPRV_IMAGE2D_SIZE(source);
    if (source_size.x == destination_size.x && source_size.y == destination_size.y) {
        return read_image(source, gid);
    }
    float2 p = kprv_source_position(source_size, destination_size, gid);
    return tex2D_bilinear(source, p.x, p.y);
}

KPRV_FUNC float4 bicubic_sampled_color(KPRV_TEXTURE2D_READ source, int2 destination_size, int2 gid) {
    int2 source_size = KPRV_IMAGE2D_SIZE(source);
    if (source_size.x == destination_size.x && source_size.y == destination_size.y) {
        return read_image(source, gid);
    }
    float2 p = kprv_source_position(source_size, destination_size, gid);
    return tex2D_bicubic(source, p.x, p.y);
}

KPRV_FUNC float4 smooth_bicubic_sampled_color(KPRV_TEXTURE2D_READ source, int2 destination_size, int2 gid) {
    int2 source_size = KPRV_IMAGE2D_SIZE(source);
    if (source_size.x == destination_size.x && source_size.y == destination_size.y) {
        return read_image(source, gid);
    }
    float2 p = kprv_source_position(source_size, destination_size, gid);
    return tex2D_smooth_bicubic(source, p.x, p.y);
}

KPRV_FUNC float4 box_average_sampled_color(KPRV_TEXTURE2D_READ source, int2 destination_size, int2 gid) {
    int2 source_size = KPRV_IMAGE2D_SIZE(source);
    if (source_size.x == destination_size.x && source_size.y == destination_size.y) {
        return read_image(source, gid);
    }
    float2 p = kprv_source_position(source_size, destination_size, gid);
    return tex2D_box_average(source, p.x, p.y);
}

// ---- Tiles: a work group's source texels read once into local memory ----
// A tiled kernel runs in groups of KPRV_TILE_GROUP_X x KPRV_TILE_GROUP_Y work items. Before
// its barrier the group reads the source texels that the taps of its destination texels
// reach into a tile in local memory (each item a strided share); after it, every item
// samples the tile with the taps and arithmetic of the per-texel sampling function. Image
// reads are expensive on a CPU device: a bicubic sample at half size then reads each source
// texel about 1.3 times instead of 16. Groups of few rows also suit the device when the
// items read the image themselves (2:1 bilinear reads about a third faster in groups of
// 32 x 8 than of 16 x 16 or of the library's 128 x 32).
//
// The sizes the items compute their positions from after the barrier are read back from
// local memory (kprv_tile_keep_sizes): a size the compiler knows to be the same for the
// whole group lets it replace the division of the position by a multiplication with a
// reciprocal computed once, which can round the position differently from the per-texel
// functions.
#define KPRV_TILE_GROUP_X 32
#define KPRV_TILE_GROUP_Y 8
#define KPRV_TILE_ITEMS (KPRV_TILE_GROUP_X * KPRV_TILE_GROUP_Y)
// Texels along each axis of a resample tile: the bicubic taps of a group at up to about
// 2.3:1 reduction (31 s + 6 and 7 s + 6 texels at scale s). 30 KB of local memory, within
// the 32 KB every OpenCL device offers; kernels that need more local memory beside the
// tile take a smaller one.
#define KPRV_TILE_W 80
#define KPRV_TILE_H 24

// Source texels [origin, origin + extent) along each axis held by a tile; an extent of 0
// holds nothing (the items read the image themselves).
typedef struct {
    int2 origin;
    int2 extent;
} KprvTile;

KPRV_FUNC KprvTile kprv_empty_tile(void) {
    KprvTile t;
    t.origin = make_int2(0, 0);
    t.extent = make_int2(0, 0);
    return t;
}

// Floor of the source position of destination texel g before the -0.1 shift, computed
// exactly in integers: g (s - 1) / (d - 1), or (s - 1) / 2 for a destination one texel wide.
KPRV_FUNC int kprv_source_floor(int source_size, int destination_size, int g) {
    if (destination_size <= 1) return (source_size - 1) / 2;
    return (int)(((long)g * (long)(source_size - 1)) / (long)(destination_size - 1));
}

// The tile of a group's `count` texels from `first` along one axis: the sampled texel of
// destination texel g is floor(position - 0.1), one of floor(q) - 1 and floor(q) for the
// exact position q (the float position is within a few units of its last place of q); its
// taps reach `before` texels below and `after` above it.
KPRV_FUNC int2 kprv_tile_span(int source_size, int destination_size, int first, int count,
                              int before, int after) {
    int last = min(first + count - 1, destination_size - 1);
    int origin = kprv_source_floor(source_size, destination_size, first) - 1 - before;
    int end = kprv_source_floor(source_size, destination_size, last) + after;
    return make_int2(origin, end - origin + 1);
}

// Whether the taps of a group fit `limit` (a tile's width and height) and at most `area` texels
// (a group whose taps barely overlap reads the image more cheaply itself). The taps of n
// texels span fewer than w = (n - 1) (s - 1) / (d - 1) + reach texels along an axis (reach =
// before + after + 3), so at most `limit` when w <= limit + 1; tested with products only, so
// that groups that do not tile spend nothing on the tile.
KPRV_FUNC bool kprv_tile_fits(int2 source_size, int2 destination_size, int reach, int2 limit,
                              int area) {
    if (destination_size.x <= 1 || destination_size.y <= 1) return false;
    long dx = (long)(destination_size.x - 1);
    long dy = (long)(destination_size.y - 1);
    long wx = (long)(KPRV_TILE_GROUP_X - 1) * (long)(source_size.x - 1) + (long)reach * dx;
    long wy = (long)(KPRV_TILE_GROUP_Y - 1) * (long)(source_size.y - 1) + (long)reach * dy;
    return wx <= (long)(limit.x + 1) * dx && wy <= (long)(limit.y + 1) * dy &&
           wx * wy <= (long)area * dx * dy;
}

// The resample tile of this work group within `limit` texels, empty when the scale does not
// fit (kprv_tile_fits).
KPRV_FUNC KprvTile kprv_resample_tile(int2 source_size, int2 destination_size, int before,
                                      int after, int2 limit, int area) {
    if (!kprv_tile_fits(source_size, destination_size, before + after + 3, limit, area))
        return kprv_empty_tile();
    int2 x = kprv_tile_span(source_size.x, destination_size.x, KPRV_GROUP_X * KPRV_TILE_GROUP_X,
                            KPRV_TILE_GROUP_X, before, after);
    int2 y = kprv_tile_span(source_size.y, destination_size.y, KPRV_GROUP_Y * KPRV_TILE_GROUP_Y,
                            KPRV_TILE_GROUP_Y, before, after);
    if (x.y > limit.x || y.y > limit.y) return kprv_empty_tile();
    KprvTile t;
    t.origin = make_int2(x.x, y.x);
    t.extent = make_int2(x.y, y.y);
    return t;
}

// This item's share of the tile's texels, stored row by row `stride` apart; texels outside
// the source read its edge.
KPRV_FUNC void kprv_tile_load(KPRV_LOCAL_PTR float4* tile, int stride, KPRV_TEXTURE2D_READ source,
                              KprvTile t) {
    int2 size = KPRV_IMAGE2D_SIZE(source);
    for (int y = KPRV_LID_Y; y < t.extent.y; y += KPRV_TILE_GROUP_Y) {
        for (int x = KPRV_LID_X; x < t.extent.x; x += KPRV_TILE_GROUP_X) {
            tile[y * stride + x] =
                read_texel_clamped(source, make_int2(t.origin.x + x, t.origin.y + y), size);
        }
    }
}

// The source's and destination's sizes, kept in local memory by the group's first item
// (before the barrier) and read back by every item after it.
KPRV_FUNC void kprv_tile_keep_sizes(KPRV_LOCAL_PTR int* sizes, int2 source_size,
                                    int2 destination_size) {
    if (KPRV_LID_X == 0 && KPRV_LID_Y == 0) {
        sizes[0] = source_size.x;
        sizes[1] = source_size.y;
        sizes[2] = destination_size.x;
        sizes[3] = destination_size.y;
    }
}

KPRV_FUNC int2 kprv_tile_source_size(KPRV_LOCAL_PTR const int* sizes) {
    return make_int2(sizes[0], sizes[1]);
}

KPRV_FUNC int2 kprv_tile_destination_size(KPRV_LOCAL_PTR const int* sizes) {
    return make_int2(sizes[2], sizes[3]);
}

// tex2D_bilinear at (x, y) from a resample tile whose rows lie `stride` texels apart; taps
// outside the tile read the image.
KPRV_FUNC float4 tile_bilinear(KPRV_LOCAL_PTR const float4* tile, int stride, KprvTile t,
                               KPRV_TEXTURE2D_READ source, float x, float y) {
    float sx = x - 0.1f;
    float sy = y - 0.1f;
    float fu = floorf(sx);
    float fv = floorf(sy);
    int u = (int)fu - t.origin.x;
    int v = (int)fv - t.origin.y;
    if (u < 0 || v < 0 || u + 1 >= t.extent.x || v + 1 >= t.extent.y) return tex2D_bilinear(source, x, y);
    float fx = sx - fu;
    float fy = sy - fv;
    KPRV_LOCAL_PTR const float4* r = tile + v * stride + u;
    float4 a = r[0];
    float4 b = r[1];
    float4 c = r[stride];
    float4 d = r[stride + 1];
    float4 top = a + (b - a) * fx;
    float4 bottom = c + (d - c) * fx;
    return top + (bottom - top) * fy;
}

// tex2D_bicubic at (x, y) from a resample tile whose rows lie `stride` texels apart; taps
// outside the tile read the image.
KPRV_FUNC float4 tile_bicubic(KPRV_LOCAL_PTR const float4* tile, int stride, KprvTile t,
                              KPRV_TEXTURE2D_READ source, float x, float y) {
    float sx = x - 0.1f;
    float sy = y - 0.1f;
    float fu = floorf(sx);
    float fv = floorf(sy);
    int u = (int)fu - 1 - t.origin.x;
    int v = (int)fv - 1 - t.origin.y;
    if (u < 0 || v < 0 || u + 3 >= t.extent.x || v + 3 >= t.extent.y) return tex2D_bicubic(source, x, y);
    float fx = sx - fu;
    float fy = sy - fv;
    float4 rows[4];
    for (int j = 0; j < 4; ++j) {
        KPRV_LOCAL_PTR const float4* r = tile + (v + j) * stride + u;
        rows[j] = cubicFilter(fx, r[0], r[1], r[2], r[3]);
    }
    return cubicFilter(fy, rows[0], rows[1], rows[2], rows[3]);
}

// Copy; resamples bilinearly when the sizes differ. Reads only its own texel
// when the sizes match, so it may run with source and destination the same.
KPRV_KERNEL void kernel_kopravel_pass(KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    write_image(destination, sampled_color(source, tex.size, tex.gid), tex.gid);
}

KPRV_KERNEL void kernel_crop(KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination, int origin_left,
                             int origin_top) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    write_image(destination, read_image(source, make_int2(tex.gid.x + origin_left, tex.gid.y + origin_top)),
                tex.gid);
}

KPRV_KERNEL void kernel_flip(KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination, unsigned int horizon,
                             unsigned int vertical) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    int x = horizon ? tex.size.x - 1 - tex.gid.x : tex.gid.x;
    int y = vertical ? tex.size.y - 1 - tex.gid.y : tex.gid.y;
    write_image(destination, read_image(source, make_int2(x, y)), tex.gid);
}

KPRV_KERNEL void kernel_rotate90(KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination, int up) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    int2 p = tex.gid;
    if (up == 1) {
        p = make_int2(tex.size.y - 1 - tex.gid.y, tex.gid.x);
    } else if (up == 2) {
        p = make_int2(tex.gid.y, tex.size.x - 1 - tex.gid.x);
    }
    write_image(destination, read_image(source, p), tex.gid);
}

// RGBA float buffer (rows from the top, 16 bytes a pixel) <-> texture.
KPRV_KERNEL void kernel_buffer_to_texture(KPRV_GLOBAL const float* p_Input, KPRV_TEXTURE2D_WRITE destination) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    // One 16-byte load per pixel (buffers are aligned far beyond 16 bytes).
    write_image(destination, ((KPRV_GLOBAL const float4*)p_Input)[tex.gid.y * tex.size.x + tex.gid.x], tex.gid);
}

KPRV_KERNEL void kernel_texture_to_buffer(KPRV_TEXTURE2D_READ source, KPRV_GLOBAL float* p_Output) {
    Texel2d tex = KPRV_TEXEL2D(source);
    if (!get_texel_boundary(tex)) return;
    ((KPRV_GLOBAL float4*)p_Output)[tex.gid.y * tex.size.x + tex.gid.x] = read_image(source, tex.gid);
}

#endif
