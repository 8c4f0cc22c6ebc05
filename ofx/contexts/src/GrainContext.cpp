/*
 * Film grain controls with presets, built on TableContext with the preset handling done here. The
 * constructor fetches the profile selector, fills it from GrainRepository and sets which controls
 * are visible. A user's edit refreshes that visibility and, if the selector changed, applies the
 * preset to the parameters. At render time update_state reads the grain record for the current
 * choice and then settles the two hidden fields, cluster size and clustering, which have no place
 * in the list of parameters a preset sets.
 */
#include "kopravel/ofx/GrainContext.h"

#include <utility>

#include "kopravel/ofx/Identity.h"
#include "kopravel/ofx/ProfileRepository.h"

namespace kopravel::ofx {

namespace p = grain_params;

using states::Grain;
using Row = ParamRow<Grain>;

const ParamTable<Grain>& GrainContext::parameters() {
    // Size overrides its field's range with a default of 1 and limits of 1 to 48. "Amount" is
    // marked preset_sets where the others are preset_controls: a preset gives it a value, yet it
    // remains the user's to change. The last list holds those marked rows only, so the hidden
    // uniformity and clustering have to be carried over by update_state.
    static const ParamTable<Grain> table(
        &State::grain_options,
        {
            Row::group(p::kGroup, "Film Grain", "Film Grain", "Film Grain Emulation"),
            Row::str_choice(p::kProfileSelector, "Profile", "Choose Film Grain Profile")
                .with_options(&describe_preset_choice<GrainRepository>),
            Row::number(p::kSize, "Size", "Apply Grain Size", field::ranged<&Grain::scale>())
                .ranging(1, 1, 48, 0.01)
                .preset_controls(),
            Row::number(p::kAmount, "Amount", "Apply Total Grain Amount",
                        field::ranged<&Grain::amount>())
                .preset_sets(),
            // The record runs from 100 (sharpest) down to 0; the slider offers 0..100.
            Row::number(p::kResolution, "Film Resolution", "Apply Total Film Resolution",
                        field::ranged<&Grain::resolution_factor>())
                .ranging(75, 0, 100, 0.1)
                .preset_controls(),
            Row::number(p::kShadows, "Shadows", "Apply Grain Shadows Amount",
                        field::ranged<&Grain::shadows>())
                .preset_controls(),
            Row::number(p::kMidtones, "Midtones", "Apply Grain Midtones Amount",
                        field::ranged<&Grain::midtones>())
                .preset_controls(),
            Row::number(p::kHighlights, "Highlights", "Apply Grain Highlights Amount",
                        field::ranged<&Grain::highlights>())
                .preset_controls(),
            Row::number(p::kColor, "Chroma", "Apply Grain Chroma Amount",
                        field::ranged<&Grain::color>())
                .preset_controls(),
            // The two choices take their current index, not a value at the render time.
            Row::choice(p::kResolutionType, "Film Type", "Film Type", {"Negative", "Positive"},
                        field::plain<&Grain::resolution_type>())
                .preset_controls()
                .read_current(),
            Row::choice(p::kGenerator, "Mode", "Generator Mode", {"Analogue", "Noise"},
                        field::plain<&Grain::type>())
                .preset_controls()
                .read_current(),
            Row::number(p::kClusterSize, "Uniformity", "Apply Grain Uniformity Amount",
                        field::plain<&Grain::cluster_size>())
                .ranging(1.6, 0.4, 3.0, 0.001)
                .hidden(),
            Row::toggle(p::kClustered, "Clustered", field::flag<&Grain::is_clustered>())
                .animating()
                .hidden(),
            Row::toggle(p::kEnabled, "Enabled", field::flag<&Grain::enabled>())
                .enable_switch(tool::grain)
                .zero_when_absent(),
        },
        // Fetch order (also the render's read order).
        {p::kAmount, p::kResolution, p::kSize, p::kShadows, p::kMidtones, p::kHighlights, p::kColor,
         p::kEnabled, p::kClusterSize, p::kClustered, p::kResolutionType, p::kGenerator,
         p::kProfileSelector},
        // The order a preset sets the parameters in.
        {p::kAmount, p::kResolution, p::kSize, p::kShadows, p::kMidtones, p::kHighlights, p::kColor,
         p::kResolutionType, p::kGenerator});
    return table;
}

// selector_ stays unset without an effect. With one, it must be fetched and filled before
// update_visibility, which reads its value.
GrainContext::GrainContext(std::uint32_t tool_mask_, std::uint32_t main_tool_,
                           std::shared_ptr<platform::User> user_, OFX::ImageEffect* effect_)
    : TableContext(tool_mask_, main_tool_, std::move(user_), effect_, parameters()) {
    if (!effect) return;
    selector_ = param<OFX::StrChoiceParam>(p::kProfileSelector);
    if (selector_) fill_preset_choice<GrainRepository>(*selector_);
    update_visibility();
}

GrainContext::~GrainContext() = default;

// Adjusts what the table cannot express: the group's labels and the settings of the two choices.
void GrainContext::described(const Row& row, OFX::ParamDescriptor& made,
                             OFX::ImageEffectDescriptor&, OFX::PageParamDescriptor*,
                             const OFX::GroupParamDescriptor*) {
    // The group's short label is its long one.
    if (row.kind == ParamKind::group)
        made.setLabels("Film Grain", "Film Grain Emulation", "Film Grain Emulation");
    // The two choices are not animated; each option carries a label of its own.
    if (row.kind != ParamKind::choice) return;
    auto& choice = static_cast<OFX::ChoiceParamDescriptor&>(made);
    choice.setAnimates(false);
    choice.setEnabled(true);
    // Replaces the plain options the table gave this row. The order has to stay the same, since
    // the choice's index is what goes into Grain::type: 0 for "Analogue", 1 for "Noise".
    if (std::string_view(row.id) == p::kGenerator) {
        choice.resetOptions();
        choice.appendOption("Analogue", "Analogue Grain");
        choice.appendOption("Noise", "Noise Grain");
    }
}

// Only user edits count. Applying a preset sets parameters, and those changes come back as the
// plugin's own, so reacting to them would handle the same choice again.
State GrainContext::changed_param(State state, const OFX::InstanceChangedArgs& args,
                                  const std::string& name) {
    if (args.reason != OFX::eChangeUserEdit) return state;
    update_visibility();
    if (name == p::kProfileSelector && selector_)
        apply_chosen_preset<GrainRepository>(selector_->getValue());
    return state;
}

// Works through a reference into the local state, so what is written to g is what gets returned. A
// missing selector counts as the custom choice, and a value the selector does not offer counts as
// its default.
State GrainContext::update_state(State state, const OFX::RenderArguments& args) {
    Grain& g = state.grain_options;
    const std::string choice = selector_ ? offered_or_default(*selector_, selector_->getValue())
                                         : std::string(kCustomPreset);
    // Under a preset only Amount and Enabled act; the hidden uniformity and clustering are the
    // preset's (or, for a choice no preset has, stay as they came).
    const float cluster_size = g.cluster_size;
    const bool clustered = g.is_clustered;
    read_preset_choice<GrainRepository>(g, args.time, selector_);
    // Three outcomes: a custom choice keeps what was just read, a preset found in the repository
    // supplies both values, and a name the repository lacks gets back the two saved above.
    if (choice != kCustomPreset) {
        g.cluster_size = cluster_size;
        g.is_clustered = clustered;
        if (const auto item = GrainRepository::find(choice)) {
            g.cluster_size = item->profile.cluster_size;
            g.is_clustered = item->profile.is_clustered;
        }
    }
    return state;
}

// Controls that a preset governs are shown only for the custom choice, or when there is no
// selector. The null test has to stay first, because the comparison reads through the pointer.
void GrainContext::update_visibility() {
    show_controlled(!selector_ || selector_->getValue() == kCustomPreset);
}

}  // namespace kopravel::ofx
