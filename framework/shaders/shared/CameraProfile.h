/*
 * Replaces each pixel's RGB outright with the table's result, with no blend against the input;
 * alpha bypasses the table.
 */
#ifndef KOPRAVEL_SHADERS_CAMERA_PROFILE_H
#define KOPRAVEL_SHADERS_CAMERA_PROFILE_H
// The camera profile: a 3D LUT addressed by the input colour.

KPRV_KERNEL void kernel_kopravel_camera_profile(KPRV_TEXTURE2D_READ source,
                                                KPRV_TEXTURE2D_WRITE destination,
                                                KPRV_TEXTURE3D_READ camera_lut) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    float4 in = sampled_color(source, tex.size, tex.gid);
    // The input channels serve as coordinates directly, without scaling or clamping here.
    float4 c = read_image(camera_lut, make_float3(in.x, in.y, in.z));
    write_image(destination, make_float4(c.x, c.y, c.z, in.w), tex.gid);
}

#endif
