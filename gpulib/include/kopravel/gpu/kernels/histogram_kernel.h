#ifndef KOPRAVEL_GPU_KERNELS_HISTOGRAM_KERNEL_H
#define KOPRAVEL_GPU_KERNELS_HISTOGRAM_KERNEL_H
// Picture histogram: per-group tables (histogram_image_kernel.h), then their
// sum bin by bin (one work item per bin).

#include "histogram_image_kernel.h"

KPRV_KERNEL void kernel_sum_partial_histogram_image(KPRV_GLOBAL const unsigned int* partial_histogram,
                                                    int group_count, KPRV_GLOBAL unsigned int* histogram) {
    const int bin = KPRV_GID_X;
    if (bin >= KPRV_HISTOGRAM_SIZE) return;
    unsigned int sum = 0u;
    for (int g = 0; g < group_count; ++g) sum += partial_histogram[g * KPRV_HISTOGRAM_SIZE + bin];
    histogram[bin] = sum;
}

#endif
