#ifndef KOPRAVEL_SHADERS_TRANSFORMATION_H
#define KOPRAVEL_SHADERS_TRANSFORMATION_H
// Moves, turns and scales the picture about its centre; what falls outside it
// is opaque black.

KPRV_KERNEL void kernel_transformation(KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination,
                                       float scale_x, float scale_y, float x, float y, float angle) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    float w = (float)tex.size.x;
    float h = (float)tex.size.y;
    float six = scale_x > 0.0f ? 1.0f / scale_x : 100000.0f;
    float siy = scale_y > 0.0f ? 1.0f / scale_y : 100000.0f;
    float aspect = (w * scale_x) / (h * scale_y);
    if (!(aspect > 0.0f)) aspect = 1.0f;
    float2 uv = stage_texel_coords(tex) + make_float2(x, y) - make_float2(0.5f, 0.5f);
    uv.y /= aspect;
    float ca = cos(angle);
    float sa = sin(angle);
    uv = make_float2(six * (ca * uv.x + sa * uv.y), siy * (-sa * uv.x + ca * uv.y));
    uv.y *= aspect;
    float2 position = uv + make_float2(0.5f, 0.5f);
    // Positions run from the first texel's centre (0) to the last one's (1): the unmoved
    // picture is read texel for texel.
    float2 t = make_float2(position.x * (w - 1.0f), position.y * (h - 1.0f));
    int2 ti = make_int2((int)floorf(t.x + 0.5f), (int)floorf(t.y + 0.5f));
    float4 out = make_float4(0.0f, 0.0f, 0.0f, 1.0f);
    if (ti.x >= 0 && ti.y >= 0 && ti.x < tex.size.x && ti.y < tex.size.y) {
        out = read_image(source, make_float2((t.x + 0.5f) / w, (t.y + 0.5f) / h));
    }
    write_image(destination, out, tex.gid);
}

#endif
