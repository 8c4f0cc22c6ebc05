#ifndef KOPRAVEL_SHADERS_CLUT_KERNELS_H
#define KOPRAVEL_SHADERS_CLUT_KERNELS_H
// Colour lookup tables: identity generators and conversions between the 1D, 2D
// (tiled) and 3D layouts. A conversion reads the target's identity texel, looks
// that colour up in the source table and writes the result over the identity.

#ifdef cl_khr_3d_image_writes
#pragma OPENCL EXTENSION cl_khr_3d_image_writes : enable
#endif

// i / (n - 1), with 0 for a table of one entry.
static inline float clut_unit(int i, int n) { return n > 1 ? (float)i / (float)(n - 1) : 0.0f; }

__kernel void kernel_make1DLut(__write_only image1d_t d1DLut, float2 compression) {
    int x = get_global_id(0);
    int n = get_image_width(d1DLut);
    if (x >= n) return;
    float v = compression.x * clut_unit(x, n) + compression.y;
    write_imagef(d1DLut, x, (float4)(v, v, v, 1.0f));
}

__kernel void kernel_make3DLut(__write_only image3d_t d3DLut, float2 compression) {
    int3 gid = (int3)(get_global_id(0), get_global_id(1), get_global_id(2));
    int n = get_image_width(d3DLut);
    if (gid.x >= n || gid.y >= get_image_height(d3DLut) || gid.z >= get_image_depth(d3DLut)) return;
    float3 c = compression.x * (float3)(clut_unit(gid.x, n), clut_unit(gid.y, n), clut_unit(gid.z, n)) +
               compression.y;
    write_imagef(d3DLut, (int4)(gid, 0), (float4)(c, 1.0f));
}

__kernel void kernel_make2DLut(__write_only image2d_t d2DLut, float2 compression, int clevel) {
    int2 gid = (int2)(get_global_id(0), get_global_id(1));
    int2 size = get_image_dim(d2DLut);
    if (gid.x >= size.x || gid.y >= size.y) return;
    float q = (float)(clevel * clevel);
    float tx = floor((float)gid.x / q);
    float ty = floor((float)gid.y / q);
    float3 c = (float3)(((float)gid.x - tx * q) / q, ((float)gid.y - ty * q) / q, (tx + clevel * ty) / q);
    c = compression.x * c + compression.y;
    write_imagef(d2DLut, gid, (float4)(c, 1.0f));
}

// Tiled 2D table: blue picks two neighbouring tiles, red and green the position
// inside a tile (texel centres), the two tiles are mixed by the fraction of blue.
static inline float4 sample2DLut(float3 rgb, __read_only image2d_t table) {
    float size = (float)get_image_width(table);
    float level = round(cbrt(size));
    float q = level * level;
    float blue = rgb.z * (q - 1.0f);
    float t1 = floor(blue), t2 = ceil(blue);
    float2 tile1 = (float2)(fmod(t1, level), floor(t1 / level));
    float2 tile2 = (float2)(fmod(t2, level), floor(t2 / level));
    float2 inner = 0.5f / size + (1.0f / level - 1.0f / size) * rgb.xy;
    float4 c1 = read_image(table, tile1 / level + inner);
    float4 c2 = read_image(table, tile2 / level + inner);
    return (float4)(mix(c1, c2, blue - floor(blue)).xyz, 1.0f);
}

static inline float4 lookup1DLut(float3 rgb, __read_only image1d_t table) {
    return (float4)(read_image(table, (float4)(rgb, 1.0f)).xyz, 1.0f);
}

static inline float4 lookup3DLut(float3 rgb, __read_only image3d_t table) {
    return (float4)(read_image(table, rgb).xyz, 1.0f);
}

#define KPRV_CLUT_TO_1D(name, src_type, lookup)                                                        \
    __kernel void name(__read_only image1d_t DLutIdentity, __write_only image1d_t DLutOut,             \
                       __read_only src_type DLut) {                                                    \
        int x = get_global_id(0);                                                                      \
        if (x >= get_image_width(DLutOut)) return;                                                     \
        float4 id = read_image(DLutIdentity, x);                                                       \
        write_imagef(DLutOut, x, lookup(id.xyz, DLut));                                                \
    }

#define KPRV_CLUT_TO_2D(name, src_type, lookup)                                                        \
    __kernel void name(__read_only image2d_t DLutIdentity, __write_only image2d_t DLutOut,             \
                       __read_only src_type DLut) {                                                    \
        int2 gid = (int2)(get_global_id(0), get_global_id(1));                                         \
        int2 size = get_image_dim(DLutOut);                                                            \
        if (gid.x >= size.x || gid.y >= size.y) return;                                                \
        float4 id = read_image(DLutIdentity, gid);                                                     \
        write_imagef(DLutOut, gid, lookup(id.xyz, DLut));                                              \
    }

#define KPRV_CLUT_TO_3D(name, src_type, lookup)                                                        \
    __kernel void name(__read_only image3d_t DLutIdentity, __write_only image3d_t DLutOut,             \
                       __read_only src_type DLut) {                                                    \
        int3 gid = (int3)(get_global_id(0), get_global_id(1), get_global_id(2));                       \
        if (gid.x >= get_image_width(DLutOut) || gid.y >= get_image_height(DLutOut) ||                 \
            gid.z >= get_image_depth(DLutOut))                                                         \
            return;                                                                                    \
        float4 id = read_image(DLutIdentity, gid);                                                     \
        write_imagef(DLutOut, (int4)(gid, 0), lookup(id.xyz, DLut));                                   \
    }

static inline float4 lookup2DLut(float3 rgb, __read_only image2d_t table) { return sample2DLut(rgb, table); }

KPRV_CLUT_TO_1D(kernel_resample1DLut_to_1DLut, image1d_t, lookup1DLut)
KPRV_CLUT_TO_2D(kernel_convert1DLut_to_2DLut, image1d_t, lookup1DLut)
KPRV_CLUT_TO_3D(kernel_convert1DLut_to_3DLut, image1d_t, lookup1DLut)
KPRV_CLUT_TO_1D(kernel_convert2DLut_to_1DLut, image2d_t, lookup2DLut)
KPRV_CLUT_TO_2D(kernel_resample2DLut_to_2DLut, image2d_t, lookup2DLut)
KPRV_CLUT_TO_3D(kernel_convert2DLut_to_3DLut, image2d_t, lookup2DLut)
KPRV_CLUT_TO_1D(kernel_convert3DLut_to_1DLut, image3d_t, lookup3DLut)
KPRV_CLUT_TO_2D(kernel_convert3DLut_to_2DLut, image3d_t, lookup3DLut)
KPRV_CLUT_TO_3D(kernel_resample3DLut_to_3DLut, image3d_t, lookup3DLut)

__kernel void kernel_copy_3DLut(__read_only image3d_t d3DLut, __global float* buffer, int channels) {
    int3 gid = (int3)(get_global_id(0), get_global_id(1), get_global_id(2));
    int n = get_image_width(d3DLut);
    if (gid.x >= n || gid.y >= get_image_height(d3DLut) || gid.z >= get_image_depth(d3DLut)) return;
    float4 c = read_image(d3DLut, gid);
    int index = (gid.x + n * gid.y + n * n * gid.z) * channels;
    float v[4] = {c.x, c.y, c.z, 1.0f};
    for (int i = 0; i < min(channels, 4); ++i) buffer[index + i] = v[i];
}

#endif
