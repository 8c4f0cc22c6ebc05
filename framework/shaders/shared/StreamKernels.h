#ifndef KOPRAVEL_SHADERS_STREAM_KERNELS_H
#define KOPRAVEL_SHADERS_STREAM_KERNELS_H
// Colour-stream transform: the input encoding (log curve, gamma curve, 3D LUT)
// to the working encoding and back.

#define KPRV_FLT_MIN 1.175494350822287507969e-38f

// A 4 x 4 matrix argument (16 floats).
typedef struct {
    float m[16];
} KPRV_Matrix4x4;

// Gamma curve, one component.
KPRV_FUNC float stream_gamma_forward(float x, KPRV_GammaParameters p) {
    return x < p.lin_side_break ? x * p.lin_side_coeff : p.lin_side_slope * powf(x, p.base) - p.lin_side_offset;
}

KPRV_FUNC float stream_gamma_inverse(float x, KPRV_GammaParameters p) {
    return x < p.gamma_side_break ? x / p.lin_side_coeff
                                  : powf((x + p.lin_side_offset) / p.lin_side_slope, 1.0f / p.base);
}

// Log curve, one component: forward decodes log to linear, inverse encodes.
KPRV_FUNC float stream_log_forward(float x, KPRV_LogParameters p) {
    if (x < p.log_side_break) return (x - p.linear_offset) / p.linear_slope;
    return (exp2f((x - p.log_side_offset) * p.log2_base / p.log_side_slope) - p.lin_side_offset) / p.lin_side_slope;
}

KPRV_FUNC float stream_log_inverse(float x, KPRV_LogParameters p) {
    if (x < p.lin_side_break) return p.linear_slope * x + p.linear_offset;
    return log2f(fmaxf(KPRV_FLT_MIN, x * p.lin_side_slope + p.lin_side_offset)) * p.log_side_slope / p.log2_base +
           p.log_side_offset;
}

// x^y for the three colour channels: 2^(y log2 x), one vector call each (a scalar
// power per channel costs many times more on CPU devices). Within float rounding
// of pow for positive exponents and bases of either sign bit clear, including 0
// and infinity; a negative (or negative-zero) base and any other exponent take
// pow itself, so NaNs and powers of negative bases stay those of pow.
KPRV_FUNC float3 stream_pow(float3 x, float y) {
    float3 r = exp2(y * log2(x));
    if (!(y > 0.0f && y <= 3.40282347e+38f) || signbit(x.x) || signbit(x.y) || signbit(x.z)) r = pow(x, y);
    return r;
}

// The three-channel forms. Each channel takes the branch of its one-component
// form; a power is computed only for channels on the curved side (the others
// raise 1), so a linear-side value never reaches the fallback of stream_pow.
KPRV_FUNC float3 stream_gamma_forward(float3 x, KPRV_GammaParameters p) {
    float b = p.lin_side_break;
    float3 curved = p.lin_side_slope *
                        stream_pow(make_float3(x.x < b ? 1.0f : x.x, x.y < b ? 1.0f : x.y, x.z < b ? 1.0f : x.z),
                                   p.base) -
                    p.lin_side_offset;
    float3 linear = x * p.lin_side_coeff;
    return make_float3(x.x < b ? linear.x : curved.x, x.y < b ? linear.y : curved.y, x.z < b ? linear.z : curved.z);
}

KPRV_FUNC float3 stream_gamma_inverse(float3 x, KPRV_GammaParameters p) {
    float b = p.gamma_side_break;
    float3 v = (x + p.lin_side_offset) / p.lin_side_slope;
    float3 curved =
        stream_pow(make_float3(x.x < b ? 1.0f : v.x, x.y < b ? 1.0f : v.y, x.z < b ? 1.0f : v.z), 1.0f / p.base);
    float3 linear = x / p.lin_side_coeff;
    return make_float3(x.x < b ? linear.x : curved.x, x.y < b ? linear.y : curved.y, x.z < b ? linear.z : curved.z);
}

KPRV_FUNC float3 stream_log_forward(float3 x, KPRV_LogParameters p) {
    float b = p.log_side_break;
    float3 curved =
        (exp2((x - p.log_side_offset) * p.log2_base / p.log_side_slope) - p.lin_side_offset) / p.lin_side_slope;
    float3 linear = (x - p.linear_offset) / p.linear_slope;
    return make_float3(x.x < b ? linear.x : curved.x, x.y < b ? linear.y : curved.y, x.z < b ? linear.z : curved.z);
}

KPRV_FUNC float3 stream_log_inverse(float3 x, KPRV_LogParameters p) {
    float b = p.lin_side_break;
    float3 curved =
        log2(fmax(x * p.lin_side_slope + p.lin_side_offset, KPRV_FLT_MIN)) * p.log_side_slope / p.log2_base +
        p.log_side_offset;
    float3 linear = p.linear_slope * x + p.linear_offset;
    return make_float3(x.x < b ? linear.x : curved.x, x.y < b ? linear.y : curved.y, x.z < b ? linear.z : curved.z);
}

// Forward: log then gamma; inverse: gamma then log.
KPRV_FUNC float3 stream_apply_curves(float3 c, KPRV_GammaParameters gamma, KPRV_LogParameters log_params,
                                     int direction) {
    if (direction == KPRV_Forward) {
        if (log_params.enabled) c = stream_log_forward(c, log_params);
        if (gamma.enabled) c = stream_gamma_forward(c, gamma);
    } else if (direction == KPRV_Inverse) {
        if (gamma.enabled) c = stream_gamma_inverse(c, gamma);
        if (log_params.enabled) c = stream_log_inverse(c, log_params);
    }
    return c;
}

