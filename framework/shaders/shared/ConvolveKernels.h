#ifndef KOPRAVEL_SHADERS_CONVOLVE_KERNELS_H
#define KOPRAVEL_SHADERS_CONVOLVE_KERNELS_H
// Separable convolution of float planes (row and column passes) and the paired
// bilinear line blur of FastBlur.

#include "shared/ChannelKernels.h"

// Resolves tap position j of a line of n elements; returns 0 when the tap lies
// outside in border mode. Mirroring can still land outside when half the kernel
// is wider than the line, so every mode clamps last: no read leaves the plane.
KPRV_FUNC int convolve_tap(int j, int n, int address) {
    if (address == KPRV_ADDRESS_WRAP) {
        if (j < 0) j = -j;
        if (j >= n) j = 2 * n - 1 - j;
    }
    return clamp(j, 0, n - 1);
}

KPRV_FUNC float convolve_inside(int j, int n, int address) {
    return (address == KPRV_ADDRESS_BORDER && (j < 0 || j >= n)) ? 0.0f : 1.0f;
}

// Taps run from -reach to +reach around the element; weights[reach] is the centre.
KPRV_FUNC float convolve_line(KPRV_GLOBAL const float* scl, int base, int stride, int pos, int n,
                              KPRV_GLOBAL const float* weights, int size, int address) {
    int reach = size / 2;
    float sum = 0.0f;
    // Taps pos - reach ... pos + last; away from the ends no tap needs resolving.
    int last = (size & 1) ? reach : reach - 1;
    if (pos - reach >= 0 && pos + last < n) {
        KPRV_GLOBAL const float* p = scl + base + (pos - reach) * stride;
        for (int k = 0; k < size; ++k) sum += p[k * stride] * weights[k];
        return sum;
    }
    for (int i = 0; i < reach; ++i) {
        int j = pos + i;
        int j2 = j - reach;
        // Border mode drops the whole pair when either member lies outside.
        float f = convolve_inside(j, n, address) * convolve_inside(j2, n, address);
        sum += (scl[base + convolve_tap(j, n, address) * stride] * weights[i + reach] +
                scl[base + convolve_tap(j2, n, address) * stride] * weights[i]) *
               f;
    }
    // The centre of an odd table (the whole of a one-tap table) has no pair.
    if (size & 1) {
        int j = pos + reach;
        sum += scl[base + convolve_tap(j, n, address) * stride] * weights[size - 1] *
               convolve_inside(j, n, address);
    }
    return sum;
}

KPRV_KERNEL void kernel_convolve_horizontal(KPRV_GLOBAL const float* scl, KPRV_GLOBAL float* tcl, int w, int h,
                                            KPRV_GLOBAL const float* weights, int size, int address,
                                            int channel_index) {
    int x = KPRV_GID_X, y = KPRV_GID_Y;
    if (x >= w || y >= h) return;
    int index = y * w + x;
    tcl[index] = size == 0 ? scl[index] : convolve_line(scl, y * w, 1, x, w, weights, size, address);
}

KPRV_KERNEL void kernel_convolve_vertical(KPRV_GLOBAL const float* scl, KPRV_GLOBAL float* tcl, int w, int h,
                                          KPRV_GLOBAL const float* weights, int size, int address,
                                          int channel_index) {
    int x = KPRV_GID_X, y = KPRV_GID_Y;
    if (x >= w || y >= h) return;
    int index = y * w + x;
    tcl[index] = size == 0 ? scl[index] : convolve_line(scl, x, w, y, h, weights, size, address);
}

// Writes the four elements x0 ... x0 + 3 of a row (those inside the row).
KPRV_FUNC void convolve_store_row4(float4 v, KPRV_GLOBAL float* row, int x0, int w) {
    if (x0 + 3 < w) {
        plane_store4(v, row + x0);
        return;
    }
    row[x0] = v.x;
    if (x0 + 1 < w) row[x0 + 1] = v.y;
    if (x0 + 2 < w) row[x0 + 2] = v.z;
}

// The channel transfer of the merge, run on four elements of one plane at once
// (on 0: none).
KPRV_FUNC float4 convolve_transfer4(float4 v, int on, float slope, float offset, int direction, int trtype) {
    if (on == 0) return v;
    return channel_transfer4(v, make_float4(slope, slope, slope, slope), make_float4(offset, offset, offset, offset),
                             make_int4(1, 1, 1, 1), direction, trtype);
}

