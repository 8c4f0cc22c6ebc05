/*
 * Stateless helpers for kernel code: they build and convert vectors, extend scalar C maths
 * functions to wider types, and apply matrices and transfer curves to colours. The component-wise
 * overloads split a vector, call the scalar form on each component and rebuild the vector, so a
 * change to a scalar body here reaches its wider forms. linear_log and linear_pow have two layers:
 * the plain one computes the curve for a direction, and the one taking an opacity blends that
 * result with the input. No curve clamps its input or result, so callers must keep values inside
 * its domain.
 */
#ifndef KOPRAVEL_GPU_KERNELS_CMATH_H
#define KOPRAVEL_GPU_KERNELS_CMATH_H
// Numeric helpers of the kernels: vector construction and conversion,
// component-wise C-library functions, small matrices, luma and the linear-log
// and linear-power transfer curves.

#include "opencl/cmath.h"

// ---- Conversions (float-to-int conversions truncate) ----

KPRV_FUNC float2 to_float2(float s) { return make_float2((float)s, (float)s); }
// A float holds 24 significant bits, so integers beyond 2^24 may be rounded: 16777217 becomes
// 16777216. Keep large indices in integer form.
KPRV_FUNC float2 to_float2(int s) { return make_float2((float)s, (float)s); }
KPRV_FUNC float2 to_float2(unsigned int s) { return make_float2((float)s, (float)s); }
// Leaves the value as it is, so an expression can be wrapped in to_float2 whether or not it
// already has that type.
KPRV_FUNC float2 to_float2(float2 v) { return make_float2((float)v.x, (float)v.y); }
// A wider vector is cut to its leading components: (1, 2, 3) gives (1, 2). The narrowing overloads
// of the other target types follow the same rule.
KPRV_FUNC float2 to_float2(float3 v) { return make_float2((float)v.x, (float)v.y); }
KPRV_FUNC float2 to_float2(float4 v) { return make_float2((float)v.x, (float)v.y); }
KPRV_FUNC float2 to_float2(int2 v) { return make_float2((float)v.x, (float)v.y); }
KPRV_FUNC float2 to_float2(int3 v) { return make_float2((float)v.x, (float)v.y); }
KPRV_FUNC float2 to_float2(int4 v) { return make_float2((float)v.x, (float)v.y); }
KPRV_FUNC float2 to_float2(uint2 v) { return make_float2((float)v.x, (float)v.y); }
KPRV_FUNC float2 to_float2(uint3 v) { return make_float2((float)v.x, (float)v.y); }
KPRV_FUNC float2 to_float2(uint4 v) { return make_float2((float)v.x, (float)v.y); }
KPRV_FUNC float3 to_float3(float s) { return make_float3((float)s, (float)s, (float)s); }
KPRV_FUNC float3 to_float3(int s) { return make_float3((float)s, (float)s, (float)s); }
KPRV_FUNC float3 to_float3(unsigned int s) { return make_float3((float)s, (float)s, (float)s); }
KPRV_FUNC float3 to_float3(float3 v) { return make_float3((float)v.x, (float)v.y, (float)v.z); }
// The fourth component is dropped, not multiplied or divided into the others. A kernel that needs
// the alpha later must keep it and put it back with to_float4(v, w).
KPRV_FUNC float3 to_float3(float4 v) { return make_float3((float)v.x, (float)v.y, (float)v.z); }
KPRV_FUNC float3 to_float3(int3 v) { return make_float3((float)v.x, (float)v.y, (float)v.z); }
KPRV_FUNC float3 to_float3(int4 v) { return make_float3((float)v.x, (float)v.y, (float)v.z); }
KPRV_FUNC float3 to_float3(uint3 v) { return make_float3((float)v.x, (float)v.y, (float)v.z); }
KPRV_FUNC float3 to_float3(uint4 v) { return make_float3((float)v.x, (float)v.y, (float)v.z); }
// The scalar fills w as well, so to_float4(0.0f) has an alpha of 0; an opaque black needs the
// overload that takes w separately.
KPRV_FUNC float4 to_float4(float s) { return make_float4((float)s, (float)s, (float)s, (float)s); }
KPRV_FUNC float4 to_float4(int s) { return make_float4((float)s, (float)s, (float)s, (float)s); }
KPRV_FUNC float4 to_float4(unsigned int s) { return make_float4((float)s, (float)s, (float)s, (float)s); }
KPRV_FUNC float4 to_float4(float4 v) { return make_float4((float)v.x, (float)v.y, (float)v.z, (float)v.w); }
KPRV_FUNC float4 to_float4(int4 v) { return make_float4((float)v.x, (float)v.y, (float)v.z, (float)v.w); }
KPRV_FUNC float4 to_float4(uint4 v) { return make_float4((float)v.x, (float)v.y, (float)v.z, (float)v.w); }
// Truncation goes toward zero, so -0.5 and 0.5 both become 0. To find the cell a coordinate falls
// in, apply floorf first: floorf(-0.5f) is -1.
KPRV_FUNC int2 to_int2(float s) { return make_int2((int)s, (int)s); }
KPRV_FUNC int2 to_int2(int s) { return make_int2((int)s, (int)s); }
// Values above 2147483647 do not fit an int; in two's complement 4294967295 comes out as -1.
KPRV_FUNC int2 to_int2(unsigned int s) { return make_int2((int)s, (int)s); }
KPRV_FUNC int2 to_int2(float2 v) { return make_int2((int)v.x, (int)v.y); }
KPRV_FUNC int2 to_int2(float3 v) { return make_int2((int)v.x, (int)v.y); }
KPRV_FUNC int2 to_int2(float4 v) { return make_int2((int)v.x, (int)v.y); }
KPRV_FUNC int2 to_int2(int2 v) { return make_int2((int)v.x, (int)v.y); }
KPRV_FUNC int2 to_int2(int3 v) { return make_int2((int)v.x, (int)v.y); }
KPRV_FUNC int2 to_int2(int4 v) { return make_int2((int)v.x, (int)v.y); }
KPRV_FUNC int2 to_int2(uint2 v) { return make_int2((int)v.x, (int)v.y); }
KPRV_FUNC int2 to_int2(uint3 v) { return make_int2((int)v.x, (int)v.y); }
KPRV_FUNC int2 to_int2(uint4 v) { return make_int2((int)v.x, (int)v.y); }
KPRV_FUNC int3 to_int3(float s) { return make_int3((int)s, (int)s, (int)s); }
KPRV_FUNC int3 to_int3(int s) { return make_int3((int)s, (int)s, (int)s); }
KPRV_FUNC int3 to_int3(unsigned int s) { return make_int3((int)s, (int)s, (int)s); }
// Each component must fit an int once truncated; a NaN or a float beyond that range has no
// dependable integer result.
KPRV_FUNC int3 to_int3(float3 v) { return make_int3((int)v.x, (int)v.y, (int)v.z); }
KPRV_FUNC int3 to_int3(float4 v) { return make_int3((int)v.x, (int)v.y, (int)v.z); }
KPRV_FUNC int3 to_int3(int3 v) { return make_int3((int)v.x, (int)v.y, (int)v.z); }
KPRV_FUNC int3 to_int3(int4 v) { return make_int3((int)v.x, (int)v.y, (int)v.z); }
KPRV_FUNC int3 to_int3(uint3 v) { return make_int3((int)v.x, (int)v.y, (int)v.z); }
KPRV_FUNC int3 to_int3(uint4 v) { return make_int3((int)v.x, (int)v.y, (int)v.z); }
KPRV_FUNC int4 to_int4(float s) { return make_int4((int)s, (int)s, (int)s, (int)s); }
KPRV_FUNC int4 to_int4(int s) { return make_int4((int)s, (int)s, (int)s, (int)s); }
KPRV_FUNC int4 to_int4(unsigned int s) { return make_int4((int)s, (int)s, (int)s, (int)s); }
KPRV_FUNC int4 to_int4(float4 v) { return make_int4((int)v.x, (int)v.y, (int)v.z, (int)v.w); }
KPRV_FUNC int4 to_int4(int4 v) { return make_int4((int)v.x, (int)v.y, (int)v.z, (int)v.w); }
KPRV_FUNC int4 to_int4(uint4 v) { return make_int4((int)v.x, (int)v.y, (int)v.z, (int)v.w); }
// The input must be greater than -1 and less than 2^32: -0.5 truncates to 0, but -1.0 has no
// unsigned counterpart.
KPRV_FUNC uint2 to_uint2(float s) { return make_uint2((unsigned int)s, (unsigned int)s); }
KPRV_FUNC uint2 to_uint2(int s) { return make_uint2((unsigned int)s, (unsigned int)s); }
KPRV_FUNC uint2 to_uint2(unsigned int s) { return make_uint2((unsigned int)s, (unsigned int)s); }
KPRV_FUNC uint2 to_uint2(float2 v) { return make_uint2((unsigned int)v.x, (unsigned int)v.y); }
KPRV_FUNC uint2 to_uint2(float3 v) { return make_uint2((unsigned int)v.x, (unsigned int)v.y); }
KPRV_FUNC uint2 to_uint2(float4 v) { return make_uint2((unsigned int)v.x, (unsigned int)v.y); }
// Negative components wrap modulo 2^32, so -1 becomes 4294967295. Test a coordinate against 0
// before this conversion; afterwards a negative one shows only as a huge value.
KPRV_FUNC uint2 to_uint2(int2 v) { return make_uint2((unsigned int)v.x, (unsigned int)v.y); }
KPRV_FUNC uint2 to_uint2(int3 v) { return make_uint2((unsigned int)v.x, (unsigned int)v.y); }
KPRV_FUNC uint2 to_uint2(int4 v) { return make_uint2((unsigned int)v.x, (unsigned int)v.y); }
KPRV_FUNC uint2 to_uint2(uint2 v) { return make_uint2((unsigned int)v.x, (unsigned int)v.y); }
KPRV_FUNC uint2 to_uint2(uint3 v) { return make_uint2((unsigned int)v.x, (unsigned int)v.y); }
KPRV_FUNC uint2 to_uint2(uint4 v) { return make_uint2((unsigned int)v.x, (unsigned int)v.y); }
KPRV_FUNC uint3 to_uint3(float s) { return make_uint3((unsigned int)s, (unsigned int)s, (unsigned int)s); }
KPRV_FUNC uint3 to_uint3(int s) { return make_uint3((unsigned int)s, (unsigned int)s, (unsigned int)s); }
KPRV_FUNC uint3 to_uint3(unsigned int s) { return make_uint3((unsigned int)s, (unsigned int)s, (unsigned int)s); }
KPRV_FUNC uint3 to_uint3(float3 v) { return make_uint3((unsigned int)v.x, (unsigned int)v.y, (unsigned int)v.z); }
KPRV_FUNC uint3 to_uint3(float4 v) { return make_uint3((unsigned int)v.x, (unsigned int)v.y, (unsigned int)v.z); }
KPRV_FUNC uint3 to_uint3(int3 v) { return make_uint3((unsigned int)v.x, (unsigned int)v.y, (unsigned int)v.z); }
KPRV_FUNC uint3 to_uint3(int4 v) { return make_uint3((unsigned int)v.x, (unsigned int)v.y, (unsigned int)v.z); }
KPRV_FUNC uint3 to_uint3(uint3 v) { return make_uint3((unsigned int)v.x, (unsigned int)v.y, (unsigned int)v.z); }
KPRV_FUNC uint3 to_uint3(uint4 v) { return make_uint3((unsigned int)v.x, (unsigned int)v.y, (unsigned int)v.z); }
KPRV_FUNC uint4 to_uint4(float s) { return make_uint4((unsigned int)s, (unsigned int)s, (unsigned int)s, (unsigned int)s); }
KPRV_FUNC uint4 to_uint4(int s) { return make_uint4((unsigned int)s, (unsigned int)s, (unsigned int)s, (unsigned int)s); }
KPRV_FUNC uint4 to_uint4(unsigned int s) { return make_uint4((unsigned int)s, (unsigned int)s, (unsigned int)s, (unsigned int)s); }
// Nothing is scaled or rounded on the way: a channel of 0.99 becomes 0 and 1.0 becomes 1, so
// normalised colours must be multiplied up to the integer range first.
KPRV_FUNC uint4 to_uint4(float4 v) { return make_uint4((unsigned int)v.x, (unsigned int)v.y, (unsigned int)v.z, (unsigned int)v.w); }
KPRV_FUNC uint4 to_uint4(int4 v) { return make_uint4((unsigned int)v.x, (unsigned int)v.y, (unsigned int)v.z, (unsigned int)v.w); }
KPRV_FUNC uint4 to_uint4(uint4 v) { return make_uint4((unsigned int)v.x, (unsigned int)v.y, (unsigned int)v.z, (unsigned int)v.w); }
// Widening needs an explicit last component, which leaves the choice of alpha to the caller.
KPRV_FUNC float4 to_float4(float3 v, float w) { return make_float4(v.x, v.y, v.z, w); }
KPRV_FUNC float3 to_float3(float2 v, float z) { return make_float3(v.x, v.y, z); }

