#ifndef KOPRAVEL_GPU_KERNELS_GAMMA_KERNELS_H
#define KOPRAVEL_GPU_KERNELS_GAMMA_KERNELS_H
// Gamma curve over a picture, mixed with the input by `impact`; alpha kept.
// Per texel: safe with source and destination the same image.

#include "gamma.h"

KPRV_KERNEL void kernel_gamma(KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination,
                              KPRV_GammaParameters params, KPRV_TransformDirection direction, float impact) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    float4 in = sampled_color(source, tex.size, tex.gid);
    float3 rgb = make_float3(in.x, in.y, in.z);
    float3 out = direction == KPRV_Forward ? apply_gamma_forward(rgb, params)
                 : direction == KPRV_Inverse ? apply_gamma_inverse(rgb, params)
                                             : rgb;
    out = mix(rgb, out, impact);
    write_image(destination, make_float4(out.x, out.y, out.z, in.w), tex.gid);
}

#endif
