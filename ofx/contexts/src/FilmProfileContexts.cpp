#include "kopravel/ofx/FilmProfileContexts.h"

#include "kopravel/ProfileCacheCore.h"
#include "kopravel/platform/ProfileStorage.h"
#include "kopravel/platform/User.h"

namespace kopravel::ofx {

namespace {

OFX::BooleanParamDescriptor* define_switch(OFX::ImageEffectDescriptor& desc, const char* name,
                                           const char* label, const char* long_label, bool def,
                                           const OFX::GroupParamDescriptor& group) {
    auto* param = desc.defineBooleanParam(name);
    param->setDefault(def);
    param->setLabels(label, label, long_label);
    param->setEvaluateOnChange(true);
    param->setAnimates(false);
    param->setParent(group);
    return param;
}

OFX::PushButtonParamDescriptor* define_download_button(OFX::ImageEffectDescriptor& desc,
                                                       const char* name,
                                                       OFX::PageParamDescriptor* page,
                                                       const OFX::GroupParamDescriptor& group) {
    auto* button = desc.definePushButtonParam(name);
    button->setLabels("Download Profiles", "Download Profiles", "Download Profiles");
    button->setParent(group);
    button->setIsSecret(true);
    if (page) page->addChild(*button);
    return button;
}

template <class Member>
void read_value(OFX::DoubleParam* param, double time, Member& member) {
    if (param) member.value = static_cast<float>(param->getValueAtTime(time));
}

}  // namespace

// ---- Film Profile ---------------------------------------------------------------------------

namespace fp = film_profile_params;

FilmProfileContext::FilmProfileContext(std::uint32_t tool_mask_, std::uint32_t main_tool_,
                                       std::shared_ptr<platform::User> user_,
                                       OFX::ImageEffect* effect_)
    : EffectContext(tool_mask_, main_tool_, std::move(user_), effect_) {
    if (!effect) return;
    download_ = fetch_push_button(fp::kDownloadButton);
    list_ = fetch_str_choice(fp::kProfileList);
    iso_index_ = fetch_double(fp::kIndexIso);
    enabled_ = fetch_boolean(fp::kEnabled);
    contrast_gain_ = fetch_double(fp::kContrastGain);
    contrast_base_ = fetch_double(fp::kContrastBase);
    contrast_color_ = fetch_double(fp::kContrastColor);
    color_boost_ = fetch_double(fp::kColorBoost);
    developer_enabled_ = fetch_boolean(fp::kDeveloperEnabled);
    update_profiles(0.0);
}

FilmProfileContext::~FilmProfileContext() = default;

void FilmProfileContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc,
                                  OFX::ContextEnum) {
    const State& d = default_state();
    auto* group = desc.defineGroupParam(fp::kGroup);
    group->setHint("Kopravel Film Profiles");
    group->setLabels("Film", "Film", "Film");
    group->setOpen(true);

    auto* list = define_str_choice_param(desc, fp::kProfileList, "Profile", "Choose Film Profile",
                                         page, group);
    list->setAnimates(false);
    // The chosen stock is the look: the project keeps it.
    list->setIsPersistent(true);
    define_download_button(desc, fp::kDownloadButton, page, *group);
    define_double_param(desc, fp::kIndexIso, "Push/Pull (Ev)", "Apply Film Pull/Push Correction",
                        page, group, 0.0, -2.0, 2.0, 0.01, true);
    define_switch(desc, fp::kEnabled, "Enabled", "Enabled",
                  (main_tool & 0x8u) != 0 || d.film.enabled, *group);

    if (tool_mask & 0x80000u) {
        const auto& dev = d.input.developer;
        auto* developer = desc.defineGroupParam(fp::kDeveloperGroup);
        developer->setHint("Film Developer Preparation");
        developer->setLabels("Film Developer", "Developer", "Film Developer Preparation");
        developer->setOpen(false);
        auto slider = [&](const char* name, const char* text, const states::MappedRange& m) {
            define_double_param(desc, name, text, text, page, developer, m.value, m.min, m.max, 0.1,
                                true);
        };
        slider(fp::kContrastGain, "Contrast Boost", dev.contrast);
        slider(fp::kContrastBase, "Gamma Correction", dev.midtone_point);
        slider(fp::kContrastColor, "Color Separation", dev.color_contrast);
        slider(fp::kColorBoost, "Color Boost", dev.color_boost);
        define_switch(desc, fp::kDeveloperEnabled, "Enabled", "Enabled",
                      (main_tool & 0x80000u) != 0 || dev.enabled, *developer);
    }
}

