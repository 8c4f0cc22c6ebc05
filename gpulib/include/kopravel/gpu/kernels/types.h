/*
 * Fixes the memory layout of the parameter records and the integer codes that host and kernels
 * exchange. The records nest by value: gamma and log settings sit in the transform parameters,
 * these follow two matrices in KPRV_TransformFunc, and that record is followed by the table sizes
 * in KPRV_StreamSpace. Host builds check the resulting offsets at compile time, while kernel
 * builds get work-item and matrix types instead.
 */
#ifndef KOPRAVEL_GPU_KERNELS_TYPES_H
#define KOPRAVEL_GPU_KERNELS_TYPES_H
// Records and enumerations shared by the kernels and the host. Every field is
// four bytes wide, so the layouts need no packing on any compiler.

#include "opencl/opencl_types.h"

// The values are explicit because the mode reaches a kernel as a plain integer, as the blurs do
// with edge_mode; host and kernels must be rebuilt together if a number changes.
typedef enum {
    KPRV_ADDRESS_CLAMP = 0,
    KPRV_ADDRESS_BORDER = 1,
    KPRV_ADDRESS_WRAP = 2
} KPRV_EdgeMode;

typedef enum {
    KPRV_Normal = 0,
    KPRV_Luminosity = 1,
    KPRV_Color = 2,
    KPRV_Mix = 3,
    KPRV_Overlay = 4,
    KPRV_Min = 5,
    KPRV_Max = 6,
    KPRV_Add = 7,
    KPRV_Subtract = 8
} KPRV_BlendingMode;

typedef enum {
    KPRV_Bilinear = 0,
    KPRV_Bicubic = 1,
    KPRV_Smooth_Bicubic = 2,
    KPRV_BoxAverage = 3
} KPRV_InterpolationMode;

// The blur's output transfer swaps Forward and Inverse to undo its input transfer; None stays
// None.
typedef enum {
    KPRV_Forward = 0,
    KPRV_Inverse = 1,
    KPRV_None = 2
} KPRV_TransformDirection;

typedef enum {
    KPRV_log_linear = 0,
    KPRV_pow_linear = 1
} KPRV_TransformType;

// KPRV_Pass is negative, so the field that holds this code, KPRV_StreamSpace::type, is a signed
// integer.
typedef enum {
    KPRV_Pass = -1,
    KPRV_ColorSpace = 0,
    KPRV_Camera = 30
} KPRV_StreamSpace_Type;

typedef struct {
    KPRV_UINT enabled;
    float base;
    float lin_side_break;
    float lin_side_coeff;
    float lin_side_offset;
    float lin_side_slope;
    float gamma_side_break;
} KPRV_GammaParameters;

typedef struct {
    KPRV_UINT enabled;
    float base;
    float log_side_slope;
    float log_side_offset;
    float lin_side_slope;
    float lin_side_offset;
    float lin_side_break;
    float log_side_break;
    float linear_slope;
    float linear_offset;
    float log2_base;
} KPRV_LogParameters;

typedef struct {
    KPRV_UINT enabled;
    KPRV_UINT size;
    KPRV_UINT channels;
} KPRV_LutParameters;

typedef struct {
    KPRV_GammaParameters gamma;
    KPRV_LogParameters log;
} KPRV_TransformParameters;

// Takes 4 + 64 + 64 + 72 = 204 bytes, the last term being the gamma record (28) and the log record
// (44).
typedef struct {
    KPRV_UINT is_identity;
    float cs_forward_matrix[16];
    float cs_inverse_matrix[16];
    KPRV_TransformParameters cs_params;
} KPRV_TransformFunc;

typedef struct {
    KPRV_UINT is_identity;
    KPRV_LutParameters forward;
    KPRV_LutParameters inverse;
} KPRV_TransformLut;

// GPU twin of the host's stream-space record (240 bytes).
typedef struct {
    KPRV_INT type;
    KPRV_UINT expandable;
    KPRV_TransformFunc transform_func;
    KPRV_TransformLut transform_lut;
} KPRV_StreamSpace;

#if defined(KPRV_HOST)
#  include <cstddef>
static_assert(sizeof(KPRV_GammaParameters) == 28);
static_assert(offsetof(KPRV_GammaParameters, gamma_side_break) == 24);
static_assert(sizeof(KPRV_LogParameters) == 44);
static_assert(offsetof(KPRV_LogParameters, log_side_break) == 28);
static_assert(offsetof(KPRV_LogParameters, log2_base) == 40);
static_assert(sizeof(KPRV_LutParameters) == 12);
static_assert(sizeof(KPRV_StreamSpace) == 240);
static_assert(offsetof(KPRV_StreamSpace, transform_func) == 8);
// The offsets add up field by field: 8 + 4 = 12 for the first matrix, then 76 and 140 after 64
// bytes each, 168 after gamma, 212 after log. A field inserted earlier shifts all those behind it,
// so these numbers and the kernels have to change with it.
static_assert(offsetof(KPRV_StreamSpace, transform_func.cs_forward_matrix) == 12);
static_assert(offsetof(KPRV_StreamSpace, transform_func.cs_inverse_matrix) == 76);
static_assert(offsetof(KPRV_StreamSpace, transform_func.cs_params.gamma) == 140);
static_assert(offsetof(KPRV_StreamSpace, transform_func.cs_params.log) == 168);
static_assert(offsetof(KPRV_StreamSpace, transform_lut) == 212);
static_assert(offsetof(KPRV_StreamSpace, transform_lut.forward) == 216);
static_assert(offsetof(KPRV_StreamSpace, transform_lut.inverse) == 228);
#else
// Kernel-side work-item records.
typedef struct {
    int gid;
    int size;
} Texel1d;

typedef struct {
    int2 gid;
    int2 size;
} Texel2d;

typedef struct {
    int3 gid;
    int3 size;
} Texel3d;

typedef struct {
    int width;
    int height;
    int depth;
} Size;

typedef struct {
    Size grid;
    Size block;
    int threads_in_grid;
} ComputeSize;

// 3 x 3 matrix, row by row.
typedef union {
    struct {
        float m11, m12, m13;
        float m21, m22, m23;
        float m31, m32, m33;
    };
    struct {
        float3 s0, s1, s2;
    };
    float3 v[3];
    float entries[9];
    float entries2[3][3];
} float3x3;
#endif

#endif
