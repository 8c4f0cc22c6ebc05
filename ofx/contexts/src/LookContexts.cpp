/*
 * Connects the bloom, grain, vignette and blur controls of an OpenFX plug-in to their records in
 * the render state. In each context describe() defines the host parameters from the default state,
 * the constructor fetches them again by the same names, and update_state copies their values into
 * the record for a render; changed_param, where present, reacts to edits in between. Bloom and
 * grain also have a profile selector: on Custom the sliders feed the record, otherwise a stored
 * profile replaces it, except for a few values that stay with the instance. A parameter that was
 * not fetched is null and gets skipped or replaced by a fixed value.
 */
#include "kopravel/ofx/LookContexts.h"

#include <utility>

#include "kopravel/ofx/ProfileChoice.h"

namespace kopravel::ofx {

namespace {

// The slider of each profile-controlled bloom member, in the order profiles are applied.
template <class Fn>
void for_each_bloom_value(const states::Bloom& b, Fn&& fn) {
    namespace p = bloom_params;
    // This one list serves two jobs: the constructor uses it to set slider defaults and
    // changed_param to set slider values, so both cover the same sliders. A new profile slider has
    // to be added here and also in the constructor and in both branches' reads in update_state as
    // needed. Amplify is listed although it stays editable under a profile: choosing a profile
    // gives it a starting value.
    fn(p::kThreshold, b.bloom.thresholds.upper_value);
    fn(p::kFalloff, b.falloff.value);
    fn(p::kDetails, b.edges_mask.details_radius.value);
    fn(p::kDiffusionDepth, b.bloom.diffusion_amount.value);
    fn(p::kAmplify, b.bloom.brightness_amplify.value);
    fn(p::kLightsMaskLevel, b.lights_mask_level.value);
    fn(p::kSaturation, b.saturation.value);
    fn(p::kImpact, b.impact.value);
}

// The grain parameters a profile sets, sliders then the two choices.
template <class Slider, class Choice>
void for_each_grain_value(const states::Grain& g, Slider&& slider, Choice&& choice) {
    namespace p = grain_params;
    // Sliders and choices go to separate callbacks because one takes a float and the other an
    // option index, and they are fetched as different parameter types. The cluster size and the
    // clustered flag are not listed, so choosing a profile leaves those two host parameters alone.
    slider(p::kAmount, g.amount.value);
    slider(p::kResolution, g.resolution_factor.value);
    slider(p::kSize, g.scale.value);
    slider(p::kShadows, g.shadows.value);
    slider(p::kMidtones, g.midtones.value);
    slider(p::kHighlights, g.highlights.value);
    slider(p::kColor, g.color.value);
    choice(p::kResolutionType, g.resolution_type);
    choice(p::kGenerator, g.type);
}

// A null parameter leaves the member as it was, so the value already in the record survives.
void read_at(const OFX::DoubleParam* param, double time, float& member) {
    if (param) member = static_cast<float>(param->getValueAtTime(time));
}

}  // namespace

// ---- Bloom ----------------------------------------------------------------------------------

BloomContext::BloomContext(std::uint32_t tool_mask_, std::uint32_t main_tool_,
                           std::shared_ptr<platform::User> user_, OFX::ImageEffect* effect_)
    : EffectContext(tool_mask_, main_tool_, std::move(user_), effect_) {
    // With no effect the handles are not fetched and profile_params_ stays empty.
    if (!effect) return;
    namespace p = bloom_params;
    // Wraps a fetch and also records the handle in profile_params_, the set whose keys are deleted
    // when a profile is chosen and whose visibility follows the selector. Null handles are left
    // out, so loops over the set need no test.
    auto listed = [this](OFX::DoubleParam* param) {
        if (param) profile_params_.push_back(param);
        return param;
    };
    threshold_ = listed(fetch_double(p::kThreshold));
    falloff_ = listed(fetch_double(p::kFalloff));
    impact_ = listed(fetch_double(p::kImpact));
    details_ = listed(fetch_double(p::kDetails));
    diffusion_ = listed(fetch_double(p::kDiffusionDepth));
    // Not listed: Amplify remains the user's under a profile, and update_state reads it on top of
    // the profile. Listing it would delete its keys when a profile is chosen and tie its
    // visibility to the selector.
    amplify_ = fetch_double(p::kAmplify);
    lights_mask_level_ = listed(fetch_double(p::kLightsMaskLevel));
    mask_mode_ = fetch_boolean(p::kMaskMode);
    enabled_ = fetch_boolean(p::kEnabled);
    saturation_ = listed(fetch_double(p::kSaturation));
    // Sets the starting state of Mask Mode; changed_param repeats this when Enabled changes.
    if (mask_mode_ && enabled_) mask_mode_->setEnabled(enabled_->getValue());
    selector_ = fetch_str_choice(p::kProfileSelector);
    if (selector_) {
        // The callback makes the values of the profile it receives the sliders' defaults. It does
        // not write their current values, so settings already made are kept.
        refill_profile_selector<BloomRepository>(*selector_, [this](const states::Bloom& b) {
            for_each_bloom_value(b, [this](const char* name, float value) {
                if (auto* param = fetch_double(name)) param->setDefault(value);
            });
        });
    }
    // Runs last, as it needs both the selector and the completed profile_params_.
    update_visibility();
}

BloomContext::~BloomContext() = default;

// Works on the descriptor, before an instance has parameters to fetch. The names defined here must
// be the ones the constructor fetches, and the value types must agree as well, for example a
// double for p::kThreshold.
void BloomContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc,
                            OFX::ContextEnum) {
    namespace p = bloom_params;
    const states::Bloom& d = default_state().bloom_options;
    auto* group = desc.defineGroupParam(p::kGroup);
    group->setHint("Bloom");
    group->setLabels("Bloom", "Bloom", "Bloom");

    define_str_choice_param(desc, p::kProfileSelector, "Profile", "Choose Bloom Profile", page,
                            group);
    auto slider = [&](const char* name, const char* label, const char* hint, float def, float min,
                      float max) {
        define_double_param(desc, name, label, hint, page, group, def, min, max, 1.0, true);
    };
    // Takes default and limits from the record's own range, so the control and the record cannot
    // drift apart.
    auto ranged = [&](const char* name, const char* label, const char* hint,
                      const states::MappedRange& r) {
        slider(name, label, hint, r.value, r.min, r.max);
    };
    const auto& t = d.bloom.thresholds;
    // The threshold keeps its value in upper_value, not value, so it calls slider() directly
    // instead of going through ranged().
    slider(p::kThreshold, "Highlights", "Apply Highlights Threshold", t.upper_value, t.min, t.max);
    ranged(p::kFalloff, "Source Limiter", "Apply Source Limiter Level", d.falloff);
    ranged(p::kDetails, "Details", "Apply Details Filter", d.edges_mask.details_radius);
    ranged(p::kDiffusionDepth, "Diffusion", "Apply Diffusion Depth", d.bloom.diffusion_amount);
    ranged(p::kAmplify, "Amplify", "Apply Amplify Emitter Brightness", d.bloom.brightness_amplify);
    ranged(p::kLightsMaskLevel, "Save Lights", "Apply Save Lights Level", d.lights_mask_level);
    ranged(p::kSaturation, "Saturation", "Apply Bloom Saturation Level", d.saturation);
    ranged(p::kImpact, "Impact", "Apply Bloom Impact", d.impact);
    define_boolean_param(desc, p::kMaskMode, "Mask Mode", page, group, d.mask_view.mode, false);
    // Enabled starts on when main_tool has the 0x800 bit, whatever other bits are set, and
    // otherwise follows the default record. A main_tool of 0x900 turns it on; 0x100 leaves the
    // choice to d.enabled.
    define_boolean_param(desc, p::kEnabled, "Enabled", page, group,
                         (main_tool & 0x800u) != 0 || d.enabled, false);
}

