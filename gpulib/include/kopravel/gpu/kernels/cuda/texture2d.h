#ifndef KOPRAVEL_GPU_KERNELS_CUDA_TEXTURE2D_H
#define KOPRAVEL_GPU_KERNELS_CUDA_TEXTURE2D_H
// A 2D picture as CUDA kernels receive it: the leading part of the host's
// texture record (see texture1d.h). Offsets: 8 the texture object
// (normalised coordinates, mirrored repeat, linear filter except for half
// floats), 16 the surface object, 24 the width, 32 the height, 40 the
// normalised flag, 41 is_half, 48 the element size in bytes.
// Unfiltered reads go through the surface (clamped to the edge); linear
// samples through the texture object, or, for half floats, whose texture
// object cannot filter, from four unfiltered reads.

#include "texture1d.h"

typedef struct {
    unsigned long long host_dispatch;
    cudaTextureObject_t texture;
    cudaSurfaceObject_t surface;
    unsigned long long width;
    unsigned long long height;
    unsigned char normalized;
    unsigned char is_half;
    unsigned long long element_size;
} kprv_texture2d;

static inline __device__ float4 kprv_read2d(const kprv_texture2d& t, int x, int y) {
    if (t.is_half) {
        return kprv_decode_half(
            surf2Dread<ushort4>(t.surface, x * (int)sizeof(ushort4), y, cudaBoundaryModeClamp));
    }
    if (t.element_size == 8) {
        const ushort4 v =
            surf2Dread<ushort4>(t.surface, x * (int)sizeof(ushort4), y, cudaBoundaryModeClamp);
        return make_float4(v.x / 65535.0f, v.y / 65535.0f, v.z / 65535.0f, v.w / 65535.0f);
    }
    if (t.element_size == 4) {
        const uchar4 v =
            surf2Dread<uchar4>(t.surface, x * (int)sizeof(uchar4), y, cudaBoundaryModeClamp);
        return make_float4(v.x / 255.0f, v.y / 255.0f, v.z / 255.0f, v.w / 255.0f);
    }
    return surf2Dread<float4>(t.surface, x * (int)sizeof(float4), y, cudaBoundaryModeClamp);
}

static inline __device__ float4 kprv_sample2d(const kprv_texture2d& t, float u, float v) {
    if (!t.is_half) return tex2D<float4>(t.texture, u, v);
    const float px = kprv_mirror_texels(u, t.width) - 0.5f;
    const float py = kprv_mirror_texels(v, t.height) - 0.5f;
    const float ix = floorf(px), iy = floorf(py);
    const int x = (int)ix, y = (int)iy;
    const float4 top = kprv_lerp4(kprv_read2d(t, x, y), kprv_read2d(t, x + 1, y), px - ix);
    const float4 bottom =
        kprv_lerp4(kprv_read2d(t, x, y + 1), kprv_read2d(t, x + 1, y + 1), px - ix);
    return kprv_lerp4(top, bottom, py - iy);
}

static inline __device__ void kprv_write2d(const kprv_texture2d& t, float4 c, int x, int y) {
    if (t.is_half) {
        surf2Dwrite(kprv_encode_half(c), t.surface, x * (int)sizeof(ushort4), y);
    } else if (t.element_size == 8) {
        surf2Dwrite(make_ushort4(kprv_unorm16(c.x), kprv_unorm16(c.y), kprv_unorm16(c.z),
                                 kprv_unorm16(c.w)),
                    t.surface, x * (int)sizeof(ushort4), y);
    } else if (t.element_size == 4) {
        surf2Dwrite(
            make_uchar4(kprv_unorm8(c.x), kprv_unorm8(c.y), kprv_unorm8(c.z), kprv_unorm8(c.w)),
            t.surface, x * (int)sizeof(uchar4), y);
    } else {
        surf2Dwrite(c, t.surface, x * (int)sizeof(float4), y);
    }
}

#endif
