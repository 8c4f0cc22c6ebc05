#ifndef KOPRAVEL_SHADERS_GRAIN_UTILS_H
#define KOPRAVEL_SHADERS_GRAIN_UTILS_H
// Helpers of the grain stages: the hash gradient noise, the rotated noise
// coordinates, the overlay blend around mid-grey and the tonal-zone weights
// (the zone weights are also those of the colour-head and compression stages).

KPRV_FUNC float grain_luma(float3 rgb) { return dot(rgb, kIMP_Y_YUV_factor); }

// Overlay of blend onto base: multiply form where base <= 0.5, screen form above.
KPRV_FUNC float blendOverlay(float base, float blend) {
    float screen = 1.0f - 2.0f * (1.0f - base) * (1.0f - blend);
    return clamp(mix(screen, 2.0f * base * blend, step(base, 0.5f)), 0.0f, 1.0f);
}
KPRV_FUNC float3 blendOverlay(float3 base, float3 blend) {
    return make_float3(blendOverlay(base.x, blend.x), blendOverlay(base.y, blend.y),
                       blendOverlay(base.z, blend.z));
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

// The hash of a lattice point: n = sin(dot(tc + timer, (12.9898, 78.233))) * 43758.5453, whose
// fractions at four multiples give four values in -1..1. The noise needs either the fourth
// (the permutation) or the first two (the gradient in a whole-numbered layer, whose third
// component meets a zero offset), so each has its own function.
KPRV_FUNC float rnm_n(float2 tc, float timer) {
    return sinf((tc.x + timer) * 12.9898f + (tc.y + timer) * 78.233f) * 43758.5453f;
}
KPRV_FUNC float rnm_w(float2 tc, float timer) {
    return fract(1.3647f * rnm_n(tc, timer)) * 2.0f - 1.0f;
}
KPRV_FUNC float2 rnm_xy(float2 tc, float timer) {
    float n = rnm_n(tc, timer);
    return make_float2(fract(n) * 2.0f - 1.0f, fract(1.2154f * n) * 2.0f - 1.0f);
}

KPRV_FUNC float fade(float t) { return t * t * t * (t * (6.0f * t - 15.0f) + 10.0f); }

// The four lattice permutations of a cell: they depend on the cell and the time only.
typedef struct {
    float2 pf;    // position in the cell
    float4 perm;  // columns (0, 0), (0, 1), (1, 0), (1, 1)
} GrainCell;

KPRV_FUNC GrainCell grain_cell(float2 p, float timer, float unit) {
    GrainCell c;
    float2 fl = make_float2(floorf(p.x), floorf(p.y));
    float2 pi = fl * unit + 0.5f * unit;
    c.pf = p - fl;
    c.perm = make_float4(rnm_w(pi, timer), rnm_w(make_float2(pi.x, pi.y + unit), timer),
                         rnm_w(make_float2(pi.x + unit, pi.y), timer),
                         rnm_w(make_float2(pi.x + unit, pi.y + unit), timer));
    return c;
}

// The gradient noise at (p, layer) for a whole-numbered layer: there the position in the cell
// along z is 0, its fade weight 0, and the interpolation along z returns the lower layer's value
// exactly, so the upper layer's four gradients are never computed (nor the gradients' z, which
// meets the zero offset).
KPRV_FUNC float grain_layer_noise(GrainCell c, float layer, float timer, float unit) {
    float pz = unit * layer + 0.5f * unit;
    float2 g00 = rnm_xy(make_float2(c.perm.x, pz), timer) * 4.0f - 1.0f;
    float2 g01 = rnm_xy(make_float2(c.perm.y, pz), timer) * 4.0f - 1.0f;
    float2 g10 = rnm_xy(make_float2(c.perm.z, pz), timer) * 4.0f - 1.0f;
    float2 g11 = rnm_xy(make_float2(c.perm.w, pz), timer) * 4.0f - 1.0f;
    float2 f = c.pf;
    float d00 = g00.x * f.x + g00.y * f.y;
    float d01 = g01.x * f.x + g01.y * (f.y - 1.0f);
    float d10 = g10.x * (f.x - 1.0f) + g10.y * f.y;
    float d11 = g11.x * (f.x - 1.0f) + g11.y * (f.y - 1.0f);
    float fx = fade(f.x);
    float n0 = mix(d00, d10, fx);
    float n1 = mix(d01, d11, fx);
    return mix(n0, n1, fade(f.y));
}

// Rotation of a normalised position about the centre of a width x height picture.
KPRV_FUNC float2 coord_rot(float2 tc, float angle, float width, float height) {
    float aspect = width / height;
    float s = sinf(angle), c = cosf(angle);
    float x = (2.0f * tc.x - 1.0f) * aspect * c - (2.0f * tc.y - 1.0f) * s;
    float y = (2.0f * tc.y - 1.0f) * c + (2.0f * tc.x - 1.0f) * aspect * s;
    return make_float2((x / aspect) * 0.5f + 0.5f, y * 0.5f + 0.5f);
}

KPRV_FUNC float4 grad4(float j, float4 ip) {
    float3 p = make_float3(floorf(fract(j * ip.x) * 7.0f) * ip.z - 1.0f,
                           floorf(fract(j * ip.y) * 7.0f) * ip.z - 1.0f,
                           floorf(fract(j * ip.z) * 7.0f) * ip.z - 1.0f);
    return make_float4(p.x, p.y, p.z, 1.5f - (fabsf(p.x) + fabsf(p.y) + fabsf(p.z)));
}

// A hashed value of v and t; x, y and z of the result are equal.
KPRV_FUNC float4 snoise(float t, float4 v) {
    float s = random(v);
    float4 T = make_float4(t, t, t, t);
    float4 R = make_float4(s, s, s, s);
    float q = random(mix(R, T, T * v));
    return grad4(0.5f, make_float4(q, q, q, q));
}

// The grain of the three zones blended over rgb (the picture's colour) and composited at half
// opacity over the pixel; hmask weighs the highlights.
KPRV_FUNC float4 grain_blend(float4 in, float3 grain, float amount, float shadows, float midtones,
                             float highlights, float hmask) {
    float3 rgb = to_float3(in);
    float luma = grain_luma(rgb);
    float ws = get_grain_opacity(luma, 0.0f);
    float wm = get_grain_opacity(luma, 0.5f);
    float wh = get_grain_opacity(luma, 1.0f) * hmask;
    rgb = mix(rgb, blendOverlay(safe_pow(rgb, 0.8f), grain), shadows * amount * ws * 2.0f);
    rgb = mix(rgb, blendOverlay(rgb, grain), midtones * amount * wm);
    rgb = mix(rgb, blendOverlay(rgb - 0.2f, grain), highlights * amount * wh * 2.0f);
    return blend_normal(in, to_float4(rgb, 0.5f));
}

#endif
