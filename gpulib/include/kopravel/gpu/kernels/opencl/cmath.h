/*
 * Forwards the f-suffixed names to OpenCL's overloaded built-ins, so kernel code shared with CUDA
 * compiles unchanged; without KPRV_OPENCL it defines nothing.
 */
#ifndef KOPRAVEL_GPU_KERNELS_OPENCL_CMATH_H
#define KOPRAVEL_GPU_KERNELS_OPENCL_CMATH_H
// Scalar C-library names that CUDA has and OpenCL C lacks.

#if defined(KPRV_OPENCL)
KPRV_FUNC float fminf(float a, float b) { return fmin(a, b); }
KPRV_FUNC float fmaxf(float a, float b) { return fmax(a, b); }
KPRV_FUNC float floorf(float a) { return floor(a); }
KPRV_FUNC float ceilf(float a) { return ceil(a); }
KPRV_FUNC float fabsf(float a) { return fabs(a); }
// The result takes the sign of a: fmodf(-1.5, 1) is -0.5, not 0.5.
KPRV_FUNC float fmodf(float a, float b) { return fmod(a, b); }
// A negative base with a fractional exponent gives NaN.
KPRV_FUNC float powf(float a, float b) { return pow(a, b); }
KPRV_FUNC float log2f(float a) { return log2(a); }
KPRV_FUNC float log10f(float a) { return log10(a); }
KPRV_FUNC float expf(float a) { return exp(a); }
KPRV_FUNC float exp2f(float a) { return exp2(a); }
KPRV_FUNC float sqrtf(float a) { return sqrt(a); }
KPRV_FUNC float rsqrtf(float a) { return rsqrt(a); }
KPRV_FUNC float sinf(float a) { return sin(a); }
KPRV_FUNC float cosf(float a) { return cos(a); }
// The ordinate comes first: atan2f(1, 0) is pi/2.
KPRV_FUNC float atan2f(float a, float b) { return atan2(a, b); }
#endif

#endif
