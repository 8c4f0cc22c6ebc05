#ifndef KOPRAVEL_SHADERS_CHANNEL_KERNELS_H
#define KOPRAVEL_SHADERS_CHANNEL_KERNELS_H
// Split an RGBA image into single-channel float planes and merge them back,
// optionally through a log or power transfer per channel.

static inline float channel_of(float4 c, int index) {
    return index == 0 ? c.x : index == 1 ? c.y : index == 2 ? c.z : c.w;
}

static inline float4 with_channel(float4 c, int index, float v) {
    if (index == 0) c.x = v;
    else if (index == 1) c.y = v;
    else if (index == 2) c.z = v;
    else c.w = v;
    return c;
}

static inline float channel_transfer(float v, float slope, float offset, int direction, int trtype) {
    if (trtype == KPRV_log_linear) return linear_log(v, slope, offset, (KPRV_TransformDirection)direction, 1.0f);
    return linear_pow(v, slope, offset, (KPRV_TransformDirection)direction, 1.0f);
}

__kernel void image_to_one_channel(__read_only image2d_t source, __global float* channel,
                                   int channel_w, int channel_h, int channel_index, float slope,
                                   float offset, int transform, int direction, int trtype) {
    Texel2d tex;
    tex.gid = (int2)(get_global_id(0), get_global_id(1));
    tex.size = (int2)(channel_w, channel_h);
    if (!get_texel_boundary(tex) || channel_index >= 4) return;
    float v = channel_of(sampled_color(source, tex.size, tex.gid), channel_index);
    if (transform != 0) v = channel_transfer(v, slope, offset, direction, trtype);
    channel[tex.gid.y * channel_w + tex.gid.x] = v;
}

__kernel void one_channel_to_image(__read_only image2d_t source, __write_only image2d_t destination,
                                   __global const float* channel, int channel_w, int channel_h,
                                   int channel_index, float slope, float offset, int transform,
                                   int direction, int trtype) {
    Texel2d tex;
    tex.gid = (int2)(get_global_id(0), get_global_id(1));
    tex.size = get_image_dim(destination);
    if (!get_texel_boundary(tex) || channel_index >= 4) return;
    float4 colour = read_image(source, tex.gid);
    float v;
    if (channel_w == tex.size.x && channel_h == tex.size.y) {
        v = channel[tex.gid.y * channel_w + tex.gid.x];
    } else {
        v = channel_bicubic(channel, (int2)(channel_w, channel_h),
                            (float)tex.gid.x * (float)channel_w / (float)tex.size.x,
                            (float)tex.gid.y * (float)channel_h / (float)tex.size.y);
    }
    if (transform != 0) v = channel_transfer(v, slope, offset, direction, trtype);
    write_image(destination, with_channel(colour, channel_index, v), tex.gid);
}

__kernel void swap_channels_kernel(__global const float* scl, __global float* tcl, int w, int h) {
    int x = get_global_id(0), y = get_global_id(1);
    if (x >= w || y >= h) return;
    tcl[y * w + x] = scl[y * w + x];
}

#endif
