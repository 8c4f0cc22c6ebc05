/*
 * Brightens or darkens a picture by its distance from a centre. The kernel reads each texel and
 * passes it to vignette_texel, which maps it into the full frame, scales the axes so that distance
 * follows the chosen ellipse, and turns that distance into the weight of an exposure gain.
 * Position, centre and shift must share the same scaled units before the distance is taken.
 */
#ifndef KOPRAVEL_SHADERS_VIGNETTE_H
#define KOPRAVEL_SHADERS_VIGNETTE_H
// Vignette: an elliptical, smoothly graded exposure change about a movable
// centre; positions are those of the full frame when the pass renders a region.

#include "shared/BlendKernels.h"
#include "shared/KernelUtils.h"

// The vignette of one texel (inColor at gid of a picture of isize texels).
KPRV_FUNC float4 vignette_texel(float4 inColor, int2 gid, int2 isize, float2 center_point,
                                float start_point, float end_point, float exposure, float ratio,
                                float opacity, int gate_height, int gate_offset_y,
                                int gate_border_y, float2 roi_min, float2 roi_max) {
    float2 size = make_float2((float)isize.x, (float)isize.y);

    float2 rmin = roi_min;
    float2 roiSize = roi_max - roi_min;
    // An empty region, or one reaching outside 0..1, counts as the whole frame, which also keeps
    // the divisions below away from zero.
    if (roiSize.x <= 0.0f || roiSize.y <= 0.0f || roi_min.x < 0.0f || roi_min.y < 0.0f ||
        roi_max.x > 1.0f || roi_max.y > 1.0f) {
        rmin = make_float2(0.0f, 0.0f);
        roiSize = make_float2(1.0f, 1.0f);
    }
    float roi_w = fmaxf(roiSize.x, 1e-8f);
    float roi_h = fmaxf(roiSize.y, 1e-8f);

    float2 gc = make_float2((float)gid.x + 0.5f, (float)gid.y + 0.5f);
    float2 uv = rmin + (gc / size) * roiSize;

    // The full frame's width over its height, so distances count in frame heights: 960x540 texels
    // covering half of each axis give 1920/1080, about 1.78.
    float2 circle = make_float2((roi_h * size.x) / fmaxf(roi_w * size.y, 1e-8f), 1.0f);
    // Stretching an axis shortens the ellipse along it: ratio -0.5 scales y by 1.5, so the same
    // distance is reached at two thirds of the height.
    float2 ellipse =
        ratio < 0.0f ? make_float2(1.0f, 1.0f - ratio) : make_float2(1.0f + ratio, 1.0f);
    float2 s = circle * ellipse;
    float2 coords = uv * s;
    float2 centre = center_point * s;

    float H_full = size.y / roi_h;
    float y_full = gc.y / fmaxf(roi_h, 1e-8f) + rmin.y * H_full;
    // Gate plus border as a share of the full height, times s.y to match centre: 900 + 100 over
    // 2000 rows gives 0.5 when s.y is 1.
    float shift = ((float)(gate_height + gate_border_y) / fmaxf(H_full, 1e-8f)) * s.y;
    if (y_full < (float)gate_offset_y) {
        centre.y -= shift;
    } else if (y_full >= (float)(gate_height + gate_offset_y)) {
        centre.y += shift;
    }

    float d = distance(coords, centre);
    float p = safe_smoothstep(start_point, end_point, d);
    float3 rgb = to_float3(inColor);
    // Exposure counts in stops: at -1 the gain is 0.5, and a weight of 0.5 leaves 0.75 of the
    // colour.
    rgb = mix(rgb, rgb * exp2f(exposure), p);
    return blend(inColor, to_float4(rgb, inColor.w), KPRV_Normal, opacity);
}

KPRV_KERNEL void kernel_vignette(KPRV_TEXTURE2D_READ source, KPRV_TEXTURE2D_WRITE destination,
                                 float2 center_point, float start_point, float end_point,
                                 float exposure, float ratio, float opacity, int gate_height,
                                 int gate_offset_y, int gate_border_y, int gate_left,
                                 int gate_right, float2 roi_min, float2 roi_max) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    float4 inColor = sampled_color(source, tex.size, tex.gid);
    write_image(destination,
                vignette_texel(inColor, tex.gid, tex.size, center_point, start_point, end_point,
                               exposure, ratio, opacity, gate_height, gate_offset_y,
                               gate_border_y, roi_min, roi_max),
                tex.gid);
}

#endif
