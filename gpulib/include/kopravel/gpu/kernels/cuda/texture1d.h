#ifndef KOPRAVEL_GPU_KERNELS_CUDA_TEXTURE1D_H
#define KOPRAVEL_GPU_KERNELS_CUDA_TEXTURE1D_H
// A 1D picture as CUDA kernels receive it: two texture objects (unfiltered
// texel reads clamped to the edge; filtered reads at normalised positions with
// mirrored repeat), the surface the picture is written through, its width and
// whether its channels are 16-bit floats.

#include <cuda_runtime.h>
#include <cuda_fp16.h>

typedef struct {
    cudaTextureObject_t nearest;
    cudaTextureObject_t linear;
    cudaSurfaceObject_t surface;
    int width;
    int is_half;
} kprv_texture1d;

static inline __device__ float4 kprv_read1d(const kprv_texture1d& t, int x) {
    return tex1D<float4>(t.nearest, (float)x + 0.5f);
}

static inline __device__ float4 kprv_sample1d(const kprv_texture1d& t, float u) {
    return tex1D<float4>(t.linear, u);
}

static inline __device__ void kprv_write1d(const kprv_texture1d& t, float4 c, int x) {
    if (t.is_half) {
        ushort4 h = make_ushort4(__half_as_ushort(__float2half(c.x)), __half_as_ushort(__float2half(c.y)),
                                 __half_as_ushort(__float2half(c.z)), __half_as_ushort(__float2half(c.w)));
        surf1Dwrite(h, t.surface, x * (int)sizeof(ushort4));
    } else {
        surf1Dwrite(c, t.surface, x * (int)sizeof(float4));
    }
}

#endif
