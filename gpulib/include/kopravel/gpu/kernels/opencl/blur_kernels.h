#ifndef KOPRAVEL_GPU_KERNELS_OPENCL_BLUR_KERNELS_H
#define KOPRAVEL_GPU_KERNELS_OPENCL_BLUR_KERNELS_H
// Small blurs kept in the program for general use: a running-sum box blur of
// float planes and two filtered directional blurs of pictures.

// One work item per row; edge values repeat beyond the ends.
KPRV_KERNEL void box_blur_horizontal_kernel(KPRV_GLOBAL const float* input, KPRV_GLOBAL float* output, int width,
                                            int height, int radius) {
    int y = KPRV_GID_X;
    if (y >= height || width <= 0) return;
    KPRV_GLOBAL const float* row = input + y * width;
    KPRV_GLOBAL float* out = output + y * width;
    float scale = 1.0f / (float)(2 * radius + 1);
    float sum = 0.0f;
    for (int i = -radius; i <= radius; ++i) sum += row[clamp(i, 0, width - 1)];
    for (int x = 0; x < width; ++x) {
        out[x] = sum * scale;
        sum += row[clamp(x + radius + 1, 0, width - 1)] - row[clamp(x - radius, 0, width - 1)];
    }
}

// One work item per column; edge values repeat beyond the ends.
KPRV_KERNEL void box_blur_vertical_kernel(KPRV_GLOBAL const float* input, KPRV_GLOBAL float* output, int width,
                                          int height, int radius) {
    int x = KPRV_GID_X;
    if (x >= width || height <= 0) return;
    float scale = 1.0f / (float)(2 * radius + 1);
    float sum = 0.0f;
    for (int i = -radius; i <= radius; ++i) sum += input[clamp(i, 0, height - 1) * width + x];
    for (int y = 0; y < height; ++y) {
        output[y * width + x] = sum * scale;
        sum += input[clamp(y + radius + 1, 0, height - 1) * width + x] -
               input[clamp(y - radius, 0, height - 1) * width + x];
    }
}

// Three filtered taps along `direction` (in source texels).
KPRV_KERNEL void kernel_gauss(KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination, float2 direction) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    int2 ssize = KPRV_IMAGE2D_SIZE(source);
    float2 uv = get_texel_coords(tex);
    float2 off = 1.3333333333333333f * direction / make_float2((float)ssize.x, (float)ssize.y);
    float4 c = read_image(source, uv) * 0.29411764705882354f;
    c += read_image(source, uv + off) * 0.35294117647058826f;
    c += read_image(source, uv - off) * 0.35294117647058826f;
    write_image(destination, c, tex.gid);
}

// Nine filtered taps at 0, +-1 .. +-4 source texels along `direction`,
// weighted by a Lanczos window (a = 2) at half-texel spacing, normalised.
KPRV_KERNEL void kernel_lanczos(KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination, float2 direction) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    int2 ssize = KPRV_IMAGE2D_SIZE(source);
    float2 uv = get_texel_coords(tex);
    float2 step = direction / make_float2((float)ssize.x, (float)ssize.y);
    // L(x) = sinc(x) sinc(x / 2) at x = 0, 0.5, 1, 1.5 (zero from 2 on), normalised.
    const float w0 = 0.4953071f;
    const float w1 = 0.2838898f;
    const float w3 = -0.0315433f;
    float4 c = read_image(source, uv) * w0;
    c += (read_image(source, uv + step) + read_image(source, uv - step)) * w1;
    c += (read_image(source, uv + 3.0f * step) + read_image(source, uv - 3.0f * step)) * w3;
    write_image(destination, c, tex.gid);
}

#endif
