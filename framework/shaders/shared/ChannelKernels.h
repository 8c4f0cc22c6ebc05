#ifndef KOPRAVEL_SHADERS_CHANNEL_KERNELS_H
#define KOPRAVEL_SHADERS_CHANNEL_KERNELS_H
// Split an RGBA image into single-channel float planes and merge them back,
// optionally through a log or power transfer per channel.

// Four consecutive floats of a plane (no alignment needed).
#if defined(KPRV_OPENCL)
KPRV_FUNC float4 plane_load4(KPRV_GLOBAL const float* p) { return vload4(0, p); }
KPRV_FUNC void plane_store4(float4 v, KPRV_GLOBAL float* p) { vstore4(v, 0, p); }
#else
KPRV_FUNC float4 plane_load4(KPRV_GLOBAL const float* p) { return make_float4(p[0], p[1], p[2], p[3]); }
KPRV_FUNC void plane_store4(float4 v, KPRV_GLOBAL float* p) {
    p[0] = v.x;
    p[1] = v.y;
    p[2] = v.z;
    p[3] = v.w;
}
#endif

KPRV_FUNC float channel_of(float4 c, int index) {
    return index == 0 ? c.x : index == 1 ? c.y : index == 2 ? c.z : c.w;
}

KPRV_FUNC float4 with_channel(float4 c, int index, float v) {
    if (index == 0) c.x = v;
    else if (index == 1) c.y = v;
    else if (index == 2) c.z = v;
    else c.w = v;
    return c;
}

KPRV_FUNC float channel_transfer(float v, float slope, float offset, int direction, int trtype) {
    if (trtype == KPRV_log_linear) return linear_log(v, slope, offset, (KPRV_TransformDirection)direction, 1.0f);
    return linear_pow(v, slope, offset, (KPRV_TransformDirection)direction, 1.0f);
}

KPRV_KERNEL void image_to_one_channel(KPRV_TEXTURE2D_READ source, KPRV_GLOBAL float* channel, int channel_w,
                                      int channel_h, int channel_index, float slope, float offset, int transform,
                                      int direction, int trtype) {
    Texel2d tex = make_texel2d(make_int2(KPRV_GID_X, KPRV_GID_Y), make_int2(channel_w, channel_h));
    if (!get_texel_boundary(tex) || channel_index >= 4) return;
    float v = channel_of(sampled_color(source, tex.size, tex.gid), channel_index);
    if (transform != 0) v = channel_transfer(v, slope, offset, direction, trtype);
    channel[tex.gid.y * channel_w + tex.gid.x] = v;
}

// Reads and writes only its own texel, so source and destination may be the same image.
KPRV_KERNEL void one_channel_to_image(KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination,
                                      KPRV_GLOBAL const float* channel, int channel_w, int channel_h,
                                      int channel_index, float slope, float offset, int transform, int direction,
                                      int trtype) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex) || channel_index >= 4) return;
    float4 colour = read_image(source, tex.gid);
    float v;
    if (channel_w == tex.size.x && channel_h == tex.size.y) {
        v = channel[tex.gid.y * channel_w + tex.gid.x];
    } else {
        v = channel_bicubic(channel, make_int2(channel_w, channel_h),
                            (float)tex.gid.x * (float)channel_w / (float)tex.size.x,
                            (float)tex.gid.y * (float)channel_h / (float)tex.size.y);
    }
    if (transform != 0) v = channel_transfer(v, slope, offset, direction, trtype);
    write_image(destination, with_channel(colour, channel_index, v), tex.gid);
}

KPRV_FUNC int int_channel_of(int4 c, int index) {
    return index == 0 ? c.x : index == 1 ? c.y : index == 2 ? c.z : c.w;
}

