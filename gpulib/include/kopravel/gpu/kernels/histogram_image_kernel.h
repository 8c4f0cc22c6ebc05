/*
 * Works in three phases split by barriers: clear the bins, count the texels, copy the totals out.
 * The group's work items share one table and divide the clearing and copying by striding over it.
 */
#ifndef KOPRAVEL_GPU_KERNELS_HISTOGRAM_IMAGE_KERNEL_H
#define KOPRAVEL_GPU_KERNELS_HISTOGRAM_IMAGE_KERNEL_H
// Per-work-group histograms of a picture, counted in local memory and written
// to the group's slot of the partial histogram.

#include "histogram_common.h"

KPRV_KERNEL void kernel_histogram_image(KPRV_TEXTURE2D_READ image, int luma_type,
                                        KPRV_GLOBAL unsigned int* partial_histogram, int group_count) {
    KPRV_LOCAL unsigned int bins[KPRV_HISTOGRAM_SIZE];
    const int local_size = KPRV_LOCAL_SIZE_X * KPRV_LOCAL_SIZE_Y;
    const int local_id = KPRV_LID_Y * KPRV_LOCAL_SIZE_X + KPRV_LID_X;
    // With 64 items in a group, item 3 clears bins 3, 67, 131 and so on.
    for (int i = local_id; i < KPRV_HISTOGRAM_SIZE; i += local_size) bins[i] = 0u;
    // Without this wait, a slower item could zero a bin already counted into.
    KPRV_BARRIER();

    Texel2d tex = KPRV_TEXEL2D(image);
    // Items outside the picture skip only the counting; the whole group must still reach the next
    // barrier.
    if (get_texel_boundary(tex)) {
        float4 c = read_image(image, tex.gid);
        KPRV_ATOMIC_INC(&bins[histogram_bin(c.x)]);
        KPRV_ATOMIC_INC(&bins[KPRV_HISTOGRAM_BINS + histogram_bin(c.y)]);
        KPRV_ATOMIC_INC(&bins[2 * KPRV_HISTOGRAM_BINS + histogram_bin(c.z)]);
        KPRV_ATOMIC_INC(&bins[3 * KPRV_HISTOGRAM_BINS +
                              histogram_bin(histogram_luma(make_float3(c.x, c.y, c.z), luma_type))]);
    }
    KPRV_BARRIER();

    const int group = KPRV_GROUP_Y * KPRV_NUM_GROUPS_X + KPRV_GROUP_X;
    if (group >= group_count) return;
    KPRV_GLOBAL unsigned int* slot = partial_histogram + group * KPRV_HISTOGRAM_SIZE;
    for (int i = local_id; i < KPRV_HISTOGRAM_SIZE; i += local_size) slot[i] = bins[i];
}

#endif