// "kernel_convolve_horizontal" for the four elements x0 = 4 * gid.x ... x0 + 3
// of row gid.y: each element gets the same sum in the same order; away from
// the ends of the row the four sums run side by side as one vector. The
// result may then pass through the merge's transfer (`on`).
KPRV_KERNEL void kernel_convolve_horizontal4(KPRV_GLOBAL const float* scl, KPRV_GLOBAL float* tcl, int w, int h,
                                             KPRV_GLOBAL const float* weights, int size, int address, int on,
                                             float slope, float offset, int direction, int trtype) {
    int x0 = KPRV_GID_X * 4, y = KPRV_GID_Y;
    if (x0 >= w || y >= h) return;
    KPRV_GLOBAL const float* row = scl + y * w;
    int reach = size / 2;
    int last = (size & 1) ? reach : reach - 1;
    float4 sum;
    if (size != 0 && x0 - reach >= 0 && x0 + 3 + last < w) {
        KPRV_GLOBAL const float* p = row + (x0 - reach);
        sum = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
        for (int k = 0; k < size; ++k) sum += plane_load4(p + k) * weights[k];
    } else {
        float e[4];
        for (int i = 0; i < 4; ++i) {
            int x = min(x0 + i, w - 1);
            e[i] = size == 0 ? row[x] : convolve_line(scl, y * w, 1, x, w, weights, size, address);
        }
        sum = make_float4(e[0], e[1], e[2], e[3]);
    }
    convolve_store_row4(convolve_transfer4(sum, on, slope, offset, direction, trtype), tcl + y * w, x0, w);
}

// The column sums of "kernel_convolve_vertical" for the four elements
// x0 ... x0 + 3 of row y (those past the end of the row repeat the last one).
// Every tap of the four reads the same rows, so the edge rules of
// `convolve_line` run on the four at once; only the last group of a row
// narrower than four reads element by element.
KPRV_FUNC float4 convolve_column4(KPRV_GLOBAL const float* scl, int w, int h, int x0, int y,
                                  KPRV_GLOBAL const float* weights, int size, int address) {
    float4 sum = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
    if (x0 + 3 >= w) {
        float e[4];
        for (int i = 0; i < 4; ++i) {
            int x = min(x0 + i, w - 1);
            e[i] = size == 0 ? scl[y * w + x] : convolve_line(scl, x, w, y, h, weights, size, address);
        }
        return make_float4(e[0], e[1], e[2], e[3]);
    }
    if (size == 0) return plane_load4(scl + y * w + x0);
    int reach = size / 2;
    int last = (size & 1) ? reach : reach - 1;
    KPRV_GLOBAL const float* column = scl + x0;
    if (y - reach >= 0 && y + last < h) {
        KPRV_GLOBAL const float* p = column + (y - reach) * w;
        for (int k = 0; k < size; ++k) sum += plane_load4(p + k * w) * weights[k];
        return sum;
    }
    for (int i = 0; i < reach; ++i) {
        int j = y + i;
        int j2 = j - reach;
        float f = convolve_inside(j, h, address) * convolve_inside(j2, h, address);
        sum += (plane_load4(column + convolve_tap(j, h, address) * w) * weights[i + reach] +
                plane_load4(column + convolve_tap(j2, h, address) * w) * weights[i]) *
               f;
    }
    if (size & 1) {
        int j = y + reach;
        sum += plane_load4(column + convolve_tap(j, h, address) * w) * weights[size - 1] *
               convolve_inside(j, h, address);
    }
    return sum;
}

// "kernel_convolve_vertical" for the four elements x0 = 4 * gid.x ... x0 + 3
// of row gid.y; the result may then pass through the merge's transfer (`on`).
KPRV_KERNEL void kernel_convolve_vertical4(KPRV_GLOBAL const float* scl, KPRV_GLOBAL float* tcl, int w, int h,
                                           KPRV_GLOBAL const float* weights, int size, int address, int on,
                                           float slope, float offset, int direction, int trtype) {
    int x0 = KPRV_GID_X * 4, y = KPRV_GID_Y;
    if (x0 >= w || y >= h) return;
    float4 sum = convolve_column4(scl, w, h, x0, y, weights, size, address);
    convolve_store_row4(convolve_transfer4(sum, on, slope, offset, direction, trtype), tcl + y * w, x0, w);
}

// The column sums of the planes in `mask` (plane i with table weights_i of sizes[i] taps) for
// the four texels x0 ... x0 + 3 of row y, into their channels of v.
KPRV_FUNC void convolve_planes_columns4(float4* v, KPRV_GLOBAL const float* t0, KPRV_GLOBAL const float* t1,
                                        KPRV_GLOBAL const float* t2, KPRV_GLOBAL const float* t3,
                                        KPRV_GLOBAL const float* weights0, KPRV_GLOBAL const float* weights1,
                                        KPRV_GLOBAL const float* weights2, KPRV_GLOBAL const float* weights3,
                                        int4 sizes, int w, int h, int x0, int y, int mask, int address) {
    for (int i = 0; i < 4; ++i) {
        if (((mask >> i) & 1) == 0) continue;
        KPRV_GLOBAL const float* plane = i == 0 ? t0 : i == 1 ? t1 : i == 2 ? t2 : t3;
        KPRV_GLOBAL const float* weights = i == 0 ? weights0 : i == 1 ? weights1 : i == 2 ? weights2 : weights3;
        float4 e = convolve_column4(plane, w, h, x0, y, weights, int_channel_of(sizes, i), address);
        set_channel4(v, i, e);
    }
}

