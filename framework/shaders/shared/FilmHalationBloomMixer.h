/*
 * Per-texel kernel that picks one of several sums or differences of input, halated image and bloom
 * from the enable and mask flags, passing the input through when both effects are off.
 */
#ifndef KOPRAVEL_SHADERS_FILM_HALATION_BLOOM_MIXER_H
#define KOPRAVEL_SHADERS_FILM_HALATION_BLOOM_MIXER_H
// Combines the halated image and the bloom contribution, computed side by side
// from the same input, honouring each effect's mask view.

#include "shared/KernelUtils.h"

KPRV_KERNEL void kernel_halation_bloom_mixer(
    KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination, KPRV_TEXTURE2D_READ bloom_source,
    KPRV_TEXTURE2D_READ halation_source, unsigned int bloom_enabled, unsigned int halation_enabled,
    unsigned int bloom_mask_mode, unsigned int halation_mask_mode) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    float4 src = sampled_color(source, tex.size, tex.gid);
    float3 in = rgb_of(src);
    float3 H = rgb_of(sampled_color(halation_source, tex.size, tex.gid));
    float3 B = rgb_of(sampled_color(bloom_source, tex.size, tex.gid));
    float3 res = in;
    if (halation_enabled && bloom_enabled) {
        if (bloom_mask_mode && halation_mask_mode) {
            // Per-channel maximum, so overlapping masks show the stronger one: in 0.5, H 0.7, B
            // 0.1 gives 0.2.
            res = fmaxf(H - in, B);
        } else if (bloom_mask_mode) {
            res = B;
        } else if (halation_mask_mode) {
            res = H - in;
        } else {
            // H already contains the input and B does not, so adding the input again would count
            // it twice.
            res = H + B;
        }
    } else if (halation_enabled) {
        res = halation_mask_mode ? H - in : H;
    } else if (bloom_enabled) {
        // Without halation, nothing else supplies the input, so it is added here.
        res = bloom_mask_mode ? B : B + in;
    }
    // Alpha comes from the source in every mode.
    write_image(destination, to_float4(res, src.w), tex.gid);
}

#endif
