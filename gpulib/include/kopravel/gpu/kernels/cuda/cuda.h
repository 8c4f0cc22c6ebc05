/*
 * Maps the kernels' KPRV_ names onto CUDA: qualifiers and barriers become keywords, image calls
 * become kprv_ functions, and work-item ids are computed from the block and thread indices. The
 * second half stamps out overloads for the vector types by macro, and clamp, mix, length and
 * normalize are built on those. Order matters there: the splat functions and the ZIP macros must
 * precede the operator expansions, and fmin and fmax must precede the vector clamps.
 */
#ifndef KOPRAVEL_GPU_KERNELS_CUDA_CUDA_H
#define KOPRAVEL_GPU_KERNELS_CUDA_CUDA_H
// The portability layer as CUDA C++ sees it: the same names as opencl/opencl.h,
// plus the OpenCL built-ins the kernels use (vector operators, geometric and
// common functions) written for CUDA's vector types.

#include <cuda_runtime.h>
#include "../types.h"
#include "texture1d.h"
#include "texture2d.h"
#include "texture3d.h"

// extern "C" keeps the kernel's name unmangled, so it can be looked up in the module by its plain
// name.
#define KPRV_KERNEL extern "C" __global__
// A fixed group of x by y threads. The module records only the thread count; the launch
// takes the shape from a table the build makes from the program preprocessed with
// KPRV_GROUP_SHAPE_SCAN, where each such kernel is marked with its shape
// (framework/tools/group_shapes.py).
#if defined(KPRV_GROUP_SHAPE_SCAN)
#define KPRV_KERNEL_GROUP(x, y) kprv_group_shape((x), (y)) extern "C" __global__
#else
// Only the product reaches the compiler: shapes 16 x 8 and 8 x 16 both record 128, which is also
// the largest block the kernel may then be launched with.
#define KPRV_KERNEL_GROUP(x, y) extern "C" __global__ __launch_bounds__((x) * (y))
#endif
#define KPRV_FUNC static inline __device__
#define KPRV_INLINE static inline __device__

#define KPRV_GLOBAL
#define KPRV_CONSTANT
// Pointers carry no address space in CUDA, so KPRV_CONSTANT is empty, but a variable placed in
// constant memory still needs its keyword; hence the separate macro for data.
#define KPRV_CONSTANT_DATA static __constant__
// Shared variables are seen by the whole block, cannot have an initialiser and start with
// undefined contents.
#define KPRV_LOCAL __shared__
// Pointers into shared memory take no qualifier.
#define KPRV_LOCAL_PTR
#define KPRV_PRIVATE
// Every thread of the block must reach the barrier, so it must not stand in a branch that only
// some of them take.
#define KPRV_BARRIER() __syncthreads()
// Same as the local barrier, since __syncthreads also orders global memory accesses within the
// block. It does not synchronise different blocks.
#define KPRV_GLOBAL_BARRIER() __syncthreads()

// Read and write names give the same type here, so the CUDA compiler will not notice an image used
// in the wrong direction; the names matter to the OpenCL build.
#define KPRV_TEXTURE1D_READ kprv_texture1d
#define KPRV_TEXTURE1D_WRITE kprv_texture1d
#define KPRV_TEXTURE2D_READ kprv_texture2d
#define KPRV_TEXTURE2D_WRITE kprv_texture2d
#define KPRV_TEXTURE3D_READ kprv_texture3d
#define KPRV_TEXTURE3D_WRITE kprv_texture3d

// Sizes are cast to int so that comparing them with a negative coordinate stays signed; against an
// unsigned width, -1 would count as a huge value.
#define KPRV_IMAGE1D_SIZE(img) ((int)(img).width)
#define KPRV_IMAGE2D_SIZE(img) make_int2((int)(img).width, (int)(img).height)
#define KPRV_IMAGE3D_SIZE(img) make_int3((int)(img).width, (int)(img).height, (int)(img).depth)

