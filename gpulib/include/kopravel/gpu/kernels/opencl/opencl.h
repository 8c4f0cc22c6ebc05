#ifndef KOPRAVEL_GPU_KERNELS_OPENCL_OPENCL_H
#define KOPRAVEL_GPU_KERNELS_OPENCL_OPENCL_H
// The portability layer as OpenCL C sees it. Stage headers use only these
// names, never an OpenCL or CUDA keyword directly, so the same text compiles
// with both backends (the CUDA twin is cuda/cuda.h).

#include "../types.h"

// A call that passes a vector of 16 floats by value (the CPU layout's lanes) makes clang warn,
// for an x86-64 device without AVX-512, that such vectors are passed differently elsewhere
// (-Wpsabi): PoCL printed "246 warnings generated." into the host's terminal at the first
// build. The program is one unit compiled for one target, so no call crosses that boundary.
#if defined(__clang__) && defined(__has_warning)
#if __has_warning("-Wpsabi")
#pragma clang diagnostic ignored "-Wpsabi"
#endif
#endif

// Functions and kernels.
#define KPRV_KERNEL __kernel
// A kernel that works in groups of x by y work items (local tiles, barriers); the launch
// takes its group size from the kernel.
#define KPRV_KERNEL_GROUP(x, y) __kernel __attribute__((reqd_work_group_size((x), (y), 1)))
#define KPRV_FUNC static inline __attribute__((overloadable))
#define KPRV_INLINE static inline

// Address spaces.
#define KPRV_GLOBAL __global
#define KPRV_CONSTANT __constant
#define KPRV_CONSTANT_DATA __constant
#define KPRV_LOCAL __local
// A pointer parameter into a work group's local memory.
#define KPRV_LOCAL_PTR __local
#define KPRV_PRIVATE __private
#define KPRV_BARRIER() barrier(CLK_LOCAL_MEM_FENCE)
#define KPRV_GLOBAL_BARRIER() barrier(CLK_GLOBAL_MEM_FENCE)

// Image arguments: the picture a kernel reads and the one it writes.
#define KPRV_TEXTURE1D_READ __read_only image1d_t
#define KPRV_TEXTURE1D_WRITE __write_only image1d_t
#define KPRV_TEXTURE2D_READ __read_only image2d_t
#define KPRV_TEXTURE2D_WRITE __write_only image2d_t
#define KPRV_TEXTURE3D_READ __read_only image3d_t
#define KPRV_TEXTURE3D_WRITE __write_only image3d_t

// Vector construction (OpenCL literals; CUDA has make_floatN functions).
#define make_float2(x, y) ((float2)((x), (y)))
#define make_float3(x, y, z) ((float3)((x), (y), (z)))
#define make_float4(x, y, z, w) ((float4)((x), (y), (z), (w)))
#define make_int2(x, y) ((int2)((x), (y)))
#define make_int3(x, y, z) ((int3)((x), (y), (z)))
#define make_int4(x, y, z, w) ((int4)((x), (y), (z), (w)))
#define make_uint2(x, y) ((uint2)((x), (y)))
#define make_uint3(x, y, z) ((uint3)((x), (y), (z)))
#define make_uint4(x, y, z, w) ((uint4)((x), (y), (z), (w)))

// Image sizes.
#define KPRV_IMAGE1D_SIZE(img) ((int)get_image_width(img))
#define KPRV_IMAGE2D_SIZE(img) ((int2)(get_image_width(img), get_image_height(img)))
#define KPRV_IMAGE3D_SIZE(img) \
    ((int3)(get_image_width(img), get_image_height(img), get_image_depth(img)))

// Unfiltered reads at integer texel positions (clamped to the edge), filtered
// reads at normalised positions (mirrored repeat) and texel writes.
__constant sampler_t nearest_sampler =
    CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_NEAREST;
__constant sampler_t linear_normalized_sampler =
    CLK_NORMALIZED_COORDS_TRUE | CLK_ADDRESS_MIRRORED_REPEAT | CLK_FILTER_LINEAR;
// 3D pictures are lookup tables read at a colour: a colour outside 0..1 takes the table's
// edge, never a mirrored cell (light above 1 would fold back dark). Inside 0..1 the two
// address modes pick the same texels with the same weights.
__constant sampler_t lut_sampler =
    CLK_NORMALIZED_COORDS_TRUE | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_LINEAR;

#define KPRV_READ1D(img, x) read_imagef((img), nearest_sampler, (int)(x))
#define KPRV_READ2D(img, x, y) read_imagef((img), nearest_sampler, (int2)((x), (y)))
#define KPRV_READ3D(img, x, y, z) read_imagef((img), nearest_sampler, (int4)((x), (y), (z), 0))
#define KPRV_SAMPLE1D(img, u) read_imagef((img), linear_normalized_sampler, (float)(u))
#define KPRV_SAMPLE2D(img, u, v) read_imagef((img), linear_normalized_sampler, (float2)((u), (v)))
#define KPRV_SAMPLE3D(img, u, v, w) \
    read_imagef((img), lut_sampler, (float4)((u), (v), (w), 0.0f))
#define KPRV_WRITE1D(img, colour, x) write_imagef((img), (int)(x), (colour))
#define KPRV_WRITE2D(img, colour, x, y) write_imagef((img), (int2)((x), (y)), (colour))
#define KPRV_WRITE3D(img, colour, x, y, z) write_imagef((img), (int4)((x), (y), (z), 0), (colour))

// Work-item ids.
#define KPRV_GID_X ((int)get_global_id(0))
#define KPRV_GID_Y ((int)get_global_id(1))
#define KPRV_GID_Z ((int)get_global_id(2))
#define KPRV_LID_X ((int)get_local_id(0))
#define KPRV_LID_Y ((int)get_local_id(1))
#define KPRV_GROUP_X ((int)get_group_id(0))
#define KPRV_GROUP_Y ((int)get_group_id(1))
#define KPRV_LOCAL_SIZE_X ((int)get_local_size(0))
#define KPRV_LOCAL_SIZE_Y ((int)get_local_size(1))
#define KPRV_NUM_GROUPS_X ((int)get_num_groups(0))
#define KPRV_NUM_GROUPS_Y ((int)get_num_groups(1))

#define KPRV_ATOMIC_INC(p) atomic_inc(p)
#define KPRV_ATOMIC_ADD(p, v) atomic_add((p), (v))

// Half floats in buffers (no half arithmetic is needed).
#define KPRV_LOAD_HALF(i, p) vload_half((i), (p))
#define KPRV_STORE_HALF_RTZ(v, i, p) vstore_half_rtz((v), (i), (p))
#define KPRV_HALF half
// Four half floats at p + 4 i, stored rounded to nearest, ties to even.
#define KPRV_LOAD_HALF4(i, p) vload_half4((i), (p))
#define KPRV_STORE_HALF4(v, i, p) vstore_half4((v), (i), (p))

#endif
