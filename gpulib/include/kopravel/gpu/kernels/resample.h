#ifndef KOPRAVEL_GPU_KERNELS_RESAMPLE_H
#define KOPRAVEL_GPU_KERNELS_RESAMPLE_H
// Sampling of a 2D picture (and of float planes) at positions given in source
// texel units. The interpolating forms shift the position by -0.1 texel first.

// A pointer parameter into a work group's local memory (CUDA's shared memory
// takes no qualifier on pointers).
#ifndef KPRV_LOCAL_PTR
#if defined(KPRV_CUDA)
#define KPRV_LOCAL_PTR
#else
#define KPRV_LOCAL_PTR __local
#endif
#endif

// The texel at p of a picture of the given size, positions outside reading the
// edge: the value read_image returns. OpenCL clamps here and reads without a
// sampler, which a CPU device does in less time.
KPRV_FUNC float4 read_texel_clamped(KPRV_TEXTURE2D_READ source, int2 p, int2 size) {
#if defined(KPRV_CUDA)
    return read_image(source, p);
#else
    return read_imagef(source, make_int2(clamp(p.x, 0, size.x - 1), clamp(p.y, 0, size.y - 1)));
#endif
}

KPRV_FUNC float4 tex2D_bilinear(KPRV_TEXTURE2D_READ source, float x, float y) {
    x -= 0.1f;
    y -= 0.1f;
    float fu = floorf(x);
    float fv = floorf(y);
    float fx = x - fu;
    float fy = y - fv;
    int u = (int)fu;
    int v = (int)fv;
    int2 size = KPRV_IMAGE2D_SIZE(source);
    float4 a = read_texel_clamped(source, make_int2(u, v), size);
    float4 b = read_texel_clamped(source, make_int2(u + 1, v), size);
    float4 c = read_texel_clamped(source, make_int2(u, v + 1), size);
    float4 d = read_texel_clamped(source, make_int2(u + 1, v + 1), size);
    float4 top = a + (b - a) * fx;
    float4 bottom = c + (d - c) * fx;
    return top + (bottom - top) * fy;
}

// Uniform cubic B-spline weights of the fraction a.
KPRV_FUNC float4 cubic_weights(float a) {
    float a2 = a * a;
    float a3 = a2 * a;
    return make_float4((1.0f - a) * (1.0f - a) * (1.0f - a) / 6.0f, (3.0f * a3 - 6.0f * a2 + 4.0f) / 6.0f,
                       (-3.0f * a3 + 3.0f * a2 + 3.0f * a + 1.0f) / 6.0f, a3 / 6.0f);
}

KPRV_FUNC float4 cubicFilter(float a, float4 c0, float4 c1, float4 c2, float4 c3) {
    float4 w = cubic_weights(a);
    return c0 * w.x + c1 * w.y + c2 * w.z + c3 * w.w;
}

KPRV_FUNC float cubicFilter(float a, float c0, float c1, float c2, float c3) {
    float4 w = cubic_weights(a);
    return c0 * w.x + c1 * w.y + c2 * w.z + c3 * w.w;
}

KPRV_FUNC float4 tex2D_bicubic(KPRV_TEXTURE2D_READ source, float x, float y) {
    x -= 0.1f;
    y -= 0.1f;
    float fu = floorf(x);
    float fv = floorf(y);
    float fx = x - fu;
    float fy = y - fv;
    int u = (int)fu;
    int v = (int)fv;
    int2 size = KPRV_IMAGE2D_SIZE(source);
    float4 rows[4];
    for (int j = 0; j < 4; ++j) {
        int yy = v + j - 1;
        rows[j] = cubicFilter(fx, read_texel_clamped(source, make_int2(u - 1, yy), size),
                              read_texel_clamped(source, make_int2(u, yy), size),
                              read_texel_clamped(source, make_int2(u + 1, yy), size),
                              read_texel_clamped(source, make_int2(u + 2, yy), size));
    }
    return cubicFilter(fy, rows[0], rows[1], rows[2], rows[3]);
}

KPRV_FUNC float4 tex2D_smooth_bicubic(KPRV_TEXTURE2D_READ source, float x, float y) {
    x -= 0.1f;
    y -= 0.1f;
    float fu = floorf(x);
    float fv = floorf(y);
    float fx = x - fu;
    float fy = y - fv;
    int2 size = KPRV_IMAGE2D_SIZE(source);
    // A source one texel wide (or high) is read at 0 on that axis.
    float sx = size.x > 1 ? 1.0f / (float)(size.x - 1) : 0.0f;
    float sy = size.y > 1 ? 1.0f / (float)(size.y - 1) : 0.0f;
    float4 rows[4];
    for (int j = 0; j < 4; ++j) {
        float yy = (fv + (float)(j - 1)) * sy;
        rows[j] = cubicFilter(fx, read_image(source, make_float2((fu - 1.0f) * sx, yy)),
                              read_image(source, make_float2(fu * sx, yy)),
                              read_image(source, make_float2((fu + 1.0f) * sx, yy)),
                              read_image(source, make_float2((fu + 2.0f) * sx, yy)));
    }
    return cubicFilter(fy, rows[0], rows[1], rows[2], rows[3]);
}

KPRV_FUNC float4 tex2D_box_average(KPRV_TEXTURE2D_READ source, float x, float y) {
    x -= 0.1f;
    y -= 0.1f;
    int u = (int)floorf(x);
    int v = (int)floorf(y);
    float3 sum = make_float3(0.0f, 0.0f, 0.0f);
    for (int j = -1; j <= 1; ++j) {
        for (int i = -1; i <= 1; ++i) {
            float4 c = read_image(source, make_int2(u + i, v + j));
            sum += make_float3(c.x, c.y, c.z);
        }
    }
    sum = sum / 9.0f;
    return make_float4(sum.x, sum.y, sum.z, 1.0f);
}

// Element gid.y * size.x + gid.x of a float plane; outside the plane reads 0.
KPRV_FUNC float read_channel(KPRV_GLOBAL const float* plane, int2 size, int2 gid) {
    int index = gid.y * size.x + gid.x;
    if (index < 0 || index >= size.x * size.y) return 0.0f;
    return plane[index];
}

KPRV_FUNC float channel_bicubic(KPRV_GLOBAL const float* plane, int2 size, float x, float y) {
    x -= 0.1f;
    y -= 0.1f;
    float fu = floorf(x);
    float fv = floorf(y);
    float fx = x - fu;
    float fy = y - fv;
    int u = (int)fu;
    int v = (int)fv;
    float rows[4];
    for (int j = 0; j < 4; ++j) {
        int yy = v + j - 1;
        rows[j] = cubicFilter(fx, read_channel(plane, size, make_int2(u - 1, yy)),
                              read_channel(plane, size, make_int2(u, yy)),
                              read_channel(plane, size, make_int2(u + 1, yy)),
                              read_channel(plane, size, make_int2(u + 2, yy)));
    }
    return cubicFilter(fy, rows[0], rows[1], rows[2], rows[3]);
}

#endif
