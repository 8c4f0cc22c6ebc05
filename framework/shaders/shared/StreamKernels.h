#ifndef KOPRAVEL_SHADERS_STREAM_KERNELS_H
#define KOPRAVEL_SHADERS_STREAM_KERNELS_H
// Colour-stream transform: the input encoding (log curve, gamma curve, 3D LUT)
// to the working encoding and back.

#ifndef FLT_MIN
#define FLT_MIN 1.175494350822287507969e-38f
#endif

typedef enum { KPRV_Pass = -1, KPRV_ColorSpace = 0, KPRV_Camera = 30 } KPRV_StreamSpace_Type;

typedef struct {
    uint is_identity;
    float cs_forward_matrix[16];
    float cs_inverse_matrix[16];
    KPRV_GammaParameters gamma;
    KPRV_LogParameters log;
} KPRV_StreamTransformFunc;

typedef struct {
    uint is_identity;
    KPRV_LutParameters forward;
    KPRV_LutParameters inverse;
} KPRV_StreamTransformLut;

typedef struct {
    int type;
    uint expandable;
    KPRV_StreamTransformFunc transform_func;
    KPRV_StreamTransformLut transform_lut;
} KPRV_StreamSpace;

// Gamma curve over all four components.
static inline float4 stream_gamma_forward(float4 x, KPRV_GammaParameters p) {
    float4 hi = p.lin_side_slope * pow(x, (float4)(p.base)) - p.lin_side_offset;
    return select(hi, x * p.lin_side_coeff, isless(x, (float4)(p.lin_side_break)));
}

static inline float4 stream_gamma_inverse(float4 x, KPRV_GammaParameters p) {
    float4 hi = pow((x + p.lin_side_offset) / p.lin_side_slope, (float4)(1.0f / p.base));
    return select(hi, x / p.lin_side_coeff, isless(x, (float4)(p.gamma_side_break)));
}

// Log curve: forward decodes log to linear, inverse encodes linear to log.
static inline float4 stream_log_forward(float4 x, KPRV_LogParameters p) {
    float4 hi = (exp2((x - p.log_side_offset) * p.log2_base / p.log_side_slope) - p.lin_side_offset) /
                p.lin_side_slope;
    return select(hi, (x - p.linear_offset) / p.linear_slope, isless(x, (float4)(p.log_side_break)));
}

static inline float4 stream_log_inverse(float4 x, KPRV_LogParameters p) {
    float4 hi = log2(fmax((float4)(FLT_MIN), x * p.lin_side_slope + p.lin_side_offset)) *
                    p.log_side_slope / p.log2_base +
                p.log_side_offset;
    return select(hi, p.linear_slope * x + p.linear_offset, isless(x, (float4)(p.lin_side_break)));
}

static inline float4 stream_apply_curves(float4 c, KPRV_GammaParameters gamma, KPRV_LogParameters log,
                                         int direction) {
    if (direction == KPRV_Forward) {
        if (log.enabled) c = stream_log_forward(c, log);
        if (gamma.enabled) c = stream_gamma_forward(c, gamma);
    } else if (direction == KPRV_Inverse) {
        if (gamma.enabled) c = stream_gamma_inverse(c, gamma);
        if (log.enabled) c = stream_log_inverse(c, log);
    }
    return c;
}

static inline float4 stream_apply_lut(float4 c, __read_only image3d_t lut, int direction) {
    if (direction == KPRV_Forward) c = (c + 0.01f) / 1.019f;
    return (float4)(read_image(lut, clamp(c.xyz, 0.0f, 1.0f)).xyz, c.w);
}

// The curves of a whole stream-space record (the LUT part needs its texture).
static inline float4 transform(float4 c, KPRV_StreamSpace space, int direction) {
    if (!space.transform_func.is_identity)
        c = stream_apply_curves(c, space.transform_func.gamma, space.transform_func.log, direction);
    return c;
}

static inline KPRV_GammaParameters identity_gamma_parameters(void) {
    KPRV_GammaParameters p = {0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    return p;
}

static inline KPRV_LogParameters identity_log_parameters(void) {
    KPRV_LogParameters p = {0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    return p;
}

static inline KPRV_LutParameters identity_lut_parameters(void) {
    KPRV_LutParameters p = {0, 1, 4};
    return p;
}

__kernel void kernel_stream_transform_ext(__read_only image2d_t source, __write_only image2d_t destination,
                                          __read_only image3d_t transform_lut,
                                          KPRV_GammaParameters gamma_params, KPRV_LogParameters log_params,
                                          float16 cs_forward_matrix, float16 cs_inverse_matrix,
                                          int direction, int transform_lut_enabled,
                                          int transform_function_enabled, float impact) {
    Texel2d tex;
    tex.gid = (int2)(get_global_id(0), get_global_id(1));
    tex.size = get_image_dim(destination);
    if (!get_texel_boundary(tex)) return;
    float4 in = sampled_color(source, tex.size, tex.gid);
    float4 colour = in;
    if (transform_function_enabled) colour = stream_apply_curves(colour, gamma_params, log_params, direction);
    if (transform_lut_enabled) colour = stream_apply_lut(colour, transform_lut, direction);
    float4 result = mix(clamp(in, 0.0f, 1.0f), colour, impact);
    write_image(destination, (float4)(result.xyz, in.w), tex.gid);
}

__kernel void kernel_bgr8_to_texture(__global const uchar* p_Input, float scale,
                                     __write_only image2d_t destination) {
    Texel2d tex;
    tex.gid = (int2)(get_global_id(0), get_global_id(1));
    tex.size = get_image_dim(destination);
    if (!get_texel_boundary(tex)) return;
    int i = (tex.gid.y * tex.size.x + tex.gid.x) * 3;
    float3 rgb = (float3)(p_Input[i + 2], p_Input[i + 1], p_Input[i]) * scale;
    write_image(destination, (float4)(rgb, 1.0f), tex.gid);
}

#endif
