/*
 * Converts pixels between host buffers and textures, one texel per work item. Each kernel builds
 * its Texel2d, returns when get_texel_boundary refuses it, turns the texel position into an
 * element index and then reorders or converts four channels. The ACES kernels chain a matrix
 * helper and a curve helper, in opposite orders for the two directions. Most packed kernels are
 * stamped out by two macros that supply the index, the bounds test and the local names their
 * bodies use; the half-float pair spells out the same steps. The macros are undefined at the end,
 * so including code cannot use them.
 */
#ifndef KOPRAVEL_GPU_KERNELS_RGBA_KERNELS_H
#define KOPRAVEL_GPU_KERNELS_RGBA_KERNELS_H
// Buffer <-> texture converters beyond the plain RGBA float transfer: linear
// ACES AP0 <-> ACEScct, and packed host pixel layouts (ARGB, BGRA, VUYA in 8,
// 16 and 32 bits, BGRA half floats). `row_bytes` is the byte stride of a row;
// float-to-integer conversions truncate without clamping.

// ---- ACES ----

KPRV_FUNC float3 kprv_mat3_mul(float3 r0, float3 r1, float3 r2, float3 v) {
    // The matrix arrives as three rows and each output component is one row dotted with v, which
    // gives M * v for a column vector. Passing columns instead would silently apply the transpose.
    return make_float3(dot(r0, v), dot(r1, v), dot(r2, v));
}

// Goes through XYZ with two matrices instead of one combined matrix. White keeps its value: (1, 1,
// 1) becomes about (0.9526, 1, 1.0088) in XYZ and then (1, 1, 1) again. Nothing is clamped, so
// colours outside AP1 come out with negative components.
KPRV_FUNC float3 aces_ap0_to_ap1(float3 c) {
    const float3 xyz = kprv_mat3_mul(make_float3(0.9525523959f, 0.0f, 0.0000936786f),
                                     make_float3(0.3439664498f, 0.7281660966f, -0.0721325464f),
                                     make_float3(0.0f, 0.0f, 1.0088251844f), c);
    return kprv_mat3_mul(make_float3(1.6410233797f, -0.3248032942f, -0.2364246952f),
                         make_float3(-0.6636628587f, 1.6153315917f, 0.0167563477f),
                         make_float3(0.0117218943f, -0.0082844420f, 0.9883948585f), xyz);
}

// The inverse path through XYZ. AP1 white also lands on about (0.9526, 1, 1.0088), the same point
// as AP0 white, so no white adaptation is needed between the two matrices.
KPRV_FUNC float3 aces_ap1_to_ap0(float3 c) {
    const float3 xyz = kprv_mat3_mul(make_float3(0.6624541811f, 0.1340042065f, 0.1561876870f),
                                     make_float3(0.2722287168f, 0.6740817658f, 0.0536895174f),
                                     make_float3(-0.0055746495f, 0.0040607335f, 1.0103391003f), c);
    return kprv_mat3_mul(make_float3(1.0498110175f, 0.0f, -0.0000974845f),
                         make_float3(-0.4959030231f, 1.3733130458f, 0.0982400361f),
                         make_float3(0.0f, 0.0f, 0.9912520182f), xyz);
}

// The straight segment keeps zero and negative values away from log2f. Both branches meet at
// 0.0078125, which is 2^-7: the line gives 0.0823 + 0.0729 = 0.1553 and the logarithm gives (-7 +
// 9.72) / 17.52 = 0.1553. An input of 0 encodes to 0.0729 and 1 to 0.5548.
KPRV_FUNC float lin_to_acescct(float x) {
    if (x <= 0.0078125f) return 10.5402377416545f * x + 0.0729055341958355f;
    return (log2f(x) + 9.72f) / 17.52f;
}