// The column passes of every plane and the merge in one pass, for planes of
// the destination's size (w x h) that all have a column table: four texels
// of a row per work item (x0 = 4 * gid.x). Plane i (bit i of `mask`) is the
// row pass's output t_i with table weights_i of sizes[i] taps; each texel of
// `base` (it may be the destination) is read once, its planed channels take
// the column sums, one transfer call serves the four texels (`transform`
// switches, as in "channels_to_image4") and the texel is written once. The
// column sums never go through memory; each texel gets what the column
// passes and "channels_to_image4" give.
KPRV_KERNEL void kernel_convolve_columns_merge4(KPRV_TEXTURE2D_READ base, KPRV_TEXTURE2D_WRITE destination,
                                                KPRV_GLOBAL const float* t0, KPRV_GLOBAL const float* t1,
                                                KPRV_GLOBAL const float* t2, KPRV_GLOBAL const float* t3,
                                                KPRV_GLOBAL const float* weights0, KPRV_GLOBAL const float* weights1,
                                                KPRV_GLOBAL const float* weights2, KPRV_GLOBAL const float* weights3,
                                                int4 sizes, int w, int h, int mask, int address, float4 slope,
                                                float4 offset, int4 transform, int direction, int trtype) {
    int x0 = KPRV_GID_X * 4, y = KPRV_GID_Y;
    if (x0 >= w || y >= h) return;
    int count = min(4, w - x0);
    float4 v[4];
    for (int k = 0; k < 4; ++k) v[k] = read_image(base, make_int2(min(x0 + k, w - 1), y));
    convolve_planes_columns4(v, t0, t1, t2, t3, weights0, weights1, weights2, weights3, sizes, w, h,
                             x0, y, mask, address);
    merge_write4(destination, v, count, x0, y, mask, slope, offset, transform, direction, trtype);
}

// `channel_transfer4x4` for the merge's transfer of a column pass that stays
// in memory: the blend with the plane value (v + (t - v), the opacity being 1)
// is kept as written. In the merge into a picture the compiler keeps that sum;
// where the value stays in registers it may fold it to t (our programs are
// built with unsafe math), which moves the result by up to a last bit of v.
// The difference goes through memory, which no fold crosses.
KPRV_FUNC void convolve_transfer_back4x4(float4* v, float4 slope, float4 offset, int4 on, int direction, int trtype) {
#if defined(KPRV_OPENCL)
    if (on.z == 0 && on.w == 0) {
        float8 x = (float8)(v[0].xy, v[1].xy, v[2].xy, v[3].xy);
        float8 s = (float8)(slope.xy, slope.xy, slope.xy, slope.xy);
        float8 o = (float8)(offset.xy, offset.xy, offset.xy, offset.xy);
        volatile float8 d = channel_curve8(x, s, o, direction, trtype) - x;
        float8 t = x + d;
        int2 on2 = on.xy;
        float8 r = select(x, t, (int8)(on2, on2, on2, on2) != 0);
        v[0].xy = r.s01;
        v[1].xy = r.s23;
        v[2].xy = r.s45;
        v[3].xy = r.s67;
        return;
    }
    float16 x = (float16)(v[0], v[1], v[2], v[3]);
    float16 s = (float16)(slope, slope, slope, slope);
    float16 o = (float16)(offset, offset, offset, offset);
    volatile float16 d = channel_curve16(x, s, o, direction, trtype) - x;
    float16 t = x + d;
    float16 r = select(x, t, (int16)(on, on, on, on) != 0);
    v[0] = r.s0123;
    v[1] = r.s4567;
    v[2] = r.s89ab;
    v[3] = r.scdef;
#else
    channel_transfer4x4(v, slope, offset, on, direction, trtype);
#endif
}