// The four-component forms: the colour channels as above, alpha alone.
KPRV_FUNC float4 apply_gamma_forward(float4 c, KPRV_GammaParameters p) {
    return to_float4(stream_gamma_forward(to_float3(c), p), stream_gamma_forward(c.w, p));
}
KPRV_FUNC float4 apply_gamma_inverse(float4 c, KPRV_GammaParameters p) {
    return to_float4(stream_gamma_inverse(to_float3(c), p), stream_gamma_inverse(c.w, p));
}
KPRV_FUNC float4 apply_log_forward(float4 c, KPRV_LogParameters p) {
    return to_float4(stream_log_forward(to_float3(c), p), stream_log_forward(c.w, p));
}
KPRV_FUNC float4 apply_log_inverse(float4 c, KPRV_LogParameters p) {
    return to_float4(stream_log_inverse(to_float3(c), p), stream_log_inverse(c.w, p));
}

KPRV_FUNC float4 stream_apply_curves(float4 c, KPRV_GammaParameters gamma, KPRV_LogParameters log_params,
                                     int direction) {
    if (direction == KPRV_Forward) {
        if (log_params.enabled) c = apply_log_forward(c, log_params);
        if (gamma.enabled) c = apply_gamma_forward(c, gamma);
    } else if (direction == KPRV_Inverse) {
        if (gamma.enabled) c = apply_gamma_inverse(c, gamma);
        if (log_params.enabled) c = apply_log_inverse(c, log_params);
    }
    return c;
}

// The curves of a whole stream-space record (the table needs its texture).
KPRV_FUNC float4 transform(float4 c, KPRV_StreamSpace space, int direction) {
    if (!space.transform_func.is_identity)
        c = stream_apply_curves(c, space.transform_func.cs_params.gamma, space.transform_func.cs_params.log,
                                direction);
    return c;
}

KPRV_FUNC KPRV_GammaParameters identity_gamma_parameters() {
    KPRV_GammaParameters p;
    p.enabled = 0;
    p.base = p.lin_side_break = p.lin_side_coeff = p.lin_side_offset = p.lin_side_slope = p.gamma_side_break = 0.0f;
    return p;
}

KPRV_FUNC KPRV_LogParameters identity_log_parameters() {
    KPRV_LogParameters p;
    p.enabled = 0;
    p.base = p.log_side_slope = p.log_side_offset = p.lin_side_slope = p.lin_side_offset = 0.0f;
    p.lin_side_break = p.log_side_break = p.linear_slope = p.linear_offset = p.log2_base = 0.0f;
    return p;
}

KPRV_FUNC KPRV_LutParameters identity_lut_parameters() {
    KPRV_LutParameters p;
    p.enabled = 0;
    p.size = 1;
    p.channels = 4;
    return p;
}

KPRV_FUNC void identity_matrix(float* m) {
    for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

// One texel of the stream transform: the colour channels through the curves and
// the table, mixed with the input clamped to [0, 1] by impact; alpha is the input's.
KPRV_FUNC float4 stream_transform_texel(float4 in, KPRV_TEXTURE3D_READ transform_lut,
                                        KPRV_GammaParameters gamma_params, KPRV_LogParameters log_params,
                                        int direction, int transform_lut_enabled,
                                        int transform_function_enabled, float impact) {
    float3 clamped = clamp(to_float3(in), 0.0f, 1.0f);
    // With nothing to apply the picture passes through clamped to [0, 1].
    float3 colour = (transform_function_enabled || transform_lut_enabled) ? to_float3(in) : clamped;
    if (transform_function_enabled) colour = stream_apply_curves(colour, gamma_params, log_params, direction);
    if (transform_lut_enabled) {
        // Forward tables cover -0.01 ... 1.009.
        if (direction == KPRV_Forward) colour = (colour + 0.01f) / 1.019f;
        colour = to_float3(read_image(transform_lut, clamp(colour, 0.0f, 1.0f)));
    }
    return to_float4(mix(clamped, colour, impact), in.w);
}

// The two matrices are carried for the host's argument layout; the curves and the
// table hold the whole transform.
KPRV_KERNEL void kernel_stream_transform_ext(KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination,
                                             KPRV_TEXTURE3D_READ transform_lut, KPRV_GammaParameters gamma_params,
                                             KPRV_LogParameters log_params, KPRV_Matrix4x4 cs_forward_matrix,
                                             KPRV_Matrix4x4 cs_inverse_matrix, int direction,
                                             int transform_lut_enabled, int transform_function_enabled,
                                             float impact) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    float4 in = sampled_color(source, tex.size, tex.gid);
    write_image(destination,
                stream_transform_texel(in, transform_lut, gamma_params, log_params, direction,
                                       transform_lut_enabled, transform_function_enabled, impact),
                tex.gid);
}

KPRV_KERNEL void kernel_bgr8_to_texture(KPRV_GLOBAL const unsigned char* p_Input, float scale,
                                        KPRV_TEXTURE2D_WRITE destination) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    int i = (tex.gid.y * tex.size.x + tex.gid.x) * 3;
    write_image(destination,
                make_float4((float)p_Input[i + 2] * scale, (float)p_Input[i + 1] * scale, (float)p_Input[i] * scale,
                            1.0f),
                tex.gid);
}

#endif
