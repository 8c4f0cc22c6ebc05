#ifndef KOPRAVEL_SHADERS_OVERLAY_KERNELS_H
#define KOPRAVEL_SHADERS_OVERLAY_KERNELS_H
// A prepared image, fitted to the frame, composited over it.

__kernel void kernel_overlay_image(__read_only image2d_t source, __write_only image2d_t destination,
                                   __read_only image2d_t overlay, float opacity, int is_h_flipped,
                                   int is_v_flipped, float2 offset) {
    Texel2d tex;
    tex.gid = (int2)(get_global_id(0), get_global_id(1));
    tex.size = get_image_dim(destination);
    if (!get_texel_boundary(tex)) return;
    float4 base = sampled_color(source, tex.size, tex.gid);
    int2 fitted = get_image_dim(overlay);
    int2 c = tex.gid - convert_int2_rtz(offset);
    float4 colour = (float4)(0.0f);
    if (c.x >= 0 && c.y >= 0 && c.x < fitted.x && c.y < fitted.y) {
        if (is_h_flipped) c.x = fitted.x - 1 - c.x;
        if (is_v_flipped) c.y = fitted.y - 1 - c.y;
        colour = read_image(overlay, c);
    }
    float4 r = mix(base, colour, colour.w);
    write_image(destination, blend(base, r, KPRV_Normal, (float4)(opacity)), tex.gid);
}

#endif