// Changes both the host's checkbox and the state in hand: the returned state is then right at
// once, and the next update_state reads the same value from the checkbox.
State BloomContext::disable(State state, const OFX::InstanceChangedArgs&, const std::string&) {
    if (enabled_) enabled_->setValue(false);
    state.bloom_options.enabled = false;
    return state;
}

State BloomContext::changed_param(State state, const OFX::InstanceChangedArgs& args,
                                  const std::string& name) {
    namespace p = bloom_params;
    // Placed before the user-edit test, so Mask Mode also follows Enabled when the plug-in changes
    // it, as disable() does.
    if (mask_mode_ && name == p::kEnabled) {
        const bool on = enabled_ ? enabled_->getValueAtTime(args.time) : false;
        state.bloom_options.enabled = on;
        mask_mode_->setEnabled(on);
    }
    // The values a profile writes below are plug-in edits and stop here, so they do not apply the
    // profile a second time.
    if (args.reason != OFX::eChangeUserEdit) return state;
    update_visibility();
    if (name == p::kProfileSelector && selector_) {
        with_chosen_profile<BloomRepository>(selector_->getValue(), [this](const states::Bloom& b) {
            // Old keys go first, so that no earlier animation remains beside the single value the
            // profile sets. The loop runs over profile_params_, which means Amplify gets a new
            // value while its keys are not deleted.
            for (auto* param : profile_params_) param->deleteAllKeys();
            for_each_bloom_value(b, [this](const char* slider, float value) {
                if (auto* param = fetch_double(slider)) param->setValue(value);
            });
        });
    }
    return state;
}

