#ifndef KOPRAVEL_GPU_KERNELS_LANES_H
#define KOPRAVEL_GPU_KERNELS_LANES_H
// Lanes: per-texel arithmetic over several texels of a row at once.
//
// A CPU OpenCL device runs a work group as a loop over its work items and vectorises that loop
// only when its body has no image access and no transcendental call; kernels that read images
// therefore run their arithmetic one texel at a time there. A kernel can instead stage its
// texels in local memory and let one work item in KPRV_LANES compute KPRV_LANES texels with
// vector types: 16 lanes on an OpenCL CPU device (the program is built with KPRV_CPU_DEVICE for
// one). A GPU runs one texel per work item (one lane, OpenCL and CUDA).
//
// kprv_lanes is the lane type; kprv_lanes_of broadcasts a scalar; kprv_lanes_load and
// kprv_lanes_store move KPRV_LANES consecutive floats; comparisons give a mask that the
// conditional operator takes lane by lane. kprv_lanes_exp2 and kprv_lanes_log2 are built from
// plain arithmetic and bit moves in OpenCL (about 2 ulp over the normal range, like the
// built-ins the standard allows, which a CPU device would call lane by lane); GPUs use their
// own instructions. So are kprv_lanes_sin and kprv_lanes_cos (below). kprv_lanes_uint is the
// matching unsigned integer type, kprv_lanes_bits and kprv_lanes_from_bits move the bits of a
// float between the two.

#if defined(KPRV_OPENCL) && defined(KPRV_CPU_DEVICE)
#define KPRV_LANES 16
// Lane helpers that a kernel calls many times with vectors of 16 floats: inlined, so that the
// vectors stay in registers and independent calls interleave (a call passes them through the
// stack).
#define KPRV_LANES_FUNC KPRV_FUNC __attribute__((always_inline))

// Rounding down and to the nearest (ties to even) as the compiler's element-wise built-ins: one
// vector instruction each on x86-64, where the device library's floor and rint are sequences of
// conversions, compares and blends. The values are the same.
#if defined(__has_builtin) && __has_builtin(__builtin_elementwise_floor) && \
    __has_builtin(__builtin_elementwise_roundeven)
#define KPRV_LANES_FLOOR(x) __builtin_elementwise_floor(x)
#define KPRV_LANES_RINT(x) __builtin_elementwise_roundeven(x)
#else
#define KPRV_LANES_FLOOR(x) floor(x)
#define KPRV_LANES_RINT(x) rint(x)
#endif
typedef float16 kprv_lanes;
#define kprv_lanes_of(x) ((float16)(x))
#define kprv_lanes_load(p) vload16(0, (p))
#define kprv_lanes_store(v, p) vstore16((v), 0, (p))

KPRV_FUNC kprv_lanes kprv_lanes_exp2(kprv_lanes x) {
    kprv_lanes c = clamp(x, -126.0f, 127.99998f);
    kprv_lanes n = KPRV_LANES_FLOOR(c + 0.5f);  // -126 to 128
    kprv_lanes f = c - n;
    kprv_lanes p = 1.535336188319500e-4f;
    p = p * f + 1.339887440266574e-3f;
    p = p * f + 9.618437357674640e-3f;
    p = p * f + 5.550332471162809e-2f;
    p = p * f + 2.402264791363012e-1f;
    p = p * f + 6.931472028550421e-1f;
    p = p * f + 1.0f;
    // 2^n as 2^min(n, 127), doubled for n = 128 (whose fraction is negative).
    kprv_lanes r = p * as_float16((convert_int16(fmin(n, 127.0f)) + 127) << 23);
    r = n > 127.0f ? r * 2.0f : r;
    r = x < -126.0f ? 0.0f : r;  // below the normal range
    r = x >= 128.0f ? INFINITY : r;
    return x != x ? x : r;
}

// For x > 0, subnormals included; other arguments give a value callers select away.
KPRV_FUNC kprv_lanes kprv_lanes_log2(kprv_lanes x) {
    int16 sub = x < 1.17549435e-38f;
    kprv_lanes v = sub ? x * 8388608.0f : x;
    int16 bits = as_int16(v);
    int16 e = ((bits >> 23) & 0xff) - 127 - (sub & 23);
    kprv_lanes m = as_float16((bits & 0x007fffff) | 0x3f800000);
    int16 big = m > 1.41421356f;
    m = big ? m * 0.5f : m;
    e = e - big;  // a true comparison is -1
    kprv_lanes f = m - 1.0f;
    kprv_lanes z = f * f;
    kprv_lanes y = 7.0376836292e-2f;
    y = y * f - 1.1514610310e-1f;
    y = y * f + 1.1676998740e-1f;
    y = y * f - 1.2420140846e-1f;
    y = y * f + 1.4249322787e-1f;
    y = y * f - 1.6668057665e-1f;
    y = y * f + 2.0000714765e-1f;
    y = y * f - 2.4999993993e-1f;
    y = y * f + 3.3333331174e-1f;
    y = y * f * z - 0.5f * z;
    return (f + y) * 1.44269504088896341f + convert_float16(e);
}

typedef uint16 kprv_lanes_uint;
#define kprv_lanes_bits(x) as_uint16(x)
#define kprv_lanes_from_bits(u) as_float16(u)
KPRV_FUNC kprv_lanes kprv_lanes_floor(kprv_lanes x) { return KPRV_LANES_FLOOR(x); }

