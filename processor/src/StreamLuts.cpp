/*
 * Wraps the embedded LUT tables as input spaces. Each space takes a forward table and, where there
 * is one, an inverse; the list is built anew on each call, while the table data stays shared.
 */
#include "StreamLuts.h"

#include "kopravel/assets/Luts.h"

namespace kopravel::processor::detail {

namespace {

// Only the pointer to the data is copied, so the source table must outlive every space made from
// it.
StreamSpace::Lut table(const luts::LutParameters& lut) {
    StreamSpace::Lut out;
    out.enabled = lut.enabled;
    out.size = lut.size;
    out.channels = lut.channels;
    out.data = lut.data;
    return out;
}

// A null inverse means the space has no way back, as with Cineon Film Log.
StreamSpace lut_space(const char* id, const char* name, const luts::LutParameters& forward,
                      const luts::LutParameters* inverse) {
    StreamSpace space;
    space.type = KPRV_ColorSpace;
    space.expandable = 0;
    space.id = id;
    space.name = name;
    space.transform_lut.is_identity = 0;
    space.transform_lut.forward = table(forward);
    if (inverse) {
        space.transform_lut.inverse = table(*inverse);
    } else {
        // Cleared field by field so that an absent inverse reads as disabled, with size 0 and no
        // data.
        space.transform_lut.inverse.enabled = 0;
        space.transform_lut.inverse.size = 0;
        space.transform_lut.inverse.channels = 0;
        space.transform_lut.inverse.data = nullptr;
    }
    return space;
}

}  // namespace

std::vector<StreamSpace> lut_stream_spaces() {
    return {
        lut_space("aces_cct_ap1", "ACEScct (AP1)", luts::aces_cct_ap1_forward,
                  &luts::aces_cct_ap1_inverse),
        lut_space("dvr_wg_rec709", "DVR WG/Rec709", luts::dvr_wg_rec709_forward,
                  &luts::dvr_wg_rec709_inverse),
        lut_space("dvr_wg_intermediate", "DVR WG/Intermediate", luts::dvr_wg_intermediate_forward,
                  &luts::dvr_wg_intermediate_inverse),
        lut_space("cineon_log", "Cineon Film Log", luts::cineon_film_log_forward, nullptr),
    };
}

}  // namespace kopravel::processor::detail