State BloomContext::update_state(State state, const OFX::RenderArguments& args) {
    states::Bloom& b = state.bloom_options;
    // Saved now because the assignment from a profile below overwrites the whole record, this flag
    // included.
    const bool include = b.include;
    // Without a selector the choice counts as Custom, so the sliders are read. The selector is
    // sampled at the render time, as the sliders are.
    const std::string choice = selector_ ? selector_->getValueAtTime(args.time) : kCustomProfile;
    if (choice == kCustomProfile) {
        read_at(threshold_, args.time, b.bloom.thresholds.upper_value);
        read_at(falloff_, args.time, b.falloff.value);
        read_at(details_, args.time, b.edges_mask.details_radius.value);
        read_at(diffusion_, args.time, b.bloom.diffusion_amount.value);
        read_at(amplify_, args.time, b.bloom.brightness_amplify.value);
        read_at(lights_mask_level_, args.time, b.lights_mask_level.value);
        read_at(saturation_, args.time, b.saturation.value);
        read_at(impact_, args.time, b.impact.value);
    } else {
        BloomRepository::init();
        // A name the repository does not know leaves the record as it came in; Enabled and Mask
        // Mode are still updated below.
        if (const auto item = BloomRepository::find(choice)) {
            b = item->profile;
            // Must follow the copy, which would otherwise discard the slider. With 50 in the
            // profile and the slider at 70, the render gets 70.
            read_at(amplify_, args.time, b.bloom.brightness_amplify.value);
        }
    }
    // Set after the profile copy, since the profile carries its own enabled flag. The two toggles
    // differ when missing: Enabled becomes false, while Mask Mode keeps what the record holds.
    b.enabled = enabled_ ? enabled_->getValueAtTime(args.time) : false;
    if (mask_mode_) b.mask_view.mode = mask_mode_->getValueAtTime(args.time);
    b.include = include;  // presence belongs to the plug-in, not to the preset
    return state;
}

void BloomContext::update_visibility() { show_profile_params(selector_, profile_params_); }

// ---- Grain ----------------------------------------------------------------------------------

GrainContext::GrainContext(std::uint32_t tool_mask_, std::uint32_t main_tool_,
                           std::shared_ptr<platform::User> user_, OFX::ImageEffect* effect_)
    : EffectContext(tool_mask_, main_tool_, std::move(user_), effect_) {
    if (!effect) return;
    namespace p = grain_params;
    // Generic over the parameter type because grain lists choices as well as sliders; both kinds
    // end up in the same profile_params_.
    auto listed = [this](auto* param) {
        if (param) profile_params_.push_back(param);
        return param;
    };
    // Amount is not listed, for the reason Amplify is not in bloom: it stays adjustable on top of
    // a profile.
    amount_ = fetch_double(p::kAmount);
    resolution_ = listed(fetch_double(p::kResolution));
    size_ = listed(fetch_double(p::kSize));
    shadows_ = listed(fetch_double(p::kShadows));
    midtones_ = listed(fetch_double(p::kMidtones));
    highlights_ = listed(fetch_double(p::kHighlights));
    color_ = listed(fetch_double(p::kColor));
    enabled_ = fetch_boolean(p::kEnabled);
    // Cluster size and Clustered are defined as secret in describe(). Keeping them out of
    // profile_params_ also keeps them out of the selector's control of visibility.
    cluster_size_ = fetch_double(p::kClusterSize);
    clustered_ = fetch_boolean(p::kClustered);
    resolution_type_ = listed(fetch_choice(p::kResolutionType));
    generator_ = listed(fetch_choice(p::kGenerator));
    selector_ = fetch_str_choice(p::kProfileSelector);
    if (selector_) {
        // As in bloom, this touches defaults and not current values, here for the two choices too.
        refill_profile_selector<GrainRepository>(*selector_, [this](const states::Grain& g) {
            for_each_grain_value(
                g,
                [this](const char* name, float value) {
                    if (auto* param = fetch_double(name)) param->setDefault(value);
                },
                [this](const char* name, int index) {
                    if (auto* param = fetch_choice(name)) param->setDefault(index);
                });
        });
    }
    update_visibility();
}