// The threshold is the encoded value of 0.0078125, so decoding changes branch exactly where
// encoding did; change one and the other must follow. The result is capped at 65504, the largest
// finite half float, which takes effect from an encoded value of about 1.468.
KPRV_FUNC float acescct_to_lin(float x) {
    // This branch has no lower limit: an encoded 0 decodes to about -0.0069, so slightly negative
    // linear values survive a round trip.
    if (x <= 0.155251141552511f) return (x - 0.0729055341958355f) / 10.5402377416545f;
    return fminf(exp2f(x * 17.52f - 9.72f), 65504.0f);
}

KPRV_FUNC float3 lin_to_acescct(float3 c) {
    return make_float3(lin_to_acescct(c.x), lin_to_acescct(c.y), lin_to_acescct(c.z));
}

KPRV_FUNC float3 acescct_to_lin(float3 c) {
    return make_float3(acescct_to_lin(c.x), acescct_to_lin(c.y), acescct_to_lin(c.z));
}

// The matrix runs before the curve because it is only valid on linear values. Alpha bypasses both
// and is copied as it is.
KPRV_KERNEL void kernel_buffer_to_texture_ap0_acescct(KPRV_GLOBAL const float* p_Input,
                                                      KPRV_TEXTURE2D_WRITE destination) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    // Rows are taken as tightly packed, since the stride is the texture width and there is no
    // row_bytes argument. For a width of 1920, texel (2, 1) starts at float (1920 + 2) * 4 = 7688.
    int i = (tex.gid.y * tex.size.x + tex.gid.x) * 4;
    float3 c = lin_to_acescct(aces_ap0_to_ap1(make_float3(p_Input[i], p_Input[i + 1], p_Input[i + 2])));
    write_image(destination, make_float4(c.x, c.y, c.z, p_Input[i + 3]), tex.gid);
}

// Undoes kernel_buffer_to_texture_ap0_acescct in reverse order: the curve is decoded first, then
// the matrix is applied to linear values. The output buffer has the same tight layout and needs
// four floats per texel.
KPRV_KERNEL void kernel_texture_to_buffer_acescct_ap0(KPRV_TEXTURE2D_READ source, KPRV_GLOBAL float* p_Output) {
    Texel2d tex = KPRV_TEXEL2D(source);
    if (!get_texel_boundary(tex)) return;
    int i = (tex.gid.y * tex.size.x + tex.gid.x) * 4;
    float4 in = read_image(source, tex.gid);
    float3 c = aces_ap1_to_ap0(acescct_to_lin(make_float3(in.x, in.y, in.z)));
    p_Output[i] = c.x;
    p_Output[i + 1] = c.y;
    p_Output[i + 2] = c.z;
    p_Output[i + 3] = in.w;
}

// ---- Packed layouts ----

#define KPRV_PACKED_INDEX(T) ((int)((unsigned int)tex.gid.y * row_bytes / (unsigned int)sizeof(T)) + tex.gid.x * 4)

// The body sees `in` pointing at the first channel of its texel. It is one macro argument, so its
// commas must stay inside parentheses. The index divides the row's byte offset by the element size
// before adding x * 4, so row_bytes has to be a multiple of sizeof(T). With 256-byte rows, texel
// (3, 2) starts at element 512 + 12 = 524 for bytes and at 128 + 12 = 140 for floats.
#define KPRV_PACKED_TO_TEXTURE(name, T, body)                                                      \
    KPRV_KERNEL void name(KPRV_GLOBAL const T* in_, KPRV_TEXTURE2D_WRITE destination,              \
                          unsigned int row_bytes) {                                                \
        Texel2d tex = KPRV_TEXEL2D(destination);                                                   \
        if (!get_texel_boundary(tex)) return;                                                      \
        KPRV_GLOBAL const T* in = in_ + KPRV_PACKED_INDEX(T);                                      \
        body                                                                                       \
    }

// The mirror of KPRV_PACKED_TO_TEXTURE: the texel is read once into `c`, and the body writes its
// four elements through `out`. The same index and the same rule about commas apply.
#define KPRV_TEXTURE_TO_PACKED(name, T, body)                                                      \
    KPRV_KERNEL void name(KPRV_TEXTURE2D_READ source, KPRV_GLOBAL T* out_, unsigned int row_bytes) { \
        Texel2d tex = KPRV_TEXEL2D(source);                                                        \
        if (!get_texel_boundary(tex)) return;                                                      \
        KPRV_GLOBAL T* out = out_ + KPRV_PACKED_INDEX(T);                                          \
        float4 c = read_image(source, tex.gid);                                                    \
        body                                                                                       \
    }

