/*
 * Describes the LUT export controls in a table bound to State::export_options: a switch for the
 * input transform, a size choice and a button. The switch is stored inverted, so it has its own
 * field functions here instead of a ready-made flag. The constructor hands the table to
 * TableContext.
 */
#include "kopravel/ofx/ExportContext.h"

namespace kopravel::ofx {

namespace p = export_params;

using states::Export;
using Row = ParamRow<Export>;

namespace {

// "Disable Input Transform" is the camera profile stage switched off.
Field<Export> input_transform_disabled() {
    // All three functions must invert in the same way. Setting 1 clears enabled.camera_profile,
    // which then reads back as 1; setting 0 turns the stage on and reads back as 0.
    return {
        [](const Export& e) {
            return ParamRange{e.enabled.camera_profile ? 0.0 : 1.0, 0, 1, 1};
        },
        [](Export& e, double v) { e.enabled.camera_profile = v == 0.0; },
        [](const Export& e) -> double { return e.enabled.camera_profile ? 0.0 : 1.0; },
    };
}

}  // namespace

const ParamTable<Export>& ExportContext::parameters() {
    // The size is an index into kExportResolutions, so options and upper limit come from the same
    // array. The button has no field, since it holds no value in the record.
    static const ParamTable<Export> table(
        &State::export_options,
        {
            Row::group(p::kGroup, "Cube Forge", "Cube Forge Group", "Cube Forge")
                .closed()
                .off_page(),
            Row::toggle(p::kDisableInputTransform, "Disable Input Transform",
                        input_transform_disabled())
                .quiet()
                .read_current(),
            Row::choice(p::kSize, "LUT Size", "LUT Size",
                        {states::kExportResolutions.begin(), states::kExportResolutions.end()},
                        field::plain<&Export::options, &Export::Options::resolution>())
                .ranging(0, 0, states::kExportResolutions.size() - 1)
                .quiet()
                .not_animated()
                .zero_when_absent(),
            Row::button(p::kButton, "Export LUT",
                        "LUT includes all currently enabled plugin settings (except Grain, Bloom, "
                        "Halation and Vignette effects)."),
        },
        {p::kButton, p::kSize, p::kDisableInputTransform}, {});
    return table;
}

ExportContext::ExportContext(std::uint32_t tool_mask_, std::uint32_t main_tool_,
                             std::shared_ptr<platform::User> user_, OFX::ImageEffect* effect_)
    : TableContext(tool_mask_, main_tool_, std::move(user_), effect_, parameters()) {}

ExportContext::~ExportContext() = default;

}  // namespace kopravel::ofx
