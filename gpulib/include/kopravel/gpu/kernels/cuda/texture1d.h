#ifndef KOPRAVEL_GPU_KERNELS_CUDA_TEXTURE1D_H
#define KOPRAVEL_GPU_KERNELS_CUDA_TEXTURE1D_H
// A 1D picture as CUDA kernels receive it. A texture argument is the host's
// texture record itself (cuda::TextureHolder, gpulib/src/platforms/cuda): the
// kernel's parameter is the leading part of that record, so the fields below
// sit at the record's offsets (8-byte words, little-endian):
//   0 the host object's dispatch word (not read), 8 the texture object
//   (normalised coordinates, mirrored repeat), 16 the surface object,
//   24 the width, 32 the normalised flag.
// A 1D picture is always four 32-bit floats a texel, read without filtering
// by its texture object; linear samples are interpolated here, as OpenCL's
// linear sampler does.

#include <cuda_fp16.h>
#include <cuda_runtime.h>

typedef struct {
    unsigned long long host_dispatch;
    cudaTextureObject_t texture;
    cudaSurfaceObject_t surface;
    unsigned long long width;
    unsigned char normalized;
} kprv_texture1d;

// Mirrored repeat of a normalised position, as OpenCL defines it, in texels.
static inline __device__ float kprv_mirror_texels(float s, unsigned long long size) {
    const float whole = 2.0f * rintf(0.5f * s);
    return fabsf(s - whole) * (float)size;
}

static inline __device__ int kprv_clamp_index(int i, unsigned long long size) {
    const int last = (int)size - 1;
    return i < 0 ? 0 : (i > last ? last : i);
}

static inline __device__ float4 kprv_fetch1d(const kprv_texture1d& t, int x) {
    return tex1D<float4>(t.texture, ((float)kprv_clamp_index(x, t.width) + 0.5f) / (float)t.width);
}

static inline __device__ float4 kprv_lerp4(float4 a, float4 b, float f) {
    return make_float4(a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f,
                       a.w + (b.w - a.w) * f);
}

static inline __device__ float4 kprv_read1d(const kprv_texture1d& t, int x) {
    return kprv_fetch1d(t, x);
}

static inline __device__ float4 kprv_sample1d(const kprv_texture1d& t, float u) {
    const float p = kprv_mirror_texels(u, t.width) - 0.5f;
    const float i = floorf(p);
    return kprv_lerp4(kprv_fetch1d(t, (int)i), kprv_fetch1d(t, (int)i + 1), p - i);
}

static inline __device__ void kprv_write1d(const kprv_texture1d& t, float4 c, int x) {
    surf1Dwrite(c, t.surface, x * (int)sizeof(float4));
}

// ---- Texels of 2D and 3D pictures by their element size ----
// 16 bytes: four 32-bit floats; is_half: four 16-bit floats kept as 16-bit
// integers; 8: four 16-bit unsigned integers; 4: four 8-bit unsigned integers
// (the last two read as 0..1, as OpenCL's normalised channels).

static inline __device__ float4 kprv_decode_half(ushort4 h) {
    return make_float4(__half2float(__ushort_as_half(h.x)), __half2float(__ushort_as_half(h.y)),
                       __half2float(__ushort_as_half(h.z)), __half2float(__ushort_as_half(h.w)));
}

static inline __device__ ushort4 kprv_encode_half(float4 c) {
    return make_ushort4(__half_as_ushort(__float2half(c.x)), __half_as_ushort(__float2half(c.y)),
                        __half_as_ushort(__float2half(c.z)), __half_as_ushort(__float2half(c.w)));
}

static inline __device__ unsigned short kprv_unorm16(float v) {
    return (unsigned short)(fminf(fmaxf(v, 0.0f), 1.0f) * 65535.0f + 0.5f);
}

static inline __device__ unsigned char kprv_unorm8(float v) {
    return (unsigned char)(fminf(fmaxf(v, 0.0f), 1.0f) * 255.0f + 0.5f);
}

#endif
