#ifndef KOPRAVEL_SHADERS_MORPH_KERNELS_H
#define KOPRAVEL_SHADERS_MORPH_KERNELS_H
// Grey-scale dilation and erosion along one axis (step (1, 0) or (0, 1)).

// Source texel of destination texel gid; a destination one texel wide (or
// high) maps to 0 on that axis.
KPRV_FUNC int2 morph_source_coord(int2 gid, int2 dsize, int2 ssize) {
    int x = dsize.x > 1 ? (int)((float)gid.x / (float)(dsize.x - 1) * (float)ssize.x) : 0;
    int y = dsize.y > 1 ? (int)((float)gid.y / (float)(dsize.y - 1) * (float)ssize.y) : 0;
    return make_int2(x, y);
}

KPRV_KERNEL void kernel_dilate(KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination, int size, int2 step) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    int2 c = morph_source_coord(tex.gid, tex.size, KPRV_IMAGE2D_SIZE(source));
    float4 result = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
    for (int j = -size; j <= size; ++j)
        result = fmaxf(result, read_image(source, make_int2(c.x + j * step.x, c.y + j * step.y)));
    write_image(destination, result, tex.gid);
}

KPRV_KERNEL void kernel_erode(KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination, int size, int2 step) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    int2 c = morph_source_coord(tex.gid, tex.size, KPRV_IMAGE2D_SIZE(source));
    float4 result = make_float4(1.0f, 1.0f, 1.0f, 1.0f);
    for (int j = -size; j <= size; ++j)
        result = fminf(result, read_image(source, make_int2(c.x + j * step.x, c.y + j * step.y)));
    write_image(destination, result, tex.gid);
}

// True when every tap c - size * step ... c + size * step lies inside in_w x in_h.
KPRV_FUNC bool morph_taps_inside(int2 c, int size, int2 step, int in_w, int in_h) {
    int x0 = c.x - size * step.x, x1 = c.x + size * step.x;
    int y0 = c.y - size * step.y, y1 = c.y + size * step.y;
    return min(x0, x1) >= 0 && max(x0, x1) < in_w && min(y0, y1) >= 0 && max(y0, y1) < in_h;
}

// The taps of "kernel_morph_buffer" in the same order; away from the edges the
// clamp changes nothing and the taps are read with one stride.
KPRV_FUNC float4 morph_taps(KPRV_GLOBAL const float4* in, int in_w, int in_h, int2 c, int size, int2 step,
                            int erode) {
    float start = erode ? 1.0f : 0.0f;
    float4 result = make_float4(start, start, start, start);
    if (morph_taps_inside(c, size, step, in_w, in_h)) {
        KPRV_GLOBAL const float4* p = in + (c.y - size * step.y) * in_w + (c.x - size * step.x);
        int stride = step.y * in_w + step.x, n = 2 * size;
        if (erode) {
            for (int j = 0; j <= n; ++j) result = fminf(result, p[j * stride]);
        } else {
            for (int j = 0; j <= n; ++j) result = fmaxf(result, p[j * stride]);
        }
        return result;
    }
    for (int j = -size; j <= size; ++j) {
        int x = clamp(c.x + j * step.x, 0, in_w - 1), y = clamp(c.y + j * step.y, 0, in_h - 1);
        float4 t = in[y * in_w + x];
        result = erode ? fminf(result, t) : fmaxf(result, t);
    }
    return result;
}

// Dilation (erode 0) or erosion (erode 1) reading a float4 copy of the source
// (row-major, in_w x in_h) with the same clamp to the edge as the texel reads
// above: the same result, with plain loads instead of image reads.
KPRV_KERNEL void kernel_morph_buffer(KPRV_GLOBAL const float4* in, int in_w, int in_h,
                                     KPRV_TEXTURE2D_WRITE destination, int size, int2 step, int erode) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    int2 c = morph_source_coord(tex.gid, tex.size, make_int2(in_w, in_h));
    write_image(destination, morph_taps(in, in_w, in_h, c, size, step, erode), tex.gid);
}

