/*
 * Builds the film damage controls at run time, since the damage types come from the patch
 * repository, and links them to State::film_damage. Each type has an index: type_names fixes its
 * name, and templates over that index yield plain functions that find the type's entry in a record
 * by name. The table combines these rows with the global sliders and switches. The context then
 * caches a few parameters, reacts to user edits, and at render time fills the record from the
 * chosen preset or the parameters. Which controls are visible depends on whether the preset
 * selector says "custom".
 */
#include "kopravel/ofx/FilmDamageContext.h"

#include <array>
#include <cmath>
#include <deque>
#include <limits>
#include <utility>

#include "kopravel/assets/PatchRepository.h"
#include "kopravel/effects/PatchCache.h"
#include "kopravel/ofx/Identity.h"
#include "kopravel/ofx/ProfileRepository.h"

namespace kopravel::ofx {

namespace p = film_damage_params;

using states::FilmDamage;
using states::PatchState;
using Row = ParamRow<FilmDamage>;

// The type's name is part of the identifier under which a host saves the parameter, so renaming a
// type would cut saved projects off from its values.
std::string film_damage_params::type_param(const std::string& type_name, const char* suffix) {
    return std::string(kGroup) + type_name + suffix;
}

namespace {

// The damage types the tool offers: those of the patch repository with a bundle, in its order.
// A table row's field is a plain function, so each type's fields are made for its index.
constexpr std::size_t kMaxTypes = 8;

// The list is made once and then stays fixed, so an index stands for the same name as long as the
// process runs.
const std::vector<std::string>& type_names() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        const PatchRepository& repository = PatchRepository::instance();
        // Ids without a bundle are skipped and take no index. Once kMaxTypes names are collected,
        // the remaining types get no controls.
        for (const std::uint64_t key : repository.get_ids())
            if (const auto bundle = repository.find(key); bundle && out.size() < kMaxTypes)
                out.push_back(bundle->get_state().name);
        return out;
    }();
    return names;
}

// A record without an entry for the type has no value for its parameters: a preset naming only
// some types leaves the others' parameters as they are.
constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

// The record's entry of the K-th type (by name), null when it has none.
template <std::size_t K>
const PatchState* entry_of(const std::vector<PatchState>& types) {
    // The result points into the vector passed in, so the caller must keep that vector alive while
    // using it.
    for (const auto& t : types)
        if (t.name == type_names()[K]) return &t;
    return nullptr;
}

// A damage type's MappedRange member, written to every entry of that name.
template <std::size_t K, states::MappedRange PatchState::*Member, bool Integral>
Field<FilmDamage> type_range() {
    // The three functions give the range, write a value and read a value. They capture nothing,
    // which is what lets them be stored as plain functions; the index and the member come from the
    // template arguments.
    return {
        [](const FilmDamage& r) {
            // This named copy keeps the entry that t points to alive.
            const auto types = r.get_damage_types();
            const PatchState* t = entry_of<K>(types);
            if (!t) return ParamRange{};
            const states::MappedRange& m = t->*Member;
            // Whole-number types drop the fraction of the value and of both limits: 2.7 within 0
            // to 10.5 becomes 2 within 0 to 10, with a step of 1. The others keep their fractions
            // and step by 0.1.
            if (Integral)
                return ParamRange{std::trunc(double(m.value)), std::trunc(double(m.min)),
                                  std::trunc(double(m.max)), 1.0};
            return ParamRange{m.value, m.min, m.max, 0.1};
        },
        [](FilmDamage& r, double v) {
            for (PatchState t : r.get_damage_types())
                if (t.name == type_names()[K]) {
                    (t.*Member).value = static_cast<float>(v);
                    // t is a copy, so the change reaches the record only through this call.
                    r.set_damage_type(t);
                }
        },
        [](const FilmDamage& r) -> double {
            const auto types = r.get_damage_types();
            const PatchState* t = entry_of<K>(types);
            if (!t) return kNoValue;
            // Whole amounts truncated as doubles: a preset's 3e38 is no int.
            const double v = (t->*Member).value;
            // Truncation goes toward zero, so 3.9 reads as 3.
            return Integral ? std::trunc(v) : v;
        },
    };
}

// The on/off counterpart of type_range, with the switch carried as 0 or 1.
template <std::size_t K>
Field<FilmDamage> type_enabled() {
    return {
        [](const FilmDamage& r) {
            const auto types = r.get_damage_types();
            const PatchState* t = entry_of<K>(types);
            // For the range, a type missing from the record counts as off; the reader below
            // returns kNoValue instead, so that absent and off stay distinct there.
            return ParamRange{t && t->enabled ? 1.0 : 0.0, 0.0, 1.0, 1.0};
        },
        [](FilmDamage& r, double v) {
            for (PatchState t : r.get_damage_types())
                if (t.name == type_names()[K]) {
                    // Any value other than zero switches the type on.
                    t.enabled = v != 0.0;
                    r.set_damage_type(t);
                }
        },
        [](const FilmDamage& r) -> double {
            const auto types = r.get_damage_types();
            const PatchState* t = entry_of<K>(types);
            if (!t) return kNoValue;
            return t->enabled ? 1.0 : 0.0;
        },
    };
}

