#ifndef KOPRAVEL_SHADERS_WHITE_BALANCE_H
#define KOPRAVEL_SHADERS_WHITE_BALANCE_H
// White balance by temperature and tint, through an LMS cone space. Also used
// by the colour head's split toning.

// Per-cone gains that move the white point given by temperature and tint to D65.
KPRV_FUNC float3 white_balance_gains(float temperature, float tint) {
    float x = 0.31271f - temperature * (temperature < 0.0f ? 0.1f : 0.05f);
    float y = 2.87f * x - 3.0f * x * x - 0.27509507f + 0.05f * tint;
    float X = x / y;
    float Y = 1.0f;
    float Z = (1.0f - x - y) / y;
    float3 w2 = make_float3(0.7328f * X + 0.4296f * Y - 0.1624f * Z,
                            -0.7036f * X + 1.6975f * Y + 0.0061f * Z,
                            0.0030f * X + 0.0136f * Y + 0.9834f * Z);
    return make_float3(0.949237f / w2.x, 1.03542f / w2.y, 1.08728f / w2.z);
}

KPRV_FUNC float3 source_white_balance(float3 rgb, float temperature, float tint) {
    float3 balance = white_balance_gains(temperature, tint);
    float3 lms = make_float3(dot(make_float3(0.390405f, 0.549941f, 0.00892632f), rgb),
                             dot(make_float3(0.0708416f, 0.963172f, 0.00135775f), rgb),
                             dot(make_float3(0.0231082f, 0.128021f, 0.936245f), rgb));
    lms = lms * balance;
    float3 out = make_float3(dot(make_float3(2.85847f, -1.62879f, -0.0248910f), lms),
                             dot(make_float3(-0.210182f, 1.15820f, 0.000324281f), lms),
                             dot(make_float3(-0.0418120f, -0.118169f, 1.06867f), lms));
    return clamp(out, 0.0f, 1.0f);
}

KPRV_KERNEL void kernel_white_balance(KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination,
                                      float temperature, float tint) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    float4 in = sampled_color(source, tex.size, tex.gid);
    write_image(destination, to_float4(source_white_balance(rgb_of(in), temperature, tint), in.w),
                tex.gid);
}

// The inverse stream transform and the white balance in one pass, for chains where
// they follow each other: the stream transform's arguments (as in
// kernel_stream_transform_ext), then those of kernel_white_balance. The same
// arithmetic as the two kernels in turn, except that the transformed texel is
// no longer rounded to an intermediate texture's format (half float at half
// precision) before the balance.
KPRV_KERNEL void kernel_stream_white_balance(KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination,
                                             KPRV_TEXTURE3D_READ transform_lut, KPRV_GammaParameters gamma_params,
                                             KPRV_LogParameters log_params, KPRV_Matrix4x4 cs_forward_matrix,
                                             KPRV_Matrix4x4 cs_inverse_matrix, int direction,
                                             int transform_lut_enabled, int transform_function_enabled,
                                             float impact, float temperature, float tint) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    float4 in = stream_transform_texel(sampled_color(source, tex.size, tex.gid), transform_lut, gamma_params,
                                       log_params, direction, transform_lut_enabled,
                                       transform_function_enabled, impact);
    write_image(destination, to_float4(source_white_balance(rgb_of(in), temperature, tint), in.w),
                tex.gid);
}

#endif
