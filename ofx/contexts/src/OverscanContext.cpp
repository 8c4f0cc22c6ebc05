/*
 * Offers the film gate controls and turns them into the overscan part of the state. The gate and
 * shape rows feed no field of the table, so their ids take their own path: the constructor fills
 * both lists from GateRepository, changed_param copies a user's pick into the state, and
 * update_state reads both again for a render. The shapes on offer are the styles of the chosen
 * gate, so the shape list is rebuilt when the user changes the gate. The sliders, toggles and
 * fixed lists reach the state through their fields.
 */
#include "kopravel/ofx/OverscanContext.h"

#include <utility>

#include "kopravel/assets/Gates.h"
#include "kopravel/effects/GateCache.h"
#include "kopravel/ofx/Identity.h"

namespace kopravel::ofx {

namespace p = overscan_params;

using states::Overscan;
using Row = ParamRow<Overscan>;

namespace {

// A slider over the default record's range, in steps of a tenth.
template <states::MappedRange Overscan::*Member>
Row tenth_slider(const char* id, const char* label, const char* hint) {
    // Default and limits come from the same record, so a change to the default state moves the
    // slider with it.
    const states::MappedRange& d = kopravel::default_state().overscan.*Member;
    return Row::number(id, label, hint, field::ranged<Member>())
        .ranging(d.value, d.min, d.max, 0.1);
}

std::vector<std::string> labels(const auto& list) { return {std::begin(list), std::end(list)}; }

// The gates at describe time too, with the default gate as the choice's default: a host without
// string choices stores the gate's index in the project, and with the list known at describe
// the index of the first gate is told from a value never set.
void describe_gates(OFX::StrChoiceParamDescriptor& choice) {
    // The keys are walked in the same order as in update_gate_selector. A stored index therefore
    // means the same gate in both lists as long as the repository holds the same gates.
    const GateRepository& repository = GateRepository::instance();
    for (const std::uint64_t key : repository.get_ids())
        if (const auto gate = repository.find(key)) choice.appendOption(gate->id, gate->name);
    if (const auto fallback = repository.find(GateRepository::default_gate_id()))
        choice.setDefault(fallback->id);
}

}  // namespace

// Built once, on the first call, and shared by all instances. The group row stands first because
// rows that name no parent belong to the last group above them.
const ParamTable<Overscan>& OverscanContext::parameters() {
    static const ParamTable<Overscan> table(
        &State::overscan,
        {
            Row::group(p::kGroup, "Overscan", "Overscan", "Overscan").off_page(),
            Row::str_choice(p::kGateSelector, "Gate Type", "Choose Film Gate Type")
                .with_options(&describe_gates),
            Row::str_choice(p::kShapeSelector, "Gate Shape", "Choose Film Gate Shape"),
            Row::choice(p::kPerforationType, "Perforation Mode", "Perforation Mode",
                        labels(states::kPerforationModes),
                        field::plain<&Overscan::perforation_mode>())
                .ranging(kopravel::default_state().overscan.perforation_mode, 0, 2)
                .read_current(),
            Row::choice(p::kOrientation, "Film Orientation", "Film Orientation",
                        labels(states::kFilmOrientations),
                        field::plain<&Overscan::film_orientation>())
                .ranging(kopravel::default_state().overscan.film_orientation, 0, 1)
                .read_current(),
            Row::number(p::kExposure, "Exposure", "Scanner Exposure",
                        field::plain<&Overscan::exposure>())
                .ranging(kopravel::default_state().overscan.exposure, -2.0, 2.0, 0.01),
            tenth_slider<&Overscan::scale>(p::kScale, "Scale", "Film Gate Scale Factor"),
            tenth_slider<&Overscan::lens_zoom>(p::kLensZoom, "Lens Zoom",
                                               "Film Overscan Lens Zoom"),
            tenth_slider<&Overscan::offset_x>(p::kOffsetX, "Offset X", "Film Overscan Offset X"),
            tenth_slider<&Overscan::offset_y>(p::kOffsetY, "Offset Y", "Film Overscan Offset Y"),
            tenth_slider<&Overscan::gate_defocus>(p::kGateDefocus, "Gate Defocus",
                                                  "Film Gate Defocus"),
            Row::toggle(p::kStaticGate, "Static Gate", field::flag<&Overscan::static_gate>()),
            Row::toggle(p::kFlip, "Flip", field::flag<&Overscan::flip>()),
            Row::toggle(p::kEnabled, "Enabled", field::flag<&Overscan::enabled>())
                .enable_switch(tool::overscan)
                .zero_when_absent()
                .read_current(),
        },
        // Fetch order (also the render's read order).
        {p::kEnabled, p::kStaticGate, p::kFlip, p::kPerforationType, p::kOrientation, p::kScale,
         p::kLensZoom, p::kOffsetX, p::kOffsetY, p::kGateDefocus, p::kExposure, p::kGateSelector,
         p::kShapeSelector},
        // No presets.
        std::vector<const char*>{});
    return table;
}

OverscanContext::OverscanContext(std::uint32_t tool_mask_, std::uint32_t main_tool_,
                                 std::shared_ptr<platform::User> user_, OFX::ImageEffect* effect_)
    : TableContext(tool_mask_, main_tool_, std::move(user_), effect_, parameters()) {
    // With no effect there are no parameters to fetch, and the selectors must not be touched.
    if (!effect) return;
    enabled_ = param<OFX::BooleanParam>(p::kEnabled);
    gate_ = param<OFX::StrChoiceParam>(p::kGateSelector);
    // The shape list depends on a gate, so without the gate selector the shape selector is not
    // fetched either, and the later tests on shape_ skip it.
    if (!gate_) return;
    // The gate list is settled before its value is read for the shapes, since filling it may
    // replace a gate that is no longer offered. The shape is then kept where the gate still has
    // it, so opening a project does not reset the choice.
    update_gate_selector();
    shape_ = param<OFX::StrChoiceParam>(p::kShapeSelector);
    if (shape_) update_shape_selector(gate_->getValue(), true);
}

OverscanContext::~OverscanContext() = default;

void OverscanContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc,
                               OFX::ContextEnum context) {
    TableContext::describe(page, desc, context);
    // The two fixed lists are not animated and name each option in the hint.
    for (const char* id : {p::kPerforationType, p::kOrientation}) {
        auto* choice = dynamic_cast<OFX::ChoiceParamDescriptor*>(desc.getParamDescriptor(id));
        if (!choice) continue;
        // Both ids have a row in the table, so the result of find can be used as an index without
        // a test.
        const auto& row = parameters().rows()[std::size_t(parameters().find(id))];
        choice->setAnimates(false);
        // Options were already added when the base defined the parameter, so they are dropped here
        // or each would be listed twice. The hint is set back before the loop because appendOption
        // adds a line to it per option.
        choice->resetOptions();
        choice->setHint(row.hint);
        for (const auto& label : row.choices) choice->appendOption(label, label);
    }
}

