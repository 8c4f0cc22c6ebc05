#ifndef KOPRAVEL_GPU_KERNELS_HISTOGRAM_COMMON_H
#define KOPRAVEL_GPU_KERNELS_HISTOGRAM_COMMON_H
// Histograms of red, green, blue and luma, 257 bins each (bin = ceil(min(value,
// 1) * 256); values below 0 count in bin 0).

#define KPRV_HISTOGRAM_BINS 257
#define KPRV_HISTOGRAM_SIZE (4 * KPRV_HISTOGRAM_BINS)

KPRV_FUNC int histogram_bin(float value) {
    return (int)ceil(clamp(value, 0.0f, 1.0f) * 256.0f);
}

KPRV_FUNC float histogram_luma(float3 rgb, int luma_type) {
    if (luma_type == 1) return dot(rgb, kIMP_Y_YUV_factor);
    if (luma_type == 2) return dot(rgb, kIMP_Y_mean_factor);
    return dot(rgb, kIMP_Y_YCbCr_factor);
}

#endif
