/*
 * Mixes each texel towards its own weighted grey by level, then lays the result over that grey
 * with saturation as the blend's opacity.
 */
#ifndef KOPRAVEL_SHADERS_FILM_SATURATION_H
#define KOPRAVEL_SHADERS_FILM_SATURATION_H
// Print saturation: the colour blended over its grey.

// One texel of the print saturation.
KPRV_FUNC float4 film_saturation_texel(float4 in, float level, float saturation) {
    float g = dot(rgb_of(in), kIMP_Y_YCbCr_factor);
    float4 grey = make_float4(g, g, g, 1.0f);
    // At level 0.25, a red of 0.8 with grey 0.4 becomes 0.7.
    float4 base = mix(in, grey, level);
    // The mix also moved alpha towards the grey's 1, so the source's own alpha is passed instead.
    return blend(grey, make_float4(base.x, base.y, base.z, in.w), KPRV_Normal, saturation);
}

KPRV_KERNEL void kernel_film_saturation(KPRV_TEXTURE2D_READ source,
                                        KPRV_TEXTURE2D_WRITE destination, float level,
                                        float saturation) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    float4 in = sampled_color(source, tex.size, tex.gid);
    write_image(destination, film_saturation_texel(in, level, saturation), tex.gid);
}

#endif
