/*
 * Two parameter contexts for the host: one picks a film stock with its push/pull and developer
 * settings, the other a print medium with the print's tone, colour head and toning. Each hands
 * TableContext a static table that ties parameter ids to State fields. The described hooks
 * complete parameters while the effect is being described; given an effect, the constructors fill
 * the profile lists from the user's storage, and reload_profiles fills them again. Edits reach
 * changed_param, which adjusts parameters and returns the state as it came. At render time
 * update_state turns the parameter values and the chosen id into the State.
 */
#include "kopravel/ofx/FilmProfileContexts.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kopravel/ProfileCacheCore.h"
#include "kopravel/ofx/Identity.h"
#include "kopravel/platform/ProfileStorage.h"
#include "kopravel/platform/User.h"

namespace kopravel::ofx {

// ---- Film Profile ---------------------------------------------------------------------------

namespace fp = film_profile_params;

namespace {

// Appends the stocks of the store's listing `ids` (those it can read) to a choice, descriptor or
// instance parameter alike.
template <class Choice>
void append_stocks(const std::vector<platform::FilmProfileInfo>& records, Choice& choice) {
    // The id goes in as the option's value and the caption as its shown text. The other methods
    // look the list's value up in the store, so these two arguments must not change places.
    for (const auto& record : records) choice.appendOption(record.id, record.caption);
}

}  // namespace

// Needs no member of the object, because the constructor passes its result to TableContext before
// any member of this class exists. The table is built on the first call and shared from then on,
// so nothing that depends on one user or instance may go into it; the stocks are added by
// described and update_profiles.
const ParamTable<State>& FilmProfileContext::parameters() {
    using states::Developer;
    using states::FilmProfile;
    using Row = ParamRow<State>;
    // A developer control: its label is its hint too.
    const auto developer = [](const char* id, const char* label, Field<State> f) {
        // Range and default come with the field's own accessor; only the step of 0.1 is fixed
        // here, for the four developer sliders alike.
        return Row::number(id, label, label, f).stepping(0.1);
    };
    // Three lists: the rows, then the ids of the rows that are not groups in fetch order, then the
    // ids a preset sets, of which there are none here. A new row needs its id in the second list
    // too. Labels and fields differ in places: "Push/Pull (Ev)" drives film.iso_index and "Gamma
    // Correction" drives the developer's midtone_point.
    static const ParamTable<State> table(
        {
            Row::group(fp::kGroup, "Film", "Kopravel Film Profiles", "Film").opened().off_page(),
            // Filled per instance from the film store.
            Row::str_choice(fp::kProfileList, "Profile", "Choose Film Profile"),
            Row::button(fp::kDownloadButton, "Download Profiles", "").hidden(),
            Row::number(fp::kIndexIso, "Push/Pull (Ev)", "Apply Film Pull/Push Correction",
                        field::plain<&State::film, &FilmProfile::iso_index>())
                .ranging(0.0, -2.0, 2.0, 0.01),
            Row::toggle(fp::kEnabled, "Enabled", field::flag<&State::film, &FilmProfile::enabled>())
                .enable_switch(tool::film_profile)
                .off_page(),

            Row::group(fp::kDeveloperGroup, "Film Developer", "Film Developer Preparation",
                       "Film Developer Preparation")
                .labelled("Developer", "Film Developer Preparation")
                .needing(tool::input_developer)
                .closed()
                .off_page(),
            developer(
                fp::kContrastGain, "Contrast Boost",
                field::ranged<&State::input, &states::Input::developer, &Developer::contrast>()),
            developer(fp::kContrastBase, "Gamma Correction",
                      field::ranged<&State::input, &states::Input::developer,
                                    &Developer::midtone_point>()),
            developer(fp::kContrastColor, "Color Separation",
                      field::ranged<&State::input, &states::Input::developer,
                                    &Developer::color_contrast>()),
            developer(
                fp::kColorBoost, "Color Boost",
                field::ranged<&State::input, &states::Input::developer, &Developer::color_boost>()),
            Row::toggle(
                fp::kDeveloperEnabled, "Enabled",
                field::flag<&State::input, &states::Input::developer, &Developer::enabled>())
                .enable_switch(tool::input_developer)
                .off_page(),
        },
        {fp::kDownloadButton, fp::kProfileList, fp::kIndexIso, fp::kEnabled, fp::kContrastGain,
         fp::kContrastBase, fp::kContrastColor, fp::kColorBoost, fp::kDeveloperEnabled},
        {});
    return table;
}

// user_ is moved into the base, so the body must go through the base's members and not the
// arguments.
FilmProfileContext::FilmProfileContext(std::uint32_t tool_mask_, std::uint32_t main_tool_,
                                       std::shared_ptr<platform::User> user_,
                                       OFX::ImageEffect* effect_)
    : TableContext(tool_mask_, main_tool_, std::move(user_), effect_, parameters()) {
    // Without an effect there are no instance parameters to fill. No event supplies a time at
    // construction, so the list's value is read at 0.0.
    if (effect) update_profiles(0.0);
}

FilmProfileContext::~FilmProfileContext() = default;

// Acts on the profile list's row alone. The id test has to come before the downcast below, which
// is valid only because that row is declared as a string choice; without a user there is no store
// to list.
void FilmProfileContext::described(const Row& row, OFX::ParamDescriptor& made,
                                   OFX::ImageEffectDescriptor&, OFX::PageParamDescriptor*,
                                   const OFX::GroupParamDescriptor*) {
    // A host without string choices stores the stock's index in the project, and index 0 is
    // also where it starts a choice never set: with the store's stocks listed here, the default
    // stock's index is known, and a project saved on the first stock reopens on it. (An empty
    // store lists nothing; the instance offers its placeholder.)
    if (std::string_view(row.id) != fp::kProfileList || !user) return;
    auto& choice = static_cast<OFX::StrChoiceParamDescriptor&>(made);
    auto& store = user->get_film_storage();
    append_stocks(store.get_profiles(), choice);
    // The default is set only when the store knows the default stock, and it is the id of the
    // record found, not the constant that was searched for.
    if (auto found = store.get_profile(platform::default_film_profile_id, -1))
        choice.setDefault(found->id);
}

// Rebuilds the list in one of two forms, a disabled placeholder or the store's stocks, and then
// settles the value. `time` serves only to read a value that may be animated. Old options are
// cleared in both forms, so repeated calls do not pile up duplicates.
void FilmProfileContext::update_profiles(double time) {
    auto* list = param<OFX::StrChoiceParam>(fp::kProfileList);
    auto* download = param<OFX::PushButtonParam>(fp::kDownloadButton);
    if (!list || !user) return;
    auto& store = user->get_film_storage();
    // One reading of the store for the whole list.
    const auto records = store.get_profiles();
    // With no stocks the list holds a single entry that cannot be chosen, and the download button
    // appears. The early return comes before any setValue, so no stock is written as the choice
    // while the store is empty.
    if (records.empty()) {
        if (list->getNOptions() > 0) list->resetOptions();
        list->appendOption(fp::kUpdateProfiles, "Update Profiles");
        list->setHint("Check updates to download profiles");
        list->setDefault(fp::kUpdateProfiles);
        list->setEnabled(false);
        if (download) download->setIsSecret(false);
        return;
    }
    // Looked up until it is found once and then kept for later rebuilds and for changed_param.
    // While the store lacks the default stock the id stays empty and the next rebuild tries again.
    if (default_profile_id_.empty()) {
        if (auto found = store.get_profile(platform::default_film_profile_id, -1))
            default_profile_id_ = found->id;
    }
    if (list->getNOptions() > 0) list->resetOptions();
    list->setDefault(default_profile_id_);
    append_stocks(records, *list);
    list->setEnabled(true);

    // Read after the rebuild, so the choice held by the parameter carries over to the new list. An
    // empty value stands for no choice yet and takes the default stock.
    std::string value = list->getValueAtTime(time);
    if (value.empty()) value = default_profile_id_;
    // The value is written back only if the store both resolves it and lists it. An id that fails
    // either test stays in the parameter untouched, so a project made with a stock this store
    // lacks does not lose its choice here.
    if (auto record = store.get_profile(value, -1); record && store.find_index(record->id) >= 0) {
        // Keys go first, so that the id written next holds for the whole clip and not just around
        // one frame.
        list->deleteAllKeys();
        list->setValue(record->id);
    }
    if (download) download->setIsSecret(true);
}

// Keeps the stock constant over time: a change of the list removes its keys. The default is set
// again only once update_profiles has found one. The state is left alone because update_state
// resolves the stock at render time.
State FilmProfileContext::changed_param(State state, const OFX::InstanceChangedArgs&,
                                        const std::string& name) {
    auto* list = param<OFX::StrChoiceParam>(fp::kProfileList);
    if (list && name == fp::kProfileList) {
        list->deleteAllKeys();
        if (!default_profile_id_.empty()) list->setDefault(default_profile_id_);
    }
    return state;
}

State FilmProfileContext::reload_profiles(State state, const OFX::InstanceChangedArgs& args,
                                          const std::string&) {
    // Reads the list's value at the time of the event, where the constructor has to use 0.0.
    update_profiles(args.time);
    return state;
}

// Resolves the chosen stock into the state first, then lets the table read the other parameters
// over it. With no list parameter or no user the state keeps the film reference it came with.
State FilmProfileContext::update_state(State state, const OFX::RenderArguments& args) {
    if (const auto* list = param<OFX::StrChoiceParam>(fp::kProfileList); list && user) {
        // An id the store does not know keeps the reference's other fields; the stage then
        // finds no file and passes the picture through.
        // A value the choice does not offer renders as its default, logged once; an empty one
        // (a new instance over an empty store) is the default too.
        const std::string value = list->getValueAtTime(args.time);
        (void)state.resolve_film_profile(
            value.empty() ? list->getDefault() : offered_or_default(*list, value), *user);
    }
    return TableContext::update_state(std::move(state), args);
}

// ---- Film Print -----------------------------------------------------------------------------

namespace pp = film_print_params;

namespace {

// "Exposure (Ev)": the record's default over a fixed range.
Field<states::Print> print_exposure() {
    using states::Print;
    // ParamRange takes default, lowest, highest and step: a record with exposure 0.5 yields a
    // slider from -3 to 3 that starts at 0.5 and moves by 0.01. The setter narrows the host's
    // double to float and does not clamp it.
    return {
        [](const Print& p) {
            return ParamRange{p.exposure, -3.0, 3.0, 0.01};
        },
        [](Print& p, double v) { p.exposure = static_cast<float>(v); },
        [](const Print& p) -> double { return p.exposure; },
    };
}

// The colour head's switch runs the split toning with it.
Field<states::Print> color_head_enabled() {
    using states::Print;
    // Writing sets both flags while reading reports the colour head's alone, so code that sets
    // only one of them elsewhere would not show up here. Any value but zero counts as on: 1.0
    // turns both on, 0.0 turns both off. The default follows the record, 1 when its colour head is
    // enabled and 0 otherwise.
    return {
        [](const Print& p) {
            return ParamRange{p.color_head.enabled ? 1.0 : 0.0, 0, 1, 1};
        },
        [](Print& p, double v) { p.color_head.enabled = p.toning.enabled = v != 0.0; },
        [](const Print& p) -> double { return p.color_head.enabled ? 1.0 : 0.0; },
    };
}

}  // namespace

const ParamTable<states::Print>& FilmPrintContext::parameters() {
    using states::ColorHead;
    using states::Print;
    using states::SplitToning;
    using Row = ParamRow<Print>;
    // Bound to print_options, so the accessors start at Print and not at State as in the film
    // table. Rows that need tool::print_media do not exist without it, which is why the methods
    // below test each parameter pointer before use. As above, the id list names the rows that are
    // not groups, and the last list is empty.
    static const ParamTable<Print> table(
        &State::print_options,
        {
            // With the Film Breath bit alone both groups exist, hidden, and feed the record
            // with their defaults.
            Row::group(pp::kGroup, "Print", "Print Options", "Print")
                .needing_any(tool::film_print | tool::film_breath)
                .shown_only_with(tool::film_print)
                .off_page(),
            // Filled per instance from the print-media list.
            Row::str_choice(pp::kProfileList, "Profile", "Choose Print Profile")
                .needing(tool::print_media),
            Row::button(pp::kDownloadButton, "Download Profiles", "")
                .needing(tool::print_media)
                .hidden(),
            Row::number(pp::kIndexIso, "Target White", "Target White",
                        field::plain<&Print::print_media, &states::FilmProfile::iso_index>())
                .needing(tool::print_media)
                .ranging(0.0, -2.0, 2.0, 0.01),
            Row::number(pp::kExposure, "Exposure (Ev)",
                        "Apply film positive slide Exposure correction", print_exposure()),
            Row::number(pp::kContrast, "Tonal Contrast",
                        "Apply film positive slide Contrast correction",
                        field::ranged<&Print::tonal_contrast>()),
            Row::number(pp::kColorDensity, "Color Density",
                        "Apply film positive slide Color Density correction",
                        field::ranged<&Print::color_density>()),
            Row::number(pp::kSaturation, "Saturation", "Apply film saturation correction",
                        field::ranged<&Print::saturation>()),
            Row::toggle(pp::kFilmEmulation, "Analogue Range Limiter",
                        field::flag<&Print::print_film_emulation>())
                .read_current()
                .zero_when_absent(),
            Row::toggle(pp::kEnabled, "Enabled", field::flag<&Print::enabled>())
                .enable_switch()
                .read_current()
                .zero_when_absent(),

            Row::group(pp::kColorHeadGroup, "Color Head", "YMC Color Head", "Color Head")
                .labelled("YMC CH", "Color Head")
                .needing_any(tool::color_head | tool::film_breath)
                .shown_only_with(tool::color_head)
                .closed()
                .off_page(),
            Row::number(pp::kYellow, "Yellow - Blue", "Apply Yellow Filter",
                        field::ranged<&Print::color_head, &ColorHead::yellow>()),
            Row::number(pp::kMagenta, "Magenta - Green", "Apply Magenta Filter",
                        field::ranged<&Print::color_head, &ColorHead::magenta>()),
            Row::number(pp::kCyan, "Cyan - Red", "Apply Cyan Filter",
                        field::ranged<&Print::color_head, &ColorHead::cyan>()),
            Row::toggle(pp::kGang, "Gang",
                        field::flag<&Print::color_head, &ColorHead::colors_gang>())
                .labelled("Gang", "Gang Filters")
                .read_current(),
            Row::number(pp::kShadowsHue, "Shadows Tone", "Shadow Tone",
                        field::ranged<&Print::toning, &SplitToning::shadows>()),
            Row::number(pp::kMidtonesHue, "Midtones Tone", "Midtones Tone",
                        field::ranged<&Print::toning, &SplitToning::midtones>()),
            Row::number(pp::kHighlightsHue, "Highlights Tone", "Highlight Tone",
                        field::ranged<&Print::toning, &SplitToning::highlights>()),
            Row::number(pp::kPreserveExposure, "Preserve Exposure", "Preserve Exposure",
                        field::ranged<&Print::color_head, &ColorHead::preserve_exposure>()),
            Row::number(pp::kImpact, "Impact", "CH Impact",
                        field::ranged<&Print::color_head, &ColorHead::blending,
                                      &ColorHead::Blending::opacity>()),
            // The one check box the host may animate; the render takes its current value.
            Row::toggle(pp::kColorHeadEnabled, "Enabled", color_head_enabled())
                .labelled("Enabled", "Enable Color Head")
                .enable_switch(tool::color_head)
                .animating()
                .read_current()
                .zero_when_absent(),
        },
        {pp::kExposure, pp::kContrast, pp::kColorDensity, pp::kSaturation, pp::kIndexIso,
         pp::kYellow, pp::kMagenta, pp::kCyan, pp::kPreserveExposure, pp::kImpact, pp::kShadowsHue,
         pp::kMidtonesHue, pp::kHighlightsHue, pp::kFilmEmulation, pp::kEnabled,
         pp::kColorHeadEnabled, pp::kGang, pp::kProfileList, pp::kDownloadButton},
        {});
    return table;
}

FilmPrintContext::FilmPrintContext(std::uint32_t tool_mask_, std::uint32_t main_tool_,
                                   std::shared_ptr<platform::User> user_, OFX::ImageEffect* effect_)
    : TableContext(tool_mask_, main_tool_, std::move(user_), effect_, parameters()) {
    // Takes no time, unlike the film list: the print medium is read as its current value
    // throughout this class.
    if (effect) update_profiles();
}

FilmPrintContext::~FilmPrintContext() = default;

// Adds a hidden integer next to the "Target White" row, in the same group when there is one.
// Testing for that single id keeps the parameter from being defined once per row. It is not
// animated, and a change of its value makes the host render again.
void FilmPrintContext::described(const Row& row, OFX::ParamDescriptor&,
                                 OFX::ImageEffectDescriptor& desc, OFX::PageParamDescriptor*,
                                 const OFX::GroupParamDescriptor* group) {
    if (std::string_view(row.id) != pp::kIndexIso) return;
    auto* hash = desc.defineIntParam(pp::kProfileHash);
    hash->setAnimates(false);
    hash->setEvaluateOnChange(true);
    hash->setDefault(0);
    hash->setIsSecret(true);
    hash->setLabels("Current Print Hash", "Current Print Hash", "Current Print Hash");
    if (group) hash->setParent(*group);
}

// Rebuilds the shared media list, then this instance's choice, and finally settles which medium is
// chosen and whether "Target White" may be edited.
void FilmPrintContext::update_profiles() {
    auto* list = param<OFX::StrChoiceParam>(pp::kProfileList);
    auto* download = param<OFX::PushButtonParam>(pp::kDownloadButton);
    auto* iso_index = param<OFX::DoubleParam>(pp::kIndexIso);
    if (!list || !user) return;
    // Rebuilt from the store as it is now: a store emptied or unreadable since the last rebuild
    // leaves the built-in media alone, never stocks that are gone.
    auto& media = PrintMediaList::instance();
    media.rebuild(user->get_print_storage());
    // changed_param searches the entries stored here, so they must be the same ones the choice is
    // filled with below.
    media_list_ = *media.entries();
    // More entries than the built-in ones means the store contributed some. With 2 built in, a
    // list of 5 hides the download button and a list of 2 shows it.
    const bool added = media_list_.size() > PrintMediaList::builtin_entries().size();
    if (download) download->setIsSecret(added);

    if (list->getNOptions() > 0) list->resetOptions();
    for (const auto& medium : media_list_) list->appendOption(medium.id, medium.caption);
    // Disabled up front, so it stays off when the list is empty or the chosen medium does not use
    // it; the loop at the end turns it back on.
    if (iso_index) iso_index->setEnabled(false);
    if (media_list_.empty()) return;
    // The chosen medium stays while the list offers it (a reopened project's, a reload's);
    // one that is gone gives way to the first, logged.
    list->setDefault(media_list_.front().id);
    // Needs the options and the default to be in place already, since it checks the value against
    // the first and falls back on the second. The value read next is therefore the settled one.
    keep_offered_or_default(*list);
    const std::string value = list->getValue();
    for (const auto& medium : media_list_)
        if (medium.id == value && iso_index) iso_index->setEnabled(medium.iso_index_enabled);
}

// Handles three kinds of edit: switching Gang on, moving one filter while Gang is on, and choosing
// a medium.
State FilmPrintContext::changed_param(State state, const OFX::InstanceChangedArgs& args,
                                      const std::string& name) {
    // The setValue calls below come back as changes made by the plugin, not by the user. Returning
    // on those keeps one ganged filter from setting off the others in turn.
    if (args.reason != OFX::eChangeUserEdit) return state;
    auto* yellow = param<OFX::DoubleParam>(pp::kYellow);
    auto* magenta = param<OFX::DoubleParam>(pp::kMagenta);
    auto* cyan = param<OFX::DoubleParam>(pp::kCyan);
    const auto* gang_param = param<OFX::BooleanParam>(pp::kGang);
    const bool gang = gang_param ? gang_param->getValue() : false;
    // The others take the edited filter as the render reads it: a script's value out of range
    // or not finite never spreads.
    const auto follow = [&](const char* source, OFX::DoubleParam* a, OFX::DoubleParam* b) {
        // With Gang on, moving Yellow to 0.4 sets Magenta and Cyan to 0.4 as well; the edited
        // slider itself is not written.
        const double value = value_in_range(source, args.time);
        if (a) a->setValue(value);
        if (b) b->setValue(value);
    };
    // Switching Gang on returns the three filters to their defaults, so they start out from the
    // record's values whatever they were before. Switching it off matches no branch and leaves
    // them as they are.
    if (name == pp::kGang && gang) {
        const auto& head = default_state().print_options.color_head;
        if (yellow) yellow->setValue(head.yellow.value);
        if (magenta) magenta->setValue(head.magenta.value);
        if (cyan) cyan->setValue(head.cyan.value);
    } else if (gang && name == pp::kYellow && yellow) {
        follow(pp::kYellow, magenta, cyan);
    } else if (gang && name == pp::kMagenta && magenta) {
        follow(pp::kMagenta, yellow, cyan);
    } else if (gang && name == pp::kCyan && cyan) {
        follow(pp::kCyan, yellow, magenta);
    } else if (const auto* list = param<OFX::StrChoiceParam>(pp::kProfileList);
               name == pp::kProfileList && list) {
        auto* iso_index = param<OFX::DoubleParam>(pp::kIndexIso);
        const std::string id = list->getValue();
        // The slider follows the chosen medium's iso_index_enabled. Only a medium that uses the
        // index also resets it to the default; for one that does not, the slider is disabled and
        // keeps its number.
        for (const auto& medium : media_list_) {
            if (medium.id != id) continue;
            if (iso_index) {
                iso_index->setEnabled(medium.iso_index_enabled);
                if (medium.iso_index_enabled)
                    iso_index->setValue(default_state().print_options.print_media.iso_index);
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

// The table is read first and the medium resolved afterwards, the reverse of the film context's
// order. Keep it so: the resolve step works on a state that already holds this render's values.
State FilmPrintContext::update_state(State state, const OFX::RenderArguments& args) {
    state = TableContext::update_state(std::move(state), args);
    // Uses the list's current value, not the one at args.time, and swaps an id the list does not
    // offer for its default.
    if (const auto* list = param<OFX::StrChoiceParam>(pp::kProfileList); list && user)
        (void)state.resolve_print_media(offered_or_default(*list, list->getValue()), *user);
    return state;
}

}  // namespace kopravel::ofx
