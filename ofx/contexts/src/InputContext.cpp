/*
 * Turns the input controls (source stream, exposure, white balance and defringe) into the input
 * record a render uses. A static table covers the parameters that map straight to fields, and the
 * TableContext base reads those. The source stream needs a lookup, so the constructor makes a
 * stream list and update_state resolves the selected id after the base has run. A camera stream
 * then leads to a camera profile, found by the format id held in a hidden text parameter; that
 * step also decides whether film compression is forced on.
 */
#include "kopravel/ofx/InputContext.h"

#include "kopravel/ofx/Identity.h"
#include "kopravel/processor/StreamInput.h"

namespace kopravel::ofx {

namespace p = input_params;

namespace {
// Stream type of the camera space: the camera profile store supplies the transform.
constexpr int kCameraStreamType = 30;

using states::Input;
using Row = ParamRow<Input>;

// "Exposure Comp." works in steps of 1/`delim`; the record keeps the value divided by `delim`.
Field<Input> exposure_compensation() {
    // The three functions give the slider's range, store a slider value and read one back. With a
    // delim of 3, a slider at 1.5 is stored as 0.5 and comes back as 0.5 * 3 = 1.5, while the
    // slider step is 1/3. The limits are passed on as they are, so e.min and e.max are in slider
    // units, not stored ones. delim must not be zero, since both the step and the stored value are
    // divided by it.
    return {
        [](const Input& in) {
            const auto& e = in.camera.exposure;
            return ParamRange{e.compensation * e.delim, e.min, e.max, 1.0 / e.delim};
        },
        [](Input& in, double v) {
            in.camera.exposure.compensation = static_cast<float>(v) / in.camera.exposure.delim;
        },
        [](const Input& in) -> double {
            return in.camera.exposure.compensation * in.camera.exposure.delim;
        },
    };
}

// The streams of a list made for the purpose, in list order; the default is the list's default
// stream.
void describe_sources(OFX::StrChoiceParamDescriptor& source) {
    const processor::video::StreamInputPlugin streams;
    std::string default_id;
    for (std::size_t i = 0; i < streams.size(); ++i) {
        const StreamSpace& stream = streams.get(i);
        source.appendOption(stream.id, stream.name);
        const StreamSpace& def = streams.default_stream();
        // Type and id must both match, and the first match is kept.
        if (default_id.empty() && stream.type == def.type && stream.id == def.id)
            default_id = stream.id;
    }
    source.setDefault(default_id.empty() ? streams.default_stream().id : default_id);
}

}  // namespace

// Rows and fetch list are ordered separately: Defringe Enabled is the last visible row but is
// fetched first. The final list is empty because no preset sets these controls. The camera rows
// need tool::input_camera and the defringe rows tool::input_ca_reduction; the group and the three
// id texts carry no such condition.
const ParamTable<Input>& InputContext::parameters() {
    static const ParamTable<Input> table(
        &State::input,
        {
            Row::group(p::kGroup, "Input", "Input", "Processing Input Timeline"),
            Row::str_choice(p::kSource, "Source", "Choose Source Stream")
                .needing(tool::input_camera)
                .with_options(describe_sources),
            Row::number(p::kExposureComp, "Exposure Comp.", "Camera Exposure Compensation",
                        exposure_compensation())
                .needing(tool::input_camera),
            Row::number(p::kTemperature, "Temperature Comp.", "Source Temperature Compensation",
                        field::ranged<&Input::wb, &states::WhiteBalance::temperature>())
                .needing(tool::input_camera),
            Row::number(p::kTint, "Tint Comp.", "Source Tint Compensation",
                        field::ranged<&Input::wb, &states::WhiteBalance::tint>())
                .needing(tool::input_camera),
            Row::number(p::kCAAmount, "Defringe",
                        "Apply Purple Defringe (Chromatic Aberrations Reduction)",
                        field::ranged<&Input::ca_reduction, &states::CAReduction::amount>())
                .needing(tool::input_ca_reduction)
                .zero_when_absent(),
            Row::number(p::kCADetails, "Defringe Radius",
                        "Apply Purple Defringe (Chromatic Aberrations Details)",
                        field::ranged<&Input::ca_reduction, &states::CAReduction::details>())
                .needing(tool::input_ca_reduction),
            Row::toggle(p::kEnabled, "Defringe Enabled",
                        field::flag<&Input::ca_reduction, &states::CAReduction::enabled>())
                .needing(tool::input_ca_reduction)
                .enable_switch(tool::input_ca_reduction)
                .zero_when_absent(),
            // The chosen camera's ids; only the format id is read.
            Row::text(p::kVendorId).hidden(),
            Row::text(p::kModelId).hidden(),
            Row::text(p::kFormatId).hidden(),
        },
        {p::kEnabled, p::kCAAmount, p::kCADetails, p::kExposureComp, p::kTemperature, p::kTint,
         p::kSource, p::kVendorId, p::kModelId, p::kFormatId},
        {});
    return table;
}

// The stream list is made in the initialiser list, so it exists even when there is no effect and
// the body returns early; update_state uses it without a null test.
InputContext::InputContext(std::uint32_t tool_mask_, std::uint32_t main_tool_,
                           std::shared_ptr<platform::User> user_, OFX::ImageEffect* effect_)
    : TableContext(tool_mask_, main_tool_, std::move(user_), effect_, parameters()),
      streams_(std::make_shared<processor::video::StreamInputPlugin>()) {
    if (!effect) return;
    source_ = param<OFX::StrChoiceParam>(p::kSource);
    format_id_ = param<OFX::StringParam>(p::kFormatId);
    if (auto* exposure = param<OFX::DoubleParam>(p::kExposureComp)) exposure->setIsSecret(false);
}

InputContext::~InputContext() = default;

State InputContext::update_state(State state, const OFX::RenderArguments& args) {
    // The base handles the table's fields first. Source and the id texts have rows without a
    // field, so the stream spaces and the camera profile are worked out below.
    state = TableContext::update_state(std::move(state), args);
    states::Input& in = state.input;
    const double t = args.time;

    // The source stream is taken as it is now, not at the render time.
    const int index =
        source_ ? streams_->find_by_id(offered_or_default(*source_, source_->getValue())) : -1;
    // A missing parameter gives -1, and a negative index selects the default stream. The sign is
    // tested before the cast, as -1 turned into size_t would be a huge index.
    in.space =
        index >= 0 ? streams_->get(static_cast<std::size_t>(index)) : streams_->default_stream();
    in.default_space = streams_->default_stream();

    // For a camera stream without a user, the profile and the compression flag stay as the base
    // left them. An empty format id marks the profile absent and turns film compression on, as for
    // the other stream types. Otherwise the profile is resolved for that user, and the flag is not
    // set here.
    if (in.space.type == kCameraStreamType) {
        if (user) {
            const std::string format_id =
                format_id_ ? format_id_->getValueAtTime(t) : std::string();
            if (format_id.empty()) {
                in.camera.profile.is_exist = false;
                state.film.compression_enabled = true;
            } else {
                (void)state.resolve_camera_profile(format_id, *user);
            }
        }
    } else {
        state.film.compression_enabled = true;
    }
    return state;
}

}  // namespace kopravel::ofx