typedef int16 kprv_lanes_int;
#define kprv_lanes_any(m) any(m)

// sin x for shift = 0, cos x for shift = 0.5. x is reduced to r = x - j pi in [-pi/2, pi/2] (j = m
// + shift, m the nearest whole number), j pi subtracted in two parts through fused multiply-adds
// (pi's float value, then the rest of pi to float precision: r within an ulp for |x| up to 2^16;
// a third part would move r by at most 7e-11, which shows only within 1e-3 of a multiple of pi);
// sin r is an odd polynomial of degree 9 (near-minimax for the absolute error, 5e-9 from the
// sine, its coefficients tuned in float), signed by (-1)^m, and by -1 for the cosine (cos x =
// -(-1)^m sin r). About 1.25e-7 from the true value, like the built-in the device would call
// lane by lane; nine multiplies and fused multiply-adds a value (the grain noise takes 26 sines
// a texel and is bound by that unit on a CPU). Lanes beyond the reduction's range (|x| > 2^16,
// infinities, NaN) are marked in *far: their value is the built-in's (kprv_lanes_sin_exact). A
// kernel that computes many sines lets them mark `far` and computes again with the built-in
// where one did (a call of the built-in beside the polynomial slows it down about twofold on
// PoCL).
KPRV_LANES_FUNC kprv_lanes kprv_lanes_sin_poly(kprv_lanes x, float shift,
                                               KPRV_PRIVATE kprv_lanes_int* far) {
    const kprv_lanes m = KPRV_LANES_RINT(x * 0.318309873f - shift);
    const kprv_lanes j = m + shift;
    kprv_lanes r = fma(j, -3.14159274e+0f, x);
    r = fma(j, 8.74227766e-8f, r);
    const kprv_lanes z = r * r;
    kprv_lanes p = 2.6000561775e-06f;
    p = fma(p, z, -1.9806680211e-04f);
    p = fma(p, z, 8.3330171183e-03f);
    p = fma(p, z, -1.6666656733e-01f);
    const kprv_lanes s = fma(r * z, p, r);
    const uint16 sign = (as_uint16(convert_int16(m)) << 31) ^ (shift != 0.0f ? 0x80000000u : 0u);
    *far |= !(fabs(x) <= 65536.0f);
    return as_float16(as_uint16(s) ^ sign);
}
KPRV_FUNC kprv_lanes kprv_lanes_sin_exact(kprv_lanes x, float shift) {
    return shift != 0.0f ? cos(x) : sin(x);
}
#else
#define KPRV_LANES 1
#define KPRV_LANES_FUNC KPRV_FUNC
typedef float kprv_lanes;
#define kprv_lanes_of(x) ((float)(x))
#define kprv_lanes_load(p) (*(p))
#define kprv_lanes_store(v, p) (*(p) = (v))
KPRV_FUNC kprv_lanes kprv_lanes_exp2(kprv_lanes x) { return exp2f(x); }
KPRV_FUNC kprv_lanes kprv_lanes_log2(kprv_lanes x) { return log2f(x); }
typedef unsigned int kprv_lanes_uint;
#define kprv_lanes_bits(x) float_as_uint(x)
#define kprv_lanes_from_bits(u) uint_as_float(u)
KPRV_FUNC kprv_lanes kprv_lanes_floor(kprv_lanes x) { return floorf(x); }
typedef int kprv_lanes_int;
#define kprv_lanes_any(m) ((m) != 0)
KPRV_FUNC kprv_lanes kprv_lanes_sin_exact(kprv_lanes x, float shift) {
    return shift != 0.0f ? cosf(x) : sinf(x);
}
KPRV_LANES_FUNC kprv_lanes kprv_lanes_sin_poly(kprv_lanes x, float shift,
                                               KPRV_PRIVATE kprv_lanes_int* far) {
    (void)far;
    return kprv_lanes_sin_exact(x, shift);
}
#endif

// The sine and cosine of the lanes, the built-in's value wherever the polynomial does not reach.
KPRV_FUNC kprv_lanes kprv_lanes_sin_shift(kprv_lanes x, float shift) {
    kprv_lanes_int far = 0;
    kprv_lanes v = kprv_lanes_sin_poly(x, shift, &far);
    if (kprv_lanes_any(far)) v = far ? kprv_lanes_sin_exact(x, shift) : v;
    return v;
}
KPRV_FUNC kprv_lanes kprv_lanes_sin(kprv_lanes x) { return kprv_lanes_sin_shift(x, 0.0f); }
KPRV_FUNC kprv_lanes kprv_lanes_cos(kprv_lanes x) { return kprv_lanes_sin_shift(x, 0.5f); }

// x to the power y where x > 0, else 0.
KPRV_FUNC kprv_lanes kprv_lanes_pow(kprv_lanes x, float y) {
    kprv_lanes p = kprv_lanes_exp2(y * kprv_lanes_log2(fmax(x, kprv_lanes_of(1.17549435e-38f))));
    return x > 0.0f ? p : kprv_lanes_of(0.0f);
}

KPRV_FUNC kprv_lanes kprv_lanes_mix(kprv_lanes x, kprv_lanes y, kprv_lanes a) {
    return x + (y - x) * a;
}

// x - floor(x), as cmath.h's fract.
KPRV_FUNC kprv_lanes kprv_lanes_fract(kprv_lanes x) { return x - kprv_lanes_floor(x); }

#endif
