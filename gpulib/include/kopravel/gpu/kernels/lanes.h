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
typedef float16 kprv_lanes;
#define kprv_lanes_of(x) ((float16)(x))
#define kprv_lanes_load(p) vload16(0, (p))
#define kprv_lanes_store(v, p) vstore16((v), 0, (p))

KPRV_FUNC kprv_lanes kprv_lanes_exp2(kprv_lanes x) {
    kprv_lanes c = clamp(x, -126.0f, 127.99998f);
    kprv_lanes n = floor(c + 0.5f);  // -126 to 128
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
KPRV_FUNC kprv_lanes kprv_lanes_floor(kprv_lanes x) { return floor(x); }

// The sine of x + quarter turns x pi / 2 (1 gives the cosine). x is reduced to r in
// [-pi/4, pi/4] by the nearest multiple j of pi / 2, subtracted in three parts through fused
// multiply-adds (each rounded once, the remainder within an ulp of r for |x| up to 2^16); the
// sine or cosine of r is a minimax polynomial, chosen and signed by the quadrant j + quarter.
// About 1.5e-7 from the true value, like the built-in the device would call lane by lane
// (which still serves larger arguments, infinities and NaN).
KPRV_FUNC kprv_lanes kprv_lanes_sin_quarter(kprv_lanes x, int quarter) {
    const kprv_lanes j = rint(x * 0.636619772f);
    kprv_lanes r = fma(j, -1.57079637e+0f, x);
    r = fma(j, 4.37113883e-8f, r);
    r = fma(j, 1.71512451e-15f, r);
    const kprv_lanes z = r * r;
    const kprv_lanes s =
        ((-1.9515295891e-4f * z + 8.3321608736e-3f) * z - 1.6666654611e-1f) * z * r + r;
    const kprv_lanes c =
        ((2.443315711809948e-5f * z - 1.388731625493765e-3f) * z + 4.166664568298827e-2f) * z * z -
        0.5f * z + 1.0f;
    const int16 q = convert_int16(j) + quarter;
    kprv_lanes v = (q & 1) != 0 ? c : s;
    v = (q & 2) != 0 ? -v : v;
    const int16 far = !(fabs(x) <= 65536.0f);
    if (any(far)) v = far ? (quarter != 0 ? cos(x) : sin(x)) : v;
    return v;
}
KPRV_FUNC kprv_lanes kprv_lanes_sin(kprv_lanes x) { return kprv_lanes_sin_quarter(x, 0); }
KPRV_FUNC kprv_lanes kprv_lanes_cos(kprv_lanes x) { return kprv_lanes_sin_quarter(x, 1); }
#else
#define KPRV_LANES 1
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
KPRV_FUNC kprv_lanes kprv_lanes_sin(kprv_lanes x) { return sinf(x); }
KPRV_FUNC kprv_lanes kprv_lanes_cos(kprv_lanes x) { return cosf(x); }
#endif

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
