#ifndef KOPRAVEL_SHADERS_GRAIN_UTILS_H
#define KOPRAVEL_SHADERS_GRAIN_UTILS_H
// Helpers of the grain stages: the hash gradient noise, the rotated noise
// coordinates, the overlay blend around mid-grey and the tonal-zone weights
// (the zone weights are also those of the colour-head and compression stages).

KPRV_FUNC float grain_luma(float3 rgb) { return dot(rgb, kIMP_Y_YUV_factor); }

// Overlay of blend onto base over the lanes: multiply form where base <= 0.5, screen form
// above (the weight is step(base, 0.5)).
KPRV_FUNC kprv_lanes blendOverlay(kprv_lanes base, kprv_lanes blend) {
    const kprv_lanes screen = 1.0f - 2.0f * (1.0f - base) * (1.0f - blend);
    const kprv_lanes w = 0.5f < base ? kprv_lanes_of(0.0f) : kprv_lanes_of(1.0f);
    return clamp(kprv_lanes_mix(screen, 2.0f * base * blend, w), 0.0f, 1.0f);
}

KPRV_FUNC float get_split_opacity(float luma, float mu, float width) {
    float d = (luma - mu) / width;
    return expf(-0.5f * d * d);
}
KPRV_FUNC float get_split_compression(float luma, float mu, float width) {
    return get_split_opacity(luma, mu, width);
}
KPRV_FUNC float get_grain_opacity(float luma, float mu) {
    return get_split_opacity(luma, mu, 0.2f);
}

// The grain kernels run in groups of GRAIN_GROUP x GRAIN_GROUP texels (KPRV_KERNEL_GROUP): on a
// CPU device a column of GRAIN_GROUP work items with a row of KPRV_LANES texels each, on a GPU
// an item a texel. (PoCL 3.1 crashed running the generator in groups of the library's default
// size, 128 x 32 items, each with its lane rows and vector temporaries.)
#define GRAIN_GROUP 16
#define GRAIN_ITEMS_X (GRAIN_GROUP / KPRV_LANES)

// The noise works on KPRV_LANES texels at once (lanes.h): on a CPU device 16-lane vectors whose
// sines are plain arithmetic, the device's built-in being a call per value; on a GPU one texel.

// The sines of a row's noise: the lane polynomial, which marks the lanes beyond its reach in
// `far`, or, where `exact` is set, the built-in. The kernels compute a row with the polynomial,
// and again with the built-in when a lane was marked (lanes.h).
typedef struct {
    int exact;
    kprv_lanes_int far;
} GrainSines;

KPRV_LANES_FUNC kprv_lanes grain_sin(KPRV_PRIVATE GrainSines* s, kprv_lanes x, float shift) {
    return s->exact ? kprv_lanes_sin_exact(x, shift) : kprv_lanes_sin_poly(x, shift, &s->far);
}

// The hash of a lattice point: n = sin(dot(tc + timer, (12.9898, 78.233))) * 43758.5453, whose
// fractions at four multiples give four values in -1..1. The noise needs either the fourth
// (the permutation) or the first two (the gradient in a whole-numbered layer, whose third
// component meets a zero offset).
KPRV_LANES_FUNC kprv_lanes rnm_n(KPRV_PRIVATE GrainSines* s, kprv_lanes x, kprv_lanes y,
                                 kprv_lanes timer) {
    return grain_sin(s, (x + timer) * 12.9898f + (y + timer) * 78.233f, 0.0f) * 43758.5453f;
}
KPRV_LANES_FUNC kprv_lanes rnm_w(KPRV_PRIVATE GrainSines* s, kprv_lanes x, kprv_lanes y,
                                 kprv_lanes timer) {
    return kprv_lanes_fract(1.3647f * rnm_n(s, x, y, timer)) * 2.0f - 1.0f;
}

KPRV_LANES_FUNC kprv_lanes fade(kprv_lanes t) {
    return t * t * t * (t * (6.0f * t - 15.0f) + 10.0f);
}

// The four lattice permutations of a cell: they depend on the cell and the time only.
typedef struct {
    kprv_lanes fx, fy;              // position in the cell
    kprv_lanes p00, p01, p10, p11;  // permutations of the columns (0, 0), (0, 1), (1, 0), (1, 1)
} GrainCell;

