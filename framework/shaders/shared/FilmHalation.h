#ifndef KOPRAVEL_SHADERS_FILM_HALATION_H
#define KOPRAVEL_SHADERS_FILM_HALATION_H
// Halation: a red-dominant glow spreading from highlights into the dark areas
// next to them. The mask and contrast passes run at the processing resolution,
// the layer pass composes the glow onto the full-resolution source.

#include "shared/BlendKernels.h"
#include "shared/ChannelKernels.h"
#include "shared/KernelUtils.h"
#include "shared/MorphKernels.h"
#include "shared/StreamKernels.h"

// safe_smoothstep of the three colour channels at once: the same arithmetic per channel, as
// vector operations (edges meeting or crossed give the hard step at the first edge).
KPRV_FUNC float3 halation_smoothstep(float edge0, float edge1, float3 v) {
    if (!(edge1 > edge0)) {
        return make_float3(v.x < edge0 ? 0.0f : 1.0f, v.y < edge0 ? 0.0f : 1.0f,
                           v.z < edge0 ? 0.0f : 1.0f);
    }
    float3 t = clamp((v - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// 1 in the shadows, 0 above high. Like the contrast pass, it runs in the groups of few rows
// that suit image reads on a CPU device (see the library's tiles).
KPRV_KERNEL_GROUP(KPRV_TILE_GROUP_X, KPRV_TILE_GROUP_Y)
void kernel_halation_mask(KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination, float low,
                          float high) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    float4 in = sampled_color(source, tex.size, tex.gid);
    float3 m = 1.0f - halation_smoothstep(clamp(low, 0.0f, 1.0f), clamp(high, 0.0f, 1.0f), rgb_of(in));
    write_image(destination, to_float4(m, in.w), tex.gid);
}

// The highlights that emit the glow.
KPRV_KERNEL_GROUP(KPRV_TILE_GROUP_X, KPRV_TILE_GROUP_Y)
void kernel_halation_contrast(KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination,
                              float low, float high) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    float4 in = sampled_color(source, tex.size, tex.gid);
    write_image(destination, to_float4(halation_smoothstep(low, 1.0f, rgb_of(in)), in.w), tex.gid);
}

// The three outputs of one destination texel from its plain sample `c` (and its bicubic). The
// mask goes straight into the float4 buffer the dilation reads (destination width x height,
// row by row), holding what a mask texture would hold: with `mask_half`, the values rounded to
// half floats as a half-float texture stores them (texture_round4).
KPRV_FUNC void halation_prepare_write(KPRV_TEXTURE2D_WRITE destination, KPRV_GLOBAL float4* mask,
                                      int mask_half, float low, float high,
                                      KPRV_TEXTURE2D_WRITE bicubic, bool with_bicubic, float4 c,
                                      float4 cubic, int2 gid, int width) {
    write_image(destination,
                with_bicubic ? to_float4(halation_smoothstep(low, 1.0f, rgb_of(c)), c.w) : c, gid);
    float3 m =
        1.0f - halation_smoothstep(clamp(low, 0.0f, 1.0f), clamp(high, 0.0f, 1.0f), rgb_of(c));
    mask[gid.y * width + gid.x] = texture_round4(to_float4(m, c.w), mask_half);
    if (with_bicubic) write_image(bicubic, cubic, gid);
}

// One destination texel sampled on its own at source position p (tile or image).
KPRV_FUNC void halation_prepare_texel(KPRV_LOCAL_PTR const float4* tile, KprvTile t,
                                      KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination,
                                      KPRV_GLOBAL float4* mask, int mask_half, float low,
                                      float high, KPRV_TEXTURE2D_WRITE bicubic, bool with_bicubic,
                                      float2 p, int2 gid, int width) {
    const float4 c = tile_bilinear(tile, KPRV_TILE_W, t, source, p.x, p.y);
    const float4 cubic = with_bicubic ? tile_bicubic(tile, KPRV_TILE_W, t, source, p.x, p.y) : c;
    halation_prepare_write(destination, mask, mask_half, low, high, bicubic, with_bicubic, c,
                           cubic, gid, width);
}

// What the stage needs of a source larger than the processing size, from one read of it: into
// `destination` the plain bilinear resample or, with the bicubic (the stage without smoothing,
// where nothing else reads the plain resample), the highlights the contrast pass would take
// from it; the shadow mask of that sample into the buffer `mask`; and, when asked, the bicubic resample
// into `bicubic`. Mask and highlights are computed from the sample before any rounding to a
// texture's format (kernel_halation_mask and kernel_halation_contrast take the same arithmetic
// from what they read). The group reads the source texels its taps reach into a resample tile
// once (the bicubic reach when the bicubic is asked, else the bilinear resize's own rule) and
// samples it with the taps and arithmetic of kernel_bilinear and kernel_bicubic; a group whose
// taps do not fit reads the image per texel, as those do. Positions come from the sizes kept
// in local memory, like the tiled resizes.
KPRV_FUNC void halation_prepare(KPRV_LOCAL_PTR float4* tile, KPRV_LOCAL_PTR int* sizes,
                                KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination,
                                KPRV_GLOBAL float4* mask, int mask_half, float low, float high,
                                KPRV_TEXTURE2D_WRITE bicubic, bool with_bicubic) {
    const int2 source_size = KPRV_IMAGE2D_SIZE(source);
    const int2 destination_size = KPRV_IMAGE2D_SIZE(destination);
    const int2 limit = make_int2(KPRV_TILE_W, KPRV_TILE_H);
    const KprvTile t = with_bicubic ? kprv_resample_tile(source_size, destination_size, 1, 2, limit,
                                                         KPRV_TILE_W * KPRV_TILE_H)
                                    : kprv_resample_tile(source_size, destination_size, 0, 1, limit,
                                                         4 * KPRV_TILE_ITEMS);
    kprv_tile_load(tile, KPRV_TILE_W, source, t);
    kprv_tile_keep_sizes(sizes, source_size, destination_size);
    KPRV_BARRIER();

    Texel2d tex =
        make_texel2d(make_int2(KPRV_GID_X, KPRV_GID_Y), kprv_tile_destination_size(sizes));
    if (!get_texel_boundary(tex)) return;
    const float2 p = kprv_source_position(kprv_tile_source_size(sizes), tex.size, tex.gid);
    halation_prepare_texel(tile, t, source, destination, mask, mask_half, low, high, bicubic,
                           with_bicubic, p, tex.gid, tex.size.x);
}

// The preparing pass with the bicubic, in runs. The bicubic is a cubic filter across each of
// four source rows, then one down the four results, and the bilinear sample a blend across the
// middle two rows, then one down. Destination texels of one column share the across-row
// results of the source rows their taps have in common (at 2:1 neighbouring rows share two of
// four), and neighbouring columns share source texels. So one item walks down a run of
// HALATION_RUN_W columns and the rows of HALATION_RUN_STRIP groups: it reads each source row
// its taps reach once, across the run's columns (at 2:1 about 1.1 reads per source texel,
// where a group's tile reads 1.5 and then samples it from local memory), computes that row's
// across-row results for every column of the run, keeps those of the last four source rows,
// and samples each texel from them, with the same operations in the same order as the
// per-texel sampling (the weights too are computed where the per-texel sampling computes
// them: computed once per column they round differently). The first HALATION_RUN_ITEMS items
// of every HALATION_RUN_STRIP-th group do the work, the others return at once; this suits a
// CPU device, which runs a group's items one after another (the program's CPU layout,
// KPRV_CPU_DEVICE; a GPU samples from the group's tile instead). A run whose taps span more than
// HALATION_RUN_SPAN source columns, and every texel when the destination is one texel wide
// or high or the reduction is beyond about 3.8:1, samples the image per texel.
#define HALATION_RUN_W 16
#define HALATION_RUN_SPAN 64
#define HALATION_RUN_ITEMS (KPRV_TILE_GROUP_X / HALATION_RUN_W)
#define HALATION_RUN_STRIP 8

// The three outputs of a texel sampled on its own, reading the image.
KPRV_FUNC void halation_prepare_alone(KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination,
                                      KPRV_GLOBAL float4* mask, int mask_half, float low,
                                      float high, KPRV_TEXTURE2D_WRITE bicubic, float2 p, int2 gid,
                                      int width) {
    const float4 c = tex2D_bilinear(source, p.x, p.y);
    halation_prepare_write(destination, mask, mask_half, low, high, bicubic, true, c,
                           tex2D_bicubic(source, p.x, p.y), gid, width);
}

// Whether runs may sample: the taps of HALATION_RUN_W neighbouring columns span at most
// HALATION_RUN_SPAN source columns (positions within one texel of the exact ones).
KPRV_FUNC bool halation_runs_fit(int2 source_size, int2 destination_size) {
    if (destination_size.x <= 1 || destination_size.y <= 1) return false;
    const long d = (long)(destination_size.x - 1);
    return (long)(HALATION_RUN_W - 1) * (long)(source_size.x - 1) <=
           (long)(HALATION_RUN_SPAN - 6) * d;
}

// A size read afresh at every use, so that the compiler neither hoists it out of a loop nor
// replaces a division by it with a multiplication by its reciprocal: positions then round as in
// the per-texel sampling (the tiled kernels read their sizes back from local memory for the
// same reason).
KPRV_FUNC int halation_fresh(volatile int* size) { return *size; }

KPRV_FUNC void halation_prepare_runs(KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination,
                                     KPRV_GLOBAL float4* mask, int mask_half, float low,
                                     float high, KPRV_TEXTURE2D_WRITE bicubic) {
    const int2 source_size = KPRV_IMAGE2D_SIZE(source);
    const int2 destination_size = KPRV_IMAGE2D_SIZE(destination);
    volatile int kept[4];
    kept[0] = source_size.x;
    kept[1] = source_size.y;
    kept[2] = destination_size.x;
    kept[3] = destination_size.y;
    const bool runs = halation_runs_fit(source_size, destination_size);
    if (!runs) {
        Texel2d tex = make_texel2d(make_int2(KPRV_GID_X, KPRV_GID_Y), destination_size);
        if (!get_texel_boundary(tex)) return;
        const float2 p = make_float2(
            kprv_source_coord(halation_fresh(&kept[0]), halation_fresh(&kept[2]), tex.gid.x),
            kprv_source_coord(halation_fresh(&kept[1]), halation_fresh(&kept[3]), tex.gid.y));
        halation_prepare_alone(source, destination, mask, mask_half, low, high, bicubic, p,
                               tex.gid, destination_size.x);
        return;
    }
    if (KPRV_GROUP_Y % HALATION_RUN_STRIP != 0 || KPRV_LID_Y != 0 ||
        KPRV_LID_X >= HALATION_RUN_ITEMS)
        return;
    const int2 size = destination_size;
    const int x0 = KPRV_GROUP_X * KPRV_TILE_GROUP_X + KPRV_LID_X * HALATION_RUN_W;
    const int row0 = KPRV_GROUP_Y * KPRV_TILE_GROUP_Y;
    const int columns = min(HALATION_RUN_W, size.x - x0);
    const int rows = min(HALATION_RUN_STRIP * KPRV_TILE_GROUP_Y, size.y - row0);
    if (columns <= 0 || rows <= 0) return;

    // Per column: position, fraction and first bicubic tap (relative to the run's first).
    float px[HALATION_RUN_W];
    float fx[HALATION_RUN_W];
    int u[HALATION_RUN_W];
    int first = 0;
    for (int i = 0; i < columns; ++i) {
        px[i] = kprv_source_coord(halation_fresh(&kept[0]), halation_fresh(&kept[2]), x0 + i);
        const float sx = px[i] - 0.1f;
        const float fu = floorf(sx);
        fx[i] = sx - fu;
        u[i] = (int)fu - 1;
        if (i == 0) first = u[0];
        u[i] -= first;
    }
    const bool fit = u[columns - 1] + 4 <= HALATION_RUN_SPAN;
    const int span = u[columns - 1] + 4;

    // Across-row results of source row r in slot r & 3: cubic in h, bilinear in b.
    float4 h[4][HALATION_RUN_W];
    float4 b[4][HALATION_RUN_W];
    float4 texels[HALATION_RUN_SPAN];
    int base = -1000000;  // source rows base .. base + 3 are in the slots
    for (int k = 0; k < rows; ++k) {
        const int y = row0 + k;
        const float py = kprv_source_coord(halation_fresh(&kept[1]), halation_fresh(&kept[3]), y);
        if (!fit) {
            for (int i = 0; i < columns; ++i)
                halation_prepare_alone(source, destination, mask, mask_half, low, high, bicubic,
                                       make_float2(px[i], py), make_int2(x0 + i, y), size.x);
            continue;
        }
        const float sy = py - 0.1f;
        const float fv = floorf(sy);
        const float fy = sy - fv;
        const int v = (int)fv - 1;
        int next = max(base + 4, v);
        for (; next < v + 4; ++next) {
            for (int j = 0; j < span; ++j)
                texels[j] = read_texel_clamped(source, make_int2(first + j, next), source_size);
            const int slot = next & 3;
            for (int i = 0; i < columns; ++i) {
                const float4 t0 = texels[u[i]];
                const float4 t1 = texels[u[i] + 1];
                const float4 t2 = texels[u[i] + 2];
                const float4 t3 = texels[u[i] + 3];
                h[slot][i] = cubicFilter(fx[i], t0, t1, t2, t3);
                b[slot][i] = t1 + (t2 - t1) * fx[i];
            }
        }
        base = v;
        for (int i = 0; i < columns; ++i) {
            const float4 top = b[(v + 1) & 3][i];
            const float4 c = top + (b[(v + 2) & 3][i] - top) * fy;
            const float4 cubic = cubicFilter(fy, h[v & 3][i], h[(v + 1) & 3][i], h[(v + 2) & 3][i],
                                             h[(v + 3) & 3][i]);
            halation_prepare_write(destination, mask, mask_half, low, high, bicubic, true, c,
                                   cubic, make_int2(x0 + i, y), size.x);
        }
    }
}

// Highlights, mask and bicubic resample (without smoothing).
KPRV_KERNEL_GROUP(KPRV_TILE_GROUP_X, KPRV_TILE_GROUP_Y)
void kernel_halation_prepare(KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination,
                             KPRV_GLOBAL float4* mask, float low, float high,
                             KPRV_TEXTURE2D_WRITE bicubic, int mask_half) {
#if defined(KPRV_CPU_DEVICE)
    halation_prepare_runs(source, destination, mask, mask_half, low, high, bicubic);
#else
    // A GPU keeps every item busy: each samples its texel from the group's tile.
    KPRV_LOCAL float4 tile[KPRV_TILE_W * KPRV_TILE_H];
    KPRV_LOCAL int sizes[4];
    halation_prepare(tile, sizes, source, destination, mask, mask_half, low, high, bicubic, true);
#endif
}

// Plain resample and mask (the smoothing pass samples the bicubic itself).
KPRV_KERNEL_GROUP(KPRV_TILE_GROUP_X, KPRV_TILE_GROUP_Y)
void kernel_halation_prepare_mask(KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination,
                                  KPRV_GLOBAL float4* mask, float low, float high, int mask_half) {
    KPRV_LOCAL float4 tile[KPRV_TILE_W * KPRV_TILE_H];
    KPRV_LOCAL int sizes[4];
    // No bicubic: `destination` stands in for its (unwritten) texture.
    halation_prepare(tile, sizes, source, destination, mask, mask_half, low, high, destination,
                     false);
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

// The erosion tile of the smoothing pass: the texels of `eroded` from 3 before to 3 after the
// group's texels along each axis, which holds every texel the erosion of those texels
// reads (its texel mapping moves a texel by at most one, twice, and the erosion reaches one
// further).
#define HALATION_ERODE_REACH 3
#define HALATION_ERODE_W (KPRV_TILE_GROUP_X + 2 * HALATION_ERODE_REACH)
#define HALATION_ERODE_H (KPRV_TILE_GROUP_Y + 2 * HALATION_ERODE_REACH)
// The bicubic tile of the smoothing pass: smaller than the resizes' so that both tiles stay
// within the 32 KB of local memory every OpenCL device offers; it holds the taps of a group
// up to about 2:1 reduction (the 3840 x 2160 -> 1920 x 1080 case needs 68 x 20).
#define HALATION_BASE_W 72
#define HALATION_BASE_H 20

// halation_erode1 from the erosion tile whose first texel is `origin`: the same texels in the
// same order; a texel whose reads leave the tile reads the image.
KPRV_FUNC float4 halation_erode1_tile(KPRV_LOCAL_PTR const float4* tile, int2 origin,
                                      KPRV_TEXTURE2D_READ source, int2 gid, int2 size) {
    int2 c = morph_source_coord(gid, size, size);
    int2 q[3];
    bool inside = true;
    for (int j = -1; j <= 1; ++j) {
        int2 p = make_int2(clamp(c.x, 0, size.x - 1), clamp(c.y + j, 0, size.y - 1));
        int2 r = morph_source_coord(p, size, size);
        r = make_int2(r.x - origin.x, r.y - origin.y);
        inside = inside && r.x >= 1 && r.x + 1 < HALATION_ERODE_W && r.y >= 0 &&
                 r.y < HALATION_ERODE_H;
        q[j + 1] = r;
    }
    if (!inside) return halation_erode1(source, gid, size);
    float4 result = make_float4(1.0f, 1.0f, 1.0f, 1.0f);
    for (int j = 0; j < 3; ++j) {
        KPRV_LOCAL_PTR const float4* t = tile + q[j].y * HALATION_ERODE_W + q[j].x;
        float4 row = make_float4(1.0f, 1.0f, 1.0f, 1.0f);
        for (int i = -1; i <= 1; ++i) row = fminf(row, t[i]);
        result = fminf(result, row);
    }
    return result;
}

// Smoothing at the processing size in one pass: the base picture (bicubic at the destination's
// size) blended normally, by opacity, with the eroded copy of `eroded` (destination's size).
// The same as eroding into a texture and running the blend over it. Works on tiles (see the
// library's resize kernels): the group reads the texels of `eroded` its erosion reaches and,
// when the source has another size, the source texels its bicubic taps reach, once each.
KPRV_KERNEL_GROUP(KPRV_TILE_GROUP_X, KPRV_TILE_GROUP_Y)
void kernel_halation_smooth(KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination,
                            KPRV_TEXTURE2D_READ eroded, float opacity) {
    KPRV_LOCAL float4 base_tile[HALATION_BASE_W * HALATION_BASE_H];
    KPRV_LOCAL float4 erode_tile[HALATION_ERODE_W * HALATION_ERODE_H];
    KPRV_LOCAL int sizes[4];

    const int2 source_size = KPRV_IMAGE2D_SIZE(source);
    const int2 destination_size = KPRV_IMAGE2D_SIZE(destination);
    const bool direct = source_size.x == destination_size.x && source_size.y == destination_size.y;
    const KprvTile base = direct ? kprv_empty_tile()
                                 : kprv_resample_tile(source_size, destination_size, 1, 2,
                                                      make_int2(HALATION_BASE_W, HALATION_BASE_H),
                                                      HALATION_BASE_W * HALATION_BASE_H);
    KprvTile erosion;
    erosion.origin = make_int2(KPRV_GROUP_X * KPRV_TILE_GROUP_X - HALATION_ERODE_REACH,
                               KPRV_GROUP_Y * KPRV_TILE_GROUP_Y - HALATION_ERODE_REACH);
    erosion.extent = make_int2(HALATION_ERODE_W, HALATION_ERODE_H);
    kprv_tile_load(base_tile, HALATION_BASE_W, source, base);
    kprv_tile_load(erode_tile, HALATION_ERODE_W, eroded, erosion);
    kprv_tile_keep_sizes(sizes, source_size, destination_size);
    KPRV_BARRIER();

    Texel2d tex = make_texel2d(make_int2(KPRV_GID_X, KPRV_GID_Y), kprv_tile_destination_size(sizes));
    if (!get_texel_boundary(tex)) return;
    float4 colour;
    if (direct) {
        colour = read_image(source, tex.gid);
    } else {
        float2 p = kprv_source_position(kprv_tile_source_size(sizes), tex.size, tex.gid);
        colour = tile_bicubic(base_tile, HALATION_BASE_W, base, source, p.x, p.y);
    }
    float4 over = halation_erode1_tile(erode_tile, erosion.origin, eroded, tex.gid, tex.size);
    over = mix(colour, over, over.w);
    write_image(destination, blend(colour, over, KPRV_Normal, opacity), tex.gid);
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

// The layer pass covers groups of 16 x 16 destination texels. Each work item computes
// KPRV_LANES texels of one row (lanes.h): on a CPU device a group is one column of 16 items,
// each computing its row of 16 texels with 16-lane vectors; on a GPU (OpenCL or CUDA) a group is
// 16 x 16 items of one texel each. The host launches it as a lane-row kernel (Kernel::lane_rows).
// 1. When the three processing-size inputs share one size smaller than the destination, the
//    group reads the tile of them that its bilinear taps reach into local memory (the
//    library's resample tiles, std_kernels.h; about 1.2 image reads a destination texel at half
//    size instead of twelve).
// 2. Every work item samples its texels' inputs (from the tile with the library's bilinear
//    arithmetic, else from the images) and reads their source texels and overscan factors into
//    rows of KPRV_LANES values,
// 3. computes their glow over the lanes at once, and writes them.
// A CPU device runs a work group as a loop over its items, keeping every value an item holds
// across a barrier in memory for each item: few items with a row each spend far less on that
// than an item a texel.
#define HALATION_GROUP 16
#define HALATION_ITEMS_X (HALATION_GROUP / KPRV_LANES)
// Texels of the tile (kprv_tile_span) that the bilinear taps of 16 destination texels reach
// along an axis of an input no larger than the destination: at most 18.
#define HALATION_TILE 18
#define HALATION_TEXELS (HALATION_TILE * HALATION_TILE)

// The results of a work item's row: KPRV_LANES texels from (x0, y), `count` of them inside
// the picture.
typedef struct {
    float r[KPRV_LANES];
    float g[KPRV_LANES];
    float b[KPRV_LANES];
    float a[KPRV_LANES];
    int x0;
    int y;
    int count;
} HalationRow;

// Everything of the layer pass but the writes (the kernels below write the row, one of them
// through the stream transform). `tile` holds 3 x HALATION_TEXELS texels (resampled, halation,
// mask); `shared` 11 values that the whole group shares, worked out once by its first work item
// (on a CPU device every work item would otherwise ask the images for their sizes again).
KPRV_FUNC void halation_layer_row(KPRV_PRIVATE HalationRow* row, KPRV_LOCAL_PTR float4* tile,
                                  KPRV_LOCAL_PTR int* shared, KPRV_TEXTURE2D_READ source,
                                  int2 destination_size, KPRV_TEXTURE2D_READ resampled,
                                  KPRV_TEXTURE2D_READ halation, KPRV_TEXTURE2D_READ halation_mask,
                                  unsigned int mask_mode, float impact, float scattering,
                                  float scattering_amp, float defringe,
                                  KPRV_TEXTURE2D_READ overscan_mask) {

    const int gx0 = KPRV_GROUP_X * HALATION_GROUP;
    const int gy0 = KPRV_GROUP_Y * HALATION_GROUP;
    if (KPRV_LID_X == 0 && KPRV_LID_Y == 0) {
        const int2 d = destination_size;
        const int2 size = KPRV_IMAGE2D_SIZE(resampled);
        const int2 size_h = KPRV_IMAGE2D_SIZE(halation);
        const int2 size_m = KPRV_IMAGE2D_SIZE(halation_mask);
        const int2 size_s = KPRV_IMAGE2D_SIZE(source);
        // origin and extent along x and y
        const int2 x = kprv_tile_span(size.x, d.x, gx0, HALATION_GROUP, 0, 1);
        const int2 y = kprv_tile_span(size.y, d.y, gy0, HALATION_GROUP, 0, 1);
        // Equal sizes are read directly; inputs of different sizes sample each on its own.
        shared[0] = d.x;
        shared[1] = d.y;
        shared[2] = size.x;
        shared[3] = size.y;
        shared[4] = size_h.x == size.x && size_h.y == size.y && size_m.x == size.x &&
                    size_m.y == size.y && size.x <= d.x && size.y <= d.y &&
                    (size.x != d.x || size.y != d.y) && x.y <= HALATION_TILE && y.y <= HALATION_TILE;
        shared[5] = x.x;
        shared[6] = y.x;
        shared[7] = x.y;
        shared[8] = y.y;
        shared[9] = size_s.x == d.x && size_s.y == d.y;
        shared[10] = has_overscan_mask(overscan_mask);
    }
    KPRV_BARRIER();
    const int2 dsize = make_int2(shared[0], shared[1]);
    const int2 size = make_int2(shared[2], shared[3]);
    const bool tiled = shared[4] != 0;
    KprvTile t = kprv_empty_tile();
    if (tiled) {
        t.origin = make_int2(shared[5], shared[6]);
        t.extent = make_int2(shared[7], shared[8]);
    }
    const bool source_direct = shared[9] != 0;
    const bool masked = shared[10] != 0;
    for (int ty = KPRV_LID_Y; ty < t.extent.y; ty += HALATION_GROUP) {
        for (int tx = KPRV_LID_X; tx < t.extent.x; tx += HALATION_ITEMS_X) {
            const int2 p = make_int2(t.origin.x + tx, t.origin.y + ty);
            const int at = ty * HALATION_TILE + tx;
            tile[at] = read_image(resampled, p);
            tile[HALATION_TEXELS + at] = read_image(halation, p);
            tile[2 * HALATION_TEXELS + at] = read_image(halation_mask, p);
        }
    }
    KPRV_BARRIER();

    // ---- Sample ----
    const int y = gy0 + KPRV_LID_Y;
    const int x0 = gx0 + KPRV_LID_X * KPRV_LANES;
    row->x0 = x0;
    row->y = y;
    row->count = y < dsize.y ? clamp(dsize.x - x0, 0, KPRV_LANES) : 0;
    if (row->count == 0) return;
    // source r, g, b, a; resampled r, g, b; halation r, g, b; luma of the mask; overscan factor
    float i_r[KPRV_LANES], i_g[KPRV_LANES], i_b[KPRV_LANES];
    KPRV_PRIVATE float* i_a = row->a;
    float r_r[KPRV_LANES], r_g[KPRV_LANES], r_b[KPRV_LANES];
    float h_r[KPRV_LANES], h_g[KPRV_LANES], h_b[KPRV_LANES], m_l[KPRV_LANES];
    float o_r[KPRV_LANES], o_g[KPRV_LANES], o_b[KPRV_LANES];
    const float py = kprv_source_coord(size.y, dsize.y, y);
    for (int k = 0; k < KPRV_LANES; ++k) {
        const int2 gid = make_int2(x0 + k, y);
        float4 src = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
        float4 r = src;
        float4 h = src;
        float4 m = src;
        float4 o = make_float4(1.0f, 1.0f, 1.0f, 1.0f);
        if (gid.x < dsize.x) {
            src = source_direct ? read_image(source, gid) : sampled_color(source, dsize, gid);
            if (tiled) {
                const float px = kprv_source_coord(size.x, dsize.x, gid.x);
                r = tile_bilinear(tile, HALATION_TILE, t, resampled, px, py);
                h = tile_bilinear(tile + HALATION_TEXELS, HALATION_TILE, t, halation, px, py);
                m = tile_bilinear(tile + 2 * HALATION_TEXELS, HALATION_TILE, t, halation_mask, px, py);
            } else {
                HalationTaps taps = halation_taps(KPRV_IMAGE2D_SIZE(halation), dsize, gid);
                r = halation_tap_read(resampled, taps, dsize, gid);
                h = halation_tap_read(halation, taps, dsize, gid);
                m = halation_tap_read(halation_mask, taps, dsize, gid);
            }
            if (masked) o = sampled_color(overscan_mask, dsize, gid);
        }
        i_r[k] = src.x;
        i_g[k] = src.y;
        i_b[k] = src.z;
        i_a[k] = src.w;
        r_r[k] = r.x;
        r_g[k] = r.y;
        r_b[k] = r.z;
        h_r[k] = h.x;
        h_g[k] = h.y;
        h_b[k] = h.z;
        m_l[k] = lum(rgb_of(m));
        o_r[k] = o.x;
        o_g[k] = o.y;
        o_b[k] = o.z;
    }

    // ---- The glow of the row's texels at once ----
    {
        const kprv_lanes ir = kprv_lanes_load(i_r);
        const kprv_lanes ig = kprv_lanes_load(i_g);
        const kprv_lanes ib = kprv_lanes_load(i_b);
        const kprv_lanes rr = kprv_lanes_load(r_r);
        const kprv_lanes rg = kprv_lanes_load(r_g);
        const kprv_lanes rb = kprv_lanes_load(r_b);
        const kprv_lanes hr = kprv_lanes_load(h_r);
        const kprv_lanes hg = kprv_lanes_load(h_g);
        const kprv_lanes hb = kprv_lanes_load(h_b);
        const kprv_lanes m = kprv_lanes_load(m_l);
        const kprv_lanes zero = kprv_lanes_of(0.0f);

        // a = clamp(max(max(r, h), in) - in, 0, 1); red at least green, green at most red.
        kprv_lanes ar = clamp(fmax(fmax(rr, hr), ir) - ir, 0.0f, 1.0f);
        kprv_lanes ag = clamp(fmax(fmax(rg, hg), ig) - ig, 0.0f, 1.0f);
        kprv_lanes ab = clamp(fmax(fmax(rb, hb), ib) - ib, 0.0f, 1.0f);
        ar = clamp(fmax(1.2f * ar, ag), 0.0f, 1.0f);
        ag = fmin(0.892f * ar, ag);
        const float e = (1.87f - scattering / 1.8f) / 1.2f;
        ar = clamp(kprv_lanes_pow(ar, e), 0.0f, 1.0f);
        ag = clamp(kprv_lanes_pow(ag, e), 0.0f, 1.0f);
        ab = clamp(kprv_lanes_pow(ab, e), 0.0f, 1.0f);

        kprv_lanes sr = kprv_lanes_mix(ir, ir + ar, m);
        kprv_lanes sg = kprv_lanes_mix(ig, ig + ag, m);
        kprv_lanes sb = kprv_lanes_mix(ib, ib + ab, m);

        // Scattering of bright red, weighted by luminance; nothing changes (exactly) without
        // weight or red. Both powers of red share its logarithm.
        const kprv_lanes L = 0.631f * ir + 0.1845f * ig + 0.1845f * ib;
        const kprv_lanes sm = kprv_lanes_mix(L, zero, kprv_lanes_of(1.0f - scattering));
        const kprv_lanes lr = kprv_lanes_log2(fmax(sr, kprv_lanes_of(1.17549435e-38f)));
        const kprv_lanes ri = kprv_lanes_exp2(2.4f * lr);
        const kprv_lanes nr =
            kprv_lanes_mix(sr, clamp(kprv_lanes_exp2(0.20f * scattering_amp * lr), 0.0f, 1.0f), sm);
        const kprv_lanes ng = kprv_lanes_mix(sg, clamp(kprv_lanes_pow(sg, 0.95f), 0.0f, 1.0f), sm);
        const kprv_lanes nb = kprv_lanes_mix(sb, clamp(kprv_lanes_pow(sb, 1.1f), 0.0f, 1.0f), sm);
        const kprv_lanes s0 = sr;
        sr = (sm != 0.0f && s0 > 0.0f) ? kprv_lanes_mix(s0, nr, ri) : s0;
        sg = (sm != 0.0f && s0 > 0.0f) ? kprv_lanes_mix(sg, ng, ri) : sg;
        sb = (sm != 0.0f && s0 > 0.0f) ? kprv_lanes_mix(sb, nb, ri) : sb;

        kprv_lanes fr = clamp(sr - ir, 0.0f, 1.0f);
        kprv_lanes fg = clamp(sg - ig, 0.0f, 1.0f);
        kprv_lanes fb = clamp(sb - ib, 0.0f, 1.0f);
        fg = kprv_lanes_mix(0.732f * fmin(fr, fg), fg, fr);
        fr = fr * kprv_lanes_load(o_r);
        fg = fg * kprv_lanes_load(o_g);
        fb = fb * kprv_lanes_load(o_b);
        kprv_lanes outr = ir + fr;
        kprv_lanes outg = ig + fg;
        kprv_lanes outb = ib + fb;
        if (defringe > 0.0f) outb = kprv_lanes_mix(outb, zero, defringe * fr);
        outr = kprv_lanes_mix(ir, outr, kprv_lanes_of(impact));
        outg = kprv_lanes_mix(ig, outg, kprv_lanes_of(impact));
        outb = kprv_lanes_mix(ib, outb, kprv_lanes_of(impact));
        if (mask_mode) {
            // The halation alone.
            outr = clamp(outr - ir, 0.0f, 1.0f);
            outg = clamp(outg - ig, 0.0f, 1.0f);
            outb = clamp(outb - ib, 0.0f, 1.0f);
        }
        kprv_lanes_store(outr, row->r);
        kprv_lanes_store(outg, row->g);
        kprv_lanes_store(outb, row->b);
    }
}

#define HALATION_LAYER_PARAMETERS                                                                \
    KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination, KPRV_TEXTURE2D_READ resampled,   \
        KPRV_TEXTURE2D_READ halation, KPRV_TEXTURE2D_READ halation_mask, unsigned int mask_mode,   \
        float impact, float threshold, float low, float high, float scattering,                    \
        float scattering_amp, float defringe, float power, KPRV_TEXTURE2D_READ overscan_mask

#define HALATION_LAYER_ROW(row)                                                                   \
    KPRV_LOCAL float4 tile[3 * HALATION_TEXELS];                                                  \
    KPRV_LOCAL int shared[11];                                                                    \
    HalationRow row;                                                                              \
    halation_layer_row(&row, tile, shared, source, KPRV_IMAGE2D_SIZE(destination), resampled,     \
                       halation, halation_mask, mask_mode, impact, scattering, scattering_amp,    \
                       defringe, overscan_mask)

KPRV_KERNEL_GROUP(HALATION_ITEMS_X, HALATION_GROUP)
void kernel_halation_layer(HALATION_LAYER_PARAMETERS) {
    HALATION_LAYER_ROW(row);
    for (int k = 0; k < row.count; ++k) {
        write_image(destination, make_float4(row.r[k], row.g[k], row.b[k], row.a[k]),
                    make_int2(row.x0 + k, row.y));
    }
}

// The layer pass with the stream transform that follows it in the chain applied to every texel
// before it is written: one image write a texel instead of a further read and write of the whole
// picture. The stream transform's arguments follow the layer's, in its own order.
KPRV_KERNEL_GROUP(HALATION_ITEMS_X, HALATION_GROUP)
void kernel_halation_layer_stream(HALATION_LAYER_PARAMETERS, KPRV_TEXTURE3D_READ transform_lut,
                                  KPRV_GammaParameters gamma_params, KPRV_LogParameters log_params,
                                  KPRV_Matrix4x4 cs_forward_matrix, KPRV_Matrix4x4 cs_inverse_matrix,
                                  int direction, int transform_lut_enabled,
                                  int transform_function_enabled, float stream_impact) {
    HALATION_LAYER_ROW(row);
    for (int k = 0; k < row.count; ++k) {
        const float4 colour = make_float4(row.r[k], row.g[k], row.b[k], row.a[k]);
        write_image(destination,
                    stream_transform_texel(colour, transform_lut, gamma_params, log_params,
                                           direction, transform_lut_enabled,
                                           transform_function_enabled, stream_impact),
                    make_int2(row.x0 + k, row.y));
    }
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