// Two blurs of one picture in place, back to back, without the picture
// between them: the first blur's column passes and merge transfer as in
// "kernel_convolve_columns_merge4" (planes t_i of the row passes, tables
// weights_i of sizes[i] taps, `transform` switches), the picture's rounding
// (`to_half`), then the second split's transfer as in "image_to_channels4"
// (`next_transform` switches) into the second blur's planes c_i, for the four
// elements x0 = 4 * gid.x ... x0 + 3 of row gid.y. Both blurs have a plane of
// the picture's size (w x h) for the channels in `mask` and no other; each
// element gets what the merge into the picture and the split out of it give.
KPRV_KERNEL void kernel_convolve_columns_resplit4(KPRV_GLOBAL const float* t0, KPRV_GLOBAL const float* t1,
                                                  KPRV_GLOBAL const float* t2, KPRV_GLOBAL const float* t3,
                                                  KPRV_GLOBAL const float* weights0, KPRV_GLOBAL const float* weights1,
                                                  KPRV_GLOBAL const float* weights2, KPRV_GLOBAL const float* weights3,
                                                  int4 sizes, int w, int h, int mask, int address, float4 slope,
                                                  float4 offset, int4 transform, int direction, int trtype,
                                                  int to_half, KPRV_GLOBAL float* c0, KPRV_GLOBAL float* c1,
                                                  KPRV_GLOBAL float* c2, KPRV_GLOBAL float* c3, float4 next_slope,
                                                  float4 next_offset, int4 next_transform, int next_direction,
                                                  int next_trtype) {
    int x0 = KPRV_GID_X * 4, y = KPRV_GID_Y;
    if (x0 >= w || y >= h) return;
    int count = min(4, w - x0);
    float4 v[4];
    for (int k = 0; k < 4; ++k) v[k] = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
    convolve_planes_columns4(v, t0, t1, t2, t3, weights0, weights1, weights2, weights3, sizes, w, h,
                             x0, y, mask, address);
    int4 on = make_int4((mask & 1) ? transform.x : 0, (mask & 2) ? transform.y : 0, (mask & 4) ? transform.z : 0,
                        (mask & 8) ? transform.w : 0);
    if (on.x != 0 || on.y != 0 || on.z != 0 || on.w != 0) convolve_transfer_back4x4(v, slope, offset, on, direction, trtype);
    for (int k = 0; k < 4; ++k) v[k] = texture_round4(v[k], to_half);
    if (next_transform.x != 0 || next_transform.y != 0 || next_transform.z != 0 || next_transform.w != 0)
        channel_transfer4x4(v, next_slope, next_offset, next_transform, next_direction, next_trtype);
    int at = y * w + x0;
    if (count == 4) {
        if (mask & 1) plane_store4(make_float4(v[0].x, v[1].x, v[2].x, v[3].x), c0 + at);
        if (mask & 2) plane_store4(make_float4(v[0].y, v[1].y, v[2].y, v[3].y), c1 + at);
        if (mask & 4) plane_store4(make_float4(v[0].z, v[1].z, v[2].z, v[3].z), c2 + at);
        if (mask & 8) plane_store4(make_float4(v[0].w, v[1].w, v[2].w, v[3].w), c3 + at);
        return;
    }
    for (int k = 0; k < count; ++k) {
        if (mask & 1) c0[at + k] = v[k].x;
        if (mask & 2) c1[at + k] = v[k].y;
        if (mask & 4) c2[at + k] = v[k].z;
        if (mask & 8) c3[at + k] = v[k].w;
    }
}

// Small blurs in one pass ("kernel_convolve_tile"): the split, the row and column passes and
// the merge of a blur whose planes all have the picture's size, take no transfer and have
// short tables, for a tile of the picture at a time. The group reads its texels and a margin
// of `reach` around them once into local memory (positions outside the picture resolved as
// the passes resolve them: clamped or mirrored), sums the rows of the tile and its margin
// rows there, then the columns, and writes each texel once.
//
// A table is given by its count (sizes), which fixes the tap positions, the interior and the
// order of the sums as in `convolve_line`, and by the span of its non-zero weights [first,
// last]: a weight of zero adds nothing to a sum of finite values, so only the span is read
// and the margin covers it (reach <= CONVOLVE_TILE_REACH). `taps` holds the spans, table t
// (the rows of channel t for t < 4, the columns of channel t - 4 after them) from
// t * CONVOLVE_TILE_TAPS, then from CONVOLVE_TILE_SPANS the weights of every channel at each
// offset -CONVOLVE_TILE_REACH ... CONVOLVE_TILE_REACH from the centre, four floats an offset,
// rows then columns (0 outside a channel's span). In the interior of every table the four
// channels of a texel are summed at once over the offsets in order, which adds each
// channel's weights in its table's order (the other offsets add zeros); near the picture's
// edges each channel sums its pairs as `convolve_line` does. Channels outside `mask` keep
// the source's values. Clamp and mirror edges only: border mode drops pairs of taps,
// zero-weight ones too.
//
// A CPU device runs the group as two columns of work items, each with a row of KPRV_LANES
// texels (a lane-row kernel); a GPU runs an item a texel. The tile, its margin and the row
// sums take 30 KB of local memory, within the 32 KB every OpenCL device offers (some CPU
// devices offer no more).
#define CONVOLVE_TILE_W 32
#define CONVOLVE_TILE_H 8
#define CONVOLVE_TILE_ITEMS_X (CONVOLVE_TILE_W / KPRV_LANES)
#define CONVOLVE_TILE_REACH 8
#define CONVOLVE_TILE_TAPS (2 * CONVOLVE_TILE_REACH + 1)
#define CONVOLVE_TILE_SPANS (8 * CONVOLVE_TILE_TAPS)
// The tile with its margin, and the row sums of the tile's columns for its rows and margin
// rows (texels; the tile's rows are as long as the tile and its margin).
#define CONVOLVE_TILE_ROWS (CONVOLVE_TILE_H + 2 * CONVOLVE_TILE_REACH)
#define CONVOLVE_TILE_TEXELS ((CONVOLVE_TILE_W + 2 * CONVOLVE_TILE_REACH) * CONVOLVE_TILE_ROWS)
#define CONVOLVE_TILE_SUMS (CONVOLVE_TILE_W * CONVOLVE_TILE_ROWS)

