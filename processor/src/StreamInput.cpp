/*
 * Keeps the ordered list of input spaces and finds them by index, id or name. The plugin's
 * constructor fills the list: the fixed spaces come first, then the LUT-based spaces and the
 * camera entry if their settings are on. Everything goes through add, which keeps ids unique, so
 * the order of those calls decides each space's index.
 */
#include "kopravel/processor/StreamInput.h"

#include "StreamLuts.h"
#include "kopravel/ofx/Identity.h"

namespace kopravel::processor {

// An index past the end gives the default stream, and so does the -1 of a failed find, which
// becomes a huge size_t.
const StreamSpace& StreamInput::get(std::size_t index) const {
    return index < streams_.size() ? streams_[index] : default_stream_;
}

int StreamInput::find_by_id(const std::string& id) const {
    for (std::size_t i = 0; i < streams_.size(); ++i)
        if (streams_[i].id == id) return static_cast<int>(i);
    return -1;
}

// Names are not checked for uniqueness by add, so the first match wins.
int StreamInput::find_by_name(const std::string& name) const {
    for (std::size_t i = 0; i < streams_.size(); ++i)
        if (streams_[i].name == name) return static_cast<int>(i);
    return -1;
}

// On a known id the existing entry stays and the new one is dropped, with false as the result.
bool StreamInput::add(const StreamSpace& stream) {
    if (find_by_id(stream.id) >= 0) return false;
    streams_.push_back(stream);
    return true;
}

namespace video {

namespace {

StreamSpace plain_space(const char* id, const char* name, std::int32_t type, bool expandable) {
    StreamSpace space;
    space.type = type;
    space.expandable = expandable ? 1 : 0;
    space.id = id;
    space.name = name;
    return space;
}

StreamSpace apple_gamma() {
    StreamSpace space = plain_space("apple_gamma", "Apple Gamma 2.0", KPRV_ColorSpace, true);
    space.transform_func.is_identity = 0;
    auto& gamma = space.transform_func.cs_params.gamma;
    gamma.enabled = 1;
    gamma.base = 1.1111112f;  // the single-precision value of 1 / 0.9
    gamma.lin_side_break = 0.0f;
    gamma.lin_side_coeff = 1.0f;
    gamma.lin_side_offset = 0.0f;
    gamma.lin_side_slope = 1.0f;
    gamma.gamma_side_break = 0.0f;
    return space;
}

}  // namespace

StreamInputPlugin::StreamInputPlugin() {
    // host_type only ever holds 0, which selects this list.
    const StreamSpace rec709 = plain_space("rec_709_g22", "Rec.709", KPRV_ColorSpace, true);
    add(rec709);
    // The default is set apart from the list, so get can fall back on Rec.709 for an index that is
    // out of range.
    set_default(rec709);
    add(plain_space("rec_2020_g22", "Rec.2020", KPRV_ColorSpace, true));
    add(apple_gamma());
    // Both settings are read once, here; changing them later does not alter a list already built.
    if (ofx::settings::dvr_spaces_enabled.load()) {
        for (const auto& space : detail::lut_stream_spaces()) add(space);
    }
    if (ofx::settings::camera_input_enabled.load())
        add(plain_space("camera", "Choose Camera", KPRV_Camera, true));
}

}  // namespace video

}  // namespace kopravel::processor