// The transfer of `channel_transfer` on all four channels at once: one vector
// exp2/log2/pow call instead of one scalar call per channel (the scalar
// built-ins are not vectorised on CPU devices). Channel i is transferred when
// on[i] is set, else passed through; each transferred channel gets the value
// of the scalar form (the same steps, component by component).
KPRV_FUNC float4 channel_transfer4(float4 v, float4 slope, float4 offset, int4 on, int direction, int trtype) {
    float4 inner = v;
    if (direction != KPRV_None) {
        if (trtype == KPRV_log_linear) {
            float4 e = direction == KPRV_Forward ? exp2(v * slope - offset) : (log2(v) + offset) / slope;
            // A zero slope keeps the value.
            inner = make_float4(slope.x == 0.0f ? v.x : e.x, slope.y == 0.0f ? v.y : e.y,
                                slope.z == 0.0f ? v.z : e.z, slope.w == 0.0f ? v.w : e.w);
        } else {
            inner = pow(v, direction == KPRV_Forward ? slope : 1.0f / slope);
        }
    }
    // The scalar form blends with an opacity of 1.
    const float4 t = mix(v, inner, smoothstep(0.0f, 1.0f, 1.0f));
    return make_float4(on.x != 0 ? t.x : v.x, on.y != 0 ? t.y : v.y, on.z != 0 ? t.z : v.z,
                       on.w != 0 ? t.w : v.w);
}

// All channel planes of a split in one pass: plane i (present when bit i of
// `mask` is set) has widths[i] x heights[i] elements; the launch covers the
// largest plane. Each plane gets exactly what "image_to_one_channel" writes;
// the transfer runs once for all channels as a vector.
KPRV_KERNEL void image_to_channels(KPRV_TEXTURE2D_READ source, KPRV_GLOBAL float* c0, KPRV_GLOBAL float* c1,
                                   KPRV_GLOBAL float* c2, KPRV_GLOBAL float* c3, int4 widths, int4 heights,
                                   int mask, float4 slope, float4 offset, int4 transform, int direction,
                                   int trtype) {
    int x = KPRV_GID_X, y = KPRV_GID_Y;
    int lw = -1, lh = -1, inside = 0;
    float4 colour = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
    float4 values = colour;
    for (int i = 0; i < 4; ++i) {
        if (((mask >> i) & 1) == 0) continue;
        int w = int_channel_of(widths, i), h = int_channel_of(heights, i);
        if (x >= w || y >= h) continue;
        // Planes of one size share the sample.
        if (w != lw || h != lh) {
            colour = sampled_color(source, make_int2(w, h), make_int2(x, y));
            lw = w;
            lh = h;
        }
        values = with_channel(values, i, channel_of(colour, i));
        inside |= 1 << i;
    }
    if (inside == 0) return;
    if (transform.x != 0 || transform.y != 0 || transform.z != 0 || transform.w != 0)
        values = channel_transfer4(values, slope, offset, transform, direction, trtype);
    if (inside & 1) c0[y * widths.x + x] = values.x;
    if (inside & 2) c1[y * widths.y + x] = values.y;
    if (inside & 4) c2[y * widths.z + x] = values.z;
    if (inside & 8) c3[y * widths.w + x] = values.w;
}

// A value as a texture of half floats stores it (`to_half`; rounded to nearest, ties to even)
// and gives it back; else as it is.
KPRV_FUNC float4 texture_round4(float4 v, int to_half) {
    if (to_half == 0) return v;
#if defined(KPRV_OPENCL)
    ushort4 bits;
    vstore_half4(v, 0, (KPRV_PRIVATE half*)&bits);
    return vload_half4(0, (KPRV_PRIVATE const half*)&bits);
#else
    return make_float4(__half2float(__float2half_rn(v.x)), __half2float(__float2half_rn(v.y)),
                       __half2float(__float2half_rn(v.z)), __half2float(__float2half_rn(v.w)));
#endif
}

#if defined(KPRV_OPENCL)
// The transfer curve of `channel_transfer4` on eight or sixteen channel values at once (one wide
// vector call; a zero slope keeps the value).
#define KPRV_CHANNEL_CURVE(width)                                                                  \
    KPRV_FUNC float##width channel_curve##width(float##width x, float##width s, float##width o,    \
                                                 int direction, int trtype) {                       \
        if (direction == KPRV_None) return x;                                                      \
        if (trtype == KPRV_log_linear) {                                                           \
            float##width e = direction == KPRV_Forward ? exp2(x * s - o) : (log2(x) + o) / s;     \
            return select(e, x, s == 0.0f);                                                        \
        }                                                                                          \
        return pow(x, direction == KPRV_Forward ? s : 1.0f / s);                                   \
    }
