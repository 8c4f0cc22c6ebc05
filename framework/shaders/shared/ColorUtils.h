/*
 * Stateless per-colour conversions that callers chain by hand. The piecewise curves compute both
 * the power and the linear form for a vector and then choose per channel, so channels on different
 * sides of a break do not affect each other. The L*a*b* pair goes through the sRGB curve and XYZ.
 * Its return path clamps to 0..1, whereas the other conversions leave out-of-range values as they
 * come.
 */
#ifndef KOPRAVEL_SHADERS_COLOR_UTILS_H
#define KOPRAVEL_SHADERS_COLOR_UTILS_H
// Colour-space helpers of the film stages: CIE L*a*b*, HSV, sRGB and Rec.709 /
// Rec.2020 transfer functions, YUV.

// ---- sRGB transfer ----
KPRV_FUNC float IMPsrgb2linear(float c) {
    // The break is on the encoded value: 0.04045 / 12.92 is about 0.0031308, the break of the
    // inverse. An input of 0.5 takes the power branch and gives about 0.214.
    return c > 0.04045f ? powf((c + 0.055f) / 1.055f, 2.4f) : c / 12.92f;
}
KPRV_FUNC float IMPlinear2srgb(float c) {
    return c > 0.0031308f ? 1.055f * powf(c, 1.0f / 2.4f) - 0.055f : 12.92f * c;
}
// The three-channel forms raise the channels with one vector power (the same
// function as the scalar one, so the same values, at a fraction of three scalar
// calls on CPU devices); each channel then takes its own branch.
KPRV_FUNC float3 IMPsrgb2linear(float3 c) {
    // Below -0.055 the power has a negative base and no usable result; such a channel takes the
    // linear form in the selection, so the bad value is dropped.
    float3 p = pow((c + 0.055f) / 1.055f, 2.4f);
    float3 l = c / 12.92f;
    return make_float3(c.x > 0.04045f ? p.x : l.x, c.y > 0.04045f ? p.y : l.y, c.z > 0.04045f ? p.z : l.z);
}
KPRV_FUNC float3 IMPlinear2srgb(float3 c) {
    float3 p = 1.055f * pow(c, 1.0f / 2.4f) - 0.055f;
    float3 l = 12.92f * c;
    return make_float3(c.x > 0.0031308f ? p.x : l.x, c.y > 0.0031308f ? p.y : l.y,
                       c.z > 0.0031308f ? p.z : l.z);
}
KPRV_FUNC float3 IMPsrgb2rgb(float3 rgb) {
    // Same curve and break as the float3 IMPsrgb2linear with the test reversed, so a changed
    // constant has to be changed in both.
    float3 p = pow((rgb + 0.055f) / 1.055f, 2.4f);
    float3 l = rgb / 12.92f;
    return make_float3(rgb.x <= 0.04045f ? l.x : p.x, rgb.y <= 0.04045f ? l.y : p.y,
                       rgb.z <= 0.04045f ? l.z : p.z);
}
KPRV_FUNC float3 IMPrgb2srgb(float3 rgb) {
    float3 p = 1.055f * pow(rgb, 1.0f / 2.4f) - 0.055f;
    float3 l = 12.92f * rgb;
    return make_float3(rgb.x <= 0.0031308f ? l.x : p.x, rgb.y <= 0.0031308f ? l.y : p.y,
                       rgb.z <= 0.0031308f ? l.z : p.z);
}

