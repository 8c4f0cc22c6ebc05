#ifndef KOPRAVEL_GPU_KERNELS_HASH_UTILS_H
#define KOPRAVEL_GPU_KERNELS_HASH_UTILS_H
// Integer hashing and deterministic pseudo-random numbers in [0, 1).

// The float with mantissa bits m and exponent 0, minus one: a value in [0, 1).
KPRV_FUNC float float_construct(unsigned int m) {
    const unsigned int ieee_mantissa = 0x007FFFFFu;
    const unsigned int ieee_one = 0x3F800000u;
    m &= ieee_mantissa;
    m |= ieee_one;
    return uint_as_float(m) - 1.0f;
}

// One-at-a-time style integer hash (32-bit wrap-around).
KPRV_FUNC unsigned int hash(unsigned int x) {
    x += (x << 10u);
    x ^= (x >> 6u);
    x += (x << 3u);
    x ^= (x >> 11u);
    x += (x << 15u);
    return x;
}
KPRV_FUNC unsigned int hash(uint2 v) { return hash(v.x ^ hash(v.y)); }
KPRV_FUNC unsigned int hash(uint3 v) { return hash(v.x ^ hash(v.y) ^ hash(v.z)); }
KPRV_FUNC unsigned int hash(uint4 v) { return hash(v.x ^ hash(v.y) ^ hash(v.z) ^ hash(v.w)); }

KPRV_FUNC float random(float v) { return float_construct(hash(float_as_uint(v))); }
KPRV_FUNC float random(float2 v) { return float_construct(hash(float_as_uint(v))); }
KPRV_FUNC float random(float3 v) { return float_construct(hash(float_as_uint(v))); }
KPRV_FUNC float random(float4 v) { return float_construct(hash(float_as_uint(v))); }

#endif