KPRV_CHANNEL_CURVE(8)
KPRV_CHANNEL_CURVE(16)
#undef KPRV_CHANNEL_CURVE
#endif

// `channel_transfer4` on four texels at once. On OpenCL the sixteen channels
// go through one wide vector call (a float16 exp2 costs about what a float4
// one does on CPU devices); each channel gets what `channel_transfer4` gives.
KPRV_FUNC void channel_transfer4x4(float4* v, float4 slope, float4 offset, int4 on, int direction, int trtype) {
#if defined(KPRV_OPENCL)
    if (on.z == 0 && on.w == 0) {
        // Only the first two channels (the glow's red and green): half as many lanes.
        float8 x = (float8)(v[0].xy, v[1].xy, v[2].xy, v[3].xy);
        float8 s = (float8)(slope.xy, slope.xy, slope.xy, slope.xy);
        float8 o = (float8)(offset.xy, offset.xy, offset.xy, offset.xy);
        float8 t = mix(x, channel_curve8(x, s, o, direction, trtype), smoothstep(0.0f, 1.0f, 1.0f));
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
    float16 t = mix(x, channel_curve16(x, s, o, direction, trtype), smoothstep(0.0f, 1.0f, 1.0f));
    int16 transferred = (int16)(on, on, on, on) != 0;
    float16 r = select(x, t, transferred);
    v[0] = r.s0123;
    v[1] = r.s4567;
    v[2] = r.s89ab;
    v[3] = r.scdef;
#else
    for (int k = 0; k < 4; ++k) v[k] = channel_transfer4(v[k], slope, offset, on, direction, trtype);
#endif
}

// "image_to_channels" when every plane has the source's size: four texels of
// a row per work item (x0 = 4 * gid.x), one transfer call for the four.
KPRV_KERNEL void image_to_channels4(KPRV_TEXTURE2D_READ source, KPRV_GLOBAL float* c0, KPRV_GLOBAL float* c1,
                                    KPRV_GLOBAL float* c2, KPRV_GLOBAL float* c3, int w, int h, int mask,
                                    float4 slope, float4 offset, int4 transform, int direction, int trtype) {
    int x0 = KPRV_GID_X * 4, y = KPRV_GID_Y;
    if (x0 >= w || y >= h) return;
    int count = min(4, w - x0);
    float4 v[4];
    for (int k = 0; k < 4; ++k) v[k] = read_image(source, make_int2(min(x0 + k, w - 1), y));
    if (transform.x != 0 || transform.y != 0 || transform.z != 0 || transform.w != 0)
        channel_transfer4x4(v, slope, offset, transform, direction, trtype);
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

// `channel_bicubic` with its position and weights worked out by the caller, so
// planes of one size share them; the sums are the same.
KPRV_FUNC float channel_bicubic_at(KPRV_GLOBAL const float* plane, int2 size, int u, int v, float4 wx, float4 wy) {
    float rows[4];
    for (int j = 0; j < 4; ++j) {
        int yy = v + j - 1;
        rows[j] = read_channel(plane, size, make_int2(u - 1, yy)) * wx.x +
                  read_channel(plane, size, make_int2(u, yy)) * wx.y +
                  read_channel(plane, size, make_int2(u + 1, yy)) * wx.z +
                  read_channel(plane, size, make_int2(u + 2, yy)) * wx.w;
    }
    return rows[0] * wy.x + rows[1] * wy.y + rows[2] * wy.z + rows[3] * wy.w;
}

// The horizontal half of `channel_bicubic` for every destination column x
// (out_w columns) and every plane row the vertical half can ask for (rows -2 ...
// h + 1, stored from row 0): rows[r * out_w + x]. The merge then needs four
// loads per texel instead of sixteen; the sums are those of `channel_bicubic`.
KPRV_KERNEL void channel_rows_bicubic(KPRV_GLOBAL const float* plane, int w, int h, KPRV_GLOBAL float* rows,
                                      int out_w) {
    int x = KPRV_GID_X, r = KPRV_GID_Y;
    if (x >= out_w || r >= h + 4) return;
    float fx = (float)x * (float)w / (float)out_w - 0.1f;
    float fu = floorf(fx);
    float4 wx = cubic_weights(fx - fu);
    int u = (int)fu, yy = r - 2;
    int2 size = make_int2(w, h);
    rows[r * out_w + x] = read_channel(plane, size, make_int2(u - 1, yy)) * wx.x +
                          read_channel(plane, size, make_int2(u, yy)) * wx.y +
                          read_channel(plane, size, make_int2(u + 1, yy)) * wx.z +
                          read_channel(plane, size, make_int2(u + 2, yy)) * wx.w;
}

// All channel planes of a merge in one pass: each texel of `base` (the size of
// the destination; it may be the destination itself) is read once, the channels
// whose bit is set in `mask` are replaced as "one_channel_to_image" replaces
// them, the others keep the base's value, and the texel is written once.
KPRV_KERNEL void channels_to_image(KPRV_TEXTURE2D_READ base, KPRV_TEXTURE2D_WRITE destination,
                                   KPRV_GLOBAL const float* c0, KPRV_GLOBAL const float* c1,
                                   KPRV_GLOBAL const float* c2, KPRV_GLOBAL const float* c3, int4 widths,
                                   int4 heights, int mask, float4 slope, float4 offset, int4 transform,
                                   int direction, int trtype, int rows_mask) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    float4 values = read_image(base, tex.gid);
    int lw = -1, lh = -1, u = 0, vv = 0;
    float4 wx = make_float4(0.0f, 0.0f, 0.0f, 0.0f), wy = wx;
    for (int i = 0; i < 4; ++i) {
        if (((mask >> i) & 1) == 0) continue;
        KPRV_GLOBAL const float* plane = i == 0 ? c0 : i == 1 ? c1 : i == 2 ? c2 : c3;
        int w = int_channel_of(widths, i), h = int_channel_of(heights, i);
        float v;
        if (w == tex.size.x && h == tex.size.y) {
            v = plane[tex.gid.y * w + tex.gid.x];
        } else if ((rows_mask >> i) & 1) {
            // `plane` holds the horizontal halves ("channel_rows_bicubic").
            float y = (float)tex.gid.y * (float)h / (float)tex.size.y - 0.1f;
            float fv = floorf(y);
            float4 wyr = cubic_weights(y - fv);
            KPRV_GLOBAL const float* column = plane + ((int)fv + 1) * tex.size.x + tex.gid.x;
            v = column[0] * wyr.x + column[tex.size.x] * wyr.y + column[2 * tex.size.x] * wyr.z +
                column[3 * tex.size.x] * wyr.w;
        } else {
            if (w != lw || h != lh) {
                // The position and weights of `channel_bicubic`, once per plane size.
                float x = (float)tex.gid.x * (float)w / (float)tex.size.x - 0.1f;
                float y = (float)tex.gid.y * (float)h / (float)tex.size.y - 0.1f;
                float fu = floorf(x), fv = floorf(y);
                wx = cubic_weights(x - fu);
                wy = cubic_weights(y - fv);
                u = (int)fu;
                vv = (int)fv;
                lw = w;
                lh = h;
            }
            v = channel_bicubic_at(plane, make_int2(w, h), u, vv, wx, wy);
        }
        values = with_channel(values, i, v);
    }
    // One vector transfer for the replaced channels; the others keep the base's value.
    int4 on = make_int4((mask & 1) ? transform.x : 0, (mask & 2) ? transform.y : 0, (mask & 4) ? transform.z : 0,
                        (mask & 8) ? transform.w : 0);
    if (on.x != 0 || on.y != 0 || on.z != 0 || on.w != 0)
        values = channel_transfer4(values, slope, offset, on, direction, trtype);
    write_image(destination, values, tex.gid);
}

// Elements x0 ... x0 + 3 of a row of floats (`count` of them inside; the rest
// repeat the last one).
KPRV_FUNC float4 plane_row4(KPRV_GLOBAL const float* row, int x0, int count) {
    if (count == 4) return plane_load4(row + x0);
    return make_float4(row[x0], row[x0 + min(1, count - 1)], row[x0 + min(2, count - 1)], row[x0 + min(3, count - 1)]);
}

// Channel i of four texels set from the four values of e.
KPRV_FUNC void set_channel4(float4* v, int i, float4 e) {
    v[0] = with_channel(v[0], i, e.x);
    v[1] = with_channel(v[1], i, e.y);
    v[2] = with_channel(v[2], i, e.z);
    v[3] = with_channel(v[3], i, e.w);
}

// The merge's last step for four texels of a row from x0: the transfer of the channels in
// `mask` that `transform` switches on, then the `count` texels inside the picture written.
KPRV_FUNC void merge_write4(KPRV_TEXTURE2D_WRITE destination, float4* v, int count, int x0, int y,
                            int mask, float4 slope, float4 offset, int4 transform, int direction,
                            int trtype) {
    int4 on = make_int4((mask & 1) ? transform.x : 0, (mask & 2) ? transform.y : 0, (mask & 4) ? transform.z : 0,
                        (mask & 8) ? transform.w : 0);
    if (on.x != 0 || on.y != 0 || on.z != 0 || on.w != 0) channel_transfer4x4(v, slope, offset, on, direction, trtype);
    for (int k = 0; k < count; ++k) write_image(destination, v[k], make_int2(x0 + k, y));
}

// "channels_to_image" for four texels of a row per work item (x0 = 4 * gid.x)
// when every plane either has the destination's size (w x h) or holds the
// horizontal halves of its upsampling (bit i of `rows_mask`, from
// "channel_rows_bicubic"; heights[i] is then the plane's height). The four
// texels share the vertical weights and read each plane with vector loads;
// one transfer call serves the four. Each texel gets what "channels_to_image"
// writes.
KPRV_KERNEL void channels_to_image4(KPRV_TEXTURE2D_READ base, KPRV_TEXTURE2D_WRITE destination,
                                    KPRV_GLOBAL const float* c0, KPRV_GLOBAL const float* c1,
                                    KPRV_GLOBAL const float* c2, KPRV_GLOBAL const float* c3, int4 heights,
                                    int w, int h, int mask, int rows_mask, float4 slope, float4 offset,
                                    int4 transform, int direction, int trtype) {
    int x0 = KPRV_GID_X * 4, y = KPRV_GID_Y;
    if (x0 >= w || y >= h) return;
    int count = min(4, w - x0);
    float4 v[4];
    for (int k = 0; k < 4; ++k) v[k] = read_image(base, make_int2(min(x0 + k, w - 1), y));
    for (int i = 0; i < 4; ++i) {
        if (((mask >> i) & 1) == 0) continue;
        KPRV_GLOBAL const float* plane = i == 0 ? c0 : i == 1 ? c1 : i == 2 ? c2 : c3;
        float4 e;
        if ((rows_mask >> i) & 1) {
            float yy = (float)y * (float)int_channel_of(heights, i) / (float)h - 0.1f;
            float fv = floorf(yy);
            float4 wyr = cubic_weights(yy - fv);
            KPRV_GLOBAL const float* column = plane + ((int)fv + 1) * w;
            e = plane_row4(column, x0, count) * wyr.x + plane_row4(column + w, x0, count) * wyr.y +
                plane_row4(column + 2 * w, x0, count) * wyr.z + plane_row4(column + 3 * w, x0, count) * wyr.w;
        } else {
            e = plane_row4(plane + y * w, x0, count);
        }
        set_channel4(v, i, e);
    }
    merge_write4(destination, v, count, x0, y, mask, slope, offset, transform, direction, trtype);
}

KPRV_KERNEL void swap_channels_kernel(KPRV_GLOBAL const float* scl, KPRV_GLOBAL float* tcl, int w, int h) {
    int x = KPRV_GID_X, y = KPRV_GID_Y;
    if (x >= w || y >= h) return;
    tcl[y * w + x] = scl[y * w + x];
}

#endif
