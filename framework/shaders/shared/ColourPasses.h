#ifndef KOPRAVEL_SHADERS_COLOUR_PASSES_H
#define KOPRAVEL_SHADERS_COLOUR_PASSES_H
// Consecutive per-pixel stages of the film chain in one pass: the texel is read once, taken
// through the stages the pass is given, in chain order, by the stages' own per-texel functions,
// and written once. The arithmetic is the stages'; only the rounding of the texel to the
// intermediate texture's format between two stages (half float at half precision) is gone.

// The head of the chain: the inverse stream transform (stream_on; the arguments of
// kernel_stream_transform_ext), source boost (boost_on; the arguments of
// kernel_kopravel_source_boost) and the white balance (those of kernel_white_balance). A
// lane-row kernel (Kernel::lane_rows): each work item takes KPRV_LANES texels of a row through
// the first two one by one and balances them together (white_balance_lanes, the balance's
// arithmetic up to the order of its multiply-adds).
KPRV_KERNEL void kernel_input_colour(KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination,
                                     KPRV_TEXTURE3D_READ transform_lut,
                                     KPRV_GammaParameters gamma_params,
                                     KPRV_LogParameters log_params,
                                     KPRV_Matrix4x4 cs_forward_matrix,
                                     KPRV_Matrix4x4 cs_inverse_matrix, int direction,
                                     int transform_lut_enabled, int transform_function_enabled,
                                     float impact, int stream_on, int boost_on, float exposure,
                                     float gain, float base_line_in, float gain_color,
                                     float color_boost, unsigned int developer_enabled,
                                     float temperature, float tint) {
    const int2 size = KPRV_IMAGE2D_SIZE(destination);
    const int x0 = KPRV_GID_X * KPRV_LANES;
    const int y = KPRV_GID_Y;
    if (x0 >= size.x || y >= size.y) return;
    const int count = min(KPRV_LANES, size.x - x0);
    float r[KPRV_LANES], g[KPRV_LANES], b[KPRV_LANES], a[KPRV_LANES];
    for (int k = 0; k < KPRV_LANES; ++k) {
        // Lanes past the row's end repeat its last texel.
        const int2 gid = make_int2(x0 + min(k, count - 1), y);
        float4 in = sampled_color(source, size, gid);
        if (stream_on)
            in = stream_transform_texel(in, transform_lut, gamma_params, log_params, direction,
                                        transform_lut_enabled, transform_function_enabled, impact);
        if (boost_on)
            in = source_boost_texel(in, exposure, gain, base_line_in, gain_color, color_boost,
                                    developer_enabled);
        r[k] = in.x;
        g[k] = in.y;
        b[k] = in.z;
        a[k] = in.w;
    }
    white_balance_lanes(r, g, b, temperature, tint);
    for (int k = 0; k < count; ++k)
        write_image(destination, make_float4(r[k], g[k], b[k], a[k]), make_int2(x0 + k, y));
}

// The tail of the chain and the output blend: the print (print_on; the arguments of
// kernel_film_print), the print saturation (saturation_on; those of kernel_film_saturation), the
// forward stream transform (stream_on; those of kernel_stream_transform_ext), then the blend with
// the untouched frame (those of kernel_kopravel_output_blend).
KPRV_KERNEL void kernel_finish_colour(KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination,
                                      int print_on, KPRV_TEXTURE3D_READ print_lut,
                                      float print_opacity, int saturation_on, float level,
                                      float saturation, int stream_on,
                                      KPRV_TEXTURE3D_READ transform_lut,
                                      KPRV_GammaParameters gamma_params,
                                      KPRV_LogParameters log_params,
                                      KPRV_Matrix4x4 cs_forward_matrix,
                                      KPRV_Matrix4x4 cs_inverse_matrix, int direction,
                                      int transform_lut_enabled, int transform_function_enabled,
                                      float impact, KPRV_TEXTURE2D_READ original, float opacity) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    float4 c = sampled_color(source, tex.size, tex.gid);
    if (print_on) c = film_print_texel(c, print_lut, print_opacity);
    if (saturation_on) c = film_saturation_texel(c, level, saturation);
    if (stream_on)
        c = stream_transform_texel(c, transform_lut, gamma_params, log_params, direction,
                                   transform_lut_enabled, transform_function_enabled, impact);
    write_image(destination,
                output_blend_texel(sampled_color(original, tex.size, tex.gid), c, opacity),
                tex.gid);
}

#endif