// The sum of `convolve_line` for the element at `pos` of a line of n, whose value is p[0] and
// whose neighbour at offset d is p[d * stride] (already resolved at the line's ends): the
// interior's sum in table order, else the pairs' order; weights outside [first, last] are 0
// and skipped (w holds weights first ... last).
KPRV_FUNC float convolve_tile_element(KPRV_LOCAL_PTR const float* p, int stride, int pos, int n,
                                      KPRV_GLOBAL const float* w, int size, int first, int last) {
    const int reach = size / 2;
    const int end = (size & 1) ? reach : reach - 1;
    float sum = 0.0f;
    if (pos - reach >= 0 && pos + end < n) {
        for (int k = first; k <= last; ++k) sum += p[(k - reach) * stride] * w[k - first];
        return sum;
    }
    for (int i = 0; i < reach; ++i) {
        // Weight i + reach at offset i and weight i at offset i - reach.
        const bool right = i + reach >= first && i + reach <= last;
        const bool left = i >= first && i <= last;
        if (right && left)
            sum += p[i * stride] * w[i + reach - first] + p[(i - reach) * stride] * w[i - first];
        else if (right)
            sum += p[i * stride] * w[i + reach - first];
        else if (left)
            sum += p[(i - reach) * stride] * w[i - first];
    }
    if ((size & 1) && size - 1 >= first && size - 1 <= last)
        sum += p[reach * stride] * w[size - 1 - first];
    return sum;
}

// The channels in `mask` of the texel p[0] (neighbour at offset d: p[d * stride]) at `pos`,
// each through `convolve_tile_element` with its table (table0 + channel).
KPRV_FUNC float4 convolve_tile_channels(KPRV_LOCAL_PTR const float4* p, int stride, int pos,
                                        int n, KPRV_GLOBAL const float* taps, int table0,
                                        int4 sizes, int4 first, int4 last, int mask) {
    KPRV_LOCAL_PTR const float* f = (KPRV_LOCAL_PTR const float*)p;
    float4 v = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
    for (int i = 0; i < 4; ++i) {
        if (((mask >> i) & 1) == 0) continue;
        v = with_channel(v, i,
                         convolve_tile_element(f + i, 4 * stride, pos, n,
                                               taps + (table0 + i) * CONVOLVE_TILE_TAPS,
                                               int_channel_of(sizes, i), int_channel_of(first, i),
                                               int_channel_of(last, i)));
    }
    return v;
}

// The four channels of texel p[0] summed at once over offsets -reach ... reach (weights w4,
// four floats an offset from -CONVOLVE_TILE_REACH).
KPRV_FUNC float4 convolve_tile_sum4(KPRV_LOCAL_PTR const float4* p, int stride,
                                    KPRV_GLOBAL const float* w4, int reach) {
    float4 sum = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
    for (int d = -reach; d <= reach; ++d)
        sum += p[d * stride] * plane_load4(w4 + 4 * (d + CONVOLVE_TILE_REACH));
    return sum;
}