State OverscanContext::changed_param(State state, const OFX::InstanceChangedArgs& args,
                                     const std::string& name) {
    // Filling the shape list sets a value and so reports a change of its own; only edits by the
    // user pass this test.
    if (args.reason != OFX::eChangeUserEdit) return state;
    if (name == p::kGateSelector && gate_) {
        state.overscan.id = gate_->getValue();
        // A shape of the previous gate may not exist on the new one, so the shape goes to the new
        // gate's first style instead of being kept.
        update_shape_selector(state.overscan.id, false);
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
    // The base fills the fields of the table first. The two ids have no field there, so they are
    // read from their selectors afterwards.
    state = TableContext::update_state(std::move(state), args);
    // A gate or shape the lists do not offer (a script, an old project) renders as the default.
    if (gate_) state.overscan.id = offered_or_default(*gate_, gate_->getValue());
    if (shape_) state.overscan.gate_shape_id = offered_or_default(*shape_, shape_->getValue());
    return state;
}

// Needs gate_ to be set; the constructor calls it only after that test.
void OverscanContext::update_gate_selector() {
    // Keys are removed so that one gate holds for the whole timeline.
    gate_->deleteAllKeys();
    // The options given at describe time are dropped first, or every gate would appear twice.
    if (gate_->getNOptions() > 0) gate_->resetOptions();
    const GateRepository& repository = GateRepository::instance();
    for (const std::uint64_t key : repository.get_ids())
        if (const auto gate = repository.find(key)) gate_->appendOption(gate->id, gate->name);
    // If the repository lacks the default gate, the default and the current value are left as they
    // are.
    if (const auto fallback = repository.find(GateRepository::default_gate_id())) {
        gate_->setDefault(fallback->id);
        keep_offered_or_default(*gate_);
    }
}

// Rebuilds the shape list from the styles of one gate. With keep the current shape stays if the
// gate offers it; without it the first style is selected.
void OverscanContext::update_shape_selector(const std::string& gate_id, bool keep) {
    if (!shape_) return;
    shape_->deleteAllKeys();
    if (shape_->getNOptions() > 0) shape_->resetOptions();
    const auto gate = GateRepository::find_by_id(gate_id);
    // An unknown gate or one without styles leaves the list empty and the value untouched. It also
    // guards the front() calls below, which need at least one style.
    if (!gate || gate->styles.empty()) return;
    for (const GateStyle& style : gate->styles)
        shape_->appendOption(style.preset.id, style.preset.name);
    shape_->setDefault(gate->styles.front().preset.id);
    if (keep)
        keep_offered_or_default(*shape_);
    else
        shape_->setValue(gate->styles.front().preset.id);
}

}  // namespace kopravel::ofx
