/*
 * Supplies the common ground for tool contexts: pass-through versions of the state hooks,
 * parameter fetchers that return null for an absent parameter, and helpers that define parameters
 * with uniform settings. It also handles string choices whose stored value is no longer among the
 * options, replacing it with the default and reporting each such case once per process. The define
 * functions serve the description of an effect, while the fetchers need a live effect instance.
 */
#include "kopravel/ofx/EffectContext.h"

#include <cstdio>
#include <mutex>
#include <set>

#include "kopravel/platform/User.h"

namespace kopravel::ofx {

// The effect is held as a plain pointer and may be null; has_param tests for that. The user is
// shared, so it lives at least as long as the context.
EffectContext::EffectContext(std::uint32_t tool_mask_, std::uint32_t main_tool_,
                             std::shared_ptr<platform::User> user_, OFX::ImageEffect* effect_)
    : effect(effect_), tool_mask(tool_mask_), main_tool(main_tool_), user(std::move(user_)) {}

EffectContext::~EffectContext() = default;

void EffectContext::describe(OFX::PageParamDescriptor*, OFX::ImageEffectDescriptor&,
                             OFX::ContextEnum) {}

// This hook and the ones after it return the state untouched, so a derived context overrides only
// those it needs.
State EffectContext::disable(State state, const OFX::InstanceChangedArgs&, const std::string&) {
    return state;
}

State EffectContext::changed_param(State state, const OFX::InstanceChangedArgs&,
                                   const std::string&) {
    return state;
}

State EffectContext::reload_profiles(State state, const OFX::InstanceChangedArgs&,
                                     const std::string&) {
    return state;
}

State EffectContext::update_state(State state, const OFX::RenderArguments&) { return state; }

// The namespace qualifier is needed: the bare name would find this member and call it again
// without end.
const State& EffectContext::default_state() const { return kopravel::default_state(); }

// Without an effect every parameter counts as absent, so all the fetchers below return null.
bool EffectContext::has_param(const char* name) const {
    return effect != nullptr && effect->paramExists(name);
}

// The existence test comes first because the support library's fetch raises an exception for an
// unknown name. Callers must check for null.
OFX::DoubleParam* EffectContext::fetch_double(const char* name) const {
    return has_param(name) ? effect->fetchDoubleParam(name) : nullptr;
}

OFX::BooleanParam* EffectContext::fetch_boolean(const char* name) const {
    return has_param(name) ? effect->fetchBooleanParam(name) : nullptr;
}

OFX::StrChoiceParam* EffectContext::fetch_str_choice(const char* name) const {
    return has_param(name) ? effect->fetchStrChoiceParam(name) : nullptr;
}

OFX::StringParam* EffectContext::fetch_string(const char* name) const {
    return has_param(name) ? effect->fetchStringParam(name) : nullptr;
}

OFX::ChoiceParam* EffectContext::fetch_choice(const char* name) const {
    return has_param(name) ? effect->fetchChoiceParam(name) : nullptr;
}

OFX::PushButtonParam* EffectContext::fetch_push_button(const char* name) const {
    return has_param(name) ? effect->fetchPushButtonParam(name) : nullptr;
}

// The id and the subject together form the key; the printed line is not part of it. A second call
// with the same key prints nothing even if its text differs. The lock covers both the set and the
// output, so threads may call this at the same time.
void report_once(std::string_view id, std::string_view what, const std::string& line) {
    static std::mutex mutex;
    static std::set<std::string, std::less<>> reported;
    std::lock_guard lock(mutex);
    // The newline keeps the two parts apart: "ab" with "c" and "a" with "bc" would otherwise share
    // a key.
    if (!reported.insert(std::string(id) + '\n' + std::string(what)).second) return;
    std::fprintf(stderr, "%s\n", line.c_str());
}

// Returns the value itself when it is offered, else the choice's default. The parameter is only
// read, so storing the result is left to the caller.
std::string offered_or_default(const OFX::StrChoiceParam& choice, const std::string& value) {
    // A choice with no options yet gives nothing to judge by, so the value is accepted. findOption
    // gives a negative index for an unknown value.
    if (choice.getNOptions() == 0 || choice.findOption(value) >= 0) return value;
    std::string fallback = choice.getDefault();
    report_once(choice.getName(), "unknown option " + value,
                " **** parameter " + choice.getName() + ": \"" + value +
                    "\" is not one of its options; \"" + fallback + "\" is used");
    return fallback;
}

// Repairs the stored value in place. With options "a" and "b" and default "a", a stored "x"
// becomes "a" and is reported, while an empty value becomes "a" silently.
void keep_offered_or_default(OFX::StrChoiceParam& choice) {
    const std::string value = choice.getValue();
    const std::string kept = value.empty() ? choice.getDefault() : offered_or_default(choice, value);
    // Writing only a real change avoids needless change events from the host.
    if (kept != value) choice.setValue(kept);
}

namespace {
void set_labels(OFX::ParamDescriptor& param, const std::string& label) {
    param.setLabels(label, label, label);
}
}  // namespace

// Sets neither options nor a default; those are for the caller to add through the returned
// descriptor, which the effect descriptor owns. Page and group may be null.
OFX::StrChoiceParamDescriptor* define_str_choice_param(OFX::ImageEffectDescriptor& desc,
                                                       const std::string& name,
                                                       const std::string& label,
                                                       const std::string& hint,
                                                       OFX::PageParamDescriptor* page,
                                                       const OFX::GroupParamDescriptor* group) {
    auto* param = desc.defineStrChoiceParam(name);
    param->setAnimates(false);
    param->setEvaluateOnChange(true);
    set_labels(*param, label);
    param->setHint(hint);
    param->setScriptName(name);
    if (group) param->setParent(*group);
    // Every string choice selects part of the look (a source stream, a preset or "custom", the
    // quality): the project keeps it, so a reopened project renders what was saved.
    param->setIsPersistent(true);
    if (page) page->addChild(*param);
    return param;
}

// Unlike a string choice, this one may animate unless the caller turns that off, and it starts at
// the first option. The options themselves are not added here.
OFX::ChoiceParamDescriptor* define_choice_param(OFX::ImageEffectDescriptor& desc,
                                                const std::string& name, const std::string& label,
                                                const std::string& hint,
                                                OFX::PageParamDescriptor* page,
                                                const OFX::GroupParamDescriptor* group) {
    auto* param = desc.defineChoiceParam(name);
    param->setAnimates(true);
    param->setEvaluateOnChange(true);
    set_labels(*param, label);
    param->setHint(hint);
    if (group) param->setParent(*group);
    // Every choice is part of the look or of an export (a chart, a mode, a LUT size): the
    // project keeps it, as it keeps the string choices.
    param->setIsPersistent(true);
    param->setDefault(0);
    if (page) page->addChild(*param);
    return param;
}

// The returned descriptor belongs to the effect descriptor; page and group may be null.
OFX::DoubleParamDescriptor* define_double_param(
    OFX::ImageEffectDescriptor& desc, const std::string& name, const std::string& label,
    const std::string& hint, OFX::PageParamDescriptor* page, const OFX::GroupParamDescriptor* group,
    double def, double min, double max, double increment, bool evaluate_on_change) {
    auto* param = desc.defineDoubleParam(name);
    set_labels(*param, label);
    param->setHint(hint);
    param->setDefault(def);
    param->setRange(min, max);
    param->setIncrement(increment);
    // The display range sets the slider's span and the range above sets the limits. Using the same
    // pair for both lets the slider reach every permitted value.
    param->setDisplayRange(min, max);
    param->setDoubleType(OFX::eDoubleTypeScale);
    // When false, an edit of this parameter alone does not make the host render again.
    param->setEvaluateOnChange(evaluate_on_change);
    if (group) param->setParent(*group);
    if (page) page->addChild(*param);
    return param;
}

// Follows define_double_param, but sets no increment and no double type, which whole numbers do
// not use.
OFX::IntParamDescriptor* define_int_param(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                          const std::string& label, const std::string& hint,
                                          OFX::PageParamDescriptor* page,
                                          const OFX::GroupParamDescriptor* group, int def, int min,
                                          int max, bool evaluate_on_change) {
    auto* param = desc.defineIntParam(name);
    set_labels(*param, label);
    param->setHint(hint);
    param->setDefault(def);
    param->setRange(min, max);
    param->setDisplayRange(min, max);
    param->setEvaluateOnChange(evaluate_on_change);
    if (group) param->setParent(*group);
    if (page) page->addChild(*param);
    return param;
}

}  // namespace kopravel::ofx
