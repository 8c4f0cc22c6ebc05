#ifndef KOPRAVEL_SHADERS_SCAN_GRAIN_H
#define KOPRAVEL_SHADERS_SCAN_GRAIN_H
// Scan grain: the noise computed per output pixel, its time perturbed by the
// pixel's colour, blended by tonal zone like film grain.

#include "shared/GrainUtils.h"
#include "shared/KernelUtils.h"

// The noise of KPRV_LANES texels at normalised positions (tcx, tcy) and times t of a w x hgt
// picture, into r, g, b (noise + 0.5).
KPRV_FUNC void scan_grain_noise(KPRV_PRIVATE GrainSines* s, kprv_lanes tcx, kprv_lanes tcy,
                                kprv_lanes t, float w, float hgt, float scale, float cluster_size,
                                unsigned int colored, float color, KPRV_PRIVATE float* r,
                                KPRV_PRIVATE float* g, KPRV_PRIVATE float* b) {
    const float unit = cluster_size / 256.0f;
    const float multx = w / scale, multy = hgt / scale;
    kprv_lanes rx, ry;
    coord_rot(s, tcx, tcy, t + 1.425f, w, hgt, &rx, &ry);
    const kprv_lanes n =
        grain_layer_noise(s, grain_cell(s, rx * multx, ry * multy, t, unit), 0.0f, t, unit);
    kprv_lanes ng = n, nb = n;
    if (colored) {
        coord_rot(s, tcx, tcy, t + 3.892f, w, hgt, &rx, &ry);
        ng = kprv_lanes_mix(
            n, grain_layer_noise(s, grain_cell(s, rx * multx, ry * multy, t, unit), 1.0f, t, unit),
            kprv_lanes_of(color));
        coord_rot(s, tcx, tcy, t + 5.835f, w, hgt, &rx, &ry);
        nb = kprv_lanes_mix(
            n, grain_layer_noise(s, grain_cell(s, rx * multx, ry * multy, t, unit), 2.0f, t, unit),
            kprv_lanes_of(color));
    }
    kprv_lanes_store(n + 0.5f, r);
    kprv_lanes_store(ng + 0.5f, g);
    kprv_lanes_store(nb + 0.5f, b);
}

// A lane-row kernel (Kernel::lane_rows) in groups of GRAIN_GROUP x GRAIN_GROUP texels: each
// work item reads KPRV_LANES texels of a row and computes their noise and blend over the lanes
// at once.
KPRV_KERNEL_GROUP(GRAIN_ITEMS_X, GRAIN_GROUP)
void kernel_scan_grain(KPRV_TEXTURE2D_READ inTexture, KPRV_TEXTURE2D_WRITE outTexture, float scale,
                       float amount, float shadows, float midtones, float highlights,
                       float cluster_size, unsigned int colored, float color, float rotation,
                       float _timer) {
    const int2 size = KPRV_IMAGE2D_SIZE(outTexture);
    const int x0 = KPRV_GID_X * KPRV_LANES;
    const int y = KPRV_GID_Y;
    if (x0 >= size.x || y >= size.y) return;
    const int count = min(KPRV_LANES, size.x - x0);
    // Lanes past the row's end repeat its last texel.
    float cr[KPRV_LANES], cg[KPRV_LANES], cb[KPRV_LANES], ca[KPRV_LANES];
    float tx[KPRV_LANES], ty[KPRV_LANES];
    for (int k = 0; k < KPRV_LANES; ++k) {
        const int2 gid = make_int2(x0 + min(k, count - 1), y);
        const float4 in = read_image(inTexture, gid);
        cr[k] = in.x;
        cg[k] = in.y;
        cb[k] = in.z;
        ca[k] = in.w;
        const float2 tc = stage_texel_coords(make_texel2d(gid, size));
        tx[k] = tc.x;
        ty[k] = tc.y;
    }
    // The time value perturbed by the pixel's colour: the sum of the hashed value's four
    // components (x, y and z equal) over 4.
    const kprv_lanes T = kprv_lanes_of(_timer);
    const kprv_lanes h = snoise(T, kprv_lanes_load(cr), kprv_lanes_load(cg), kprv_lanes_load(cb),
                                kprv_lanes_load(ca));
    const kprv_lanes hw = 1.5f - (fabs(h) + fabs(h) + fabs(h));
    const kprv_lanes t = 0.01f * _timer + 0.99f * (h + h + h + hw) / 4.0f;
    const float w = (float)size.x, hgt = (float)size.y;
    float gr[KPRV_LANES], gg[KPRV_LANES], gb[KPRV_LANES];
    GrainSines s;
    s.exact = 0;
    s.far = 0;
    scan_grain_noise(&s, kprv_lanes_load(tx), kprv_lanes_load(ty), t, w, hgt, scale, cluster_size,
                     colored, color, gr, gg, gb);
    if (kprv_lanes_any(s.far)) {
        s.exact = 1;
        scan_grain_noise(&s, kprv_lanes_load(tx), kprv_lanes_load(ty), t, w, hgt, scale,
                         cluster_size, colored, color, gr, gg, gb);
    }
    float ones[KPRV_LANES];
    for (int k = 0; k < KPRV_LANES; ++k) ones[k] = 1.0f;
    grain_blend(cr, cg, cb, ca, gr, gg, gb, ones, amount, shadows, midtones, highlights);
    for (int k = 0; k < count; ++k)
        write_image(outTexture, make_float4(cr[k], cg[k], cb[k], 1.0f), make_int2(x0 + k, y));
}

#endif