GrainContext::~GrainContext() = default;

void GrainContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc,
                            OFX::ContextEnum) {
    namespace p = grain_params;
    const states::Grain& d = default_state().grain_options;
    auto* group = desc.defineGroupParam(p::kGroup);
    group->setHint("Film Grain");
    group->setLabels("Film Grain", "Film Grain Emulation", "Film Grain Emulation");

    define_str_choice_param(desc, p::kProfileSelector, "Profile", "Choose Film Grain Profile", page,
                            group);
    // Returns the new parameter so a caller can go on setting it up, as the hidden Uniformity
    // slider does. The increment is an argument because the steps range from 0.001 to 1.0.
    auto slider = [&](const char* name, const char* label, const char* hint, double def, double min,
                      double max, double increment) {
        return define_double_param(desc, name, label, hint, page, group, def, min, max, increment,
                                   true);
    };
    slider(p::kSize, "Size", "Apply Grain Size", d.scale.value, d.scale.min, d.scale.max, 0.01);
    slider(p::kAmount, "Amount", "Apply Total Grain Amount", d.amount.value, d.amount.min,
           d.amount.max, 1.0);
    // The record runs from 100 (sharpest) down to 0: the slider offers 0..100.
    const auto& r = d.resolution_factor;
    // r.max goes in as the lower limit and r.min as the upper one. In the usual order the lower
    // limit would be 100 and the upper 0.
    slider(p::kResolution, "Film Resolution", "Apply Total Film Resolution", r.value, r.max, r.min,
           0.1);
    slider(p::kShadows, "Shadows", "Apply Grain Shadows Amount", d.shadows.value, d.shadows.min,
           d.shadows.max, 1.0);
    slider(p::kMidtones, "Midtones", "Apply Grain Midtones Amount", d.midtones.value,
           d.midtones.min, d.midtones.max, 1.0);
    slider(p::kHighlights, "Highlights", "Apply Grain Highlights Amount", d.highlights.value,
           d.highlights.min, d.highlights.max, 1.0);
    slider(p::kColor, "Chroma", "Apply Grain Chroma Amount", d.color.value, d.color.min,
           d.color.max, 1.0);

    // The record stores the position of the chosen option, so the order of the options is part of
    // the data: for Film Type, Negative is 0 and Positive is 1. Reordering them would change what
    // existing profiles mean. Animation is off, which is why update_state can read these choices
    // without a time.
    auto choice = [&](const char* name, const char* label, const char* hint, int def,
                      std::initializer_list<std::pair<const char*, const char*>> options) {
        auto* param = define_choice_param(desc, name, label, hint, page, group);
        param->setDefault(def);
        param->setAnimates(false);
        param->setEnabled(true);
        for (const auto& [option, text] : options) param->appendOption(option, text);
    };
    choice(p::kResolutionType, "Film Type", "Film Type", d.resolution_type,
           {{"Negative", "Negative"}, {"Positive", "Positive"}});
    // The default is the fixed index 0, Analogue, and not a value from the default record.
    choice(p::kGenerator, "Mode", "Generator Mode", 0,
           {{"Analogue", "Analogue Grain"}, {"Noise", "Noise Grain"}});

    // The limits are written out here because cluster_size is a plain number in the record, with
    // no range of its own.
    slider(p::kClusterSize, "Uniformity", "Apply Grain Uniformity Amount", d.cluster_size, 0.4, 3.0,
           0.001)
        ->setIsSecret(true);
    define_boolean_param(desc, p::kClustered, "Clustered", page, group, d.is_clustered, true)
        ->setIsSecret(true);
    // Here the bit that turns Enabled on by default is 0x100.
    define_boolean_param(desc, p::kEnabled, "Enabled", page, group,
                         (main_tool & 0x100u) != 0 || d.enabled, false);
}

