/*
 * Flattens a StreamSpace into the fixed record that is handed to a kernel as one argument. The
 * comparison operator packs both sides the same way, so two spaces are compared by what a kernel
 * would receive, plus their identity and table addresses.
 */
#include "kopravel/gpu/StreamSpace.h"

#include <algorithm>
#include <cstring>

#include "kopravel/gpu/CommandEncoder.h"

namespace kopravel {

KPRV_StreamSpace pack_stream_space(const StreamSpace& space) {
    // Value-initialised, so a member without an assignment below still has a definite value when
    // two records are compared byte by byte.
    KPRV_StreamSpace out{};
    out.type = space.type;
    out.expandable = space.expandable;
    const auto& func = space.transform_func;
    out.transform_func.is_identity = func.is_identity;
    std::copy(func.cs_forward_matrix.begin(), func.cs_forward_matrix.end(),
              out.transform_func.cs_forward_matrix);
    std::copy(func.cs_inverse_matrix.begin(), func.cs_inverse_matrix.end(),
              out.transform_func.cs_inverse_matrix);
    out.transform_func.cs_params.gamma = func.cs_params.gamma;
    out.transform_func.cs_params.log = func.cs_params.log;
    out.transform_lut.is_identity = space.transform_lut.is_identity;
    out.transform_lut.forward = space.transform_lut.forward;
    out.transform_lut.inverse = space.transform_lut.inverse;
    return out;
}

bool operator==(const StreamSpace& a, const StreamSpace& b) {
    const auto pa = pack_stream_space(a);
    const auto pb = pack_stream_space(b);
    // The tables are compared by address, not by contents: equal values stored in two places make
    // the spaces unequal.
    return a.id == b.id && a.name == b.name && std::memcmp(&pa, &pb, sizeof pa) == 0 &&
           a.transform_lut.forward.data == b.transform_lut.forward.data &&
           a.transform_lut.inverse.data == b.transform_lut.inverse.data;
}

void CommandEncoder::set(const StreamSpace& space, unsigned int index) {
    const auto packed = pack_stream_space(space);
    set(&packed, sizeof packed, index);
}

}  // namespace kopravel
