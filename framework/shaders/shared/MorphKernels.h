#ifndef KOPRAVEL_SHADERS_MORPH_KERNELS_H
#define KOPRAVEL_SHADERS_MORPH_KERNELS_H
// Grey-scale dilation and erosion along one axis (step (1, 0) or (0, 1)).

// Source texel of destination texel gid; a destination one texel wide (or
// high) maps to 0 on that axis.
KPRV_FUNC int2 morph_source_coord(int2 gid, int2 dsize, int2 ssize) {
    int x = dsize.x > 1 ? (int)((float)gid.x / (float)(dsize.x - 1) * (float)ssize.x) : 0;
    int y = dsize.y > 1 ? (int)((float)gid.y / (float)(dsize.y - 1) * (float)ssize.y) : 0;
    return make_int2(x, y);
}

KPRV_KERNEL void kernel_dilate(KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination, int size, int2 step) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    int2 c = morph_source_coord(tex.gid, tex.size, KPRV_IMAGE2D_SIZE(source));
    float4 result = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
    for (int j = -size; j <= size; ++j)
        result = fmaxf(result, read_image(source, make_int2(c.x + j * step.x, c.y + j * step.y)));
    write_image(destination, result, tex.gid);
}

KPRV_KERNEL void kernel_erode(KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination, int size, int2 step) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    int2 c = morph_source_coord(tex.gid, tex.size, KPRV_IMAGE2D_SIZE(source));
    float4 result = make_float4(1.0f, 1.0f, 1.0f, 1.0f);
    for (int j = -size; j <= size; ++j)
        result = fminf(result, read_image(source, make_int2(c.x + j * step.x, c.y + j * step.y)));
    write_image(destination, result, tex.gid);
}

#endif