// ---- Component-wise C-library functions ----
// None of these takes the name of an OpenCL built-in: clang-based OpenCL compilers (AMD, Intel,
// Mesa) let a program's function of a built-in's name hide every overload the standard header
// declares for it, so a float3 `abs` made `abs` on ints a vector there (OpenCL has `fabs` for
// floats). `fract` is the one exception: the built-in takes a second argument, which no kernel
// passes.

KPRV_FUNC float fracf(float x) { return x - floorf(x); }
// Measures from the next lower integer, so negative input wraps upward: -0.25 - (-1) = 0.75. For a
// tiny negative such as -1e-9 the sum rounds to exactly 1, so an index derived from the result
// still needs an upper bound.
KPRV_FUNC float fract(float x) { return x - floorf(x); }
KPRV_FUNC float2 fminf(float2 a, float2 b) { return make_float2(fminf(a.x, b.x), fminf(a.y, b.y)); }
// The one bound applies to each component; the call inside takes two floats and so picks the
// scalar overload.
KPRV_FUNC float2 fminf(float2 a, float b) { return make_float2(fminf(a.x, b), fminf(a.y, b)); }
KPRV_FUNC float3 fminf(float3 a, float3 b) { return make_float3(fminf(a.x, b.x), fminf(a.y, b.y), fminf(a.z, b.z)); }
KPRV_FUNC float3 fminf(float3 a, float b) { return make_float3(fminf(a.x, b), fminf(a.y, b), fminf(a.z, b)); }
KPRV_FUNC float4 fminf(float4 a, float4 b) { return make_float4(fminf(a.x, b.x), fminf(a.y, b.y), fminf(a.z, b.z), fminf(a.w, b.w)); }
// The bound limits w too; to leave alpha alone, work on a float3 and put w back.
KPRV_FUNC float4 fminf(float4 a, float b) { return make_float4(fminf(a.x, b), fminf(a.y, b), fminf(a.z, b), fminf(a.w, b)); }
KPRV_FUNC float2 fmaxf(float2 a, float2 b) { return make_float2(fmaxf(a.x, b.x), fmaxf(a.y, b.y)); }
KPRV_FUNC float2 fmaxf(float2 a, float b) { return make_float2(fmaxf(a.x, b), fmaxf(a.y, b)); }
KPRV_FUNC float3 fmaxf(float3 a, float3 b) { return make_float3(fmaxf(a.x, b.x), fmaxf(a.y, b.y), fmaxf(a.z, b.z)); }
// Paired with fminf this clamps a colour: fminf(fmaxf(v, 0.0f), 1.0f) turns (-0.2, 0.5, 1.3) into
// (0, 0.5, 1).
KPRV_FUNC float3 fmaxf(float3 a, float b) { return make_float3(fmaxf(a.x, b), fmaxf(a.y, b), fmaxf(a.z, b)); }
KPRV_FUNC float4 fmaxf(float4 a, float4 b) { return make_float4(fmaxf(a.x, b.x), fmaxf(a.y, b.y), fmaxf(a.z, b.z), fmaxf(a.w, b.w)); }
KPRV_FUNC float4 fmaxf(float4 a, float b) { return make_float4(fmaxf(a.x, b), fmaxf(a.y, b), fmaxf(a.z, b), fmaxf(a.w, b)); }
// Rounds toward minus infinity, (-0.25, 1.75) to (-1, 1), and stays in float; a following to_int2
// then has no fraction left to cut.
KPRV_FUNC float2 floorf(float2 a) { return make_float2(floorf(a.x), floorf(a.y)); }
KPRV_FUNC float3 floorf(float3 a) { return make_float3(floorf(a.x), floorf(a.y), floorf(a.z)); }
KPRV_FUNC float4 floorf(float4 a) { return make_float4(floorf(a.x), floorf(a.y), floorf(a.z), floorf(a.w)); }
KPRV_FUNC float2 fracf(float2 a) { return make_float2(fracf(a.x), fracf(a.y)); }
KPRV_FUNC float3 fracf(float3 a) { return make_float3(fracf(a.x), fracf(a.y), fracf(a.z)); }
KPRV_FUNC float4 fracf(float4 a) { return make_float4(fracf(a.x), fracf(a.y), fracf(a.z), fracf(a.w)); }
// Goes through fracf, so both names give the same result for vectors, including the wrap of
// negative components.
KPRV_FUNC float2 fract(float2 a) { return make_float2(fracf(a.x), fracf(a.y)); }
KPRV_FUNC float3 fract(float3 a) { return make_float3(fracf(a.x), fracf(a.y), fracf(a.z)); }
KPRV_FUNC float4 fract(float4 a) { return make_float4(fracf(a.x), fracf(a.y), fracf(a.z), fracf(a.w)); }
// The remainder keeps the sign of the dividend: fmodf(-0.25f, 1.0f) is -0.25 where fracf gives
// 0.75. Use fracf for coordinates that must wrap into a tile.
KPRV_FUNC float2 fmodf(float2 a, float2 b) { return make_float2(fmodf(a.x, b.x), fmodf(a.y, b.y)); }
KPRV_FUNC float2 fmodf(float2 a, float b) { return make_float2(fmodf(a.x, b), fmodf(a.y, b)); }
KPRV_FUNC float3 fmodf(float3 a, float3 b) { return make_float3(fmodf(a.x, b.x), fmodf(a.y, b.y), fmodf(a.z, b.z)); }
KPRV_FUNC float3 fmodf(float3 a, float b) { return make_float3(fmodf(a.x, b), fmodf(a.y, b), fmodf(a.z, b)); }
KPRV_FUNC float4 fmodf(float4 a, float4 b) { return make_float4(fmodf(a.x, b.x), fmodf(a.y, b.y), fmodf(a.z, b.z), fmodf(a.w, b.w)); }
KPRV_FUNC float4 fmodf(float4 a, float b) { return make_float4(fmodf(a.x, b), fmodf(a.y, b), fmodf(a.z, b), fmodf(a.w, b)); }
// A negative base with a fractional exponent gives NaN, so colours that can fall below 0 need a
// lower bound first.
KPRV_FUNC float2 powf(float2 a, float2 b) { return make_float2(powf(a.x, b.x), powf(a.y, b.y)); }
KPRV_FUNC float2 powf(float2 a, float b) { return make_float2(powf(a.x, b), powf(a.y, b)); }
KPRV_FUNC float3 powf(float3 a, float3 b) { return make_float3(powf(a.x, b.x), powf(a.y, b.y), powf(a.z, b.z)); }
KPRV_FUNC float3 powf(float3 a, float b) { return make_float3(powf(a.x, b), powf(a.y, b), powf(a.z, b)); }
KPRV_FUNC float4 powf(float4 a, float4 b) { return make_float4(powf(a.x, b.x), powf(a.y, b.y), powf(a.z, b.z), powf(a.w, b.w)); }
// The exponent acts on w as well: with b = 2 an alpha of 0.5 becomes 0.25.
KPRV_FUNC float4 powf(float4 a, float b) { return make_float4(powf(a.x, b), powf(a.y, b), powf(a.z, b), powf(a.w, b)); }
// The logarithm of 0 is minus infinity and that of a negative number NaN, for this and the log10f
// overloads; raise the input to a small positive floor where it can reach 0.
KPRV_FUNC float2 log2f(float2 a) { return make_float2(log2f(a.x), log2f(a.y)); }
KPRV_FUNC float3 log2f(float3 a) { return make_float3(log2f(a.x), log2f(a.y), log2f(a.z)); }
KPRV_FUNC float4 log2f(float4 a) { return make_float4(log2f(a.x), log2f(a.y), log2f(a.z), log2f(a.w)); }
KPRV_FUNC float2 log10f(float2 a) { return make_float2(log10f(a.x), log10f(a.y)); }
KPRV_FUNC float3 log10f(float3 a) { return make_float3(log10f(a.x), log10f(a.y), log10f(a.z)); }
KPRV_FUNC float4 log10f(float4 a) { return make_float4(log10f(a.x), log10f(a.y), log10f(a.z), log10f(a.w)); }

