#ifndef KOPRAVEL_SHADERS_CHANNEL_KERNELS_H
#define KOPRAVEL_SHADERS_CHANNEL_KERNELS_H
// Split an RGBA image into single-channel float planes and merge them back,
// optionally through a log or power transfer per channel.

KPRV_FUNC float channel_of(float4 c, int index) {
    return index == 0 ? c.x : index == 1 ? c.y : index == 2 ? c.z : c.w;
}

KPRV_FUNC float4 with_channel(float4 c, int index, float v) {
    if (index == 0) c.x = v;
    else if (index == 1) c.y = v;
    else if (index == 2) c.z = v;
    else c.w = v;
    return c;
}

KPRV_FUNC float channel_transfer(float v, float slope, float offset, int direction, int trtype) {
    if (trtype == KPRV_log_linear) return linear_log(v, slope, offset, (KPRV_TransformDirection)direction, 1.0f);
    return linear_pow(v, slope, offset, (KPRV_TransformDirection)direction, 1.0f);
}

KPRV_KERNEL void image_to_one_channel(KPRV_TEXTURE2D_READ source, KPRV_GLOBAL float* channel, int channel_w,
                                      int channel_h, int channel_index, float slope, float offset, int transform,
                                      int direction, int trtype) {
    Texel2d tex = make_texel2d(make_int2(KPRV_GID_X, KPRV_GID_Y), make_int2(channel_w, channel_h));
    if (!get_texel_boundary(tex) || channel_index >= 4) return;
    float v = channel_of(sampled_color(source, tex.size, tex.gid), channel_index);
    if (transform != 0) v = channel_transfer(v, slope, offset, direction, trtype);
    channel[tex.gid.y * channel_w + tex.gid.x] = v;
}

// Reads and writes only its own texel, so source and destination may be the same image.
KPRV_KERNEL void one_channel_to_image(KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination,
                                      KPRV_GLOBAL const float* channel, int channel_w, int channel_h,
                                      int channel_index, float slope, float offset, int transform, int direction,
                                      int trtype) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex) || channel_index >= 4) return;
    float4 colour = read_image(source, tex.gid);
    float v;
    if (channel_w == tex.size.x && channel_h == tex.size.y) {
        v = channel[tex.gid.y * channel_w + tex.gid.x];
    } else {
        v = channel_bicubic(channel, make_int2(channel_w, channel_h),
                            (float)tex.gid.x * (float)channel_w / (float)tex.size.x,
                            (float)tex.gid.y * (float)channel_h / (float)tex.size.y);
    }
    if (transform != 0) v = channel_transfer(v, slope, offset, direction, trtype);
    write_image(destination, with_channel(colour, channel_index, v), tex.gid);
}

KPRV_KERNEL void swap_channels_kernel(KPRV_GLOBAL const float* scl, KPRV_GLOBAL float* tcl, int w, int h) {
    int x = KPRV_GID_X, y = KPRV_GID_Y;
    if (x >= w || y >= h) return;
    tcl[y * w + x] = scl[y * w + x];
}

#endif
