/*
 * Small products for kernel code; all return their result except the 4 x 4 matrix product, which
 * writes through out. In the two vector products the matrix stands left of a column vector, though
 * the vector is the first argument: each result component is one matrix row times v.
 */
#ifndef KOPRAVEL_GPU_KERNELS_CMATRIX_OPS_H
#define KOPRAVEL_GPU_KERNELS_CMATRIX_OPS_H
// Small matrix and vector operations of the kernels. 4 x 4 matrices are 16
// floats row by row (s0 .. sF).

// Kept for the stages that call it: returns the vector unchanged.
#if defined(KPRV_OPENCL)
KPRV_FUNC float4 matrix4x4_mul(KPRV_CONSTANT const float* m, float4 v) { return v; }
#endif
KPRV_FUNC float4 matrix4x4_mul(const float* m, float4 v) { return v; }

// n must have unit length: i = (1, -1, 0) with n = (0, 1, 0) gives (1, 1, 0).
KPRV_FUNC float3 reflect(float3 i, float3 n) { return i - 2.0f * n * dot(n, i); }

// For whole x from 0 to 288 the product stays below 2^24, so float holds it exactly; x = 3 gives
// 309, then 20.
KPRV_FUNC float permute(float x) { return floorf(fmodf((34.0f * x + 1.0f) * x, 289.0f)); }

// The tangent of 1/sqrt(r) at r = 0.7, so it is close only near there.
KPRV_FUNC float taylor_inv_sqrt(float r) { return 1.79284291400159f - 0.85373472095314f * r; }

KPRV_FUNC float3 float3_multiply_float3x3(float3 v, float3x3 m) {
    return make_float3(m.m11 * v.x + m.m12 * v.y + m.m13 * v.z, m.m21 * v.x + m.m22 * v.y + m.m23 * v.z,
                       m.m31 * v.x + m.m32 * v.y + m.m33 * v.z);
}

KPRV_FUNC float3x3 float3x3_multiply_float3x3(float3x3 m, float3x3 n) {
    float3x3 r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r.entries2[i][j] = m.entries2[i][0] * n.entries2[0][j] + m.entries2[i][1] * n.entries2[1][j] +
                               m.entries2[i][2] * n.entries2[2][j];
        }
    }
    return r;
}

KPRV_FUNC float4 float4_multiply_float4x4(float4 v, const float* m) {
    return make_float4(m[0] * v.x + m[1] * v.y + m[2] * v.z + m[3] * v.w,
                       m[4] * v.x + m[5] * v.y + m[6] * v.z + m[7] * v.w,
                       m[8] * v.x + m[9] * v.y + m[10] * v.z + m[11] * v.w,
                       m[12] * v.x + m[13] * v.y + m[14] * v.z + m[15] * v.w);
}

// out must not overlap m or n, whose elements are read again after the first writes. The result
// applies n first, then m.
KPRV_FUNC void float4x4_multiply_float4x4(const float* m, const float* n, float* out) {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            out[i * 4 + j] = m[i * 4] * n[j] + m[i * 4 + 1] * n[4 + j] + m[i * 4 + 2] * n[8 + j] +
                             m[i * 4 + 3] * n[12 + j];
        }
    }
}

#endif