KPRV_LANES_FUNC GrainCell grain_cell(KPRV_PRIVATE GrainSines* s, kprv_lanes px, kprv_lanes py,
                                     kprv_lanes timer, float unit) {
    GrainCell c;
    const kprv_lanes flx = kprv_lanes_floor(px);
    const kprv_lanes fly = kprv_lanes_floor(py);
    const kprv_lanes pix = flx * unit + 0.5f * unit;
    const kprv_lanes piy = fly * unit + 0.5f * unit;
    c.fx = px - flx;
    c.fy = py - fly;
    c.p00 = rnm_w(s, pix, piy, timer);
    c.p01 = rnm_w(s, pix, piy + unit, timer);
    c.p10 = rnm_w(s, pix + unit, piy, timer);
    c.p11 = rnm_w(s, pix + unit, piy + unit, timer);
    return c;
}

// The corner value of a lattice column: its gradient (the first two hash values of the
// permutation in layer height pz, times 4 minus 1) dotted with the offset (dx, dy).
KPRV_LANES_FUNC kprv_lanes grain_corner(KPRV_PRIVATE GrainSines* s, kprv_lanes perm, float pz,
                                        kprv_lanes timer, kprv_lanes dx, kprv_lanes dy) {
    const kprv_lanes n = rnm_n(s, perm, kprv_lanes_of(pz), timer);
    const kprv_lanes gx = (kprv_lanes_fract(n) * 2.0f - 1.0f) * 4.0f - 1.0f;
    const kprv_lanes gy = (kprv_lanes_fract(1.2154f * n) * 2.0f - 1.0f) * 4.0f - 1.0f;
    return gx * dx + gy * dy;
}

// The gradient noise at (p, layer) for a whole-numbered layer: there the position in the cell
// along z is 0, its fade weight 0, and the interpolation along z returns the lower layer's value
// exactly, so the upper layer's four gradients are never computed (nor the gradients' z, which
// meets the zero offset).
KPRV_LANES_FUNC kprv_lanes grain_layer_noise(KPRV_PRIVATE GrainSines* s, GrainCell c, float layer,
                                             kprv_lanes timer, float unit) {
    const float pz = unit * layer + 0.5f * unit;
    const kprv_lanes d00 = grain_corner(s, c.p00, pz, timer, c.fx, c.fy);
    const kprv_lanes d01 = grain_corner(s, c.p01, pz, timer, c.fx, c.fy - 1.0f);
    const kprv_lanes d10 = grain_corner(s, c.p10, pz, timer, c.fx - 1.0f, c.fy);
    const kprv_lanes d11 = grain_corner(s, c.p11, pz, timer, c.fx - 1.0f, c.fy - 1.0f);
    const kprv_lanes fx = fade(c.fx);
    const kprv_lanes n0 = kprv_lanes_mix(d00, d10, fx);
    const kprv_lanes n1 = kprv_lanes_mix(d01, d11, fx);
    return kprv_lanes_mix(n0, n1, fade(c.fy));
}

// Rotation of a normalised position (tx, ty) about the centre of a width x height picture,
// into (*x, *y).
KPRV_LANES_FUNC void coord_rot(KPRV_PRIVATE GrainSines* s, kprv_lanes tx, kprv_lanes ty,
                               kprv_lanes angle, float width, float height,
                               KPRV_PRIVATE kprv_lanes* x, KPRV_PRIVATE kprv_lanes* y) {
    const float aspect = width / height;
    const kprv_lanes sn = grain_sin(s, angle, 0.0f), c = grain_sin(s, angle, 0.5f);
    const kprv_lanes rx = (2.0f * tx - 1.0f) * aspect * c - (2.0f * ty - 1.0f) * sn;
    const kprv_lanes ry = (2.0f * ty - 1.0f) * c + (2.0f * tx - 1.0f) * aspect * sn;
    *x = (rx / aspect) * 0.5f + 0.5f;
    *y = ry * 0.5f + 0.5f;
}

// random() of the four values (a, b, c, d): the hash of their bits.
KPRV_LANES_FUNC kprv_lanes grain_random(kprv_lanes a, kprv_lanes b, kprv_lanes c, kprv_lanes d) {
    return float_construct(hash(kprv_lanes_bits(a) ^ hash(kprv_lanes_bits(b)) ^
                                hash(kprv_lanes_bits(c)) ^ hash(kprv_lanes_bits(d))));
}