// ARGB memory holds alpha first, so in[0] goes to w and the colours move down by one; BGRA only
// swaps x and z. The bytes 255, 128, 0, 64 read as ARGB give (0.502, 0, 0.251, 1). The 16-bit pair
// scales by 32768 rather than 65535, so 32768 stands for 1.0 and larger elements read above 1.
// Reader and writer must keep the same divisor and multiplier. The 32-bit variants do not scale,
// so values beyond 0 to 1 pass through.
KPRV_PACKED_TO_TEXTURE(kernel_argb_to_texture_8b, unsigned char,
    write_image(destination, make_float4(in[1], in[2], in[3], in[0]) / 255.0f, tex.gid);)
KPRV_TEXTURE_TO_PACKED(kernel_texture_to_argb_8b, unsigned char,
    out[0] = (unsigned char)(c.w * 255.0f); out[1] = (unsigned char)(c.x * 255.0f);
    out[2] = (unsigned char)(c.y * 255.0f); out[3] = (unsigned char)(c.z * 255.0f);)
KPRV_PACKED_TO_TEXTURE(kernel_argb_to_texture_16b, unsigned short,
    write_image(destination, make_float4(in[1], in[2], in[3], in[0]) / 32768.0f, tex.gid);)
KPRV_TEXTURE_TO_PACKED(kernel_texture_to_argb_16b, unsigned short,
    out[0] = (unsigned short)(c.w * 32768.0f); out[1] = (unsigned short)(c.x * 32768.0f);
    out[2] = (unsigned short)(c.y * 32768.0f); out[3] = (unsigned short)(c.z * 32768.0f);)
KPRV_PACKED_TO_TEXTURE(kernel_argb_to_texture_32b, float,
    write_image(destination, make_float4(in[1], in[2], in[3], in[0]), tex.gid);)
KPRV_TEXTURE_TO_PACKED(kernel_texture_to_argb_32b, float,
    out[0] = c.w; out[1] = c.x; out[2] = c.y; out[3] = c.z;)
KPRV_PACKED_TO_TEXTURE(kernel_bgra_to_texture_8b, unsigned char,
    write_image(destination, make_float4(in[2], in[1], in[0], in[3]) / 255.0f, tex.gid);)
KPRV_TEXTURE_TO_PACKED(kernel_texture_to_bgra_8b, unsigned char,
    out[0] = (unsigned char)(c.z * 255.0f); out[1] = (unsigned char)(c.y * 255.0f);
    out[2] = (unsigned char)(c.x * 255.0f); out[3] = (unsigned char)(c.w * 255.0f);)
KPRV_PACKED_TO_TEXTURE(kernel_bgra_to_texture_32b, float,
    write_image(destination, make_float4(in[2], in[1], in[0], in[3]), tex.gid);)
KPRV_TEXTURE_TO_PACKED(kernel_texture_to_bgra_32b, float,
    out[0] = c.z; out[1] = c.y; out[2] = c.x; out[3] = c.w;)

KPRV_FUNC float4 kprv_vuya_to_rgba(float v, float u, float y, float a) {
    // Expects u and v centred on zero, so biased chroma must have its 0.5 removed by the caller.
    // The coefficients are rounded: red encoded as v = 0.5, u = -0.169, y = 0.299 decodes to about
    // (0.999, 0.001, 0.001).
    return make_float4(y + 1.4f * v, y - 0.343f * u - 0.711f * v, y + 1.765f * u, a);
}