State GrainContext::disable(State state, const OFX::InstanceChangedArgs&, const std::string&) {
    if (enabled_) enabled_->setValue(false);
    state.grain_options.enabled = false;
    return state;
}

State GrainContext::changed_param(State state, const OFX::InstanceChangedArgs& args,
                                  const std::string& name) {
    // Nothing below is needed for changes made by the plug-in, including the values a profile
    // writes. Unlike bloom, there is no Mask Mode to keep in step first.
    if (args.reason != OFX::eChangeUserEdit) return state;
    update_visibility();
    if (name == grain_params::kProfileSelector && selector_) {
        with_chosen_profile<GrainRepository>(selector_->getValue(), [this](const states::Grain& g) {
            // profile_params_ holds the two choices as well, so this covers them along with the
            // sliders. Amount gets the profile's value but its keys are not deleted.
            for (auto* param : profile_params_) param->deleteAllKeys();
            for_each_grain_value(
                g,
                [this](const char* slider, float value) {
                    if (auto* param = fetch_double(slider)) param->setValue(value);
                },
                [this](const char* name, int index) {
                    if (auto* param = fetch_choice(name)) param->setValue(index);
                });
        });
    }
    return state;
}

State GrainContext::update_state(State state, const OFX::RenderArguments& args) {
    states::Grain& g = state.grain_options;
    // Kept aside because the profile copy replaces the whole record.
    const bool include = g.include;
    const std::string choice = selector_ ? selector_->getValueAtTime(args.time) : kCustomProfile;
    if (choice == kCustomProfile) {
        read_at(size_, args.time, g.scale.value);
        read_at(amount_, args.time, g.amount.value);
        read_at(resolution_, args.time, g.resolution_factor.value);
        read_at(shadows_, args.time, g.shadows.value);
        read_at(midtones_, args.time, g.midtones.value);
        read_at(highlights_, args.time, g.highlights.value);
        read_at(color_, args.time, g.color.value);
        read_at(cluster_size_, args.time, g.cluster_size);
        if (clustered_) g.is_clustered = clustered_->getValueAtTime(args.time);
        // The choices do not animate, so their current value holds for the whole clip.
        if (resolution_type_) g.resolution_type = resolution_type_->getValue();
        if (generator_) g.type = generator_->getValue();
    } else {
        GrainRepository::init();
        if (const auto item = GrainRepository::find(choice)) {
            // The copy also brings the profile's cluster size and clustered flag, which are read
            // from the host parameters on Custom alone. Amount is then read again: with 40 in the
            // profile and the slider at 25, the render gets 25.
            g = item->profile;
            read_at(amount_, args.time, g.amount.value);
        }
    }
    // Follows the copy so that the checkbox, and not the profile's own flag, decides.
    g.enabled = enabled_ ? enabled_->getValueAtTime(args.time) : false;
    g.include = include;  // presence belongs to the plug-in, not to the preset
    return state;
}

void GrainContext::update_visibility() { show_profile_params(selector_, profile_params_); }

// ---- Vignette -------------------------------------------------------------------------------

VignetteContext::VignetteContext(std::uint32_t tool_mask_, std::uint32_t main_tool_,
                                 std::shared_ptr<platform::User> user_, OFX::ImageEffect* effect_)
    : EffectContext(tool_mask_, main_tool_, std::move(user_), effect_) {
    // Vignette has no profiles, so the setup is nothing more than fetching the handles.
    if (!effect) return;
    namespace p = vignette_params;
    enabled_ = fetch_boolean(p::kEnabled);
    mask_mode_ = fetch_boolean(p::kMaskMode);
    size_ = fetch_double(p::kSize);
    feather_ = fetch_double(p::kFeather);
    position_ = fetch_double2d(p::kPosition);
    interaction_ = fetch_boolean(p::kInteraction);
    ratio_ = fetch_double(p::kRatio);
    exposure_ = fetch_double(p::kExposure);
}

