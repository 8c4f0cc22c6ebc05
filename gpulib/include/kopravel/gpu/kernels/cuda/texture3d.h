#ifndef KOPRAVEL_GPU_KERNELS_CUDA_TEXTURE3D_H
#define KOPRAVEL_GPU_KERNELS_CUDA_TEXTURE3D_H
// A 3D picture (lookup tables) as CUDA kernels receive it (see texture1d.h).

#include <cuda_runtime.h>
#include <cuda_fp16.h>

typedef struct {
    cudaTextureObject_t nearest;
    cudaTextureObject_t linear;
    cudaSurfaceObject_t surface;
    int width;
    int height;
    int depth;
    int is_half;
} kprv_texture3d;

static inline __device__ float4 kprv_read3d(const kprv_texture3d& t, int x, int y, int z) {
    return tex3D<float4>(t.nearest, (float)x + 0.5f, (float)y + 0.5f, (float)z + 0.5f);
}

static inline __device__ float4 kprv_sample3d(const kprv_texture3d& t, float u, float v, float w) {
    return tex3D<float4>(t.linear, u, v, w);
}

static inline __device__ void kprv_write3d(const kprv_texture3d& t, float4 c, int x, int y, int z) {
    if (t.is_half) {
        ushort4 h = make_ushort4(__half_as_ushort(__float2half(c.x)), __half_as_ushort(__float2half(c.y)),
                                 __half_as_ushort(__float2half(c.z)), __half_as_ushort(__float2half(c.w)));
        surf3Dwrite(h, t.surface, x * (int)sizeof(ushort4), y, z);
    } else {
        surf3Dwrite(c, t.surface, x * (int)sizeof(float4), y, z);
    }
}

#endif
