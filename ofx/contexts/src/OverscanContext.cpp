#include "kopravel/ofx/OverscanContext.h"

#include <array>
#include <utility>

#include "kopravel/assets/Gates.h"
#include "kopravel/effects/GateCache.h"

namespace kopravel::ofx {

namespace p = overscan_params;

namespace {

constexpr std::uint32_t kOverscanBit = 0x200000u;

// The value of the chosen option of a fixed list: its index (the lists' values are 0, 1, ...).
template <std::size_t N>
int option_value(OFX::ChoiceParam* choice, const std::array<const char*, N>&) {
    const int index = choice->getValue();
    return index >= 0 && index < static_cast<int>(N) ? index : 0;
}

}  // namespace

OverscanContext::OverscanContext(std::uint32_t tool_mask_, std::uint32_t main_tool_,
                                 std::shared_ptr<platform::User> user_, OFX::ImageEffect* effect_)
    : EffectContext(tool_mask_, main_tool_, std::move(user_), effect_) {
    if (!effect) return;
    enabled_ = fetch_boolean(p::kEnabled);
    static_gate_ = fetch_boolean(p::kStaticGate);
    flip_ = fetch_boolean(p::kFlip);
    if (has_param(p::kPerforationType))
        perforation_ = effect->fetchChoiceParam(p::kPerforationType);
    if (has_param(p::kOrientation)) orientation_ = effect->fetchChoiceParam(p::kOrientation);
    scale_ = fetch_double(p::kScale);
    lens_zoom_ = fetch_double(p::kLensZoom);
    offset_x_ = fetch_double(p::kOffsetX);
    offset_y_ = fetch_double(p::kOffsetY);
    gate_defocus_ = fetch_double(p::kGateDefocus);
    exposure_ = fetch_double(p::kExposure);
    gate_ = fetch_str_choice(p::kGateSelector);
    if (!gate_) return;
    update_gate_selector();
    shape_ = fetch_str_choice(p::kShapeSelector);
    if (shape_) update_shape_selector(gate_->getValue());
}

OverscanContext::~OverscanContext() = default;

void OverscanContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc,
                               OFX::ContextEnum) {
    const states::Overscan& d = default_state().overscan;

    auto* group = desc.defineGroupParam(p::kGroup);
    group->setHint("Overscan");
    group->setLabels("Overscan", "Overscan", "Overscan");

    define_str_choice_param(desc, p::kGateSelector, "Gate Type", "Choose Film Gate Type", page,
                            group);
    define_str_choice_param(desc, p::kShapeSelector, "Gate Shape", "Choose Film Gate Shape", page,
                            group);

    auto choice = [&](const char* name, const char* label, const auto& options, int def) {
        auto* param = define_choice_param(desc, name, label, label, page, group);
        param->setAnimates(false);
        for (const char* option : options) param->appendOption(option, option);
        param->setDefault(def);
    };
    choice(p::kPerforationType, "Perforation Mode", states::kPerforationModes, d.perforation_mode);
    choice(p::kOrientation, "Film Orientation", states::kFilmOrientations, d.film_orientation);

    auto slider = [&](const char* name, const char* label, const char* hint,
                      const states::MappedRange& range) {
        define_double_param(desc, name, label, hint, page, group, range.value, range.min, range.max,
                            0.1, true);
    };
    define_double_param(desc, p::kExposure, "Exposure", "Scanner Exposure", page, group, d.exposure,
                        -2.0, 2.0, 0.01, true);
    slider(p::kScale, "Scale", "Film Gate Scale Factor", d.scale);
    slider(p::kLensZoom, "Lens Zoom", "Film Overscan Lens Zoom", d.lens_zoom);
    slider(p::kOffsetX, "Offset X", "Film Overscan Offset X", d.offset_x);
    slider(p::kOffsetY, "Offset Y", "Film Overscan Offset Y", d.offset_y);
    slider(p::kGateDefocus, "Gate Defocus", "Film Gate Defocus", d.gate_defocus);

    auto boolean = [&](const char* name, const char* label, bool def) {
        auto* param = desc.defineBooleanParam(name);
        param->setDefault(def);
        param->setLabels(label, label, label);
        param->setEvaluateOnChange(true);
        param->setAnimates(false);
        param->setParent(*group);
        if (page) page->addChild(*param);
    };
    boolean(p::kStaticGate, "Static Gate", d.static_gate);
    boolean(p::kFlip, "Flip", d.flip);
    boolean(p::kEnabled, "Enabled", (main_tool & kOverscanBit) != 0 || d.enabled);
}

