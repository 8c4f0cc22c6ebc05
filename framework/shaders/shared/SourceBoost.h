#ifndef KOPRAVEL_SHADERS_SOURCE_BOOST_H
#define KOPRAVEL_SHADERS_SOURCE_BOOST_H
// Exposure compensation with the "developer" contrast and colour controls.

// Sigmoid through (0, 0) normalised so that N(1, s) = 1.
KPRV_FUNC float boost_sigmoid(float v, float s) {
    return (2.0f / (1.0f + expf(-v * s)) - 1.0f) / (2.0f / (1.0f + expf(-s)) - 1.0f);
}
// Defined on the sigmoid's range -1..1; values beyond it (very bright or
// negative input) are taken at its ends instead of giving NaN.
KPRV_FUNC float boost_sigmoid_inverse(float v, float s) {
    v = clamp(v, -1.0f, 1.0f);
    return -log(1.0f / ((v * (2.0f / (1.0f + expf(-s)) - 1.0f)) / 2.0f + 0.5f) - 1.0f) / s;
}
// Contrast curve of strength sg around 0: steeper for sg > 0, flatter for sg < 0.
KPRV_FUNC float boost_curve(float v, float sg) {
    if (fabsf(sg) < 0.0001f) return v;
    return sg >= 0.0f ? boost_sigmoid(v, sg) : boost_sigmoid_inverse(v, -sg);
}

// One texel of source boost; alpha kept.
KPRV_FUNC float4 source_boost_texel(float4 in, float exposure, float gain, float base_line_in,
                                    float gain_color, float color_boost,
                                    unsigned int developer_enabled) {
    float3 rgb = rgb_of(in);
    if (developer_enabled) {
        float sg = 5.0f * gain;
        float base = 0.5f - base_line_in;
        float3 boosted =
            make_float3(base + boost_curve(rgb.x - base, sg), base + boost_curve(rgb.y - base, sg),
                        base + boost_curve(rgb.z - base, sg));
        boosted = clamp(boosted, 0.0f, 1.0f);
        float3 rgb_c = blend(rgb, boosted, KPRV_Luminosity, 1.0f);
        rgb = mix(rgb_c, boosted, gain_color);
        float3 yuv = IMPrgb2yuv_n(rgb);
        float cb = 5.0f * color_boost + 0.00001f;
        if (fabsf(cb) >= 0.0001f) {
            if (cb >= 0.0f) {
                yuv.y = boost_sigmoid(2.0f * yuv.y, cb) / 2.0f;
                yuv.z = boost_sigmoid(2.0f * yuv.z, cb) / 2.0f;
            } else {
                yuv.y = boost_sigmoid_inverse(yuv.y, -cb);
                yuv.z = boost_sigmoid_inverse(yuv.z, -cb);
            }
        }
        rgb = IMPyuv_n2rgb(yuv);
    }
    rgb = clamp(rgb * exp2f(exposure), 0.0f, 1.0f);
    return to_float4(rgb, in.w);
}

KPRV_KERNEL void kernel_kopravel_source_boost(KPRV_TEXTURE2D_READ source,
                                              KPRV_TEXTURE2D_WRITE destination, float exposure,
                                              float gain, float base_line_in, float gain_color,
                                              float color_boost, unsigned int developer_enabled) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    float4 in = sampled_color(source, tex.size, tex.gid);
    write_image(destination,
                source_boost_texel(in, exposure, gain, base_line_in, gain_color, color_boost,
                                   developer_enabled),
                tex.gid);
}

#endif
