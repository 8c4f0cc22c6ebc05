#ifndef KOPRAVEL_GPU_KERNELS_RESIZE_KERNELS_H
#define KOPRAVEL_GPU_KERNELS_RESIZE_KERNELS_H
// Interpolating resize: these always sample, also when the sizes match.

#define KPRV_RESIZE_KERNEL(name, sampler)                                                            \
    KPRV_KERNEL void name(KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination) {          \
        Texel2d tex = KPRV_TEXEL2D(destination);                                                     \
        if (!get_texel_boundary(tex)) return;                                                        \
        float2 p = kprv_source_position(KPRV_IMAGE2D_SIZE(source), tex.size, tex.gid);               \
        write_image(destination, sampler(source, p.x, p.y), tex.gid);                                \
    }

// Bilinear and bicubic resizes work on tiles (std_kernels.h): the group reads the source
// texels its taps reach once, then samples them from local memory. A bilinear group whose
// taps barely overlap (reductions to about 1.8:1 and below) reads the image per texel, as a
// bicubic group does beyond a reduction of about 2.3:1.
#define KPRV_TILED_RESIZE_KERNEL(name, before, after, area, tile_sample)                        \
    KPRV_KERNEL_GROUP(KPRV_TILE_GROUP_X, KPRV_TILE_GROUP_Y)                                     \
    void name(KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination) {                   \
        KPRV_LOCAL float4 tile[KPRV_TILE_W * KPRV_TILE_H];                                      \
        KPRV_LOCAL int sizes[4];                                                                \
        int2 source_size = KPRV_IMAGE2D_SIZE(source);                                           \
        int2 destination_size = KPRV_IMAGE2D_SIZE(destination);                                 \
        const KprvTile t = kprv_resample_tile(source_size, destination_size, (before), (after), \
                                              make_int2(KPRV_TILE_W, KPRV_TILE_H), (area));     \
        if (t.extent.x > 0) {                                                                   \
            kprv_tile_load(tile, KPRV_TILE_W, source, t);                                       \
            kprv_tile_keep_sizes(sizes, source_size, destination_size);                         \
            KPRV_BARRIER();                                                                     \
            source_size = kprv_tile_source_size(sizes);                                         \
            destination_size = kprv_tile_destination_size(sizes);                               \
        }                                                                                       \
        Texel2d tex = make_texel2d(make_int2(KPRV_GID_X, KPRV_GID_Y), destination_size);        \
        if (!get_texel_boundary(tex)) return;                                                   \
        float2 p = kprv_source_position(source_size, tex.size, tex.gid);                        \
        write_image(destination, tile_sample(tile, KPRV_TILE_W, t, source, p.x, p.y), tex.gid); \
    }

// A bilinear tile pays when it holds fewer texels than the group's four reads a texel.
KPRV_TILED_RESIZE_KERNEL(kernel_bilinear, 0, 1, 4 * KPRV_TILE_ITEMS, tile_bilinear)
KPRV_TILED_RESIZE_KERNEL(kernel_bicubic, 1, 2, KPRV_TILE_W * KPRV_TILE_H, tile_bicubic)
KPRV_RESIZE_KERNEL(kernel_smooth_bicubic, tex2D_smooth_bicubic)
KPRV_RESIZE_KERNEL(kernel_box_average, tex2D_box_average)

#endif
