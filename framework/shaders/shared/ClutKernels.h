#ifndef KOPRAVEL_SHADERS_CLUT_KERNELS_H
#define KOPRAVEL_SHADERS_CLUT_KERNELS_H
// Colour lookup tables: identity generators and conversions between the 1D, 2D
// (tiled) and 3D layouts. A conversion reads the target's identity texel, looks
// that colour up in the source table and writes the result over the identity.

#if defined(KPRV_OPENCL) && defined(cl_khr_3d_image_writes)
#pragma OPENCL EXTENSION cl_khr_3d_image_writes : enable
#endif

// i / (n - 1), with 0 for a table of one entry.
KPRV_FUNC float clut_unit(int i, int n) { return n > 1 ? (float)i / (float)(n - 1) : 0.0f; }

KPRV_KERNEL void kernel_make1DLut(KPRV_TEXTURE1D_WRITE d1DLut, float2 compression) {
    Texel1d tex = KPRV_TEXEL1D(d1DLut);
    if (!get_texel_boundary(tex)) return;
    float v = compression.x * clut_unit(tex.gid, tex.size) + compression.y;
    write_image(d1DLut, make_float4(v, v, v, 1.0f), tex.gid);
}

KPRV_KERNEL void kernel_make3DLut(KPRV_TEXTURE3D_WRITE d3DLut, float2 compression) {
    Texel3d tex = KPRV_TEXEL3D(d3DLut);
    if (!get_texel_boundary(tex)) return;
    int n = tex.size.x;
    write_image(d3DLut,
                make_float4(compression.x * clut_unit(tex.gid.x, n) + compression.y,
                            compression.x * clut_unit(tex.gid.y, n) + compression.y,
                            compression.x * clut_unit(tex.gid.z, n) + compression.y, 1.0f),
                tex.gid);
}

// Tiles of Q = clevel^2 texels: red and green inside a tile, blue by the tile;
// coordinates are divided by Q.
KPRV_KERNEL void kernel_make2DLut(KPRV_TEXTURE2D_WRITE d2DLut, float2 compression, int clevel) {
    Texel2d tex = KPRV_TEXEL2D(d2DLut);
    if (!get_texel_boundary(tex)) return;
    float q = (float)(clevel * clevel);
    float tx = floorf((float)tex.gid.x / q);
    float ty = floorf((float)tex.gid.y / q);
    float r = ((float)tex.gid.x - tx * q) / q;
    float g = ((float)tex.gid.y - ty * q) / q;
    float b = (tx + (float)clevel * ty) / q;
    write_image(d2DLut,
                make_float4(compression.x * r + compression.y, compression.x * g + compression.y,
                            compression.x * b + compression.y, 1.0f),
                tex.gid);
}

// Tiled 2D table: blue picks two neighbouring tiles, red and green the position
// inside a tile (texel centres), the two tiles are mixed by the fraction of blue.
KPRV_FUNC float4 sample2DLut(float3 rgb, KPRV_TEXTURE2D_READ table) {
    float size = (float)KPRV_IMAGE2D_SIZE(table).x;
    float level = floorf(powf(size, 1.0f / 3.0f) + 0.5f);
    float q = level * level;
    float blue = rgb.z * (q - 1.0f);
    float t1 = floorf(blue), t2 = ceilf(blue);
    float inner = 1.0f / level - 1.0f / size;
    float u = 0.5f / size + inner * rgb.x;
    float v = 0.5f / size + inner * rgb.y;
    float4 c1 = read_image(table, make_float2(fmodf(t1, level) / level + u, floorf(t1 / level) / level + v));
    float4 c2 = read_image(table, make_float2(fmodf(t2, level) / level + u, floorf(t2 / level) / level + v));
    float4 c = mix(c1, c2, blue - t1);
    return make_float4(c.x, c.y, c.z, 1.0f);
}

KPRV_FUNC float4 lookup1DLut(float3 rgb, KPRV_TEXTURE1D_READ table) {
    float4 c = read_image(table, make_float4(rgb.x, rgb.y, rgb.z, 1.0f));
    return make_float4(c.x, c.y, c.z, 1.0f);
}

KPRV_FUNC float4 lookup2DLut(float3 rgb, KPRV_TEXTURE2D_READ table) { return sample2DLut(rgb, table); }

KPRV_FUNC float4 lookup3DLut(float3 rgb, KPRV_TEXTURE3D_READ table) {
    float4 c = read_image(table, rgb);
    return make_float4(c.x, c.y, c.z, 1.0f);
}

#define KPRV_CLUT_CONVERT(name, dim, src_dim, lookup)                                                  \
    KPRV_KERNEL void name(KPRV_TEXTURE##dim##D_READ DLutIdentity, KPRV_TEXTURE##dim##D_WRITE DLutOut,   \
                          KPRV_TEXTURE##src_dim##D_READ DLut) {                                        \
        Texel##dim##d tex = KPRV_TEXEL##dim##D(DLutOut);                                               \
        if (!get_texel_boundary(tex)) return;                                                          \
        write_image(DLutOut, lookup(to_float3(read_image(DLutIdentity, tex.gid)), DLut), tex.gid);     \
    }

KPRV_CLUT_CONVERT(kernel_resample1DLut_to_1DLut, 1, 1, lookup1DLut)
KPRV_CLUT_CONVERT(kernel_convert1DLut_to_2DLut, 2, 1, lookup1DLut)
KPRV_CLUT_CONVERT(kernel_convert1DLut_to_3DLut, 3, 1, lookup1DLut)
KPRV_CLUT_CONVERT(kernel_convert2DLut_to_1DLut, 1, 2, lookup2DLut)
KPRV_CLUT_CONVERT(kernel_resample2DLut_to_2DLut, 2, 2, lookup2DLut)
KPRV_CLUT_CONVERT(kernel_convert2DLut_to_3DLut, 3, 2, lookup2DLut)
KPRV_CLUT_CONVERT(kernel_convert3DLut_to_1DLut, 1, 3, lookup3DLut)
KPRV_CLUT_CONVERT(kernel_convert3DLut_to_2DLut, 2, 3, lookup3DLut)
KPRV_CLUT_CONVERT(kernel_resample3DLut_to_3DLut, 3, 3, lookup3DLut)

KPRV_KERNEL void kernel_copy_3DLut(KPRV_TEXTURE3D_READ d3DLut, KPRV_GLOBAL float* buffer, int channels) {
    Texel3d tex = KPRV_TEXEL3D(d3DLut);
    if (!get_texel_boundary(tex)) return;
    int n = tex.size.x;
    float4 c = read_image(d3DLut, tex.gid);
    int index = (tex.gid.x + n * tex.gid.y + n * n * tex.gid.z) * channels;
    if (channels > 0) buffer[index] = c.x;
    if (channels > 1) buffer[index + 1] = c.y;
    if (channels > 2) buffer[index + 2] = c.z;
    if (channels > 3) buffer[index + 3] = 1.0f;
}

#endif