// ---- Rec.709 and Rec.2020 transfer ----
KPRV_FUNC float rec709_oetf(float x, float brk, float a) {
    // brk is in linear light here. Subtracting a - 1 makes x = 1 map to exactly a - (a - 1) = 1.
    return x < brk ? 4.5f * x : a * powf(x, 0.45f) - (a - 1.0f);
}
KPRV_FUNC float rec709_eotf(float x, float brk, float a) {
    // brk is on the encoded side here, so it differs from the one given to the forward curve.
    return x < brk ? x / 4.5f : powf((x + (a - 1.0f)) / a, 1.0f / 0.45f);
}
KPRV_FUNC float3 rec709_oetf(float3 x, float brk, float a) {
    float3 p = a * pow(x, 0.45f) - (a - 1.0f);
    float3 l = 4.5f * x;
    return make_float3(x.x < brk ? l.x : p.x, x.y < brk ? l.y : p.y, x.z < brk ? l.z : p.z);
}
KPRV_FUNC float3 rec709_eotf(float3 x, float brk, float a) {
    float3 p = pow((x + (a - 1.0f)) / a, 1.0f / 0.45f);
    float3 l = x / 4.5f;
    return make_float3(x.x < brk ? l.x : p.x, x.y < brk ? l.y : p.y, x.z < brk ? l.z : p.z);
}
// The linear break 0.018 encodes to 4.5 * 0.018 = 0.081, the break used by the inverse. The curve
// is a 0.45 power with a linear toe, not a plain 2.2 gamma.
KPRV_FUNC float3 rec709_linear_to_rec709_gamma22(float3 rgb) { return rec709_oetf(rgb, 0.018f, 1.099f); }
KPRV_FUNC float3 rec709_gamma22_to_rec709_linear(float3 rgb) { return rec709_eotf(rgb, 0.081f, 1.099f); }
KPRV_FUNC float3 rec2020_linear_to_rec2020_gamma(float3 rgb) { return rec709_oetf(rgb, 0.0181f, 1.0993f); }
KPRV_FUNC float3 rec2020_gamma_to_rec2020_linear(float3 rgb) { return rec709_eotf(rgb, 0.0813f, 1.0993f); }

// ---- CIE L*a*b* (D65), input taken as sRGB-encoded ----
KPRV_FUNC float IMPlab_f(float t) {
    // Both pieces give about 0.2069 at the break. The linear one keeps the slope finite near zero
    // and accepts negative t.
    return t > 0.008856f ? powf(t, 1.0f / 3.0f) : 7.787f * t + 16.0f / 116.0f;
}
KPRV_FUNC float3 IMPlab_f(float3 t) {
    float3 p = pow(t, 1.0f / 3.0f);
    float3 l = 7.787f * t + 16.0f / 116.0f;
    return make_float3(t.x > 0.008856f ? p.x : l.x, t.y > 0.008856f ? p.y : l.y, t.z > 0.008856f ? p.z : l.z);
}
KPRV_FUNC float IMPlab_finv(float f) {
    float f3 = f * f * f;
    // The test is on the cube, which is the value being recovered, so the break is the same number
    // as in IMPlab_f. Negative f falls to the linear piece.
    return f3 > 0.008856f ? f3 : (f - 16.0f / 116.0f) / 7.787f;
}

KPRV_FUNC float3 IMPrgb2lab(float3 rgb) {
    float3 linear = IMPsrgb2linear(rgb);
    float r = linear.x;
    float g = linear.y;
    float b = linear.z;
    // The matrix is scaled by 100: linear (1, 1, 1) gives Y = 21.26 + 71.52 + 7.22 = 100. The
    // division by the white constants below has to stay in that scale.
    float X = 41.24f * r + 35.76f * g + 18.05f * b;
    float Y = 21.26f * r + 71.52f * g + 7.22f * b;
    float Z = 1.93f * r + 11.92f * g + 95.05f * b;
    float3 f = IMPlab_f(make_float3(X / kIMP_Cielab_X, Y / kIMP_Cielab_Y, Z / kIMP_Cielab_Z));
    return make_float3(116.0f * f.y - 16.0f, 500.0f * (f.x - f.y), 200.0f * (f.y - f.z));
}

KPRV_FUNC float3 IMPlab2rgb(float3 lab) {
    // Lightness alone fixes fy; fx and fz are offsets from it, so it comes first.
    float fy = (lab.x + 16.0f) / 116.0f;
    float fx = lab.y / 500.0f + fy;
    float fz = fy - lab.z / 200.0f;
    // Dividing by 100 brings XYZ to the 0..1 scale the inverse matrix expects.
    float X = IMPlab_finv(fx) * kIMP_Cielab_X / 100.0f;
    float Y = IMPlab_finv(fy) * kIMP_Cielab_Y / 100.0f;
    float Z = IMPlab_finv(fz) * kIMP_Cielab_Z / 100.0f;
    float r = 3.2406f * X - 1.5372f * Y - 0.4986f * Z;
    float g = -0.9689f * X + 1.8758f * Y + 0.0415f * Z;
    float b = 0.0557f * X - 0.2040f * Y + 1.0570f * Z;
    // Colours outside the sRGB range are clipped here, so converting them to L*a*b* and back does
    // not restore them. Negative linear values pass through the linear piece and end at 0.
    return clamp(IMPlinear2srgb(make_float3(r, g, b)), 0.0f, 1.0f);
}