VignetteContext::~VignetteContext() = default;

void VignetteContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc,
                               OFX::ContextEnum) {
    namespace p = vignette_params;
    const states::Vignette& d = default_state().vignette_options;
    auto* group = desc.defineGroupParam(p::kGroup);
    group->setHint("Vignette");
    group->setLabels("Vignette", "Vignette", "Vignette");
    auto ranged = [&](const char* name, const char* label, const char* hint,
                      const states::MappedRange& r) {
        define_double_param(desc, name, label, hint, page, group, r.value, r.min, r.max, 1.0, true);
    };
    ranged(p::kExposure, "Exposure", "Apply Vignette Exposure", d.exposure);
    // gradient[0] holds the size and gradient[1] the feather. update_state uses the same indices,
    // so the two places must change together.
    ranged(p::kSize, "Size", "Apply Vignette Size", d.gradient[0]);
    ranged(p::kFeather, "Feather", "Apply Vignette Feather", d.gradient[1]);
    // Hidden from the user; update_state passes its value on as position.in_progress.
    define_boolean_param(desc, p::kInteraction, "Interaction", page, group, d.position.in_progress,
                         true)
        ->setIsSecret(true);
    // Default and limits are fixed numbers here, not taken from the default record like those of
    // the sliders above.
    define_double_param(desc, p::kRatio, "Aspect Ratio", "Apply Vignette Aspect Ratio", page, group,
                        0.0, -100.0, 100.0, 1.0, true);

    auto* position = desc.defineDouble2DParam(p::kPosition);
    position->setLabel("Center");
    position->setHint("Position of Vignette Center");
    position->setDoubleType(OFX::eDoubleTypeXYAbsolute);
    // The default is given as a fraction of the project size, so 0.5, 0.5 would be its centre.
    // This has to be declared along with the default, or the host would take the pair as plain
    // coordinates.
    position->setDefaultCoordinateSystem(OFX::eCoordinatesNormalised);
    position->setDefault(d.position.coord[0], d.position.coord[1]);
    // The host's own position handle is requested where the host reports that it has one.
    if (position->getHostHasNativeOverlayHandle()) position->setUseHostOverlayHandle(true);
    position->setParent(*group);
    if (page) page->addChild(*position);

    define_boolean_param(desc, p::kMaskMode, "Mask Mode", page, group, d.mask_view.mode, true);
    // Here the bit that turns Enabled on by default is 0x1000.
    define_boolean_param(desc, p::kEnabled, "Enabled", page, group,
                         (main_tool & 0x1000u) != 0 || d.enabled, false);
}

State VignetteContext::disable(State state, const OFX::InstanceChangedArgs&, const std::string&) {
    if (enabled_) enabled_->setValue(false);
    state.vignette_options.enabled = false;
    return state;
}

State VignetteContext::update_state(State state, const OFX::RenderArguments& args) {
    states::Vignette& v = state.vignette_options;
    // A missing checkbox reads as false here, while a missing slider leaves its record value
    // alone. Enabled and Mask Mode take their current value; the interaction flag and the sliders
    // are read at the render time.
    v.enabled = enabled_ ? enabled_->getValue() : false;
    v.mask_view.mode = mask_mode_ ? mask_mode_->getValue() : false;
    v.position.in_progress = interaction_ ? interaction_->getValueAtTime(args.time) : false;
    read_at(size_, args.time, v.gradient[0].value);
    read_at(feather_, args.time, v.gradient[1].value);
    read_at(exposure_, args.time, v.exposure.value);
    read_at(ratio_, args.time, v.ratio.value);
    if (position_) {
        const OfxPointD c = position_->getValueAtTime(args.time);
        // The overscan settings are read from the incoming state, so they have to be filled in
        // before this call.
        const auto& overscan = state.overscan;
        // A horizontal film gate turns the picture: the centre turns with it.
        const bool turned = overscan.include && overscan.enabled && overscan.film_orientation == 1;
        // A quarter turn maps (x, y) to (y, -x): a centre at (0.3, 0.1) becomes (0.1, -0.3).
        // Overscan must be present, enabled and set to orientation 1; otherwise the centre is
        // passed on as it is.
        v.position.coord =
            turned ? std::array<float, 2>{static_cast<float>(c.y), static_cast<float>(-c.x)}
                   : std::array<float, 2>{static_cast<float>(c.x), static_cast<float>(c.y)};
    }
    return state;
}