void FilmProfileContext::update_profiles(double time) {
    if (!list_ || !user) return;
    auto& store = user->get_film_storage();
    const auto ids = store.get_profile_ids();
    if (ids.empty()) {
        if (list_->getNOptions() > 0) list_->resetOptions();
        list_->appendOption(fp::kUpdateProfiles, "Update Profiles");
        list_->setHint("Check updates to download profiles");
        list_->setDefault(fp::kUpdateProfiles);
        list_->setEnabled(false);
        if (download_) download_->setIsSecret(false);
        return;
    }
    if (default_profile_id_.empty()) {
        if (auto found = store.get_profile(platform::default_film_profile_id, -1))
            default_profile_id_ = found->id;
    }
    if (list_->getNOptions() > 0) list_->resetOptions();
    list_->setDefault(default_profile_id_);
    for (const auto& id : ids)
        if (auto record = store.get_profile(id, -1))
            list_->appendOption(record->id, record->caption);
    list_->setEnabled(true);

    std::string value = list_->getValueAtTime(time);
    if (value.empty()) value = default_profile_id_;
    if (auto record = store.get_profile(value, -1); record && store.find_index(record->id) >= 0) {
        list_->deleteAllKeys();
        list_->setValue(record->id);
    }
    if (download_) download_->setIsSecret(true);
}

State FilmProfileContext::disable(State state, const OFX::InstanceChangedArgs&,
                                  const std::string&) {
    if (enabled_) enabled_->setValue(false);
    if (developer_enabled_) developer_enabled_->setValue(false);
    state.film.enabled = false;
    state.input.developer.enabled = false;
    return state;
}

State FilmProfileContext::changed_param(State state, const OFX::InstanceChangedArgs&,
                                        const std::string& name) {
    if (list_ && name == fp::kProfileList) {
        list_->deleteAllKeys();
        if (!default_profile_id_.empty()) list_->setDefault(default_profile_id_);
    }
    return state;
}

State FilmProfileContext::reload_profiles(State state, const OFX::InstanceChangedArgs& args,
                                          const std::string&) {
    update_profiles(args.time);
    return state;
}

State FilmProfileContext::update_state(State state, const OFX::RenderArguments& args) {
    const double t = args.time;
    if (list_) {
        // A value the choice does not offer renders as its default, logged once; an empty one
        // (a new instance over an empty store) is the default too.
        const std::string value = list_->getValueAtTime(t);
        const std::string id =
            value.empty() ? list_->getDefault() : offered_or_default(*list_, value);
        // An id the store does not know keeps the reference's other fields; the stage then
        // finds no file and passes the picture through.
        if (user) (void)state.resolve_film_profile(id, *user);
    }
    if (enabled_) state.film.enabled = enabled_->getValueAtTime(t);
    if (iso_index_) state.film.iso_index = static_cast<float>(iso_index_->getValueAtTime(t));
    auto& dev = state.input.developer;
    read_value(contrast_gain_, t, dev.contrast);
    read_value(contrast_base_, t, dev.midtone_point);
    read_value(contrast_color_, t, dev.color_contrast);
    read_value(color_boost_, t, dev.color_boost);
    if (developer_enabled_) dev.enabled = developer_enabled_->getValueAtTime(t);
    return state;
}

// ---- Film Print -----------------------------------------------------------------------------

namespace pp = film_print_params;

FilmPrintContext::FilmPrintContext(std::uint32_t tool_mask_, std::uint32_t main_tool_,
                                   std::shared_ptr<platform::User> user_, OFX::ImageEffect* effect_)
    : EffectContext(tool_mask_, main_tool_, std::move(user_), effect_) {
    if (!effect) return;
    exposure_ = fetch_double(pp::kExposure);
    contrast_ = fetch_double(pp::kContrast);
    color_density_ = fetch_double(pp::kColorDensity);
    saturation_ = fetch_double(pp::kSaturation);
    iso_index_ = fetch_double(pp::kIndexIso);
    yellow_ = fetch_double(pp::kYellow);
    magenta_ = fetch_double(pp::kMagenta);
    cyan_ = fetch_double(pp::kCyan);
    preserve_exposure_ = fetch_double(pp::kPreserveExposure);
    impact_ = fetch_double(pp::kImpact);
    shadows_hue_ = fetch_double(pp::kShadowsHue);
    midtones_hue_ = fetch_double(pp::kMidtonesHue);
    highlights_hue_ = fetch_double(pp::kHighlightsHue);
    film_emulation_ = fetch_boolean(pp::kFilmEmulation);
    enabled_ = fetch_boolean(pp::kEnabled);
    color_head_enabled_ = fetch_boolean(pp::kColorHeadEnabled);
    gang_ = fetch_boolean(pp::kGang);
    list_ = fetch_str_choice(pp::kProfileList);
    download_ = fetch_push_button(pp::kDownloadButton);
    update_profiles();
}

