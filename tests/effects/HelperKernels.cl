// Kernels of the film-stage tests that expose the shared colour helpers, built
// under the library path "tests/effects/HelperKernels.cl" (exported by the test
// executable).

#include "kopravel/gpu/kernels/lib.h"
#include "shared/BlendKernels.h"
#include "shared/KernelUtils.h"
#include "shared/ColorUtils.h"

KPRV_KERNEL void kernel_test_colour_helpers(KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination,
                                            int mode) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    float4 in = read_image(source, tex.gid);
    float3 c = rgb_of(in);
    float3 r = c;
    if (mode == 0) r = IMPlab2rgb(IMPrgb2lab(c));
    if (mode == 1) r = IMPrgb2hsv(c);
    if (mode == 2) r = IMPhsv2rgb(IMPrgb2hsv(c));
    if (mode == 3) r = IMPyuv_n2rgb(IMPrgb2yuv_n(c));
    if (mode == 4) r = safe_pow(c, 2.2f);
    if (mode == 5) r = rec709_gamma22_to_rec709_linear(rec709_linear_to_rec709_gamma22(c));
    if (mode == 6) r = IMPsrgb2rgb(IMPrgb2srgb(c));
    // One direction at a time (the channels of a texel may lie on either side of a break).
    if (mode == 7) r = IMPrgb2srgb(c);
    if (mode == 8) r = IMPsrgb2rgb(c);
    if (mode == 9) r = rec709_linear_to_rec709_gamma22(c);
    if (mode == 10) r = rec709_gamma22_to_rec709_linear(c);
    if (mode == 11) r = rec2020_linear_to_rec2020_gamma(c);
    if (mode == 12) r = rec2020_gamma_to_rec2020_linear(c);
    if (mode == 13) r = IMPrgb2lab(c);
    if (mode == 14) r = IMPlab2rgb(c * make_float3(100.0f, 100.0f, 100.0f));
    write_image(destination, to_float4(r, in.w), tex.gid);
}

// The lane functions over a row: a work item in KPRV_LANES reads its KPRV_LANES texels (red), and
// writes exp2, log2 and the power 1.7 of each.
KPRV_KERNEL void kernel_test_lanes(KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex) || tex.gid.x % KPRV_LANES != 0) return;
    float in[KPRV_LANES];
    float a[KPRV_LANES];
    float b[KPRV_LANES];
    float c[KPRV_LANES];
    for (int i = 0; i < KPRV_LANES; ++i) in[i] = read_image(source, make_int2(tex.gid.x + i, tex.gid.y)).x;
    const kprv_lanes x = kprv_lanes_load(in);
    kprv_lanes_store(kprv_lanes_exp2(x), a);
    kprv_lanes_store(kprv_lanes_log2(x), b);
    kprv_lanes_store(kprv_lanes_pow(x, 1.7f), c);
    for (int i = 0; i < KPRV_LANES; ++i)
        write_image(destination, make_float4(a[i], b[i], c[i], 1.0f), make_int2(tex.gid.x + i, tex.gid.y));
}

// The lane sine and cosine over a row, as kernel_test_lanes: sin and cos of each texel's red.
KPRV_KERNEL void kernel_test_lane_sines(KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex) || tex.gid.x % KPRV_LANES != 0) return;
    float in[KPRV_LANES];
    float a[KPRV_LANES];
    float b[KPRV_LANES];
    for (int i = 0; i < KPRV_LANES; ++i) in[i] = read_image(source, make_int2(tex.gid.x + i, tex.gid.y)).x;
    const kprv_lanes x = kprv_lanes_load(in);
    kprv_lanes_store(kprv_lanes_sin(x), a);
    kprv_lanes_store(kprv_lanes_cos(x), b);
    for (int i = 0; i < KPRV_LANES; ++i)
        write_image(destination, make_float4(a[i], b[i], 0.0f, 1.0f), make_int2(tex.gid.x + i, tex.gid.y));
}

#include "shared/GrainUtils.h"

// The grain noise of a whole-numbered layer (grain_cell, then grain_layer_noise) at each texel's
// lattice position (red, green) and time (blue), on a lattice of cell `unit`: written to red.
// A work item in KPRV_LANES computes KPRV_LANES texels of a row (the width a multiple of
// KPRV_LANES), with the device's own sine where the lane polynomial does not reach, as the
// grain kernels do.
KPRV_KERNEL void kernel_test_grain_noise(KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination,
                                         float unit, float layer) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex) || tex.gid.x % KPRV_LANES != 0) return;
    float px[KPRV_LANES];
    float py[KPRV_LANES];
    float pt[KPRV_LANES];
    float out[KPRV_LANES];
    for (int i = 0; i < KPRV_LANES; ++i) {
        const float4 v = read_image(source, make_int2(tex.gid.x + i, tex.gid.y));
        px[i] = v.x;
        py[i] = v.y;
        pt[i] = v.z;
    }
    const kprv_lanes x = kprv_lanes_load(px);
    const kprv_lanes y = kprv_lanes_load(py);
    const kprv_lanes t = kprv_lanes_load(pt);
    GrainSines s;
    s.exact = 0;
    s.far = 0;
    kprv_lanes n = grain_layer_noise(&s, grain_cell(&s, x, y, t, unit), layer, t, unit);
    if (kprv_lanes_any(s.far)) {
        s.exact = 1;
        n = grain_layer_noise(&s, grain_cell(&s, x, y, t, unit), layer, t, unit);
    }
    kprv_lanes_store(n, out);
    for (int i = 0; i < KPRV_LANES; ++i)
        write_image(destination, make_float4(out[i], 0.0f, 0.0f, 1.0f), make_int2(tex.gid.x + i, tex.gid.y));
}

#include "kopravel/framework/shaders/shared/OverscanParams.h"

// The gate parameters as the device lays them out: the record's size, the offsets of the
// fields the assembly reads, and their values read from the buffer.
KPRV_KERNEL void kernel_test_overscan_params_layout(KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination,
                                                    KPRV_GLOBAL const overscan_params_t* params,
                                                    KPRV_GLOBAL float* out) {
    if (KPRV_GID_X != 0 || KPRV_GID_Y != 0) return;
    KPRV_GLOBAL const char* base = (KPRV_GLOBAL const char*)params;
    out[0] = (float)sizeof(overscan_params_t);
    out[1] = (float)((KPRV_GLOBAL const char*)&params->perforation.l_offset - base);
    out[2] = (float)((KPRV_GLOBAL const char*)&params->perforation.r_offset - base);
    out[3] = (float)((KPRV_GLOBAL const char*)&params->perforation.left_opacity - base);
    out[4] = (float)((KPRV_GLOBAL const char*)&params->perforation.right_opacity - base);
    out[5] = (float)((KPRV_GLOBAL const char*)&params->perforation.exposure - base);
    out[6] = (float)((KPRV_GLOBAL const char*)&params->opacity - base);
    out[7] = params->perforation.l_offset.y;
    out[8] = params->perforation.r_offset.x;
    out[9] = params->perforation.r_offset.y;
    out[10] = params->perforation.left_opacity;
    out[11] = params->perforation.right_opacity;
    out[12] = params->perforation.exposure;
    out[13] = params->opacity;
}
