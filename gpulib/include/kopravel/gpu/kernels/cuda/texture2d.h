#ifndef KOPRAVEL_GPU_KERNELS_CUDA_TEXTURE2D_H
#define KOPRAVEL_GPU_KERNELS_CUDA_TEXTURE2D_H
// A 2D picture as CUDA kernels receive it (see texture1d.h).

#include <cuda_runtime.h>
#include <cuda_fp16.h>

typedef struct {
    cudaTextureObject_t nearest;
    cudaTextureObject_t linear;
    cudaSurfaceObject_t surface;
    int width;
    int height;
    int is_half;
} kprv_texture2d;

static inline __device__ float4 kprv_read2d(const kprv_texture2d& t, int x, int y) {
    return tex2D<float4>(t.nearest, (float)x + 0.5f, (float)y + 0.5f);
}

static inline __device__ float4 kprv_sample2d(const kprv_texture2d& t, float u, float v) {
    return tex2D<float4>(t.linear, u, v);
}

static inline __device__ void kprv_write2d(const kprv_texture2d& t, float4 c, int x, int y) {
    if (t.is_half) {
        ushort4 h = make_ushort4(__half_as_ushort(__float2half(c.x)), __half_as_ushort(__float2half(c.y)),
                                 __half_as_ushort(__float2half(c.z)), __half_as_ushort(__float2half(c.w)));
        surf2Dwrite(h, t.surface, x * (int)sizeof(ushort4), y);
    } else {
        surf2Dwrite(c, t.surface, x * (int)sizeof(float4), y);
    }
}

#endif