FilmPrintContext::~FilmPrintContext() = default;

void FilmPrintContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc,
                                OFX::ContextEnum) {
    const states::Print& d = default_state().print_options;
    auto add = [page](OFX::ParamDescriptor* param) {
        if (page) page->addChild(*param);
    };

    if (tool_mask & 0x4020u) {
        auto* group = desc.defineGroupParam(pp::kGroup);
        group->setHint("Print Options");
        group->setLabels("Print", "Print", "Print");
        if (tool_mask & 0x40u) {
            auto* list = define_str_choice_param(desc, pp::kProfileList, "Profile",
                                                 "Choose Print Profile", page, group);
            list->setAnimates(false);
            list->setIsPersistent(true);  // the chosen medium is part of the look
            define_download_button(desc, pp::kDownloadButton, page, *group);
            define_double_param(desc, pp::kIndexIso, "Target White", "Target White", page, group,
                                0.0, -2.0, 2.0, 0.01, true);
            auto* hash = desc.defineIntParam(pp::kProfileHash);
            hash->setAnimates(false);
            hash->setEvaluateOnChange(true);
            hash->setDefault(0);
            hash->setIsSecret(true);
            hash->setLabels("Current Print Hash", "Current Print Hash", "Current Print Hash");
            hash->setParent(*group);
        }
        define_double_param(desc, pp::kExposure, "Exposure (Ev)",
                            "Apply film positive slide Exposure correction", page, group,
                            d.exposure, -3.0, 3.0, 0.01, true);
        auto slider = [&](const char* name, const char* label, const char* hint,
                          const states::MappedRange& m, const OFX::GroupParamDescriptor* parent) {
            define_double_param(desc, name, label, hint, page, parent, m.value, m.min, m.max, 1.0,
                                true);
        };
        slider(pp::kContrast, "Tonal Contrast", "Apply film positive slide Contrast correction",
               d.tonal_contrast, group);
        slider(pp::kColorDensity, "Color Density",
               "Apply film positive slide Color Density correction", d.color_density, group);
        slider(pp::kSaturation, "Saturation", "Apply film saturation correction", d.saturation,
               group);
        add(define_switch(desc, pp::kFilmEmulation, "Analogue Range Limiter",
                          "Analogue Range Limiter", d.print_film_emulation, *group));
        add(define_switch(desc, pp::kEnabled, "Enabled", "Enabled", d.enabled, *group));
        if (!(tool_mask & 0x20u)) group->setIsSecret(true);
    }

    if (tool_mask & 0x4080u) {
        const auto& head = d.color_head;
        const auto& toning = d.toning;
        auto* group = desc.defineGroupParam(pp::kColorHeadGroup);
        group->setHint("YMC Color Head");
        group->setLabels("Color Head", "YMC CH", "Color Head");
        group->setOpen(false);
        auto slider = [&](const char* name, const char* label, const char* hint,
                          const states::MappedRange& m) {
            define_double_param(desc, name, label, hint, page, group, m.value, m.min, m.max, 1.0,
                                true);
        };
        slider(pp::kYellow, "Yellow - Blue", "Apply Yellow Filter", head.yellow);
        slider(pp::kMagenta, "Magenta - Green", "Apply Magenta Filter", head.magenta);
        slider(pp::kCyan, "Cyan - Red", "Apply Cyan Filter", head.cyan);
        add(define_switch(desc, pp::kGang, "Gang", "Gang Filters", head.colors_gang, *group));
        slider(pp::kShadowsHue, "Shadows Tone", "Shadow Tone", toning.shadows);
        slider(pp::kMidtonesHue, "Midtones Tone", "Midtones Tone", toning.midtones);
        slider(pp::kHighlightsHue, "Highlights Tone", "Highlight Tone", toning.highlights);
        slider(pp::kPreserveExposure, "Preserve Exposure", "Preserve Exposure",
               head.preserve_exposure);
        slider(pp::kImpact, "Impact", "CH Impact", head.blending.opacity);
        auto* enabled = define_switch(desc, pp::kColorHeadEnabled, "Enabled", "Enable Color Head",
                                      (main_tool & 0x80u) != 0 || head.enabled, *group);
        enabled->setAnimates(true);
        add(enabled);
        if (!(tool_mask & 0x80u)) group->setIsSecret(true);
    }
}

