#pragma once
// Symbols of the data the assembler units embed from the generated asset files.

#include <cstdint>
#include <span>

#define KPRV_PACK_SYMBOLS(name)                                                   \
    extern "C" const std::uint8_t kprv_##name##_blob[], kprv_##name##_blob_end[], \
        kprv_##name##_idx[], kprv_##name##_idx_end[]

#define KPRV_PACK_BLOB(name) \
    std::span<const std::uint8_t>(kprv_##name##_blob, kprv_##name##_blob_end)
#define KPRV_PACK_INDEX(name) \
    std::span<const std::uint8_t>(kprv_##name##_idx, kprv_##name##_idx_end)
