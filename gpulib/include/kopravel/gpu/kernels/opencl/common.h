#ifndef KOPRAVEL_GPU_KERNELS_OPENCL_COMMON_H
#define KOPRAVEL_GPU_KERNELS_OPENCL_COMMON_H
// Work items, bounds and image access. Every kernel runs one work item per
// texel of the picture it writes and starts with the bounds test: launch grids
// are rounded up to whole work groups.

#include "../type_cast.h"
#include "../hash_utils.h"

KPRV_FUNC Texel1d make_texel1d(int gid, int size) {
    Texel1d t;
    t.gid = gid;
    t.size = size;
    return t;
}
KPRV_FUNC Texel2d make_texel2d(int2 gid, int2 size) {
    Texel2d t;
    t.gid = gid;
    t.size = size;
    return t;
}
KPRV_FUNC Texel3d make_texel3d(int3 gid, int3 size) {
    Texel3d t;
    t.gid = gid;
    t.size = size;
    return t;
}

// The work item of a kernel writing the image `img`.
#define KPRV_TEXEL1D(img) make_texel1d(KPRV_GID_X, KPRV_IMAGE1D_SIZE(img))
#define KPRV_TEXEL2D(img) make_texel2d(make_int2(KPRV_GID_X, KPRV_GID_Y), KPRV_IMAGE2D_SIZE(img))
#define KPRV_TEXEL3D(img) \
    make_texel3d(make_int3(KPRV_GID_X, KPRV_GID_Y, KPRV_GID_Z), KPRV_IMAGE3D_SIZE(img))

// False when the work item lies outside the written image.
// A 1D extent is launched on the library's two-dimensional work groups (16 rows),
// so only the first row and layer of work items belong to the image: the others
// would convert a texel again, which in place is wrong.
KPRV_FUNC bool get_texel_boundary(Texel1d t) { return t.gid < t.size && KPRV_GID_Y == 0 && KPRV_GID_Z == 0; }
KPRV_FUNC bool get_texel_boundary(Texel2d t) { return t.gid.x < t.size.x && t.gid.y < t.size.y; }
KPRV_FUNC bool get_texel_boundary(Texel3d t) {
    return t.gid.x < t.size.x && t.gid.y < t.size.y && t.gid.z < t.size.z;
}

// Normalised position: the first and last texels map to exactly 0 and 1.
KPRV_FUNC float get_texel_coords(Texel1d t) { return (float)t.gid / (float)(t.size - 1); }
KPRV_FUNC float2 get_texel_coords(Texel2d t) {
    return make_float2((float)t.gid.x / (float)(t.size.x - 1), (float)t.gid.y / (float)(t.size.y - 1));
}
KPRV_FUNC float3 get_texel_coords(Texel3d t) {
    return make_float3((float)t.gid.x / (float)(t.size.x - 1), (float)t.gid.y / (float)(t.size.y - 1),
                       (float)t.gid.z / (float)(t.size.z - 1));
}

// Unfiltered reads at texel positions (out-of-range positions read the edge).
KPRV_FUNC float4 read_image(KPRV_TEXTURE1D_READ img, int x) { return KPRV_READ1D(img, x); }
KPRV_FUNC float4 read_image(KPRV_TEXTURE2D_READ img, int2 p) { return KPRV_READ2D(img, p.x, p.y); }
KPRV_FUNC float4 read_image(KPRV_TEXTURE3D_READ img, int3 p) { return KPRV_READ3D(img, p.x, p.y, p.z); }

// Filtered reads at normalised positions.
KPRV_FUNC float4 read_image(KPRV_TEXTURE1D_READ img, float x) { return KPRV_SAMPLE1D(img, x); }
KPRV_FUNC float4 read_image(KPRV_TEXTURE2D_READ img, float2 p) { return KPRV_SAMPLE2D(img, p.x, p.y); }
KPRV_FUNC float4 read_image(KPRV_TEXTURE3D_READ img, float3 p) { return KPRV_SAMPLE3D(img, p.x, p.y, p.z); }
KPRV_FUNC float4 read_image(KPRV_TEXTURE3D_READ img, float4 p) { return KPRV_SAMPLE3D(img, p.x, p.y, p.z); }

// Per-channel curve lookup through a 1D table; alpha passes through.
KPRV_FUNC float4 read_image(KPRV_TEXTURE1D_READ curve, float4 c) {
    return make_float4(KPRV_SAMPLE1D(curve, c.x).x, KPRV_SAMPLE1D(curve, c.y).y, KPRV_SAMPLE1D(curve, c.z).z,
                       c.w);
}

KPRV_FUNC void write_image(KPRV_TEXTURE1D_WRITE img, float4 colour, int x) { KPRV_WRITE1D(img, colour, x); }
KPRV_FUNC void write_image(KPRV_TEXTURE2D_WRITE img, float4 colour, int2 p) {
    KPRV_WRITE2D(img, colour, p.x, p.y);
}
KPRV_FUNC void write_image(KPRV_TEXTURE3D_WRITE img, float4 colour, int3 p) {
    KPRV_WRITE3D(img, colour, p.x, p.y, p.z);
}

#endif