// L*a*b* <-> LCh (hue in degrees).
KPRV_FUNC float3 IMPlab2lch(float3 lab) {
    float h = atan2f(lab.z, lab.y) * 57.29577951f;
    // atan2f returns -180..180 degrees once scaled; -90 becomes 270. For a neutral colour the
    // chroma is 0, so its hue has no effect on the way back.
    if (h < 0.0f) h += 360.0f;
    return make_float3(lab.x, sqrtf(lab.y * lab.y + lab.z * lab.z), h);
}
KPRV_FUNC float3 IMPlch2lab(float3 lch) {
    float h = lch.z / 57.29577951f;
    return make_float3(lch.x, lch.y * cosf(h), lch.y * sinf(h));
}

// ---- HSV, all components 0..1, branch-free ----
KPRV_FUNC float3 IMPrgb2hsv(float3 c) {
    float4 K = kIMP_HSV_K0;
    // Two compare-and-swap steps replace the branches: the first orders green and blue, the second
    // sets the larger against red. Afterwards q.x is the maximum, and the smaller of q.w and q.y
    // is the minimum. The K terms carry the hue offset that goes with each ordering.
    float s = step(c.z, c.y);
    float4 p = mix(make_float4(c.z, c.y, K.w, K.z), make_float4(c.y, c.z, K.x, K.y), s);
    s = step(p.x, c.x);
    float4 q = mix(make_float4(p.x, p.y, p.w, c.x), make_float4(c.x, p.y, p.z, p.x), s);
    float d = q.x - fminf(q.w, q.y);
    // Keeps the divisions finite for greys, where d is 0, and for black, where q.x is 0 too;
    // saturation is then 0.
    float e = 1.0e-10f;
    return make_float3(fabsf(q.z + (q.w - q.y) / (6.0f * d + e)), d / (q.x + e), q.x);
}

KPRV_FUNC float3 IMPhsv2rgb(float3 c) {
    // Three triangle waves of hue, a third of a turn apart. Hue 0 gives p = (3, 1, 1), which after
    // subtracting 1 and clamping is (1, 0, 0), pure red. fract makes hue wrap round.
    float3 p = make_float3(fabsf(fract(c.x + 1.0f) * 6.0f - 3.0f),
                           fabsf(fract(c.x + 2.0f / 3.0f) * 6.0f - 3.0f),
                           fabsf(fract(c.x + 1.0f / 3.0f) * 6.0f - 3.0f));
    // Saturation mixes from white to the pure hue, then value scales the result.
    return c.z * mix(make_float3(1.0f, 1.0f, 1.0f), clamp(p - 1.0f, 0.0f, 1.0f), c.y);
}

// ---- YUV ----
KPRV_FUNC float3 IMPrgb2yuv_n(float3 rgb) {
    // The luma weights add up to 1 and each chroma row to about 0, so greys have U and V near 0.
    // Chroma is signed, with no offset added.
    return make_float3(0.299f * rgb.x + 0.587f * rgb.y + 0.114f * rgb.z,
                       -0.14713f * rgb.x - 0.28886f * rgb.y + 0.436f * rgb.z,
                       0.615f * rgb.x - 0.51499f * rgb.y - 0.10001f * rgb.z);
}
KPRV_FUNC float3 IMPyuv_n2rgb(float3 yuv) {
    return make_float3(yuv.x + 1.13983f * yuv.z, yuv.x - 0.39465f * yuv.y - 0.58060f * yuv.z,
                       yuv.x + 2.03211f * yuv.y);
}
// Studio range for 0..255 values.
KPRV_FUNC float3 IMPrgb2yuv(float3 rgb) {
    // White at 255 gives 0.859 * 255 + 16, about 235, and black gives 16; greys sit at 128 in both
    // chroma channels.
    return make_float3(0.257f * rgb.x + 0.504f * rgb.y + 0.098f * rgb.z + 16.0f,
                       -0.148f * rgb.x - 0.291f * rgb.y + 0.439f * rgb.z + 128.0f,
                       0.439f * rgb.x - 0.368f * rgb.y - 0.071f * rgb.z + 128.0f);
}
KPRV_FUNC float3 IMPyuv2rgb(float3 yuv) {
    // The offsets come off before scaling: y = 235 leaves 219, and 1.164 * 219 is about 255.
    // Nothing is clamped, so y above 235 can exceed 255.
    float y = yuv.x - 16.0f;
    float u = yuv.y - 128.0f;
    float v = yuv.z - 128.0f;
    return make_float3(1.164f * y + 1.596f * v, 1.164f * y - 0.392f * u - 0.813f * v,
                       1.164f * y + 2.017f * u);
}

#endif
