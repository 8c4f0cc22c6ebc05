#ifndef KOPRAVEL_SHADERS_FILM_HALATION_H
#define KOPRAVEL_SHADERS_FILM_HALATION_H
// Halation: a red-dominant glow spreading from highlights into the dark areas
// next to them. The mask and contrast passes run at the processing resolution,
// the layer pass composes the glow onto the full-resolution source.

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

// The layer pass works in groups of 16 x 16 destination texels. When the three
// processing-size inputs share one size smaller than the destination, the group first reads
// the tile of them that its bilinear taps reach into local memory (about 1.2 image reads a
// texel at half size instead of twelve), then every work item samples the tile with the
// arithmetic of the library's bilinear sample.
#define HALATION_GROUP 16
#define HALATION_ITEMS (HALATION_GROUP * HALATION_GROUP)
// Texels that the taps of 16 destination texels reach along an axis of an input no larger
// than the destination (at most 17).
#define HALATION_TILE 18
#define HALATION_TEXELS (HALATION_TILE * HALATION_TILE)

// Bilinear position of destination texel g along one axis, as the library's bilinear sample
// computes it; the texel is its floor, the weight its fraction.
KPRV_FUNC float halation_tap_position(int source_size, int destination_size, int g) {
    return kprv_source_coord(source_size, destination_size, g) - 0.1f;
}

// The glow composed onto one texel `in` from the sampled inputs r (resampled), h (halation),
// m (luma of the mask) and the overscan factor o (1 without a mask). Powers of a colour go
// through one vector logarithm and exponential each, which a CPU device runs several lanes
// at a time.
KPRV_FUNC float3 halation_compose(float3 in, float3 r, float3 h, float m, float3 o,
                                  unsigned int mask_mode, float impact, float scattering,
                                  float scattering_amp, float defringe) {
    float3 a = clamp(fmaxf(fmaxf(r, h), in) - in, 0.0f, 1.0f);
    a.x = clamp(fmaxf(1.2f * a.x, a.y), 0.0f, 1.0f);
    a.y = fminf(0.892f * a.x, a.y);
    a = clamp(safe_pow(a, (1.87f - scattering / 1.8f) / 1.2f), 0.0f, 1.0f);

    float3 res = mix(in, in + a, m);

    float L = dot(in, make_float3(0.631f, 0.1845f, 0.1845f));
    float sm = mix(L, 0.0f, 1.0f - scattering);
    // Scattering of bright red: nothing to do (exactly) without weight or red.
    if (sm != 0.0f && res.x > 0.0f) {
        float3 t = res;
        // res.x ^ 2.4, res.x ^ (0.2 amp), res.y ^ 0.95, res.z ^ 1.1 from one logarithm of
        // res and one exponential (powers of non-positive values are 0).
        float3 l = log2(fmaxf(res, 1.17549435e-38f));
        float4 p = exp2(make_float4(2.4f * l.x, 0.20f * scattering_amp * l.x, 0.95f * l.y, 1.1f * l.z));
        float ri = p.x;
        res.x = mix(res.x, clamp(p.y, 0.0f, 1.0f), sm);
        res.y = mix(res.y, clamp(t.y > 0.0f ? p.z : 0.0f, 0.0f, 1.0f), sm);
        res.z = mix(res.z, clamp(t.z > 0.0f ? p.w : 0.0f, 0.0f, 1.0f), sm);
        res = mix(t, res, ri);
    }

    float3 f = clamp(res - in, 0.0f, 1.0f);
    f.y = mix(0.732f * fminf(f.x, f.y), f.y, f.x);
    f = f * o;
    res = in + f;
    if (defringe > 0.0f) res.z = mix(res.z, 0.0f, defringe * f.x);
    res = mix(in, res, impact);
    if (mask_mode) res = clamp(res - in, 0.0f, 1.0f);
    return res;
}

