/*
 * Binds eight embedded float tables to constant descriptors and hands them out by name or by
 * index. Nothing is copied or decoded: each descriptor only points at its table.
 */
#include "kopravel/assets/Luts.h"

extern "C" const float kprv_lut0_data[], kprv_lut1_data[], kprv_lut2_data[], kprv_lut3_data[],
    kprv_lut4_data[], kprv_lut5_data[], kprv_lut6_data[], kprv_lut7_data[];

namespace kopravel::luts {

// The generator writes edge 65 and 4 channels into every blob header; the descriptors
// carry the same numbers so that they are constant-initialised, before any other
// static initialiser can read them.
constinit const LutParameters aces_cct_ap1_forward{1, kLutEdge, kLutChannels, kprv_lut0_data};
// The number in the data symbol equals the descriptor's position in embedded_lut, with forward
// tables at even and inverse tables at odd numbers; keep both in step when adding a pair.
constinit const LutParameters aces_cct_ap1_inverse{1, kLutEdge, kLutChannels, kprv_lut1_data};
constinit const LutParameters dvr_wg_rec709_forward{1, kLutEdge, kLutChannels, kprv_lut2_data};
constinit const LutParameters dvr_wg_rec709_inverse{1, kLutEdge, kLutChannels, kprv_lut3_data};
constinit const LutParameters dvr_wg_intermediate_forward{1, kLutEdge, kLutChannels,
                                                          kprv_lut4_data};
constinit const LutParameters dvr_wg_intermediate_inverse{1, kLutEdge, kLutChannels,
                                                          kprv_lut5_data};
constinit const LutParameters cineon_film_log_forward{1, kLutEdge, kLutChannels, kprv_lut6_data};
constinit const LutParameters cineon_film_log_inverse{1, kLutEdge, kLutChannels, kprv_lut7_data};

const LutParameters& embedded_lut(std::size_t index) {
    static constexpr const LutParameters* table[kEmbeddedLutCount]{
        &aces_cct_ap1_forward,    &aces_cct_ap1_inverse,        &dvr_wg_rec709_forward,
        &dvr_wg_rec709_inverse,   &dvr_wg_intermediate_forward, &dvr_wg_intermediate_inverse,
        &cineon_film_log_forward, &cineon_film_log_inverse,
    };
    // An index of 8 or more gets this descriptor, with enabled 0, size 0 and null data, so callers
    // must check enabled before reading cells.
    static constexpr LutParameters disabled{};
    return index < kEmbeddedLutCount ? *table[index] : disabled;
}

}  // namespace kopravel::luts
