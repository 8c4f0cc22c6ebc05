#ifndef KOPRAVEL_SHADERS_FILM_PRINT_H
#define KOPRAVEL_SHADERS_FILM_PRINT_H
// The film print: the print exposure model, the print contrast and the colour
// density baked into a 3D LUT over the identity grid, and the LUT applied to
// the picture.

#include "kopravel/framework/shaders/shared/PrintExposure.h"

#if defined(KPRV_OPENCL) && defined(cl_khr_3d_image_writes)
#pragma OPENCL EXTENSION cl_khr_3d_image_writes : enable
#endif

// Pulls the colour towards its largest component by the density (negative
// density pulls it away).
KPRV_FUNC float3 print_color_density(float3 rgb, float density) {
    float l = lum(rgb);
    float m = fmaxf(fmaxf(rgb.x, rgb.y), rgb.z);
    return clamp(mix(rgb, make_float3(m, m, m), (m - l) * (-density)), 0.0f, 1.0f);
}

KPRV_KERNEL void kernel_film_print_lut(KPRV_TEXTURE3D_READ identity, KPRV_TEXTURE3D_WRITE lut,
                                       float effective_exposure, unsigned int print_film_emulation,
                                       float effective_contrast, float print_density,
                                       float color_density, int model) {
    Texel3d tex = KPRV_TEXEL3D(lut);
    if (!get_texel_boundary(tex)) return;
    float4 cell = read_image(identity, tex.gid);
    KPRV_PrintExposureSolver exposure;
    exposure.exposure = effective_exposure;
    exposure.print_film_emulation = print_film_emulation ? 1 : 0;
    exposure.model = (KPRV_PrintExposureModel)model;
    float3 rgb = make_float3(print_exposure(cell.x, exposure), print_exposure(cell.y, exposure),
                             print_exposure(cell.z, exposure));
    float4 c = blend(cell, make_float4(rgb.x, rgb.y, rgb.z, 1.0f), KPRV_Normal, 1.0f);
    KPRV_PrintContrastSolver contrast;
    contrast.contrast = effective_contrast;
    contrast.print_density = print_density;
    rgb = make_float3(print_contrast(c.x, contrast), print_contrast(c.y, contrast),
                      print_contrast(c.z, contrast));
    rgb = print_color_density(rgb, color_density);
    write_image(lut, make_float4(rgb.x, rgb.y, rgb.z, c.w), tex.gid);
}

KPRV_KERNEL void kernel_film_print(KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination,
                                   KPRV_TEXTURE3D_READ DLut, float opacity) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    float4 in = sampled_color(source, tex.size, tex.gid);
    float4 c = read_image(DLut, make_float3(in.x, in.y, in.z));
    float4 out = mix(in, c, opacity);
    write_image(destination, make_float4(out.x, out.y, out.z, in.w), tex.gid);
}

#endif