// `convolve_tile_sum4` for the item's KPRV_LANES texels p[0] ... (texel k's neighbour at offset
// d: p[k + d * stride]) into r, four floats a texel. On a CPU device four texels share a
// 16-wide vector and the four vectors' sums run side by side.
KPRV_FUNC void convolve_tile_sums(KPRV_LOCAL_PTR const float4* p, int stride,
                                  KPRV_GLOBAL const float* w4, int reach, KPRV_PRIVATE float* r) {
#if defined(KPRV_OPENCL) && KPRV_LANES == 16
    KPRV_LOCAL_PTR const float* f = (KPRV_LOCAL_PTR const float*)p;
    float16 a0 = (float16)(0.0f), a1 = a0, a2 = a0, a3 = a0;
    for (int d = -reach; d <= reach; ++d) {
        const float4 w = vload4(0, w4 + 4 * (d + CONVOLVE_TILE_REACH));
        const float16 w16 = (float16)(w, w, w, w);
        KPRV_LOCAL_PTR const float* q = f + 4 * d * stride;
        a0 += vload16(0, q) * w16;
        a1 += vload16(1, q) * w16;
        a2 += vload16(2, q) * w16;
        a3 += vload16(3, q) * w16;
    }
    vstore16(a0, 0, r);
    vstore16(a1, 1, r);
    vstore16(a2, 2, r);
    vstore16(a3, 3, r);
#else
    for (int k = 0; k < KPRV_LANES; ++k) {
        const float4 v = convolve_tile_sum4(p + k, stride, w4, reach);
        r[4 * k] = v.x;
        r[4 * k + 1] = v.y;
        r[4 * k + 2] = v.z;
        r[4 * k + 3] = v.w;
    }
#endif
}

// `convolve_tile_channels` for the item's KPRV_LANES texels p[0] ... at pos + k into r.
KPRV_FUNC void convolve_tile_edges(KPRV_LOCAL_PTR const float4* p, int stride, int along, int pos,
                                   int n, KPRV_GLOBAL const float* taps, int table0, int4 sizes,
                                   int4 first, int4 last, int mask, KPRV_PRIVATE float* r) {
    for (int k = 0; k < KPRV_LANES; ++k) {
        const float4 v = convolve_tile_channels(p + k, stride, pos + along * k, n, taps, table0,
                                                sizes, first, last, mask);
        r[4 * k] = v.x;
        r[4 * k + 1] = v.y;
        r[4 * k + 2] = v.z;
        r[4 * k + 3] = v.w;
    }
}

// The interior of every table in `mask`: from x.x before to x.y after an element.
KPRV_FUNC int2 convolve_tile_interior(int4 sizes, int mask) {
    int2 x = make_int2(0, 0);
    for (int i = 0; i < 4; ++i) {
        if (((mask >> i) & 1) == 0) continue;
        const int size = int_channel_of(sizes, i);
        x.x = max(x.x, size / 2);
        x.y = max(x.y, (size & 1) ? size / 2 : size / 2 - 1);
    }
    return x;
}

// The arguments of a one-pass tile blur (their order as the host binds them: TiledBlur).
#define CONVOLVE_TILE_PARAMS                                                                       \
    KPRV_GLOBAL const float *taps, int4 row_sizes, int4 row_first, int4 row_last,                  \
        int4 column_sizes, int4 column_first, int4 column_last, int mask, int reach, int address
#define CONVOLVE_TILE_ARGS                                                                         \
    taps, row_sizes, row_first, row_last, column_sizes, column_first, column_last, mask, reach,    \
        address