KPRV_KERNEL_GROUP(HALATION_GROUP, HALATION_GROUP)
void kernel_halation_layer(KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination,
                           KPRV_TEXTURE2D_READ resampled, KPRV_TEXTURE2D_READ halation,
                           KPRV_TEXTURE2D_READ halation_mask, unsigned int mask_mode,
                           float impact, float threshold, float low, float high,
                           float scattering, float scattering_amp, float defringe, float power,
                           KPRV_TEXTURE2D_READ overscan_mask) {
    // resampled, halation, mask: rgba each
    KPRV_LOCAL float4 tile[3][HALATION_TEXELS];

    Texel2d tex = KPRV_TEXEL2D(destination);
    const int item = KPRV_LID_Y * HALATION_GROUP + KPRV_LID_X;

    const int2 size = KPRV_IMAGE2D_SIZE(resampled);
    const int2 size_h = KPRV_IMAGE2D_SIZE(halation);
    const int2 size_m = KPRV_IMAGE2D_SIZE(halation_mask);
    const int gx0 = KPRV_GROUP_X * HALATION_GROUP;
    const int gy0 = KPRV_GROUP_Y * HALATION_GROUP;
    const int ox = (int)floorf(halation_tap_position(size.x, tex.size.x, gx0));
    const int oy = (int)floorf(halation_tap_position(size.y, tex.size.y, gy0));
    const int ex =
        (int)floorf(halation_tap_position(size.x, tex.size.x, gx0 + HALATION_GROUP - 1)) - ox + 2;
    const int ey =
        (int)floorf(halation_tap_position(size.y, tex.size.y, gy0 + HALATION_GROUP - 1)) - oy + 2;
    // Equal sizes are read directly; inputs of different sizes sample each on its own.
    const bool tiled = size_h.x == size.x && size_h.y == size.y && size_m.x == size.x &&
                       size_m.y == size.y && size.x <= tex.size.x && size.y <= tex.size.y &&
                       (size.x != tex.size.x || size.y != tex.size.y) && ex <= HALATION_TILE &&
                       ey <= HALATION_TILE;
    if (tiled) {
        for (int i = item; i < ex * ey; i += HALATION_ITEMS) {
            const int tx = i % ex;
            const int ty = i / ex;
            const int2 p = make_int2(ox + tx, oy + ty);
            const int at = ty * HALATION_TILE + tx;
            tile[0][at] = read_image(resampled, p);
            tile[1][at] = read_image(halation, p);
            tile[2][at] = read_image(halation_mask, p);
        }
        KPRV_BARRIER();
    }
    if (!get_texel_boundary(tex)) return;

    float4 src = sampled_color(source, tex.size, tex.gid);
    float4 r;
    float4 h;
    float4 m;
    if (tiled) {
        const float qx = halation_tap_position(size.x, tex.size.x, tex.gid.x);
        const float qy = halation_tap_position(size.y, tex.size.y, tex.gid.y);
        const float fu = floorf(qx);
        const float fv = floorf(qy);
        const float fx = qx - fu;
        const float fy = qy - fv;
        const int at = ((int)fv - oy) * HALATION_TILE + ((int)fu - ox);
        float4 v[3];
        for (int c = 0; c < 3; ++c) {
            const float4 top = tile[c][at] + (tile[c][at + 1] - tile[c][at]) * fx;
            const float4 bottom = tile[c][at + HALATION_TILE] +
                                  (tile[c][at + HALATION_TILE + 1] - tile[c][at + HALATION_TILE]) * fx;
            v[c] = top + (bottom - top) * fy;
        }
        r = v[0];
        h = v[1];
        m = v[2];
    } else {
        HalationTaps taps = halation_taps(size_h, tex.size, tex.gid);
        r = halation_tap_read(resampled, taps, tex.size, tex.gid);
        h = halation_tap_read(halation, taps, tex.size, tex.gid);
        m = halation_tap_read(halation_mask, taps, tex.size, tex.gid);
    }
    float3 o = make_float3(1.0f, 1.0f, 1.0f);
    if (has_overscan_mask(overscan_mask)) o = rgb_of(sampled_color(overscan_mask, tex.size, tex.gid));
    float3 res = halation_compose(rgb_of(src), rgb_of(r), rgb_of(h), lum(rgb_of(m)), o, mask_mode,
                                  impact, scattering, scattering_amp, defringe);
    write_image(destination, to_float4(res, src.w), tex.gid);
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
