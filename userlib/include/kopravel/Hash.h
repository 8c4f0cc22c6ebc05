#pragma once
// 64-bit FNV-1a: the one string hash of the system (profile ids, file hashes,
// program and device names of the binary cache, gate and patch keys, cache names).

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kopravel {

inline constexpr std::uint64_t kFnvOffsetBasis = 14695981039346656037ull;
inline constexpr std::uint64_t kFnvPrime = 1099511628211ull;

constexpr std::uint64_t fnv1a64(const void* data, std::size_t size,
                                std::uint64_t hash = kFnvOffsetBasis) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= kFnvPrime;
    }
    return hash;
}

constexpr std::uint64_t fnv1a64(std::string_view text, std::uint64_t hash = kFnvOffsetBasis) {
    for (char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= kFnvPrime;
    }
    return hash;
}

}  // namespace kopravel
