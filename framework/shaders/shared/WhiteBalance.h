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

// The balance's arithmetic of source_white_balance over KPRV_LANES texels at once (lanes.h),
// in place in the rows r, g, b; the gains are worked out once.
KPRV_FUNC void white_balance_lanes(KPRV_PRIVATE float* r, KPRV_PRIVATE float* g,
                                   KPRV_PRIVATE float* b, float temperature, float tint) {
    const float3 balance = white_balance_gains(temperature, tint);
    const kprv_lanes R = kprv_lanes_load(r);
    const kprv_lanes G = kprv_lanes_load(g);
    const kprv_lanes B = kprv_lanes_load(b);
    const kprv_lanes l = (0.390405f * R + 0.549941f * G + 0.00892632f * B) * balance.x;
    const kprv_lanes m = (0.0708416f * R + 0.963172f * G + 0.00135775f * B) * balance.y;
    const kprv_lanes s = (0.0231082f * R + 0.128021f * G + 0.936245f * B) * balance.z;
    kprv_lanes_store(clamp(2.85847f * l - 1.62879f * m - 0.0248910f * s, 0.0f, 1.0f), r);
    kprv_lanes_store(clamp(-0.210182f * l + 1.15820f * m + 0.000324281f * s, 0.0f, 1.0f), g);
    kprv_lanes_store(clamp(-0.0418120f * l - 0.118169f * m + 1.06867f * s, 0.0f, 1.0f), b);
}

#endif
