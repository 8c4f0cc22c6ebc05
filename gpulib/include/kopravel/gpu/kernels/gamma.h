/*
 * A linear segment below a break joined to an offset power curve above it, applied to each channel
 * on its own; the inverse undoes whichever segment the value falls in.
 */
#ifndef KOPRAVEL_GPU_KERNELS_GAMMA_H
#define KOPRAVEL_GPU_KERNELS_GAMMA_H
// Parametric gamma curve (KPRV_GammaParameters). `enabled` is the caller's test.

KPRV_FUNC float gamma_forward_channel(float x, KPRV_GammaParameters p) {
    if (x < p.lin_side_break) return x * p.lin_side_coeff;
    return p.lin_side_slope * powf(x, p.base) - p.lin_side_offset;
}

KPRV_FUNC float gamma_inverse_channel(float x, KPRV_GammaParameters p) {
    // This break is compared with encoded values, so it matches the forward test when it equals
    // lin_side_break * lin_side_coeff.
    if (x < p.gamma_side_break) return x / p.lin_side_coeff;
    return powf((x + p.lin_side_offset) / p.lin_side_slope, 1.0f / p.base);
}

KPRV_FUNC float3 apply_gamma_forward(float3 c, KPRV_GammaParameters p) {
    return make_float3(gamma_forward_channel(c.x, p), gamma_forward_channel(c.y, p), gamma_forward_channel(c.z, p));
}

KPRV_FUNC float3 apply_gamma_inverse(float3 c, KPRV_GammaParameters p) {
    return make_float3(gamma_inverse_channel(c.x, p), gamma_inverse_channel(c.y, p), gamma_inverse_channel(c.z, p));
}

#endif
