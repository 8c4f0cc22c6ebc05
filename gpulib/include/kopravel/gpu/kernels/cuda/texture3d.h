#ifndef KOPRAVEL_GPU_KERNELS_CUDA_TEXTURE3D_H
#define KOPRAVEL_GPU_KERNELS_CUDA_TEXTURE3D_H
// A 3D picture (lookup tables) as CUDA kernels receive it: the leading part of
// the host's texture record (see texture1d.h). Offsets: 8 the texture object,
// 16 the surface object, 24 the width, 32 the height, 40 the depth, 48 the
// normalised flag, 49 is_half, 56 the element size in bytes. Reads and writes as for
// 2D pictures (texture2d.h); samples clamp to the edge (below).

#include "texture1d.h"

typedef struct {
    unsigned long long host_dispatch;
    cudaTextureObject_t texture;
    cudaSurfaceObject_t surface;
    unsigned long long width;
    unsigned long long height;
    unsigned long long depth;
    unsigned char normalized;
    unsigned char is_half;
    unsigned long long element_size;
} kprv_texture3d;

static inline __device__ float4 kprv_read3d(const kprv_texture3d& t, int x, int y, int z) {
    z = kprv_clamp_index(z, t.depth);
    if (t.is_half) {
        return kprv_decode_half(
            surf3Dread<ushort4>(t.surface, x * (int)sizeof(ushort4), y, z, cudaBoundaryModeClamp));
    }
    if (t.element_size == 8) {
        const ushort4 v =
            surf3Dread<ushort4>(t.surface, x * (int)sizeof(ushort4), y, z, cudaBoundaryModeClamp);
        return make_float4(v.x / 65535.0f, v.y / 65535.0f, v.z / 65535.0f, v.w / 65535.0f);
    }
    if (t.element_size == 4) {
        const uchar4 v =
            surf3Dread<uchar4>(t.surface, x * (int)sizeof(uchar4), y, z, cudaBoundaryModeClamp);
        return make_float4(v.x / 255.0f, v.y / 255.0f, v.z / 255.0f, v.w / 255.0f);
    }
    return surf3Dread<float4>(t.surface, x * (int)sizeof(float4), y, z, cudaBoundaryModeClamp);
}

// A normalised position held to 0..1, in texels (NaN reads the first texel).
static inline __device__ float kprv_clamp_texels(float s, unsigned long long size) {
    return fminf(fmaxf(s, 0.0f), 1.0f) * (float)size;
}

// A 3D picture is a lookup table: its texture object clamps to the edge (a colour outside
// 0..1 takes the edge cell, as OpenCL's lut_sampler does), and so do the half-float samples.
static inline __device__ float4 kprv_sample3d(const kprv_texture3d& t, float u, float v, float w) {
    if (!t.is_half) return tex3D<float4>(t.texture, u, v, w);
    const float px = kprv_clamp_texels(u, t.width) - 0.5f;
    const float py = kprv_clamp_texels(v, t.height) - 0.5f;
    const float pz = kprv_clamp_texels(w, t.depth) - 0.5f;
    const float ix = floorf(px), iy = floorf(py), iz = floorf(pz);
    const int x = (int)ix, y = (int)iy, z = (int)iz;
    const float fx = px - ix, fy = py - iy;
    float4 layer[2];
    for (int k = 0; k < 2; ++k) {
        const float4 top =
            kprv_lerp4(kprv_read3d(t, x, y, z + k), kprv_read3d(t, x + 1, y, z + k), fx);
        const float4 bottom =
            kprv_lerp4(kprv_read3d(t, x, y + 1, z + k), kprv_read3d(t, x + 1, y + 1, z + k), fx);
        layer[k] = kprv_lerp4(top, bottom, fy);
    }
    return kprv_lerp4(layer[0], layer[1], pz - iz);
}

static inline __device__ void kprv_write3d(const kprv_texture3d& t, float4 c, int x, int y, int z) {
    if (t.is_half) {
        surf3Dwrite(kprv_encode_half(c), t.surface, x * (int)sizeof(ushort4), y, z);
    } else if (t.element_size == 8) {
        surf3Dwrite(make_ushort4(kprv_unorm16(c.x), kprv_unorm16(c.y), kprv_unorm16(c.z),
                                 kprv_unorm16(c.w)),
                    t.surface, x * (int)sizeof(ushort4), y, z);
    } else if (t.element_size == 4) {
        surf3Dwrite(
            make_uchar4(kprv_unorm8(c.x), kprv_unorm8(c.y), kprv_unorm8(c.z), kprv_unorm8(c.w)),
            t.surface, x * (int)sizeof(uchar4), y, z);
    } else {
        surf3Dwrite(c, t.surface, x * (int)sizeof(float4), y, z);
    }
}

#endif