void FilmPrintContext::update_profiles() {
    if (!list_ || !user) return;
    auto& store = user->get_print_storage();
    auto& media = PrintMediaList::instance();
    bool added = false;
    if (!store.get_profile_ids().empty()) {
        media.rebuild(store);
        added = media.entries()->size() > PrintMediaList::builtin_entries().size();
    }
    media_list_ = *media.entries();
    if (download_) download_->setIsSecret(added);

    const std::string value = list_->getValue();
    if (list_->getNOptions() > 0) list_->resetOptions();
    int position = -1;
    for (std::size_t i = 0; i < media_list_.size(); ++i) {
        list_->appendOption(media_list_[i].id, media_list_[i].caption);
        if (position < 0 && media_list_[i].id == value) {
            list_->setValue(value);
            position = static_cast<int>(i);
        }
    }
    if (iso_index_) iso_index_->setEnabled(false);
    if (media_list_.empty()) return;
    list_->setDefault(media_list_.front().id);
    if (position < 0) {
        list_->setValue(media_list_.front().id);
        position = 0;
    }
    if (iso_index_ && media_list_[std::size_t(position)].iso_index_enabled)
        iso_index_->setEnabled(true);
}

State FilmPrintContext::disable(State state, const OFX::InstanceChangedArgs&, const std::string&) {
    if (enabled_) enabled_->setValue(false);
    if (color_head_enabled_) color_head_enabled_->setValue(false);
    state.print_options.enabled = false;
    state.print_options.color_head.enabled = false;
    state.print_options.toning.enabled = false;
    return state;
}

State FilmPrintContext::changed_param(State state, const OFX::InstanceChangedArgs& args,
                                      const std::string& name) {
    if (args.reason != OFX::eChangeUserEdit) return state;
    const bool gang = gang_ ? gang_->getValue() : false;
    const auto follow = [&](OFX::DoubleParam* source, OFX::DoubleParam* a, OFX::DoubleParam* b) {
        const double value = source->getValueAtTime(args.time);
        if (a) a->setValue(value);
        if (b) b->setValue(value);
    };
    if (name == pp::kGang && gang) {
        const auto& head = default_state().print_options.color_head;
        if (yellow_) yellow_->setValue(head.yellow.value);
        if (magenta_) magenta_->setValue(head.magenta.value);
        if (cyan_) cyan_->setValue(head.cyan.value);
    } else if (gang && name == pp::kYellow && yellow_) {
        follow(yellow_, magenta_, cyan_);
    } else if (gang && name == pp::kMagenta && magenta_) {
        follow(magenta_, yellow_, cyan_);
    } else if (gang && name == pp::kCyan && cyan_) {
        follow(cyan_, yellow_, magenta_);
    } else if (name == pp::kProfileList && list_) {
        const std::string id = list_->getValue();
        for (const auto& medium : media_list_) {
            if (medium.id != id) continue;
            if (iso_index_) {
                iso_index_->setEnabled(medium.iso_index_enabled);
                if (medium.iso_index_enabled)
                    iso_index_->setValue(default_state().print_options.print_media.iso_index);
            }
            break;
        }
    }
    return state;
}

State FilmPrintContext::reload_profiles(State state, const OFX::InstanceChangedArgs&,
                                        const std::string&) {
    update_profiles();
    return state;
}

State FilmPrintContext::update_state(State state, const OFX::RenderArguments& args) {
    auto& p = state.print_options;
    const double t = args.time;
    if (exposure_) p.exposure = static_cast<float>(exposure_->getValueAtTime(t));
    if (iso_index_) p.print_media.iso_index = static_cast<float>(iso_index_->getValueAtTime(t));
    read_value(contrast_, t, p.tonal_contrast);
    read_value(color_density_, t, p.color_density);
    read_value(saturation_, t, p.saturation);
    p.print_film_emulation = film_emulation_ ? film_emulation_->getValue() : false;
    p.enabled = enabled_ ? enabled_->getValue() : false;
    read_value(preserve_exposure_, t, p.color_head.preserve_exposure);
    read_value(impact_, t, p.color_head.blending.opacity);
    const bool head = color_head_enabled_ ? color_head_enabled_->getValue() : false;
    p.color_head.enabled = head;
    p.toning.enabled = head;
    if (gang_) p.color_head.colors_gang = gang_->getValue();
    read_value(yellow_, t, p.color_head.yellow);
    read_value(magenta_, t, p.color_head.magenta);
    read_value(cyan_, t, p.color_head.cyan);
    read_value(shadows_hue_, t, p.toning.shadows);
    read_value(midtones_hue_, t, p.toning.midtones);
    read_value(highlights_hue_, t, p.toning.highlights);
    if (list_ && user)
        (void)state.resolve_print_media(offered_or_default(*list_, list_->getValue()), *user);
    return state;
}

}  // namespace kopravel::ofx