// The blur of "kernel_convolve_tile" for the group's tile of the picture in `source` (of
// `size`): its texels and margin go into `tile` (CONVOLVE_TILE_TEXELS), the row sums into
// `sums` (CONVOLVE_TILE_SUMS), which may hold anything before (every work item of the group
// calls this) and, after a barrier, may serve anything else. The item's
// KPRV_LANES texels x0 = gx0 + c0 ... of row y = gy0 + KPRV_LID_Y come back in r, four floats
// a texel (the channels outside the mask: the source's); lanes past the row's end repeat its
// last texel. Returns false, r untouched, for an item outside the picture.
KPRV_FUNC bool convolve_tile_block(KPRV_TEXTURE2D_READ source, int2 size,
                                   KPRV_LOCAL_PTR float4* tile, KPRV_LOCAL_PTR float4* sums,
                                   CONVOLVE_TILE_PARAMS, KPRV_PRIVATE float* r) {
    const int gx0 = KPRV_GROUP_X * CONVOLVE_TILE_W;
    const int gy0 = KPRV_GROUP_Y * CONVOLVE_TILE_H;
    const int c0 = KPRV_LID_X * KPRV_LANES;  // the item's first column in the tile

    // The tile and its margin (rows of tw texels): texel (tx, ty) is the picture's
    // (gx0 - reach + tx, gy0 - reach + ty), resolved at the edges.
    const int tw = CONVOLVE_TILE_W + 2 * reach;
    const int th = CONVOLVE_TILE_H + 2 * reach;
    for (int ty = KPRV_LID_Y; ty < th; ty += CONVOLVE_TILE_H) {
        const int y = convolve_tap(gy0 - reach + ty, size.y, address);
        for (int tx = KPRV_LID_X; tx < tw; tx += CONVOLVE_TILE_ITEMS_X)
            tile[ty * tw + tx] =
                read_image(source, make_int2(convolve_tap(gx0 - reach + tx, size.x, address), y));
    }
    KPRV_BARRIER();

    // Row sums of the tile's columns, for its rows and margin rows (none without a channel to
    // blur: the tile is the copy).
    const int x0 = gx0 + c0;
    if (mask != 0) {
        const int2 rows = convolve_tile_interior(row_sizes, mask);
        const bool rows_inside = x0 - rows.x >= 0 && x0 + KPRV_LANES - 1 + rows.y < size.x;
        for (int ty = KPRV_LID_Y; ty < th; ty += CONVOLVE_TILE_H) {
            KPRV_LOCAL_PTR const float4* line = tile + ty * tw + reach + c0;
            if (rows_inside)
                convolve_tile_sums(line, 1, taps + CONVOLVE_TILE_SPANS, reach, r);
            else
                convolve_tile_edges(line, 1, 1, x0, size.x, taps, 0, row_sizes, row_first,
                                    row_last, mask, r);
            KPRV_LOCAL_PTR float4* to = sums + ty * CONVOLVE_TILE_W + c0;
            for (int k = 0; k < KPRV_LANES; ++k)
                to[k] = make_float4(r[4 * k], r[4 * k + 1], r[4 * k + 2], r[4 * k + 3]);
        }
        KPRV_BARRIER();
    }

    // Column sums of the row sums; the channels outside the mask from the tile.
    const int y = gy0 + KPRV_LID_Y;
    const bool inside = x0 < size.x && y < size.y;
    if (inside && mask != 0) {
        const int2 columns = convolve_tile_interior(column_sizes, mask);
        const bool columns_inside = y - columns.x >= 0 && y + columns.y < size.y;
        KPRV_LOCAL_PTR const float4* from = sums + (KPRV_LID_Y + reach) * CONVOLVE_TILE_W + c0;
        if (columns_inside)
            convolve_tile_sums(from, CONVOLVE_TILE_W,
                               taps + CONVOLVE_TILE_SPANS + 4 * CONVOLVE_TILE_TAPS, reach, r);
        else
            convolve_tile_edges(from, CONVOLVE_TILE_W, 0, y, size.y, taps, 4, column_sizes,
                                column_first, column_last, mask, r);
    }
    if (inside) {
        KPRV_LOCAL_PTR const float4* centre = tile + (KPRV_LID_Y + reach) * tw + reach + c0;
        const int count = min(KPRV_LANES, size.x - x0);
        for (int k = 0; k < KPRV_LANES; ++k) {
            const int j = min(k, count - 1);
            const float4 c = centre[j];
            r[4 * k] = (mask & 1) ? r[4 * j] : c.x;
            r[4 * k + 1] = (mask & 2) ? r[4 * j + 1] : c.y;
            r[4 * k + 2] = (mask & 4) ? r[4 * j + 2] : c.z;
            r[4 * k + 3] = (mask & 8) ? r[4 * j + 3] : c.w;
        }
    }
    return inside;
}

// The KPRV_LANES texels of convolve_tile_block (r) as a picture of half floats stores them
// (`to_half`), else as they are: what a kernel that reads the blurred picture back would see.
KPRV_FUNC void convolve_tile_round(KPRV_PRIVATE float* r, int to_half) {
    if (to_half == 0) return;
    for (int k = 0; k < KPRV_LANES; ++k) {
        const float4 v =
            texture_round4(make_float4(r[4 * k], r[4 * k + 1], r[4 * k + 2], r[4 * k + 3]), 1);
        r[4 * k] = v.x;
        r[4 * k + 1] = v.y;
        r[4 * k + 2] = v.z;
        r[4 * k + 3] = v.w;
    }
}

KPRV_KERNEL_GROUP(CONVOLVE_TILE_ITEMS_X, CONVOLVE_TILE_H)
void kernel_convolve_tile(KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination,
                          CONVOLVE_TILE_PARAMS) {
    KPRV_LOCAL float4 tile[CONVOLVE_TILE_TEXELS];
    KPRV_LOCAL float4 sums[CONVOLVE_TILE_SUMS];
    const int2 size = KPRV_IMAGE2D_SIZE(destination);
    float r[4 * KPRV_LANES];
    if (!convolve_tile_block(source, size, tile, sums, CONVOLVE_TILE_ARGS, r)) return;
    const int x0 = KPRV_GROUP_X * CONVOLVE_TILE_W + KPRV_LID_X * KPRV_LANES;
    const int y = KPRV_GROUP_Y * CONVOLVE_TILE_H + KPRV_LID_Y;
    const int count = min(KPRV_LANES, size.x - x0);
    for (int k = 0; k < count; ++k)
        write_image(destination, make_float4(r[4 * k], r[4 * k + 1], r[4 * k + 2], r[4 * k + 3]),
                    make_int2(x0 + k, y));
}