// Texel coordinates are cut towards zero, so 2.9 reads texel 2 and -0.5 reads texel 0; floor first
// if negative fractions can occur. The sampling macros keep the fraction.
#define KPRV_READ1D(img, x) kprv_read1d((img), (int)(x))
#define KPRV_READ2D(img, x, y) kprv_read2d((img), (int)(x), (int)(y))
#define KPRV_READ3D(img, x, y, z) kprv_read3d((img), (int)(x), (int)(y), (int)(z))
#define KPRV_SAMPLE1D(img, u) kprv_sample1d((img), (float)(u))
#define KPRV_SAMPLE2D(img, u, v) kprv_sample2d((img), (float)(u), (float)(v))
#define KPRV_SAMPLE3D(img, u, v, w) kprv_sample3d((img), (float)(u), (float)(v), (float)(w))
#define KPRV_WRITE1D(img, colour, x) kprv_write1d((img), (colour), (int)(x))
#define KPRV_WRITE2D(img, colour, x, y) kprv_write2d((img), (colour), (int)(x), (int)(y))
#define KPRV_WRITE3D(img, colour, x, y, z) kprv_write3d((img), (colour), (int)(x), (int)(y), (int)(z))

// Block 2 of 64 threads, thread 5, gives 2 * 64 + 5 = 133. The cast to int lets kernels subtract a
// radius and get a negative coordinate instead of a wrapped one.
#define KPRV_GID_X ((int)(blockIdx.x * blockDim.x + threadIdx.x))
#define KPRV_GID_Y ((int)(blockIdx.y * blockDim.y + threadIdx.y))
#define KPRV_GID_Z ((int)(blockIdx.z * blockDim.z + threadIdx.z))
#define KPRV_LID_X ((int)threadIdx.x)
#define KPRV_LID_Y ((int)threadIdx.y)
#define KPRV_GROUP_X ((int)blockIdx.x)
#define KPRV_GROUP_Y ((int)blockIdx.y)
#define KPRV_LOCAL_SIZE_X ((int)blockDim.x)
#define KPRV_LOCAL_SIZE_Y ((int)blockDim.y)
#define KPRV_NUM_GROUPS_X ((int)gridDim.x)
#define KPRV_NUM_GROUPS_Y ((int)gridDim.y)

// Uses atomicAdd because CUDA's atomicInc takes a limit and wraps to 0 there. Both macros yield
// the value held before the addition.
#define KPRV_ATOMIC_INC(p) atomicAdd((p), 1u)
#define KPRV_ATOMIC_ADD(p, v) atomicAdd((p), (v))

#define KPRV_LOAD_HALF(i, p) __half2float((p)[i])
// Rounds towards zero, unlike kprv_store_half4: 1.0009 is stored as 1.0 here, but as 1.0009766,
// the next half, by the other. Here i counts single halves, not groups of four.
#define KPRV_STORE_HALF_RTZ(v, i, p) ((p)[i] = __float2half_rz(v))
#define KPRV_HALF __half
// Four half floats at p + 4 i, stored rounded to nearest, ties to even.
KPRV_FUNC float4 kprv_load_half4(size_t i, const __half* p) {
    // i counts groups of four, so i = 3 covers halves 12 to 15; kprv_store_half4 steps the same
    // way.
    p += 4 * i;
    return make_float4(__half2float(p[0]), __half2float(p[1]), __half2float(p[2]),
                       __half2float(p[3]));
}
KPRV_FUNC void kprv_store_half4(float4 v, size_t i, __half* p) {
    p += 4 * i;
    p[0] = __float2half_rn(v.x);
    p[1] = __float2half_rn(v.y);
    p[2] = __float2half_rn(v.z);
    p[3] = __float2half_rn(v.w);
}
#define KPRV_LOAD_HALF4(i, p) kprv_load_half4((i), (p))
#define KPRV_STORE_HALF4(v, i, p) kprv_store_half4((v), (i), (p))

// ---- Vector operators and OpenCL built-ins for CUDA's vector types ----