// The fields of one damage type, gathered so the row loop can pick them by a run-time index.
struct TypeFields {
    Field<FilmDamage> amount, scale, size_balance, negative_balance, enabled;
};

// Turns compile-time indexes into an array that can be indexed at run time. Fields are made for
// all kMaxTypes indexes, but those at or beyond type_names().size() must not be called, as they
// would read past the end of the names.
template <std::size_t... K>
std::array<TypeFields, kMaxTypes> make_type_fields(std::index_sequence<K...>) {
    // The pack expands in ascending order of K, so element k serves type k.
    return {TypeFields{
        type_range<K, &PatchState::amount, true>(), type_range<K, &PatchState::scale, false>(),
        type_range<K, &PatchState::size_balance, false>(),
        type_range<K, &PatchState::negative_balance, false>(), type_enabled<K>()}...};
}

// Row texts live as long as the table: a deque keeps them in place.
const char* kept(std::string text) {
    // There is no lock: the calls all come from the initializer of the static table, which the
    // language runs once. This deque is complete before the table is, so it is also destroyed
    // after it.
    static std::deque<std::string> texts;
    // A short string may hold its characters inside the object itself, so moving the object would
    // leave earlier pointers dangling.
    return texts.emplace_back(std::move(text)).c_str();
}

}  // namespace

const ParamTable<FilmDamage>& FilmDamageContext::parameters() {
    // The rows depend on the repository and the default state, so they are computed on the first
    // call and stay as they were then.
    static const ParamTable<FilmDamage> table = [] {
        const auto fields = make_type_fields(std::make_index_sequence<kMaxTypes>());
        std::vector<Row> rows = {
            Row::group(p::kGroup, "Film Damage", "Film Damage", "Film Damage").off_page(),
            Row::str_choice(p::kPresetSelector, "Profile", "Choose Film Damage Profile")
                .with_options(&describe_preset_choice<FilmDamageRepository>),
        };
        // Collects the identifiers of all types for both the fetch order and the preset order.
        std::vector<const char*> type_ids;
        // Rows are made only for names that exist, which keeps the unused fields out of the table.
        for (std::size_t k = 0; k < type_names().size(); ++k) {
            const std::string& name = type_names()[k];
            const TypeFields& f = fields[k];
            const char* amount = kept(p::type_param(name, p::kAmountSuffix));
            const char* scale = kept(p::type_param(name, p::kScaleSuffix));
            const char* size = kept(p::type_param(name, p::kSizeBalanceSuffix));
            const char* negative = kept(p::type_param(name, p::kNegativeBalanceSuffix));
            const char* enabled = kept(p::type_param(name, p::kEnabledSuffix));
            const char* amount_label = kept(name + " Amount");
            rows.push_back(Row::integer(amount, amount_label, amount_label, f.amount)
                               .preset_controls()
                               .zero_when_absent());
            rows.push_back(Row::number(scale, "Scale", kept(name + " Scale"), f.scale)
                               .preset_controls()
                               .zero_when_absent());
            rows.push_back(
                Row::number(size, "Size Balance", kept(name + " Size Balance"), f.size_balance)
                    .preset_controls()
                    .zero_when_absent());
            rows.push_back(Row::number(negative, "White-Black", kept(name + " White-Black"),
                                       f.negative_balance)
                               .preset_controls()
                               .zero_when_absent());
            rows.push_back(Row::toggle(enabled, kept(name + " Enabled"), f.enabled)
                               .preset_controls()
                               .zero_when_absent()
                               .read_current());
            // This order differs from that of the rows above: the negative balance comes before
            // the size balance.
            type_ids.insert(type_ids.end(), {amount, scale, negative, size, enabled});
        }
        // The global sliders take their defaults and limits from the default record, so a change
        // there carries over to the controls.
        const FilmDamage& d = kopravel::default_state().film_damage;
        rows.push_back(
            Row::number(p::kTotalAmount, "Total Amount", "Total Amount",
                        field::ranged<&FilmDamage::total_amount>())
                .ranging(d.total_amount.value, d.total_amount.min, d.total_amount.max, 0.1)
                .preset_sets());
        // Period has no range of its own; it runs from 1 to the default record's length.
        rows.push_back(Row::integer(p::kPeriod, "Global Period",
                                    "The Frequency of Amount Changing in Frames",
                                    field::plain<&FilmDamage::period>())
                           .ranging(d.period, 1, d.length)
                           .preset_sets());
        rows.push_back(Row::number(p::kOpacity, "Global Opacity", "Global Opacity",
                                   field::ranged<&FilmDamage::opacity>())
                           .ranging(d.opacity.value, d.opacity.min, d.opacity.max, 0.1)
                           .preset_sets());
        rows.push_back(
            Row::number(p::kChromaticity, "Global Chromaticity", "Global Chromaticity",
                        field::ranged<&FilmDamage::chromaticity>())
                .ranging(d.chromaticity.value, d.chromaticity.min, d.chromaticity.max, 0.1)
                .preset_sets());
        // Neither this switch nor the enable switch below is in the preset order, so choosing a
        // preset leaves both alone.
        rows.push_back(Row::toggle(p::kAmountJitter, "Amount Jitter",
                                   field::flag<&FilmDamage::amount_jitter>())
                           .labelled("Amount Jitter", "Amount Jitter Enabled")
                           .off_page()
                           .read_current());
        rows.push_back(Row::toggle(p::kEnabled, "Enabled", field::flag<&FilmDamage::enabled>())
                           .labelled("All Damage Enabled", "All Damage Enabled")
                           .enable_switch(tool::film_damage)
                           .zero_when_absent()
                           .read_current());

        // Fetch order (also the render's read order): the global parameters, the choice, then
        // each type's.
        std::vector<const char*> fetch = {p::kTotalAmount,   p::kPeriod,  p::kAmountJitter,
                                          p::kEnabled,       p::kOpacity, p::kChromaticity,
                                          p::kPresetSelector};
        // Each type adds five identifiers: with three types the fetch list holds 7 + 15 = 22.
        fetch.insert(fetch.end(), type_ids.begin(), type_ids.end());
        // The order a preset sets the parameters in.
        std::vector<const char*> apply = {p::kTotalAmount, p::kPeriod, p::kChromaticity,
                                          p::kOpacity};
        // The same five per type follow the four global values here, giving 4 + 15 = 19 for three
        // types.
        apply.insert(apply.end(), type_ids.begin(), type_ids.end());
        return ParamTable<FilmDamage>(&State::film_damage, std::move(rows), std::move(fetch),
                                      std::move(apply));
    }();
    return table;
}

