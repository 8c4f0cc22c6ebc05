#ifndef KOPRAVEL_GPU_KERNELS_OPENCL_STD_KERNELS_H
#define KOPRAVEL_GPU_KERNELS_OPENCL_STD_KERNELS_H
// Sampled colour (a source of any size resampled to the destination) and the
// library's standard kernels: pass-through, crop, flip, quarter turns and the
// RGBA buffer transfers.

#include "../resample.h"

// Source position of destination texel gid along one axis. A destination one texel wide (or
// high) samples the middle of the source along that axis.
KPRV_FUNC float kprv_source_coord(int source_size, int destination_size, int gid) {
    return destination_size > 1
               ? (float)gid / (float)(destination_size - 1) * (float)(source_size - 1)
               : 0.5f * (float)(source_size - 1);
}

KPRV_FUNC float2 kprv_source_position(int2 source_size, int2 destination_size, int2 gid) {
    return make_float2(kprv_source_coord(source_size.x, destination_size.x, gid.x),
                       kprv_source_coord(source_size.y, destination_size.y, gid.y));
}

KPRV_FUNC float4 sampled_color(KPRV_TEXTURE2D_READ source, int2 destination_size, int2 gid) {
    int2 source_size = KPRV_IMAGE2D_SIZE(source);
    if (source_size.x == destination_size.x && source_size.y == destination_size.y) {
        return read_image(source, gid);
    }
    float2 p = kprv_source_position(source_size, destination_size, gid);
    return tex2D_bilinear(source, p.x, p.y);
}

KPRV_FUNC float4 bicubic_sampled_color(KPRV_TEXTURE2D_READ source, int2 destination_size, int2 gid) {
    int2 source_size = KPRV_IMAGE2D_SIZE(source);
    if (source_size.x == destination_size.x && source_size.y == destination_size.y) {
        return read_image(source, gid);
    }
    float2 p = kprv_source_position(source_size, destination_size, gid);
    return tex2D_bicubic(source, p.x, p.y);
}

KPRV_FUNC float4 smooth_bicubic_sampled_color(KPRV_TEXTURE2D_READ source, int2 destination_size, int2 gid) {
    int2 source_size = KPRV_IMAGE2D_SIZE(source);
    if (source_size.x == destination_size.x && source_size.y == destination_size.y) {
        return read_image(source, gid);
    }
    float2 p = kprv_source_position(source_size, destination_size, gid);
    return tex2D_smooth_bicubic(source, p.x, p.y);
}

KPRV_FUNC float4 box_average_sampled_color(KPRV_TEXTURE2D_READ source, int2 destination_size, int2 gid) {
    int2 source_size = KPRV_IMAGE2D_SIZE(source);
    if (source_size.x == destination_size.x && source_size.y == destination_size.y) {
        return read_image(source, gid);
    }
    float2 p = kprv_source_position(source_size, destination_size, gid);
    return tex2D_box_average(source, p.x, p.y);
}

// Copy; resamples bilinearly when the sizes differ. Reads only its own texel
// when the sizes match, so it may run with source and destination the same.
KPRV_KERNEL void kernel_kopravel_pass(KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    write_image(destination, sampled_color(source, tex.size, tex.gid), tex.gid);
}

KPRV_KERNEL void kernel_crop(KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination, int origin_left,
                             int origin_top) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    write_image(destination, read_image(source, make_int2(tex.gid.x + origin_left, tex.gid.y + origin_top)),
                tex.gid);
}

KPRV_KERNEL void kernel_flip(KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination, unsigned int horizon,
                             unsigned int vertical) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    int x = horizon ? tex.size.x - 1 - tex.gid.x : tex.gid.x;
    int y = vertical ? tex.size.y - 1 - tex.gid.y : tex.gid.y;
    write_image(destination, read_image(source, make_int2(x, y)), tex.gid);
}

KPRV_KERNEL void kernel_rotate90(KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination, int up) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    int2 p = tex.gid;
    if (up == 1) {
        p = make_int2(tex.size.y - 1 - tex.gid.y, tex.gid.x);
    } else if (up == 2) {
        p = make_int2(tex.gid.y, tex.size.x - 1 - tex.gid.x);
    }
    write_image(destination, read_image(source, p), tex.gid);
}

// RGBA float buffer (rows from the top, 16 bytes a pixel) <-> texture.
KPRV_KERNEL void kernel_buffer_to_texture(KPRV_GLOBAL const float* p_Input, KPRV_TEXTURE2D_WRITE destination) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    // One 16-byte load per pixel (buffers are aligned far beyond 16 bytes).
    write_image(destination, ((KPRV_GLOBAL const float4*)p_Input)[tex.gid.y * tex.size.x + tex.gid.x], tex.gid);
}

KPRV_KERNEL void kernel_texture_to_buffer(KPRV_TEXTURE2D_READ source, KPRV_GLOBAL float* p_Output) {
    Texel2d tex = KPRV_TEXEL2D(source);
    if (!get_texel_boundary(tex)) return;
    ((KPRV_GLOBAL float4*)p_Output)[tex.gid.y * tex.size.x + tex.gid.x] = read_image(source, tex.gid);
}

#endif
