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

// The print model of one channel of a cell of the identity grid before the colour density
// (channel 0 red, 1 green, 2 blue): exposure, the composite over the cell and the contrast. The
// composite is channel by channel (its alpha depends on the cell's alpha alone), so a channel
// needs nothing of the others.
KPRV_FUNC float print_lut_channel(float4 cell, int channel, float effective_exposure,
                                  unsigned int print_film_emulation, float effective_contrast,
                                  float print_density, int model) {
    KPRV_PrintExposureSolver exposure;
    exposure.exposure = effective_exposure;
    exposure.print_film_emulation = print_film_emulation ? 1 : 0;
    exposure.model = (KPRV_PrintExposureModel)model;
    const float v = channel == 0 ? cell.x : channel == 1 ? cell.y : cell.z;
    const float e = print_exposure(v, exposure);
    const float4 c = blend(cell, make_float4(e, e, e, 1.0f), KPRV_Normal, 1.0f);
    KPRV_PrintContrastSolver contrast;
    contrast.contrast = effective_contrast;
    contrast.print_density = print_density;
    return print_contrast(channel == 0 ? c.x : channel == 1 ? c.y : c.z, contrast);
}

// The cells of a group: PRINT_LUT_GROUP x PRINT_LUT_GROUP of one slice of the grid.
#define PRINT_LUT_GROUP 16

// The print LUT over the identity grid. Each channel of a cell goes through the model on its
// own, and the identity grid's red is the same along a column of cells (green along a row, blue
// in a slice): the cells of the group's first row give the red of their columns, those of its
// first column the green of their rows, its first cell the blue of the slice; every cell takes
// its three channels from them and applies the colour density. The group evaluates the model
// (powers, two or three a channel) for 33 channels instead of 768, with the same values.
KPRV_KERNEL_GROUP(PRINT_LUT_GROUP, PRINT_LUT_GROUP)
void kernel_film_print_lut(KPRV_TEXTURE3D_READ identity, KPRV_TEXTURE3D_WRITE lut,
                           float effective_exposure, unsigned int print_film_emulation,
                           float effective_contrast, float print_density, float color_density,
                           int model) {
    KPRV_LOCAL float red[PRINT_LUT_GROUP];
    KPRV_LOCAL float green[PRINT_LUT_GROUP];
    KPRV_LOCAL float blue[1];
    Texel3d tex = KPRV_TEXEL3D(lut);
    const bool inside = get_texel_boundary(tex);
    const int lx = KPRV_LID_X, ly = KPRV_LID_Y;
    const float4 cell =
        inside ? read_image(identity, tex.gid) : make_float4(0.0f, 0.0f, 0.0f, 0.0f);
    if (inside && (lx == 0 || ly == 0)) {
        if (ly == 0)
            red[lx] = print_lut_channel(cell, 0, effective_exposure, print_film_emulation,
                                        effective_contrast, print_density, model);
        if (lx == 0)
            green[ly] = print_lut_channel(cell, 1, effective_exposure, print_film_emulation,
                                          effective_contrast, print_density, model);
        if (lx == 0 && ly == 0)
            blue[0] = print_lut_channel(cell, 2, effective_exposure, print_film_emulation,
                                        effective_contrast, print_density, model);
    }
    KPRV_BARRIER();
    if (!inside) return;
    const float alpha = blend(cell, make_float4(0.0f, 0.0f, 0.0f, 1.0f), KPRV_Normal, 1.0f).w;
    const float3 rgb = print_color_density(make_float3(red[lx], green[ly], blue[0]), color_density);
    write_image(lut, make_float4(rgb.x, rgb.y, rgb.z, alpha), tex.gid);
}

// One texel of the print: the colour mixed with the print LUT's by the opacity; alpha kept.
KPRV_FUNC float4 film_print_texel(float4 in, KPRV_TEXTURE3D_READ DLut, float opacity) {
    float4 c = read_image(DLut, make_float3(in.x, in.y, in.z));
    float4 out = mix(in, c, opacity);
    return make_float4(out.x, out.y, out.z, in.w);
}

KPRV_KERNEL void kernel_film_print(KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination,
                                   KPRV_TEXTURE3D_READ DLut, float opacity) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    float4 in = sampled_color(source, tex.size, tex.gid);
    write_image(destination, film_print_texel(in, DLut, opacity), tex.gid);
}

#endif
