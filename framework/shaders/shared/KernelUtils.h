#ifndef KOPRAVEL_SHADERS_KERNEL_UTILS_H
#define KOPRAVEL_SHADERS_KERNEL_UTILS_H
// Helpers shared by the film-stage kernels: small matrix products, the 3 x 3
// neighbourhood sampler, guarded numeric functions and the overscan-mask test.

// Three colours sampled on one row, and three such rows.
typedef struct {
    float3 left;
    float3 center;
    float3 right;
} KPRV_LineColors;

typedef struct {
    KPRV_LineColors top;
    KPRV_LineColors mid;
    KPRV_LineColors bottom;
} KPRV_Kernel3x3Colors;

KPRV_FUNC float2 mat2x2_mul_vec2(float4 m, float2 v) {
    return make_float2(m.x * v.x + m.y * v.y, m.z * v.x + m.w * v.y);
}
KPRV_FUNC float3 mat3x3_mul_vec3(float3x3 m, float3 v) { return matrix3x3_mul(m, v); }
KPRV_FUNC float3 mat3x3_mul_vec3(float3 v, float3x3 m) { return matrix3x3_mul(m, v); }
KPRV_FUNC float4 mat4x4_mul_vec4(float4 v) { return v; }

KPRV_FUNC float left_luma(KPRV_LineColors line) { return lum(line.left); }
KPRV_FUNC float center_luma(KPRV_LineColors line) { return lum(line.center); }
KPRV_FUNC float right_luma(KPRV_LineColors line) { return lum(line.right); }

KPRV_FUNC KPRV_LineColors make_LineColors(KPRV_TEXTURE2D_READ source, float2 coord, float dx) {
    KPRV_LineColors line;
    line.left = to_float3(read_image(source, make_float2(coord.x - dx, coord.y)));
    line.center = to_float3(read_image(source, coord));
    line.right = to_float3(read_image(source, make_float2(coord.x + dx, coord.y)));
    return line;
}

// Nine filtered samples around the normalised position coord, radius texels apart.
KPRV_FUNC KPRV_Kernel3x3Colors make_Kernel3x3Colors(KPRV_TEXTURE2D_READ source, float2 coord,
                                                    float radius) {
    int2 size = KPRV_IMAGE2D_SIZE(source);
    float dx = radius / (float)size.x;
    float dy = radius / (float)size.y;
    KPRV_Kernel3x3Colors k;
    k.top = make_LineColors(source, make_float2(coord.x, coord.y - dy), dx);
    k.mid = make_LineColors(source, coord, dx);
    k.bottom = make_LineColors(source, make_float2(coord.x, coord.y + dy), dx);
    return k;
}

// Integer-texel variant of the neighbourhood (edges repeat).
KPRV_FUNC KPRV_Kernel3x3Colors make_Kernel3x3Colors(KPRV_TEXTURE2D_READ source, int2 gid,
                                                    int radius) {
    KPRV_Kernel3x3Colors k;
    k.top.left = to_float3(read_image(source, make_int2(gid.x - radius, gid.y - radius)));
    k.top.center = to_float3(read_image(source, make_int2(gid.x, gid.y - radius)));
    k.top.right = to_float3(read_image(source, make_int2(gid.x + radius, gid.y - radius)));
    k.mid.left = to_float3(read_image(source, make_int2(gid.x - radius, gid.y)));
    k.mid.center = to_float3(read_image(source, gid));
    k.mid.right = to_float3(read_image(source, make_int2(gid.x + radius, gid.y)));
    k.bottom.left = to_float3(read_image(source, make_int2(gid.x - radius, gid.y + radius)));
    k.bottom.center = to_float3(read_image(source, make_int2(gid.x, gid.y + radius)));
    k.bottom.right = to_float3(read_image(source, make_int2(gid.x + radius, gid.y + radius)));
    return k;
}

// Normalised position of a texel, first and last at 0 and 1; an axis one texel
// long maps to 0.
KPRV_FUNC float2 stage_texel_coords(Texel2d t) {
    return make_float2(t.size.x > 1 ? (float)t.gid.x / (float)(t.size.x - 1) : 0.0f,
                       t.size.y > 1 ? (float)t.gid.y / (float)(t.size.y - 1) : 0.0f);
}

// Power of a light value: negative bases (no light) give 0 instead of NaN.
// The base is known positive, so 2^(y log2 x) serves, several times faster
// than the general power on some devices.
KPRV_FUNC float safe_pow(float x, float y) { return x > 0.0f ? exp2f(y * log2f(x)) : 0.0f; }
// One vector logarithm and exponential for the three components (several lanes at a time on a
// CPU device); components not above 0 give 0.
KPRV_FUNC float3 safe_pow(float3 v, float y) {
    float3 p = exp2(y * log2(fmaxf(v, 1.17549435e-38f)));
    return make_float3(v.x > 0.0f ? p.x : 0.0f, v.y > 0.0f ? p.y : 0.0f, v.z > 0.0f ? p.z : 0.0f);
}

// smoothstep whose edges may meet or cross: then a hard step at edge0.
KPRV_FUNC float safe_smoothstep(float edge0, float edge1, float x) {
    if (!(edge1 > edge0)) return x < edge0 ? 0.0f : 1.0f;
    float t = clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}
KPRV_FUNC float3 safe_smoothstep(float edge0, float edge1, float3 v) {
    return make_float3(safe_smoothstep(edge0, edge1, v.x), safe_smoothstep(edge0, edge1, v.y),
                       safe_smoothstep(edge0, edge1, v.z));
}

// A 1 x 1 overscan mask stands for "no mask".
KPRV_FUNC bool has_overscan_mask(KPRV_TEXTURE2D_READ mask) {
    int2 size = KPRV_IMAGE2D_SIZE(mask);
    return size.x > 1 && size.y > 1;
}

KPRV_FUNC float3 rgb_of(float4 c) { return make_float3(c.x, c.y, c.z); }

#endif