// t is not clamped: from 2 to 6, t = 0.25 gives 3 and t = 1.5 extrapolates to 8. At t = 1 rounding
// can miss b when the ends differ greatly in size: from 1e8 to 1 the difference rounds to -1e8 and
// the result is 0.
KPRV_FUNC float lerp(float a, float b, float t) { return a + t * (b - a); }
KPRV_FUNC float2 lerp(float2 a, float2 b, float t) { return a + t * (b - a); }
KPRV_FUNC float3 lerp(float3 a, float3 b, float t) { return a + t * (b - a); }
KPRV_FUNC float4 lerp(float4 a, float4 b, float t) { return a + t * (b - a); }

// ---- 3 x 3 matrices (rows) ----
KPRV_FUNC float3x3 make_float3x3(float3 row0, float3 row1, float3 row2) {
    // v[i] holds row i, which matrix3x3_mul relies on; passing columns instead would multiply by
    // the transpose.
    float3x3 m;
    m.v[0] = row0;
    m.v[1] = row1;
    m.v[2] = row2;
    return m;
}

// Treats v as a column vector: rows (1, 2, 3), (0, 1, 0), (0, 0, 2) with v = (1, 1, 1) give (6, 1,
// 2).
KPRV_FUNC float3 matrix3x3_mul(float3x3 m, float3 v) {
    return make_float3(dot(m.v[0], v), dot(m.v[1], v), dot(m.v[2], v));
}