State OverscanContext::disable(State state, const OFX::InstanceChangedArgs&, const std::string&) {
    if (enabled_) enabled_->setValue(false);
    state.overscan.enabled = false;
    return state;
}

State OverscanContext::changed_param(State state, const OFX::InstanceChangedArgs& args,
                                     const std::string& name) {
    if (args.reason != OFX::eChangeUserEdit) return state;
    if (name == p::kGateSelector && gate_) {
        state.overscan.id = gate_->getValue();
        update_shape_selector(state.overscan.id);
    } else if (name == p::kShapeSelector && shape_) {
        state.overscan.gate_shape_id = shape_->getValue();
    } else if (name == p::kEnabled && enabled_) {
        state.overscan.enabled = enabled_->getValue();
        // Switched off: the gate textures are not needed until it is switched on again.
        if (!state.overscan.enabled) GateCache::instance().update();
    }
    return state;
}

State OverscanContext::update_state(State state, const OFX::RenderArguments& args) {
    states::Overscan& o = state.overscan;
    if (gate_) o.id = gate_->getValue();
    if (shape_) o.gate_shape_id = shape_->getValue();
    auto read = [&](OFX::DoubleParam* param, float& value) {
        if (param) value = static_cast<float>(param->getValueAtTime(args.time));
    };
    read(scale_, o.scale.value);
    read(lens_zoom_, o.lens_zoom.value);
    read(offset_x_, o.offset_x.value);
    read(offset_y_, o.offset_y.value);
    read(gate_defocus_, o.gate_defocus.value);
    read(exposure_, o.exposure);
    if (static_gate_) o.static_gate = static_gate_->getValueAtTime(args.time);
    if (flip_) o.flip = flip_->getValueAtTime(args.time);
    if (perforation_) o.perforation_mode = option_value(perforation_, states::kPerforationModes);
    if (orientation_) o.film_orientation = option_value(orientation_, states::kFilmOrientations);
    o.enabled = enabled_ ? enabled_->getValue() : false;
    return state;
}

void OverscanContext::update_gate_selector() {
    gate_->deleteAllKeys();
    if (gate_->getNOptions() > 0) gate_->resetOptions();
    const GateRepository& repository = GateRepository::instance();
    const auto fallback = repository.find(GateRepository::default_gate_id());
    for (const std::uint64_t key : repository.get_ids()) {
        const auto gate = repository.find(key);
        if (!gate) continue;
        gate_->appendOption(gate->id, gate->name);
        if (fallback && gate->id == fallback->id) {
            gate_->setDefault(gate->id);
            if (gate_->getValue().empty()) gate_->setValue(gate->id);
        }
    }
}

void OverscanContext::update_shape_selector(const std::string& gate_id) {
    if (!shape_) return;
    shape_->deleteAllKeys();
    if (shape_->getNOptions() > 0) shape_->resetOptions();
    const auto gate = GateRepository::find_by_id(gate_id);
    if (!gate || gate->styles.empty()) return;
    bool first = true;
    for (const GateStyle& style : gate->styles) {
        shape_->appendOption(style.preset.id, style.preset.name);
        if (first) {
            shape_->setDefault(style.preset.id);
            shape_->setValue(style.preset.id);
            first = false;
        }
    }
}

}  // namespace kopravel::ofx