// One pass of FastBlur along `direction`: each weight covers a pair of texels,
// read with one bilinear tap between them on each side.
KPRV_KERNEL void kernel_convolve2_line(KPRV_TEXTURE2D_READ inTexture, KPRV_TEXTURE2D_WRITE outTexture,
                                       KPRV_GLOBAL const float* weights, KPRV_GLOBAL const float* offsets,
                                       int samples, float2 direction) {
    Texel2d tex = KPRV_TEXEL2D(outTexture);
    if (!get_texel_boundary(tex)) return;
    float gx = (float)tex.gid.x, gy = (float)tex.gid.y;
    float lx = (float)(tex.size.x - 1), ly = (float)(tex.size.y - 1);
    float4 result = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
    for (int i = 0; i < samples; ++i) {
        float ox = direction.x * offsets[i], oy = direction.y * offsets[i];
        float x0 = gx + ox, y0 = gy + oy, x1 = gx - ox, y1 = gy - oy;
        if (x0 < 0.0f || x0 > lx) x0 = gx;
        if (y0 < 0.0f || y0 > ly) y0 = gy;
        if (x1 < 0.0f || x1 > lx) x1 = gx;
        if (y1 < 0.0f || y1 > ly) y1 = gy;
        result += weights[i] * (tex2D_bilinear(inTexture, x0, y0) + tex2D_bilinear(inTexture, x1, y1));
    }
    write_image(outTexture, result, tex.gid);
}

// FastBlur's passes in two steps with the same result. Along the pass the
// bilinear taps move; across it every tap of a texel reads the same two lines
// with the same fraction (the pass's own coordinate shifted by -0.1, as in
// `tex2D_bilinear`). "kernel_convolve2_prepare" blends those two lines once per
// texel into a float4 buffer (w x h: input width x output height for rows,
// output width x input height for columns); the line pass then reads two
// plain loads per tap instead of four image reads. Bilinear weights are a
// product, so blending across first and along second is the same sum.
KPRV_KERNEL void kernel_convolve2_prepare(KPRV_TEXTURE2D_READ inTexture, KPRV_GLOBAL float4* out, int w, int h,
                                          int rows) {
    int x = KPRV_GID_X, y = KPRV_GID_Y;
    if (x >= w || y >= h) return;
    float t = (float)(rows ? y : x) - 0.1f;
    float fl = floorf(t);
    float f = t - fl;
    int i = (int)fl;
    float4 a = read_image(inTexture, rows ? make_int2(x, i) : make_int2(i, y));
    float4 b = read_image(inTexture, rows ? make_int2(x, i + 1) : make_int2(i + 1, y));
    out[y * w + x] = a + (b - a) * f;
}

KPRV_KERNEL void kernel_convolve2_line_buffer(KPRV_GLOBAL const float4* in, int w, int h,
                                              KPRV_TEXTURE2D_WRITE outTexture, KPRV_GLOBAL const float* weights,
                                              KPRV_GLOBAL const float* offsets, int samples, int rows) {
    Texel2d tex = KPRV_TEXEL2D(outTexture);
    if (!get_texel_boundary(tex)) return;
    // Along the pass: position, last position and the buffer line of this texel.
    float g = (float)(rows ? tex.gid.x : tex.gid.y);
    float last = (float)((rows ? tex.size.x : tex.size.y) - 1);
    int n = rows ? w : h;
    KPRV_GLOBAL const float4* line = rows ? in + tex.gid.y * w : in + tex.gid.x;
    int stride = rows ? 1 : w;
    float4 result = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
    for (int i = 0; i < samples; ++i) {
        float o = offsets[i];
        float p0 = g + o, p1 = g - o;
        if (p0 < 0.0f || p0 > last) p0 = g;
        if (p1 < 0.0f || p1 > last) p1 = g;
        float t0 = p0 - 0.1f, t1 = p1 - 0.1f;
        float f0 = floorf(t0), f1 = floorf(t1);
        int u0 = (int)f0, u1 = (int)f1;
        float4 a0 = line[clamp(u0, 0, n - 1) * stride], b0 = line[clamp(u0 + 1, 0, n - 1) * stride];
        float4 a1 = line[clamp(u1, 0, n - 1) * stride], b1 = line[clamp(u1 + 1, 0, n - 1) * stride];
        result += weights[i] * ((a0 + (b0 - a0) * (t0 - f0)) + (a1 + (b1 - a1) * (t1 - f1)));
    }
    write_image(outTexture, result, tex.gid);
}

#endif
