/*
 * Turns source luminance into an opaque grey mask, texel by texel.
 */
#ifndef KOPRAVEL_SHADERS_EXPOSURE_THRESHOLD_H
#define KOPRAVEL_SHADERS_EXPOSURE_THRESHOLD_H
// A soft luminance threshold mask around threshold, widened by low and high.

#include "shared/KernelUtils.h"

KPRV_KERNEL void kernel_exposure_threshold_mask(KPRV_TEXTURE2D_READ source,
                                                KPRV_TEXTURE2D_WRITE destination, float threshold,
                                                float low, float high, unsigned int inverse) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    float4 in = bicubic_sampled_color(source, tex.size, tex.gid);
    float l = clamp(lum(rgb_of(in)), 0.0f, 1.0f);
    // Inverts the luminance, not the finished mask, so low and high swap sides. With threshold
    // 0.7, low 0.1 and high 0.2, the mask rises as source luminance falls from 0.4 to 0.1.
    if (inverse) l = clamp(1.0f - l, 0.0f, 1.0f);
    float m =
        safe_smoothstep(clamp(threshold - low, 0.0f, 1.0f), clamp(threshold + high, 0.0f, 1.0f), l);
    write_image(destination, make_float4(m, m, m, 1.0f), tex.gid);
}

#endif
