#pragma once
// The tool-context interface: one object per film tool that defines the tool's parameter
// group, keeps its parameters consistent, and writes its part of the render state. The
// factory's contexts have no effect and only describe; every plug-in instance builds its own
// set with itself as the effect.

#include <ofxs/ImageEffect.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "kopravel/State.h"

namespace kopravel::platform {
class User;
}

namespace kopravel::ofx {

class Interaction;

class EffectContext {
public:
    EffectContext(std::uint32_t tool_mask, std::uint32_t main_tool,
                  std::shared_ptr<platform::User> user, OFX::ImageEffect* effect);
    virtual ~EffectContext();
    EffectContext(const EffectContext&) = delete;
    EffectContext& operator=(const EffectContext&) = delete;

    // Defines the tool's parameter group on the page (page may be null).
    virtual void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc,
                          OFX::ContextEnum context);
    // Switches the tool off ("Disable All Tools").
    virtual State disable(State state, const OFX::InstanceChangedArgs& args,
                          const std::string& name);
    // Keeps the tool's own parameters consistent after one of them changed.
    virtual State changed_param(State state, const OFX::InstanceChangedArgs& args,
                                const std::string& name);
    // Refills profile lists after the profile downloader has run.
    virtual State reload_profiles(State state, const OFX::InstanceChangedArgs& args,
                                  const std::string& name);
    // Reads the tool's parameters at the render time into its record.
    virtual State update_state(State state, const OFX::RenderArguments& args);
    // The process-wide default State: parameter defaults and ranges come from it.
    const State& default_state() const;

    OFX::ImageEffect* get_effect() const { return effect; }
    // The plug-in instance behind `effect`, null when there is none (the factory's contexts)
    // or when the effect is not one. Defined with the instance class.
    Interaction* get_interaction() const;

protected:
    // The instance's parameter of this kind, null without an instance or when the instance
    // does not have it.
    OFX::DoubleParam* fetch_double(const char* name) const;
    OFX::BooleanParam* fetch_boolean(const char* name) const;
    OFX::StrChoiceParam* fetch_str_choice(const char* name) const;
    OFX::StringParam* fetch_string(const char* name) const;
    OFX::ChoiceParam* fetch_choice(const char* name) const;
    OFX::PushButtonParam* fetch_push_button(const char* name) const;
    bool has_param(const char* name) const;

    OFX::ImageEffect* effect;
    std::uint32_t tool_mask;
    std::uint32_t main_tool;
    std::shared_ptr<platform::User> user;
};

// Writes a line about a parameter to the log once per process for each parameter and `what`
// (the kind of fault, with the value where it matters): a bad value in a project says so
// once, not on every frame.
void report_once(std::string_view id, std::string_view what, const std::string& line);

// `value` when the string choice offers it; otherwise (an id of an older list, a script's
// text, a path) the choice's default, logged once. A choice without options takes any value.
std::string offered_or_default(const OFX::StrChoiceParam& choice, const std::string& value);

// After the choice's options and default are set: an empty value (a new instance) takes the
// default, a value the options no longer offer (a project of another installation) takes the
// default too, logged once; an offered value (a reopened project's) stays.
void keep_offered_or_default(OFX::StrChoiceParam& choice);

// Parameter definition helpers shared by the contexts and the factory's common options.
// Each adds the new parameter to the page when one is given.
OFX::StrChoiceParamDescriptor* define_str_choice_param(OFX::ImageEffectDescriptor& desc,
                                                       const std::string& name,
                                                       const std::string& label,
                                                       const std::string& hint,
                                                       OFX::PageParamDescriptor* page,
                                                       const OFX::GroupParamDescriptor* group);
OFX::ChoiceParamDescriptor* define_choice_param(OFX::ImageEffectDescriptor& desc,
                                                const std::string& name, const std::string& label,
                                                const std::string& hint,
                                                OFX::PageParamDescriptor* page,
                                                const OFX::GroupParamDescriptor* group);
OFX::DoubleParamDescriptor* define_double_param(
    OFX::ImageEffectDescriptor& desc, const std::string& name, const std::string& label,
    const std::string& hint, OFX::PageParamDescriptor* page, const OFX::GroupParamDescriptor* group,
    double def, double min, double max, double increment, bool evaluate_on_change);
OFX::IntParamDescriptor* define_int_param(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                          const std::string& label, const std::string& hint,
                                          OFX::PageParamDescriptor* page,
                                          const OFX::GroupParamDescriptor* group, int def, int min,
                                          int max, bool evaluate_on_change);

}  // namespace kopravel::ofx