// ---- Colour helpers ----
KPRV_FUNC float lum(float3 rgb) { return dot(rgb, kIMP_Y_YCbCr_factor); }

KPRV_FUNC float3 compress(float3 rgb, float2 c) { return c.x * rgb + c.y; }

// Linear <-> log2 curve: forward 2^(value * slope - offset), inverse
// (log2(value) + offset) / slope; no direction or a zero slope keeps the value.
KPRV_FUNC float linear_log(float value, float slope, float offset, KPRV_TransformDirection direction) {
    // The slope test keeps the inverse from dividing by zero, and it covers the forward direction
    // too, which would otherwise turn each input into the constant 2^-offset.
    if (direction == KPRV_None || slope == 0.0f) return value;
    // With slope 10 and offset 5, a value of 0.7 gives 2^(7 - 5) = 4.
    if (direction == KPRV_Forward) return exp2f(value * slope - offset);
    // Undoes the forward step: 4 gives (2 + 5) / 10 = 0.7. The value must be above 0 for a finite
    // result.
    return (log2f(value) + offset) / slope;
}

// Linear <-> power curve; offset has no effect.
KPRV_FUNC float linear_pow(float value, float slope, float offset, KPRV_TransformDirection direction) {
    // Only the direction selects the pass-through here; a zero slope is not treated specially as
    // in linear_log, so the inverse requires a nonzero slope.
    if (direction == KPRV_None) return value;
    // The slope serves as the exponent: 0.5 with slope 2 gives 0.25, and the inverse takes 0.25 to
    // the power 1/2, back to 0.5.
    if (direction == KPRV_Forward) return powf(value, slope);
    return powf(value, 1.0f / slope);
}

