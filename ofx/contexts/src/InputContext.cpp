#include "kopravel/ofx/InputContext.h"

#include "kopravel/processor/StreamInput.h"

namespace kopravel::ofx {

namespace p = input_params;

namespace {
// Stream type of the camera space: the camera profile store supplies the transform.
constexpr int kCameraStreamType = 30;
}  // namespace

InputContext::InputContext(std::uint32_t tool_mask_, std::uint32_t main_tool_,
                           std::shared_ptr<platform::User> user_, OFX::ImageEffect* effect_)
    : EffectContext(tool_mask_, main_tool_, std::move(user_), effect_),
      streams_(std::make_shared<processor::video::StreamInputPlugin>()) {
    if (!effect) return;
    enabled_ = fetch_boolean(p::kEnabled);
    ca_amount_ = fetch_double(p::kCAAmount);
    ca_details_ = fetch_double(p::kCADetails);
    exposure_ = fetch_double(p::kExposureComp);
    temperature_ = fetch_double(p::kTemperature);
    tint_ = fetch_double(p::kTint);
    source_ = fetch_str_choice(p::kSource);
    vendor_id_ = fetch_string(p::kVendorId);
    model_id_ = fetch_string(p::kModelId);
    format_id_ = fetch_string(p::kFormatId);
    if (exposure_) exposure_->setIsSecret(false);
}

InputContext::~InputContext() = default;

void InputContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc,
                            OFX::ContextEnum) {
    const states::Input& d = default_state().input;

    auto* group = desc.defineGroupParam(p::kGroup);
    group->setHint("Input");
    group->setLabels("Input", "Input", "Processing Input Timeline");
    if (page) page->addChild(*group);

    if (tool_mask & 0x2u) {
        auto* source = define_str_choice_param(desc, p::kSource, "Source", "Choose Source Stream",
                                               page, group);
        const processor::video::StreamInputPlugin streams;
        std::string default_id;
        for (std::size_t i = 0; i < streams.size(); ++i) {
            const StreamSpace& stream = streams.get(i);
            source->appendOption(stream.id, stream.name);
            const StreamSpace& def = streams.default_stream();
            if (default_id.empty() && stream.type == def.type && stream.id == def.id)
                default_id = stream.id;
        }
        source->setDefault(default_id.empty() ? streams.default_stream().id : default_id);

        const auto& exposure = d.camera.exposure;
        define_double_param(desc, p::kExposureComp, "Exposure Comp.",
                            "Camera Exposure Compensation", page, group, exposure.compensation,
                            exposure.min, exposure.max, 1.0 / exposure.delim, true);
        define_double_param(desc, p::kTemperature, "Temperature Comp.",
                            "Source Temperature Compensation", page, group, d.wb.temperature.value,
                            d.wb.temperature.min, d.wb.temperature.max, 1.0, true);
        define_double_param(desc, p::kTint, "Tint Comp.", "Source Tint Compensation", page, group,
                            d.wb.tint.value, d.wb.tint.min, d.wb.tint.max, 1.0, true);
    }

    if (tool_mask & 0x4u) {
        const auto& ca = d.ca_reduction;
        define_double_param(desc, p::kCAAmount, "Defringe",
                            "Apply Purple Defringe (Chromatic Aberrations Reduction)", page, group,
                            ca.amount.value, ca.amount.min, ca.amount.max, 1.0, true);
        define_double_param(desc, p::kCADetails, "Defringe Radius",
                            "Apply Purple Defringe (Chromatic Aberrations Details)", page, group,
                            ca.details.value, ca.details.min, ca.details.max, 1.0, true);
        auto* enabled = desc.defineBooleanParam(p::kEnabled);
        enabled->setLabels("Defringe Enabled", "Defringe Enabled", "Defringe Enabled");
        enabled->setDefault((main_tool & 0x4u) != 0 || ca.enabled);
        enabled->setEvaluateOnChange(true);
        enabled->setAnimates(false);
        enabled->setParent(*group);
        if (page) page->addChild(*enabled);
    }

    for (const char* name : {p::kVendorId, p::kModelId, p::kFormatId}) {
        auto* id = desc.defineStringParam(name);
        id->setDefault("");
        id->setAnimates(false);
        id->setIsPersistent(true);
        id->setIsSecret(true);
        id->setParent(*group);
        if (page) page->addChild(*id);
    }
}

State InputContext::disable(State state, const OFX::InstanceChangedArgs&, const std::string&) {
    if (enabled_) enabled_->setValue(false);
    state.input.ca_reduction.enabled = false;
    return state;
}

State InputContext::update_state(State state, const OFX::RenderArguments& args) {
    states::Input& in = state.input;
    const double t = args.time;
    in.ca_reduction.amount.value =
        ca_amount_ ? static_cast<float>(ca_amount_->getValueAtTime(t)) : 0.0f;
    if (ca_details_)
        in.ca_reduction.details.value = static_cast<float>(ca_details_->getValueAtTime(t));
    in.ca_reduction.enabled = enabled_ ? enabled_->getValueAtTime(t) : false;
    if (exposure_)
        in.camera.exposure.compensation =
            static_cast<float>(exposure_->getValueAtTime(t)) / in.camera.exposure.delim;
    if (temperature_) in.wb.temperature.value = static_cast<float>(temperature_->getValueAtTime(t));
    if (tint_) in.wb.tint.value = static_cast<float>(tint_->getValueAtTime(t));

    const int index = source_ ? streams_->find_by_id(source_->getValueAtTime(t)) : -1;
    in.space =
        index >= 0 ? streams_->get(static_cast<std::size_t>(index)) : streams_->default_stream();
    in.default_space = streams_->default_stream();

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