// Returns the components in memory order V, U, Y, A, so writers store x to w in sequence. The luma
// weights add up to 1 and each chroma row adds up to 0, so a grey keeps its level in y and leaves
// u and v at `offset`.
KPRV_FUNC float4 kprv_rgba_to_vuya(float4 c, float offset) {
    const float y = 0.299f * c.x + 0.587f * c.y + 0.114f * c.z;
    const float u = -0.169f * c.x - 0.331f * c.y + 0.5f * c.z + offset;
    const float v = 0.5f * c.x - 0.419f * c.y - 0.081f * c.z + offset;
    return make_float4(v, u, y, c.w);
}

// The byte layout stores chroma biased by 0.5: the reader subtracts it and the writer adds it
// through `offset`, and the two must agree. Red is written as V 255, U 84 (0.331 * 255 = 84.4) and
// Y 76. The float layout keeps chroma signed around zero, so its writer passes an offset of 0 and
// its reader subtracts nothing.
KPRV_PACKED_TO_TEXTURE(kernel_vuya_to_texture_8b, unsigned char,
    write_image(destination, kprv_vuya_to_rgba(in[0] / 255.0f - 0.5f, in[1] / 255.0f - 0.5f, in[2] / 255.0f,
                                               in[3] / 255.0f), tex.gid);)
KPRV_TEXTURE_TO_PACKED(kernel_texture_to_vuya_8b, unsigned char,
    float4 p = kprv_rgba_to_vuya(c, 0.5f) * 255.0f;
    out[0] = (unsigned char)p.x; out[1] = (unsigned char)p.y; out[2] = (unsigned char)p.z;
    out[3] = (unsigned char)p.w;)
KPRV_PACKED_TO_TEXTURE(kernel_vuya_to_texture_32b, float,
    write_image(destination, kprv_vuya_to_rgba(in[0], in[1], in[2], in[3]), tex.gid);)
KPRV_TEXTURE_TO_PACKED(kernel_texture_to_vuya_32b, float,
    float4 p = kprv_rgba_to_vuya(c, 0.0f);
    out[0] = p.x; out[1] = p.y; out[2] = p.z; out[3] = p.w;)

// Four halves B, G, R, A per pixel; pixel index y * row_bytes / 8 + x.
KPRV_KERNEL void kernel_bgra16f_to_texture(KPRV_GLOBAL const KPRV_HALF* in, KPRV_TEXTURE2D_WRITE destination,
                                           unsigned int row_bytes) {
    Texel2d tex = KPRV_TEXEL2D(destination);
    if (!get_texel_boundary(tex)) return;
    // The division yields whole pixels before the multiplication by 4, so row_bytes has to be a
    // multiple of 8, not merely of the size of a half. With 64-byte rows, texel (3, 2) is pixel 16
    // + 3 = 19 and starts at half 76.
    int i = ((int)((unsigned int)tex.gid.y * row_bytes / 8u) + tex.gid.x) * 4;
    write_image(destination,
                make_float4(KPRV_LOAD_HALF(i + 2, in), KPRV_LOAD_HALF(i + 1, in), KPRV_LOAD_HALF(i, in),
                            KPRV_LOAD_HALF(i + 3, in)),
                tex.gid);
}

KPRV_KERNEL void kernel_texture_to_bgra16f(KPRV_TEXTURE2D_READ source, KPRV_GLOBAL KPRV_HALF* out,
                                           unsigned int row_bytes) {
    Texel2d tex = KPRV_TEXEL2D(source);
    if (!get_texel_boundary(tex)) return;
    int i = ((int)((unsigned int)tex.gid.y * row_bytes / 8u) + tex.gid.x) * 4;
    float4 c = read_image(source, tex.gid);
    // Blue goes to the first element and red to the third, the reverse of the load in
    // kernel_bgra16f_to_texture, so a texture written out and read back keeps its channel order.
    KPRV_STORE_HALF_RTZ(c.z, i, out);
    KPRV_STORE_HALF_RTZ(c.y, i + 1, out);
    KPRV_STORE_HALF_RTZ(c.x, i + 2, out);
    KPRV_STORE_HALF_RTZ(c.w, i + 3, out);
}

#undef KPRV_PACKED_TO_TEXTURE
#undef KPRV_TEXTURE_TO_PACKED
#undef KPRV_PACKED_INDEX

#endif