// The four-argument call on a float picks the scalar curve; slope, offset and direction are shared
// by the components.
KPRV_FUNC float2 linear_log(float2 v, float slope, float offset, KPRV_TransformDirection direction) {
    return make_float2(linear_log(v.x, slope, offset, direction), linear_log(v.y, slope, offset, direction));
}
KPRV_FUNC float3 linear_log(float3 v, float slope, float offset, KPRV_TransformDirection direction) {
    return make_float3(linear_log(v.x, slope, offset, direction), linear_log(v.y, slope, offset, direction), linear_log(v.z, slope, offset, direction));
}
// The curve is applied to w too, so pass a float3 when alpha has to stay linear.
KPRV_FUNC float4 linear_log(float4 v, float slope, float offset, KPRV_TransformDirection direction) {
    return make_float4(linear_log(v.x, slope, offset, direction), linear_log(v.y, slope, offset, direction), linear_log(v.z, slope, offset, direction), linear_log(v.w, slope, offset, direction));
}
KPRV_FUNC float linear_log(float v, float slope, float offset, KPRV_TransformDirection direction,
                         float opacity) {
    // smoothstep limits the opacity to 0..1 and eases it: 0.25 becomes 3 * 0.0625 - 2 * 0.015625 =
    // 0.15625. For 0.7 with slope 10 and offset 5 forward, the result is 0.7 + 0.15625 * (4 -
    // 0.7), about 1.216. The curve is evaluated even at opacity 0, so an inverse of 0 brings in
    // minus infinity and the blend can become NaN.
    return mix(v, linear_log(v, slope, offset, direction), smoothstep(0.0f, 1.0f, opacity));
}
KPRV_FUNC float2 linear_log(float2 v, float slope, float offset, KPRV_TransformDirection direction,
                         float opacity) {
    return mix(v, linear_log(v, slope, offset, direction), smoothstep(0.0f, 1.0f, opacity));
}
KPRV_FUNC float3 linear_log(float3 v, float slope, float offset, KPRV_TransformDirection direction,
                         float opacity) {
    // One eased weight serves all three channels, and the blend runs between the input and its
    // curved value, not along the curve.
    return mix(v, linear_log(v, slope, offset, direction), smoothstep(0.0f, 1.0f, opacity));
}
KPRV_FUNC float4 linear_log(float4 v, float slope, float offset, KPRV_TransformDirection direction,
                         float opacity) {
    // Alpha is curved and blended with the colour; at opacity 1 it equals the plain float4
    // overload's w, up to rounding.
    return mix(v, linear_log(v, slope, offset, direction), smoothstep(0.0f, 1.0f, opacity));
}
KPRV_FUNC float2 linear_pow(float2 v, float slope, float offset, KPRV_TransformDirection direction) {
    return make_float2(linear_pow(v.x, slope, offset, direction), linear_pow(v.y, slope, offset, direction));
}
KPRV_FUNC float3 linear_pow(float3 v, float slope, float offset, KPRV_TransformDirection direction) {
    return make_float3(linear_pow(v.x, slope, offset, direction), linear_pow(v.y, slope, offset, direction), linear_pow(v.z, slope, offset, direction));
}
// Raises w to the power as well, which changes any alpha other than 0 or 1 unless the slope is 1
// or the direction is KPRV_None.
KPRV_FUNC float4 linear_pow(float4 v, float slope, float offset, KPRV_TransformDirection direction) {
    return make_float4(linear_pow(v.x, slope, offset, direction), linear_pow(v.y, slope, offset, direction), linear_pow(v.z, slope, offset, direction), linear_pow(v.w, slope, offset, direction));
}
KPRV_FUNC float linear_pow(float v, float slope, float offset, KPRV_TransformDirection direction,
                         float opacity) {
    // Same easing as in linear_log: 0.5 with slope 2 forward at opacity 0.25 gives 0.5 + 0.15625 *
    // (0.25 - 0.5), about 0.461.
    return mix(v, linear_pow(v, slope, offset, direction), smoothstep(0.0f, 1.0f, opacity));
}
KPRV_FUNC float2 linear_pow(float2 v, float slope, float offset, KPRV_TransformDirection direction,
                         float opacity) {
    return mix(v, linear_pow(v, slope, offset, direction), smoothstep(0.0f, 1.0f, opacity));
}
KPRV_FUNC float3 linear_pow(float3 v, float slope, float offset, KPRV_TransformDirection direction,
                         float opacity) {
    return mix(v, linear_pow(v, slope, offset, direction), smoothstep(0.0f, 1.0f, opacity));
}
KPRV_FUNC float4 linear_pow(float4 v, float slope, float offset, KPRV_TransformDirection direction,
                         float opacity) {
    // The inner call has no opacity argument and so reaches the plain overload, not this one
    // again; keep the two argument lists distinct.
    return mix(v, linear_pow(v, slope, offset, direction), smoothstep(0.0f, 1.0f, opacity));
}

#endif