FilmDamageContext::FilmDamageContext(std::uint32_t tool_mask_, std::uint32_t main_tool_,
                                     std::shared_ptr<platform::User> user_,
                                     OFX::ImageEffect* effect_)
    : TableContext(tool_mask_, main_tool_, std::move(user_), effect_, parameters()) {
    // Without an effect instance there are no parameters to fetch or fill.
    if (!effect) return;
    enabled_ = param<OFX::BooleanParam>(p::kEnabled);
    jitter_ = param<OFX::BooleanParam>(p::kAmountJitter);
    selector_ = param<OFX::StrChoiceParam>(p::kPresetSelector);
    if (selector_) fill_preset_choice<FilmDamageRepository>(*selector_);
    // A project can open with a preset already chosen, so visibility is set here and not only
    // after an edit.
    update_visibility();
}

FilmDamageContext::~FilmDamageContext() = default;

State FilmDamageContext::disable(State state, const OFX::InstanceChangedArgs& args,
                                 const std::string& name) {
    state = TableContext::disable(std::move(state), args, name);
    // The jitter is cleared both in the parameter and in the record, so the next read of the
    // parameter does not bring it back.
    if (jitter_) jitter_->setValue(false);
    state.film_damage.amount_jitter = false;
    return state;
}

State FilmDamageContext::changed_param(State state, const OFX::InstanceChangedArgs& args,
                                       const std::string& name) {
    // Changes made by the plugin itself, such as the values a preset writes, end here and start no
    // further reaction.
    if (args.reason != OFX::eChangeUserEdit) return state;
    update_visibility();
    if (name == p::kEnabled && enabled_) {
        // The switch is copied into the state at once, because the test below decides from it
        // whether to drop the cache.
        state.film_damage.enabled = enabled_->getValue();
        // Switched off: the sprite textures are not needed until it is switched on again.
        if (!state.film_damage.enabled) impl::patch_cache::instance()->clear();
    } else if (name == p::kPresetSelector && selector_) {
        // The state is not passed in, so the record returned from here does not yet hold the
        // preset; update_state fills it for a render.
        apply_chosen_preset<FilmDamageRepository>(selector_->getValue());
    }
    return state;
}

// Fills the damage record for the time being rendered. The record is a reference into the local
// state, so what is read into it travels back in the return value.
State FilmDamageContext::update_state(State state, const OFX::RenderArguments& args) {
    FilmDamage& record = state.film_damage;
    // The global sliders act in every case: also over the damage types kept as they came when
    // the choice names no packaged preset (none installed).
    if (read_preset_choice<FilmDamageRepository>(record, args.time, selector_) ==
        Reading::kept_record)
        read_params(record, args.time, Reading::over_preset);
    return state;
}

void FilmDamageContext::update_visibility() {
    // With no selector there is nothing to tell "custom" from a preset, so visibility is left as
    // it is.
    if (!selector_) return;
    const bool custom = selector_->getValue() == kCustomPreset;
    // Covers the rows the table marks as controlled by a preset. The loop below adds three global
    // sliders that lack that mark; the total amount is not among them, so this function does not
    // hide it.
    show_controlled(custom);
    // Set by a preset and read over it, but shown only for "custom".
    for (const char* id : {p::kPeriod, p::kOpacity, p::kChromaticity})
        if (auto* param = this->param<OFX::Param>(id)) table_detail::set_secret(*param, !custom);
}

}  // namespace kopravel::ofx
