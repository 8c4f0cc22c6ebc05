/*
 * Carries the 32 bits of a float into an unsigned integer and back without any numeric conversion.
 * Two scalar functions wrap the intrinsics of the platform, and the vector overloads call them
 * component by component, so only the scalars depend on KPRV_OPENCL.
 */
#ifndef KOPRAVEL_GPU_KERNELS_TYPE_CAST_H
#define KOPRAVEL_GPU_KERNELS_TYPE_CAST_H
// Bit reinterpretation between floats and unsigned integers.

#if defined(KPRV_OPENCL)
KPRV_FUNC float uint_as_float(unsigned int u) { return as_float(u); }
// The bits are kept, not the value: 1.0f gives 0x3F800000 rather than 1, and uint_as_float turns
// that back into 1.0f.
KPRV_FUNC unsigned int float_as_uint(float f) { return as_uint(f); }
#else
KPRV_FUNC float uint_as_float(unsigned int u) { return __uint_as_float(u); }
KPRV_FUNC unsigned int float_as_uint(float f) { return __float_as_uint(f); }
#endif

KPRV_FUNC float2 uint_as_float(uint2 u) { return make_float2(uint_as_float(u.x), uint_as_float(u.y)); }
KPRV_FUNC float3 uint_as_float(uint3 u) {
    return make_float3(uint_as_float(u.x), uint_as_float(u.y), uint_as_float(u.z));
}
KPRV_FUNC float4 uint_as_float(uint4 u) {
    return make_float4(uint_as_float(u.x), uint_as_float(u.y), uint_as_float(u.z), uint_as_float(u.w));
}
KPRV_FUNC uint2 float_as_uint(float2 f) { return make_uint2(float_as_uint(f.x), float_as_uint(f.y)); }
KPRV_FUNC uint3 float_as_uint(float3 f) {
    return make_uint3(float_as_uint(f.x), float_as_uint(f.y), float_as_uint(f.z));
}
KPRV_FUNC uint4 float_as_uint(float4 f) {
    return make_uint4(float_as_uint(f.x), float_as_uint(f.y), float_as_uint(f.z), float_as_uint(f.w));
}

#endif
