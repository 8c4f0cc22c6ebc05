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

KPRV_RESIZE_KERNEL(kernel_bilinear, tex2D_bilinear)
KPRV_RESIZE_KERNEL(kernel_bicubic, tex2D_bicubic)
KPRV_RESIZE_KERNEL(kernel_smooth_bicubic, tex2D_smooth_bicubic)
KPRV_RESIZE_KERNEL(kernel_box_average, tex2D_box_average)

#endif
