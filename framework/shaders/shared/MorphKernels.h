#ifndef KOPRAVEL_SHADERS_MORPH_KERNELS_H
#define KOPRAVEL_SHADERS_MORPH_KERNELS_H
// Grey-scale dilation and erosion along one axis (step (1, 0) or (0, 1)).

static inline int2 morph_source_coord(int2 gid, int2 dsize, int2 ssize) {
    // A destination one texel wide (or high) maps to 0 on that axis.
    float2 denom = convert_float2(dsize - 1);
    float2 c = (float2)(denom.x > 0.0f ? (float)gid.x / denom.x * (float)ssize.x : 0.0f,
                        denom.y > 0.0f ? (float)gid.y / denom.y * (float)ssize.y : 0.0f);
    return convert_int2_rtz(c);
}

__kernel void kernel_dilate(__read_only image2d_t source, __write_only image2d_t destination, int size,
                            int2 step) {
    Texel2d tex;
    tex.gid = (int2)(get_global_id(0), get_global_id(1));
    tex.size = get_image_dim(destination);
    if (!get_texel_boundary(tex)) return;
    int2 c = morph_source_coord(tex.gid, tex.size, get_image_dim(source));
    float4 result = (float4)(0.0f);
    for (int j = -size; j <= size; ++j) result = fmax(result, read_image(source, c + j * step));
    write_image(destination, result, tex.gid);
}

__kernel void kernel_erode(__read_only image2d_t source, __write_only image2d_t destination, int size,
                           int2 step) {
    Texel2d tex;
    tex.gid = (int2)(get_global_id(0), get_global_id(1));
    tex.size = get_image_dim(destination);
    if (!get_texel_boundary(tex)) return;
    int2 c = morph_source_coord(tex.gid, tex.size, get_image_dim(source));
    float4 result = (float4)(1.0f);
    for (int j = -size; j <= size; ++j) result = fmin(result, read_image(source, c + j * step));
    write_image(destination, result, tex.gid);
}

#endif
