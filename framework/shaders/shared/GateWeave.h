#ifndef KOPRAVEL_SHADERS_GATE_WEAVE_H
#define KOPRAVEL_SHADERS_GATE_WEAVE_H
// Gate weave: the frame shifted, turned and zoomed about its centre by this frame's values of
// the animation. A scale below 1 magnifies the picture (the sampled area shrinks); the
// translation is in picture widths and heights; the angle turns in a frame corrected for the
// aspect ratio, so right angles stay right.

KPRV_KERNEL void kernel_gate_weave(KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination,
                                   float scale, float x, float y, float angle) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    float w = (float)tex.size.x;
    float h = (float)tex.size.y;
    float aspect = w / h;
    float2 uv = make_float2((float)tex.gid.x / w - 0.5f, (float)tex.gid.y / h - 0.5f);
    uv.y /= aspect;
    uv = make_float2(uv.x * scale, uv.y * scale);
    float ca = cos(angle);
    float sa = sin(angle);
    uv = make_float2(ca * uv.x + sa * uv.y, -sa * uv.x + ca * uv.y);
    uv.y *= aspect;
    float2 position = make_float2(uv.x + x + 0.5f, uv.y + y + 0.5f);
    // A position outside the picture has nothing to show: the texel keeps the picture's own
    // value there, never what the destination held before.
    bool inside =
        position.x >= 0.0f && position.x <= 1.0f && position.y >= 0.0f && position.y <= 1.0f;
    float4 out = inside ? read_image(source, position) : read_image(source, tex.gid);
    write_image(destination, out, tex.gid);
}

#endif
