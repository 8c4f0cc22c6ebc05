#ifndef KOPRAVEL_SHADERS_FILM_EXPAND_H
#define KOPRAVEL_SHADERS_FILM_EXPAND_H
// Black and white point expansion.

#include "shared/BlendKernels.h"

KPRV_KERNEL void kernel_film_expand(KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination,
                                    float black_point, float white_point, float impact, int mode) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    float4 in = sampled_color(source, tex.size, tex.gid);
    // Equal points would divide by zero: the range never gets narrower than 1e-6.
    float range = fmaxf(white_point - black_point, 1.0e-6f);
    float4 e = clamp((in - black_point) / range, 0.0f, 1.0f);
    float4 out = blend(in, e, mode, impact);
    write_image(destination, make_float4(out.x, out.y, out.z, in.w), tex.gid);
}

#endif