// The taps of four destination texels side by side (x0 ... x0 + 3 of one row;
// `count` of them inside the destination): when their source texels are
// consecutive and no tap needs the clamp, the four run together, each over its
// own taps in the same order; otherwise texel by texel.
KPRV_FUNC void morph_taps4(KPRV_GLOBAL const float4* in, int in_w, int in_h, int x0, int y, int count, int2 dsize,
                           int size, int2 step, int erode, float4* out) {
    int2 c0 = morph_source_coord(make_int2(x0, y), dsize, make_int2(in_w, in_h));
    int2 c1 = morph_source_coord(make_int2(x0 + 1, y), dsize, make_int2(in_w, in_h));
    int2 c2 = morph_source_coord(make_int2(x0 + 2, y), dsize, make_int2(in_w, in_h));
    int2 c3 = morph_source_coord(make_int2(x0 + 3, y), dsize, make_int2(in_w, in_h));
    if (count == 4 && c1.x == c0.x + 1 && c2.x == c0.x + 2 && c3.x == c0.x + 3 && morph_taps_inside(c0, size, step, in_w, in_h) &&
        morph_taps_inside(c3, size, step, in_w, in_h)) {
        KPRV_GLOBAL const float4* p = in + (c0.y - size * step.y) * in_w + (c0.x - size * step.x);
        int stride = step.y * in_w + step.x, n = 2 * size;
        float start = erode ? 1.0f : 0.0f;
#if defined(KPRV_OPENCL)
        // The four texels as one vector.
        float16 r = (float16)(start);
        KPRV_GLOBAL const float* q = (KPRV_GLOBAL const float*)p;
        if (erode) {
            for (int j = 0; j <= n; ++j) r = fmin(r, vload16(0, q + 4 * j * stride));
        } else {
            for (int j = 0; j <= n; ++j) r = fmax(r, vload16(0, q + 4 * j * stride));
        }
        out[0] = r.s0123;
        out[1] = r.s4567;
        out[2] = r.s89ab;
        out[3] = r.scdef;
        return;
#endif
        float4 r0 = make_float4(start, start, start, start), r1 = r0, r2 = r0, r3 = r0;
        if (erode) {
            for (int j = 0; j <= n; ++j) {
                KPRV_GLOBAL const float4* t = p + j * stride;
                r0 = fminf(r0, t[0]);
                r1 = fminf(r1, t[1]);
                r2 = fminf(r2, t[2]);
                r3 = fminf(r3, t[3]);
            }
        } else {
            for (int j = 0; j <= n; ++j) {
                KPRV_GLOBAL const float4* t = p + j * stride;
                r0 = fmaxf(r0, t[0]);
                r1 = fmaxf(r1, t[1]);
                r2 = fmaxf(r2, t[2]);
                r3 = fmaxf(r3, t[3]);
            }
        }
        out[0] = r0;
        out[1] = r1;
        out[2] = r2;
        out[3] = r3;
        return;
    }
    for (int k = 0; k < count; ++k) {
        int2 c = morph_source_coord(make_int2(x0 + k, y), dsize, make_int2(in_w, in_h));
        out[k] = morph_taps(in, in_w, in_h, c, size, step, erode);
    }
}

// The row pass of a buffered dilation/erosion from a float4 copy of the source
// (in_w x in_h) into float4 elements out_w x out_h, four texels of a row per
// work item. Taken only when the values equal those a half-float intermediate
// texture would hold (a source of half floats: every result is one of its
// values or the start value).
KPRV_KERNEL void kernel_morph_rows4(KPRV_GLOBAL const float4* in, int in_w, int in_h, KPRV_GLOBAL float4* out,
                                    int out_w, int out_h, int size, int2 step, int erode) {
    int x0 = KPRV_GID_X * 4, y = KPRV_GID_Y;
    if (x0 >= out_w || y >= out_h) return;
    int count = min(4, out_w - x0);
    float4 r[4];
    morph_taps4(in, in_w, in_h, x0, y, count, make_int2(out_w, out_h), size, step, erode, r);
    for (int k = 0; k < count; ++k) out[y * out_w + x0 + k] = r[k];
}

// "kernel_morph_buffer" for four texels of a row per work item.
KPRV_KERNEL void kernel_morph_buffer4(KPRV_GLOBAL const float4* in, int in_w, int in_h,
                                      KPRV_TEXTURE2D_WRITE destination, int size, int2 step, int erode) {
    int2 dsize = KPRV_IMAGE2D_SIZE(destination);
    int x0 = KPRV_GID_X * 4, y = KPRV_GID_Y;
    if (x0 >= dsize.x || y >= dsize.y) return;
    int count = min(4, dsize.x - x0);
    float4 r[4];
    morph_taps4(in, in_w, in_h, x0, y, count, dsize, size, step, erode, r);
    for (int k = 0; k < count; ++k) write_image(destination, r[k], make_int2(x0 + k, y));
}

#endif