#define KPRV_CUDA_VEC_OPS(T, S)                                                     \
    KPRV_FUNC T operator+(T a, T b) { return KPRV_CUDA_ZIP(T, a, b, +); }            \
    KPRV_FUNC T operator-(T a, T b) { return KPRV_CUDA_ZIP(T, a, b, -); }            \
    KPRV_FUNC T operator*(T a, T b) { return KPRV_CUDA_ZIP(T, a, b, *); }            \
    KPRV_FUNC T operator/(T a, T b) { return KPRV_CUDA_ZIP(T, a, b, /); }            \
    KPRV_FUNC T operator+(T a, S s) { return a + kprv_splat_##T(s); }                \
    KPRV_FUNC T operator-(T a, S s) { return a - kprv_splat_##T(s); }                \
    KPRV_FUNC T operator*(T a, S s) { return a * kprv_splat_##T(s); }                \
    KPRV_FUNC T operator/(T a, S s) { return a / kprv_splat_##T(s); }                \
    KPRV_FUNC T operator+(S s, T a) { return kprv_splat_##T(s) + a; }                \
    KPRV_FUNC T operator-(S s, T a) { return kprv_splat_##T(s) - a; }                \
    KPRV_FUNC T operator*(S s, T a) { return kprv_splat_##T(s) * a; }                \
    KPRV_FUNC T operator/(S s, T a) { return kprv_splat_##T(s) / a; }                \
    KPRV_FUNC T operator-(T a) { return kprv_splat_##T((S)0) - a; }                  \
    KPRV_FUNC T& operator+=(T& a, T b) { return a = a + b; }                         \
    KPRV_FUNC T& operator-=(T& a, T b) { return a = a - b; }                         \
    KPRV_FUNC T& operator*=(T& a, T b) { return a = a * b; }                         \
    KPRV_FUNC T& operator/=(T& a, T b) { return a = a / b; }                         \
    KPRV_FUNC T& operator+=(T& a, S s) { return a = a + s; }                         \
    KPRV_FUNC T& operator-=(T& a, S s) { return a = a - s; }                         \
    KPRV_FUNC T& operator*=(T& a, S s) { return a = a * s; }                         \
    KPRV_FUNC T& operator/=(T& a, S s) { return a = a / s; }

// Arguments are evaluated once per component, so pass plain variables, as the operator bodies do.
#define KPRV_CUDA_ZIP2(T, a, b, op) make_##T((a).x op (b).x, (a).y op (b).y)
#define KPRV_CUDA_ZIP3(T, a, b, op) make_##T((a).x op (b).x, (a).y op (b).y, (a).z op (b).z)
#define KPRV_CUDA_ZIP4(T, a, b, op) \
    make_##T((a).x op (b).x, (a).y op (b).y, (a).z op (b).z, (a).w op (b).w)

KPRV_FUNC float2 kprv_splat_float2(float s) { return make_float2(s, s); }
KPRV_FUNC float3 kprv_splat_float3(float s) { return make_float3(s, s, s); }
KPRV_FUNC float4 kprv_splat_float4(float s) { return make_float4(s, s, s, s); }
KPRV_FUNC int2 kprv_splat_int2(int s) { return make_int2(s, s); }
KPRV_FUNC int3 kprv_splat_int3(int s) { return make_int3(s, s, s); }
KPRV_FUNC int4 kprv_splat_int4(int s) { return make_int4(s, s, s, s); }

// Pasting the type name picks the macro with the right component count, which lets one operator
// list serve vectors of two, three and four components.
#define KPRV_CUDA_ZIP(T, a, b, op) KPRV_CUDA_ZIP_##T(a, b, op)
#define KPRV_CUDA_ZIP_float2(a, b, op) KPRV_CUDA_ZIP2(float2, a, b, op)
#define KPRV_CUDA_ZIP_float3(a, b, op) KPRV_CUDA_ZIP3(float3, a, b, op)
#define KPRV_CUDA_ZIP_float4(a, b, op) KPRV_CUDA_ZIP4(float4, a, b, op)
#define KPRV_CUDA_ZIP_int2(a, b, op) KPRV_CUDA_ZIP2(int2, a, b, op)
#define KPRV_CUDA_ZIP_int3(a, b, op) KPRV_CUDA_ZIP3(int3, a, b, op)
#define KPRV_CUDA_ZIP_int4(a, b, op) KPRV_CUDA_ZIP4(int4, a, b, op)

KPRV_CUDA_VEC_OPS(float2, float)
KPRV_CUDA_VEC_OPS(float3, float)
KPRV_CUDA_VEC_OPS(float4, float)
KPRV_CUDA_VEC_OPS(int2, int)
KPRV_CUDA_VEC_OPS(int3, int)
KPRV_CUDA_VEC_OPS(int4, int)

// Component-wise unary functions of float vectors.
#define KPRV_CUDA_MAP1(name, f)                                                                 \
    KPRV_FUNC float2 name(float2 a) { return make_float2(f(a.x), f(a.y)); }                     \
    KPRV_FUNC float3 name(float3 a) { return make_float3(f(a.x), f(a.y), f(a.z)); }             \
    KPRV_FUNC float4 name(float4 a) { return make_float4(f(a.x), f(a.y), f(a.z), f(a.w)); }
#define KPRV_CUDA_MAP2(name, f)                                                                   \
    KPRV_FUNC float2 name(float2 a, float2 b) { return make_float2(f(a.x, b.x), f(a.y, b.y)); }   \
    KPRV_FUNC float3 name(float3 a, float3 b) {                                                   \
        return make_float3(f(a.x, b.x), f(a.y, b.y), f(a.z, b.z));                                \
    }                                                                                             \
    KPRV_FUNC float4 name(float4 a, float4 b) {                                                   \
        return make_float4(f(a.x, b.x), f(a.y, b.y), f(a.z, b.z), f(a.w, b.w));                   \
    }                                                                                             \
    KPRV_FUNC float2 name(float2 a, float b) { return name(a, kprv_splat_float2(b)); }            \
    KPRV_FUNC float3 name(float3 a, float b) { return name(a, kprv_splat_float3(b)); }            \
    KPRV_FUNC float4 name(float4 a, float b) { return name(a, kprv_splat_float4(b)); }

KPRV_CUDA_MAP1(floor, floorf)
KPRV_CUDA_MAP1(ceil, ceilf)
KPRV_CUDA_MAP1(fabs, fabsf)
KPRV_CUDA_MAP1(sqrt, sqrtf)
KPRV_CUDA_MAP1(exp, expf)
KPRV_CUDA_MAP1(exp2, exp2f)
KPRV_CUDA_MAP1(log, logf)
KPRV_CUDA_MAP1(log2, log2f)
KPRV_CUDA_MAP1(log10, log10f)
KPRV_CUDA_MAP1(sin, sinf)
KPRV_CUDA_MAP1(cos, cosf)
KPRV_CUDA_MAP2(pow, powf)
KPRV_CUDA_MAP2(fmin, fminf)
KPRV_CUDA_MAP2(fmax, fmaxf)
KPRV_CUDA_MAP2(fmod, fmodf)

KPRV_CUDA_MAP2(min, fminf)
KPRV_CUDA_MAP2(max, fmaxf)

KPRV_FUNC float clamp(float x, float lo, float hi) { return fminf(fmaxf(x, lo), hi); }
// Stays in integers, since a float holds whole numbers exactly only up to 2^24. lo must not exceed
// hi: with x = 0, lo = 5, hi = 2 this form returns 5, the float forms 2.
KPRV_FUNC int clamp(int x, int lo, int hi) { return x < lo ? lo : (x > hi ? hi : x); }
// fmax runs first and returns the operand that is not NaN, so a NaN component comes out as lo. The
// same holds for the vector forms below.
KPRV_FUNC float2 clamp(float2 x, float lo, float hi) { return fmin(fmax(x, lo), hi); }
KPRV_FUNC float3 clamp(float3 x, float lo, float hi) { return fmin(fmax(x, lo), hi); }
KPRV_FUNC float4 clamp(float4 x, float lo, float hi) { return fmin(fmax(x, lo), hi); }
KPRV_FUNC float2 clamp(float2 x, float2 lo, float2 hi) { return fmin(fmax(x, lo), hi); }
KPRV_FUNC float3 clamp(float3 x, float3 lo, float3 hi) { return fmin(fmax(x, lo), hi); }
KPRV_FUNC float4 clamp(float4 x, float4 lo, float4 hi) { return fmin(fmax(x, lo), hi); }

// t is not limited to 0..1: mix(2, 10, 0.25) is 4, and t = 1.5 runs past b to 14.
KPRV_FUNC float mix(float a, float b, float t) { return a + (b - a) * t; }
KPRV_FUNC float2 mix(float2 a, float2 b, float t) { return a + (b - a) * t; }
KPRV_FUNC float3 mix(float3 a, float3 b, float t) { return a + (b - a) * t; }
KPRV_FUNC float4 mix(float4 a, float4 b, float t) { return a + (b - a) * t; }
KPRV_FUNC float2 mix(float2 a, float2 b, float2 t) { return a + (b - a) * t; }
KPRV_FUNC float3 mix(float3 a, float3 b, float3 t) { return a + (b - a) * t; }
KPRV_FUNC float4 mix(float4 a, float4 b, float4 t) { return a + (b - a) * t; }

// x equal to edge counts as past it and gives 1.
KPRV_FUNC float step(float edge, float x) { return x < edge ? 0.0f : 1.0f; }
KPRV_FUNC float smoothstep(float e0, float e1, float x) {
    // With e0 = 0, e1 = 4 and x = 1, t is 0.25 and the result 0.0625 * 2.5 = 0.15625. Equal edges
    // divide by zero, yet the clamp turns the infinities into 0 or 1 and the NaN at x = e0 into 0.
    float t = clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}
// Both zeros and NaN fail the two comparisons and give 0.
KPRV_FUNC float sign(float x) { return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f); }

KPRV_FUNC float dot(float2 a, float2 b) { return a.x * b.x + a.y * b.y; }
KPRV_FUNC float dot(float3 a, float3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
KPRV_FUNC float dot(float4 a, float4 b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
// The squares are summed in float, so components above about 1.8e19 overflow to infinity although
// the length itself would fit.
KPRV_FUNC float length(float2 a) { return sqrtf(dot(a, a)); }
KPRV_FUNC float length(float3 a) { return sqrtf(dot(a, a)); }
KPRV_FUNC float length(float4 a) { return sqrtf(dot(a, a)); }
KPRV_FUNC float distance(float2 a, float2 b) { return length(a - b); }
KPRV_FUNC float distance(float3 a, float3 b) { return length(a - b); }
// The vector must not be zero: rsqrtf(0) is infinity, and 0 times infinity gives NaN components.
KPRV_FUNC float2 normalize(float2 a) { return a * rsqrtf(dot(a, a)); }
KPRV_FUNC float3 normalize(float3 a) { return a * rsqrtf(dot(a, a)); }
KPRV_FUNC float4 normalize(float4 a) { return a * rsqrtf(dot(a, a)); }
// Order sets the sign: x axis cross y axis gives +z, and swapping the arguments gives -z.
KPRV_FUNC float3 cross(float3 a, float3 b) {
    return make_float3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// The names standing for a C function, such as native_sqrt, take scalars only. native_divide and
// native_recip expand to a plain division, so they also accept float vectors through the operators
// above.
#define native_sqrt sqrtf
#define native_exp expf
#define native_log logf
#define native_powr powf
#define native_divide(a, b) ((a) / (b))
#define native_recip(a) (1.0f / (a))
#define native_sin sinf
#define native_cos cosf
#define half_sqrt sqrtf
#define half_exp expf

// Reinterprets the bits and does not convert the value: as_uint(1.0f) is 0x3F800000, where a cast
// would give 1. as_float is the inverse.
KPRV_FUNC unsigned int as_uint(float f) { return __float_as_uint(f); }
KPRV_FUNC float as_float(unsigned int u) { return __uint_as_float(u); }

#endif
