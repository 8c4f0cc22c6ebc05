#include "kopravel/ofx/FilmStockContexts.h"

namespace kopravel::ofx {

namespace {

OFX::BooleanParamDescriptor* define_enabled(OFX::ImageEffectDescriptor& desc, const char* name,
                                            bool def, OFX::PageParamDescriptor* page,
                                            const OFX::GroupParamDescriptor& group) {
    auto* param = desc.defineBooleanParam(name);
    param->setDefault(def);
    param->setLabels("Enabled", "Enabled", "Enabled");
    param->setEvaluateOnChange(true);
    param->setAnimates(false);
    param->setParent(group);
    if (page) page->addChild(*param);
    return param;
}

template <class Member>
void read_value(OFX::DoubleParam* param, double time, Member& member) {
    if (param) member.value = static_cast<float>(param->getValueAtTime(time));
}

}  // namespace

// ---- Film Compression -----------------------------------------------------------------------

namespace fc = film_compression_params;

FilmCompressionContext::FilmCompressionContext(std::uint32_t tool_mask_, std::uint32_t main_tool_,
                                               std::shared_ptr<platform::User> user_,
                                               OFX::ImageEffect* effect_)
    : EffectContext(tool_mask_, main_tool_, std::move(user_), effect_) {
    if (!effect) return;
    enabled_ = fetch_boolean(fc::kEnabled);
    impact_ = fetch_double(fc::kImpact);
    white_point_ = fetch_double(fc::kWhitePoint);
    tone_range_ = fetch_double(fc::kToneRange);
    color_density_ = fetch_double(fc::kColorDensity);
}

FilmCompressionContext::~FilmCompressionContext() = default;

void FilmCompressionContext::describe(OFX::PageParamDescriptor* page,
                                      OFX::ImageEffectDescriptor& desc, OFX::ContextEnum) {
    const states::FilmCompression& d = default_state().film_compression;
    auto* group = desc.defineGroupParam(fc::kGroup);
    group->setHint("Film Compression");
    group->setLabels("Film Compression", "Film Compression", "Processing Film Compression");
    group->setOpen(false);

    if (tool_mask & 0x40000u) {
        auto slider = [&](const char* name, const char* label, const auto& member) {
            define_double_param(desc, name, label, label, page, group, member.value, member.min,
                                member.max, 0.1, true);
        };
        slider(fc::kImpact, "Impact", d.impact);
        slider(fc::kWhitePoint, "White Point", d.white_point);
        slider(fc::kToneRange, "Tonal Range", d.range);
        slider(fc::kColorDensity, "Color Density", d.color_density);
    }
    define_enabled(desc, fc::kEnabled, d.enabled, page, *group);
}

State FilmCompressionContext::disable(State state, const OFX::InstanceChangedArgs&,
                                      const std::string&) {
    if (enabled_) enabled_->setValue(false);
    state.film_compression.enabled = false;
    return state;
}

State FilmCompressionContext::update_state(State state, const OFX::RenderArguments& args) {
    auto& c = state.film_compression;
    const double t = args.time;
    c.enabled = enabled_ ? enabled_->getValueAtTime(t) : false;
    read_value(impact_, t, c.impact);
    read_value(white_point_, t, c.white_point);
    read_value(tone_range_, t, c.range);
    read_value(color_density_, t, c.color_density);
    return state;
}

// ---- Film Expand ----------------------------------------------------------------------------

namespace fe = film_expand_params;

FilmExpandContext::FilmExpandContext(std::uint32_t tool_mask_, std::uint32_t main_tool_,
                                     std::shared_ptr<platform::User> user_,
                                     OFX::ImageEffect* effect_)
    : EffectContext(tool_mask_, main_tool_, std::move(user_), effect_) {
    if (!effect) return;
    enabled_ = fetch_boolean(fe::kEnabled);
    black_point_ = fetch_double(fe::kBlackPoint);
    white_point_ = fetch_double(fe::kWhitePoint);
    color_mode_ = fetch_choice(fe::kColorMode);
}

FilmExpandContext::~FilmExpandContext() = default;

void FilmExpandContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc,
                                 OFX::ContextEnum) {
    const states::Expand& d = default_state().expand;
    auto* group = desc.defineGroupParam(fe::kGroup);
    group->setHint("Expand");
    group->setLabels("Expand", "Expand", "Expand");
    group->setOpen(true);

    define_double_param(desc, fe::kBlackPoint, "Black Point", "Apply black point correction", page,
                        group, d.blacks.value, d.blacks.min, d.blacks.max, 1.0, true);
    define_double_param(desc, fe::kWhitePoint, "White Point", "Apply white point correction", page,
                        group, d.whites.value, d.whites.min, d.whites.max, 1.0, true);
    auto* mode = define_choice_param(desc, fe::kColorMode, "Color Mode",
                                     "Choose Expanding Color Mode", page, group);
    mode->setAnimates(false);
    mode->setIsPersistent(true);  // part of the look: the project keeps it
    for (const char* option : states::kExpandModes) mode->appendOption(option, option);
    define_enabled(desc, fe::kEnabled, (main_tool & 0x10u) != 0 || d.enabled, page, *group);
}

State FilmExpandContext::disable(State state, const OFX::InstanceChangedArgs&, const std::string&) {
    if (enabled_) enabled_->setValue(false);
    state.expand.enabled = false;
    return state;
}

State FilmExpandContext::update_state(State state, const OFX::RenderArguments& args) {
    auto& e = state.expand;
    const double t = args.time;
    read_value(black_point_, t, e.blacks);
    read_value(white_point_, t, e.whites);
    if (enabled_) e.enabled = enabled_->getValueAtTime(t);
    const int mode = color_mode_ ? color_mode_->getValue() : 0;
    e.value.mode = mode >= 0 && mode < static_cast<int>(states::kExpandModes.size()) ? mode : 0;
    e.value.impact = 1.0f;
    return state;
}

}  // namespace kopravel::ofx
