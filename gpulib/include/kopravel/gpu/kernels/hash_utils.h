#ifndef KOPRAVEL_GPU_KERNELS_HASH_UTILS_H
#define KOPRAVEL_GPU_KERNELS_HASH_UTILS_H
// Integer hashing and deterministic pseudo-random numbers in [0, 1).

// The float with mantissa bits m and exponent 0, minus one: a value in [0, 1).
#define KPRV_FLOAT_CONSTRUCT(m, as_float) (as_float(((m)&0x007FFFFFu) | 0x3F800000u) - 1.0f)
KPRV_FUNC float float_construct(unsigned int m) { return KPRV_FLOAT_CONSTRUCT(m, uint_as_float); }

// One-at-a-time style integer hash (32-bit wrap-around).
#define KPRV_HASH_STEPS(x) \
    x += (x << 10u);       \
    x ^= (x >> 6u);        \
    x += (x << 3u);        \
    x ^= (x >> 11u);       \
    x += (x << 15u)
KPRV_FUNC unsigned int hash(unsigned int x) {
    KPRV_HASH_STEPS(x);
    return x;
}
KPRV_FUNC unsigned int hash(uint2 v) { return hash(v.x ^ hash(v.y)); }
KPRV_FUNC unsigned int hash(uint3 v) { return hash(v.x ^ hash(v.y) ^ hash(v.z)); }
KPRV_FUNC unsigned int hash(uint4 v) { return hash(v.x ^ hash(v.y) ^ hash(v.z) ^ hash(v.w)); }

KPRV_FUNC float random(float v) { return float_construct(hash(float_as_uint(v))); }
KPRV_FUNC float random(float2 v) { return float_construct(hash(float_as_uint(v))); }
KPRV_FUNC float random(float3 v) { return float_construct(hash(float_as_uint(v))); }
KPRV_FUNC float random(float4 v) { return float_construct(hash(float_as_uint(v))); }

// The same over the lanes (lanes.h) of a CPU device; elsewhere a lane is the scalar above.
#if KPRV_LANES > 1
KPRV_FUNC kprv_lanes float_construct(kprv_lanes_uint m) {
    return KPRV_FLOAT_CONSTRUCT(m, kprv_lanes_from_bits);
}
KPRV_FUNC kprv_lanes_uint hash(kprv_lanes_uint x) {
    KPRV_HASH_STEPS(x);
    return x;
}
#endif

#endif
