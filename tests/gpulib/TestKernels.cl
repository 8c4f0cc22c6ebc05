// Kernels of the GPU library's tests, built under the library path
// "tests/gpulib/TestKernels.cl" (exported by the test executable).

#include "kopravel/gpu/kernels/lib.h"

typedef struct {
    float m[16];
} EchoMat4;
typedef struct {
    float m[9];
} EchoMat3;
typedef struct {
    float m[4];
} EchoMat2;

#define ECHO_BYTES(value)                                                   \
    {                                                                       \
        const uchar* p = (const uchar*)&(value);                            \
        for (uint i = 0; i < (uint)sizeof(value); ++i) out[n++] = p[i];     \
    }

KPRV_KERNEL void kernel_echo_scalars(KPRV_GLOBAL uchar* out, float f, int i, short s, char c, uint u, ushort us,
                                     uchar uc, int b) {
    if (get_global_id(0) != 0 || get_global_id(1) != 0) return;
    uint n = 0;
    ECHO_BYTES(f) ECHO_BYTES(i) ECHO_BYTES(s) ECHO_BYTES(c) ECHO_BYTES(u) ECHO_BYTES(us) ECHO_BYTES(uc) ECHO_BYTES(b)
}

KPRV_KERNEL void kernel_echo_vectors(KPRV_GLOBAL uchar* out, float2 f2, float3 f3, float4 f4, int2 i2, int3 i3,
                                     int4 i4, int2 b2, int3 b3, int4 b4) {
    if (get_global_id(0) != 0 || get_global_id(1) != 0) return;
    uint n = 0;
    ECHO_BYTES(f2) ECHO_BYTES(f3) ECHO_BYTES(f4) ECHO_BYTES(i2) ECHO_BYTES(i3) ECHO_BYTES(i4)
    ECHO_BYTES(b2) ECHO_BYTES(b3) ECHO_BYTES(b4)
}

KPRV_KERNEL void kernel_echo_matrices(KPRV_GLOBAL uchar* out, EchoMat4 m4, EchoMat3 m3, EchoMat2 m2) {
    if (get_global_id(0) != 0 || get_global_id(1) != 0) return;
    uint n = 0;
    ECHO_BYTES(m4) ECHO_BYTES(m3) ECHO_BYTES(m2)
}

KPRV_KERNEL void kernel_echo_records(KPRV_GLOBAL uchar* out, KPRV_GammaParameters gamma, KPRV_LogParameters log,
                                     KPRV_LutParameters lut, KPRV_StreamSpace space) {
    if (get_global_id(0) != 0 || get_global_id(1) != 0) return;
    uint n = 0;
    ECHO_BYTES(gamma) ECHO_BYTES(log) ECHO_BYTES(lut) ECHO_BYTES(space)
    // Fields read by name, after the raw bytes.
    KPRV_GLOBAL float* f = (KPRV_GLOBAL float*)(out + n);
    f[0] = gamma.gamma_side_break;
    f[1] = log.log2_base;
    f[2] = (float)lut.channels;
    f[3] = space.transform_func.cs_inverse_matrix[15];
    f[4] = space.transform_func.cs_params.log.linear_offset;
    f[5] = (float)space.transform_lut.inverse.size;
}

// Adds `amount` to every channel; reads only its own texel (safe in place).
KPRV_KERNEL void kernel_test_add(KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination, float amount) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    write_image(destination, read_image(source, tex.gid) + amount, tex.gid);
}

// Common-layer functions at fixed inputs, one float each.
KPRV_KERNEL void kernel_test_common(KPRV_TEXTURE2D_READ source, KPRV_GLOBAL float* out) {
    if (get_global_id(0) != 0 || get_global_id(1) != 0) return;
    out[0] = get_texel_boundary(make_texel2d(make_int2(1920, 5), make_int2(1920, 1080))) ? 1.0f : 0.0f;
    out[1] = get_texel_boundary(make_texel2d(make_int2(1919, 1079), make_int2(1920, 1080))) ? 1.0f : 0.0f;
    out[2] = tex2D_bilinear(source, 3.0f, 4.0f).x;
    out[3] = read_image(source, make_int2(-5, 2)).x;
    out[4] = float_construct(0u);
    out[5] = float_construct(0xFFFFFFFFu);
    out[6] = linear_log(0.37f, 0.0f, 2.0f, KPRV_Forward);
    out[7] = linear_log(0.37f, 0.0f, 2.0f, KPRV_Inverse);
    KPRV_GammaParameters g;
    g.enabled = 1;
    g.base = 2.0f;
    g.lin_side_break = 0.5f;
    g.lin_side_coeff = 10.0f;
    g.lin_side_offset = 0.0f;
    g.lin_side_slope = 1.0f;
    g.gamma_side_break = 0.1f;
    out[8] = gamma_forward_channel(0.5f, g);
    float m[16];
    for (int i = 0; i < 16; ++i) m[i] = (float)i;
    out[9] = matrix4x4_mul(m, make_float4(1.0f, 2.0f, 3.0f, 4.0f)).y;
    out[10] = (float)hash(1u);
    out[11] = lum(make_float3(1.0f, 1.0f, 1.0f));
}

// Counts the work items that pass the bounds test of a 1D image.
KPRV_KERNEL void kernel_test_count_1d(KPRV_TEXTURE1D_WRITE image, KPRV_GLOBAL int* count) {
    Texel1d tex = KPRV_TEXEL1D(image);
    if (!get_texel_boundary(tex)) return;
    atomic_inc(count);
}

// Lookup tables as the stages read them (read_image at a colour), beside the same read through
// a sampler with mirrored-repeat addressing: two RGBA results per colour of `colours` (xyz
// packed), the stages' read first.
__constant sampler_t mirrored_lut_sampler =
    CLK_NORMALIZED_COORDS_TRUE | CLK_ADDRESS_MIRRORED_REPEAT | CLK_FILTER_LINEAR;
KPRV_KERNEL void kernel_test_lut_reads(KPRV_TEXTURE3D_READ lut, KPRV_GLOBAL const float* colours,
                                       KPRV_GLOBAL float* out, int count) {
    const int i = KPRV_GID_X;
    if (i >= count || KPRV_GID_Y != 0) return;
    const float3 c = vload3(i, colours);
    vstore4(read_image(lut, c), 2 * i, out);
    vstore4(read_imagef(lut, mirrored_lut_sampler, (float4)(c, 0.0f)), 2 * i + 1, out);
}