// ---- Blur -----------------------------------------------------------------------------------

BlurContext::BlurContext(std::uint32_t tool_mask_, std::uint32_t main_tool_,
                         std::shared_ptr<platform::User> user_, OFX::ImageEffect* effect_)
    : EffectContext(tool_mask_, main_tool_, std::move(user_), effect_) {
    // The radii, Gang and the other toggles are fetched below only when there is an effect;
    // changed_param does nothing without the radii and Gang.
    if (!effect) return;
    namespace p = blur_params;
    enabled_ = fetch_boolean(p::kEnabled);
    legacy_ = fetch_boolean(p::kLegacy);
    gang_ = fetch_boolean(p::kGang);
    red_ = fetch_double(p::kRed);
    green_ = fetch_double(p::kGreen);
    blue_ = fetch_double(p::kBlue);
}

BlurContext::~BlurContext() = default;

void BlurContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc,
                           OFX::ContextEnum) {
    namespace p = blur_params;
    const states::Blur& d = default_state().blur;
    auto* group = desc.defineGroupParam(p::kGroup);
    group->setHint("Blur");
    group->setLabels("Blur", "Blur", "Blur");
    group->setOpen(true);
    auto ranged = [&](const char* name, const char* label, const char* hint,
                      const states::MappedRange& r) {
        define_double_param(desc, name, label, hint, page, group, r.value, r.min, r.max, 1.0, true);
    };
    ranged(p::kRed, "Red Radius", "Apply Blur Red Channel", d.red_radius);
    ranged(p::kGreen, "Green Radius", "Apply Blur Green Channel", d.green_radius);
    ranged(p::kBlue, "Blue Radius", "Apply Blur Blue Channel", d.blue_radius);
    define_boolean_param(desc, p::kGang, "Gang", page, group, d.gang, false);
    // Compares the whole of main_tool, where the other contexts test one bit: 0x40000000 turns
    // Enabled on by default, but the same value with a further bit set does not.
    define_boolean_param(desc, p::kEnabled, "Enabled", page, group,
                         main_tool == 0x40000000u || d.enabled, false);
    define_boolean_param(desc, p::kLegacy, "Legacy", page, group, d.legacy, false);
}

State BlurContext::changed_param(State state, const OFX::InstanceChangedArgs& args,
                                 const std::string& name) {
    namespace p = blur_params;
    // Gang is read last, once the null tests have passed. With one radius or Gang itself missing,
    // no radius is changed.
    if (args.reason != OFX::eChangeUserEdit || !red_ || !green_ || !blue_ || !gang_ ||
        !gang_->getValue())
        return state;
    const double r = red_->getValueAtTime(args.time);
    const double g = green_->getValueAtTime(args.time);
    const double b = blue_->getValueAtTime(args.time);
    // Radii that already agree need no writing, which also ends the matter once the others have
    // followed.
    if (r == g && g == b) return state;
    // Ganged radii follow the one just edited.
    if (name == p::kRed) {
        green_->setValue(r);
        blue_->setValue(r);
    } else if (name == p::kGreen) {
        red_->setValue(g);
        blue_->setValue(g);
    } else if (name == p::kBlue) {
        red_->setValue(b);
        green_->setValue(b);
    }
    return state;
}

State BlurContext::update_state(State state, const OFX::RenderArguments& args) {
    states::Blur& b = state.blur;
    // A missing toggle leaves the record's value in place. The toggles take their current value,
    // while the radii below are read at the render time and can animate.
    if (gang_) b.gang = gang_->getValue();
    if (enabled_) b.enabled = enabled_->getValue();
    if (legacy_) b.legacy = legacy_->getValue();
    read_at(red_, args.time, b.red_radius.value);
    read_at(green_, args.time, b.green_radius.value);
    read_at(blue_, args.time, b.blue_radius.value);
    return state;
}

}  // namespace kopravel::ofx