// The hashed value of t and v = (a, b, c, d): grad4(0.5, (q, q, q, q)) with q = random(mix(R, T,
// T v)), R the random value of v. Its x, y and z are equal (returned); w is 1.5 - 3 |x|.
KPRV_LANES_FUNC kprv_lanes snoise(kprv_lanes t, kprv_lanes a, kprv_lanes b, kprv_lanes c,
                                  kprv_lanes d) {
    const kprv_lanes s = grain_random(a, b, c, d);
    const kprv_lanes q = grain_random(kprv_lanes_mix(s, t, t * a), kprv_lanes_mix(s, t, t * b),
                                      kprv_lanes_mix(s, t, t * c), kprv_lanes_mix(s, t, t * d));
    return kprv_lanes_floor(kprv_lanes_fract(0.5f * q) * 7.0f) * q - 1.0f;
}

// get_grain_opacity over the lanes.
KPRV_FUNC kprv_lanes grain_zone_weight(kprv_lanes luma, float mu) {
    const kprv_lanes d = (luma - mu) / 0.2f;
    return kprv_lanes_exp2(-0.5f * d * d * 1.44269504088896341f);
}

// One channel of the blend: the zones' overlays of grain gc over colour c (weights ks, km, kh),
// composited at half opacity over the texel (blend_normal of (c', 0.5) over (c, alpha)).
KPRV_FUNC kprv_lanes grain_blend_channel(kprv_lanes c, kprv_lanes alpha, kprv_lanes gc,
                                         kprv_lanes ks, kprv_lanes km, kprv_lanes kh,
                                         kprv_lanes d) {
    kprv_lanes v = c;
    v = kprv_lanes_mix(v, blendOverlay(kprv_lanes_pow(v, 0.8f), gc), ks);
    v = kprv_lanes_mix(v, blendOverlay(v, gc), km);
    v = kprv_lanes_mix(v, blendOverlay(v - 0.2f, gc), kh);
    return clamp((v * 0.5f + c * alpha * (1.0f - 0.5f)) / d, 0.0f, 1.0f);
}

// The grain of the three zones blended over KPRV_LANES texels and composited at half opacity
// over them, over the lanes at once (lanes.h): texel k's colour (r, g, b, a)[k], replaced by the
// result; its grain (gr, gg, gb)[k] and the factor hmask[k] of its highlights' weight.
KPRV_FUNC void grain_blend(KPRV_PRIVATE float* r, KPRV_PRIVATE float* g, KPRV_PRIVATE float* b,
                           KPRV_PRIVATE float* a, KPRV_PRIVATE const float* gr,
                           KPRV_PRIVATE const float* gg, KPRV_PRIVATE const float* gb,
                           KPRV_PRIVATE const float* hmask, float amount, float shadows,
                           float midtones, float highlights) {
    const kprv_lanes R = kprv_lanes_load(r);
    const kprv_lanes G = kprv_lanes_load(g);
    const kprv_lanes B = kprv_lanes_load(b);
    const kprv_lanes A = kprv_lanes_load(a);
    const kprv_lanes luma =
        R * kIMP_Y_YUV_factor.x + G * kIMP_Y_YUV_factor.y + B * kIMP_Y_YUV_factor.z;
    const kprv_lanes ks = shadows * amount * grain_zone_weight(luma, 0.0f) * 2.0f;
    const kprv_lanes km = midtones * amount * grain_zone_weight(luma, 0.5f);
    const kprv_lanes kh =
        highlights * amount * (grain_zone_weight(luma, 1.0f) * kprv_lanes_load(hmask)) * 2.0f;
    // blend_normal's alpha and divisor for an overlay alpha of 0.5
    const kprv_lanes alpha = 0.5f + A * (1.0f - 0.5f);
    const kprv_lanes d = alpha > 0.0f ? alpha : alpha + 1.0f;
    kprv_lanes_store(grain_blend_channel(R, A, kprv_lanes_load(gr), ks, km, kh, d), r);
    kprv_lanes_store(grain_blend_channel(G, A, kprv_lanes_load(gg), ks, km, kh, d), g);
    kprv_lanes_store(grain_blend_channel(B, A, kprv_lanes_load(gb), ks, km, kh, d), b);
    kprv_lanes_store(clamp(alpha, 0.0f, 1.0f), a);
}

#endif
