#ifndef KOPRAVEL_SHADERS_CLUT_NORMALIZE_H
#define KOPRAVEL_SHADERS_CLUT_NORMALIZE_H
// Re-encoding of the tone curve that the film LUTs expect: Rec.709 gamma to
// sRGB (direction 0), or back.

KPRV_KERNEL void kernel_kopravel_clut_normalize(KPRV_TEXTURE2D_READ source,
                                                KPRV_TEXTURE2D_WRITE destination,
                                                unsigned int direction) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    float4 in = sampled_color(source, tex.size, tex.gid);
    float3 rgb = make_float3(in.x, in.y, in.z);
    rgb = direction == 0 ? IMPrgb2srgb(rec709_gamma22_to_rec709_linear(rgb))
                         : IMPsrgb2rgb(rec709_linear_to_rec709_gamma22(rgb));
    write_image(destination, make_float4(rgb.x, rgb.y, rgb.z, in.w), tex.gid);
}

#endif
