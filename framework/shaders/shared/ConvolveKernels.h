#ifndef KOPRAVEL_SHADERS_CONVOLVE_KERNELS_H
#define KOPRAVEL_SHADERS_CONVOLVE_KERNELS_H
// Separable convolution of float planes (row and column passes) and the paired
// bilinear line blur of FastBlur.

// Resolves tap position j of a line of n elements; returns 0 when the tap lies
// outside in border mode. Mirroring can still land outside when half the kernel
// is wider than the line, so every mode clamps last: no read leaves the plane.
static inline float convolve_tap(int* j, int n, int address) {
    float f = 1.0f;
    if (address == KPRV_ADDRESS_BORDER) {
        if (*j < 0 || *j >= n) f = 0.0f;
    } else if (address == KPRV_ADDRESS_WRAP) {
        if (*j < 0) *j = -*j;
        if (*j >= n) *j = 2 * n - 1 - *j;
    }
    *j = clamp(*j, 0, n - 1);
    return f;
}

// Taps run from -half to +half around the element; weights[half] is the centre.
static inline float convolve_line(__global const float* scl, int base, int stride, int pos, int n,
                                  __global const float* weights, int size, int address) {
    int half = size / 2;
    float sum = 0.0f;
    for (int i = 0; i < half; ++i) {
        int j = pos + i;
        int j2 = j - half;
        float f = convolve_tap(&j, n, address);
        float f2 = convolve_tap(&j2, n, address);
        // Border mode drops the whole pair when either member lies outside.
        float pair = f * f2;
        sum += (scl[base + j * stride] * weights[i + half] + scl[base + j2 * stride] * weights[i]) * pair;
    }
    if (size > 1 && (size & 1)) {
        int j = pos + half;
        float f = convolve_tap(&j, n, address);
        sum += scl[base + j * stride] * weights[size - 1] * f;
    }
    return sum;
}

__kernel void kernel_convolve_horizontal(__global const float* scl, __global float* tcl, int w, int h,
                                         __global const float* weights, int size, int address,
                                         int channel_index) {
    int x = get_global_id(0), y = get_global_id(1);
    if (x >= w || y >= h) return;
    int index = y * w + x;
    tcl[index] = size == 0 ? scl[index] : convolve_line(scl, y * w, 1, x, w, weights, size, address);
}

__kernel void kernel_convolve_vertical(__global const float* scl, __global float* tcl, int w, int h,
                                       __global const float* weights, int size, int address,
                                       int channel_index) {
    int x = get_global_id(0), y = get_global_id(1);
    if (x >= w || y >= h) return;
    int index = y * w + x;
    tcl[index] = size == 0 ? scl[index] : convolve_line(scl, x, w, y, h, weights, size, address);
}

__kernel void kernel_convolve2_line(__read_only image2d_t inTexture, __write_only image2d_t outTexture,
                                    __global const float* weights, __global const float* offsets,
                                    int samples, float2 direction) {
    Texel2d tex;
    tex.gid = (int2)(get_global_id(0), get_global_id(1));
    tex.size = get_image_dim(outTexture);
    if (!get_texel_boundary(tex)) return;
    float2 g = convert_float2(tex.gid);
    float2 last = convert_float2(tex.size - 1);
    float4 result = (float4)(0.0f);
    for (int i = 0; i < samples; ++i) {
        float2 o = direction * offsets[i];
        float2 p0 = g + o;
        float2 p1 = g - o;
        if (p0.x < 0.0f || p0.x > last.x) p0.x = g.x;
        if (p0.y < 0.0f || p0.y > last.y) p0.y = g.y;
        if (p1.x < 0.0f || p1.x > last.x) p1.x = g.x;
        if (p1.y < 0.0f || p1.y > last.y) p1.y = g.y;
        result += weights[i] * (tex2D_bilinear(inTexture, p0.x, p0.y) + tex2D_bilinear(inTexture, p1.x, p1.y));
    }
    write_image(outTexture, result, tex.gid);
}

#endif
