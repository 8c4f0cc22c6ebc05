#pragma once
// A tool's host parameters as a table: one row per parameter (id, label, hint, kind, default
// and range, parent group, the record field it feeds, what presets do to it), in the order the
// tool describes them, with the order the tool fetches them and the order presets are applied
// as lists of ids. `TableContext` runs the describe, fetch, render-time read and preset loops
// over it, so a parameter is written once.
//
// A row's field maps the host value onto the tool's state record and back:
//
//     Row::number(p::kHue, "Hue", "Apply Halation Hue", field::ranged<&Halation::hue>())
//
// feeds `halation_options.hue.value`, takes its default, range and display range from the
// default state's `hue`, and gives a preset's `hue.value` back to the slider.

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "kopravel/State.h"

namespace OFX {
class ImageEffect;
class ImageEffectDescriptor;
class PageParamDescriptor;
class GroupParamDescriptor;
class ParamDescriptor;
class StrChoiceParamDescriptor;
class Param;
}  // namespace OFX

namespace kopravel::ofx {

enum class ParamKind : std::uint8_t {
    group,       // a parameter group; the rows below it are its children
    number,      // double slider
    integer,     // integer slider
    toggle,      // boolean
    choice,      // choice by index
    str_choice,  // string choice (options by id)
    text,        // string
    button,      // push button
};

// What a packaged preset does to a row's parameter.
enum class PresetRole : std::uint8_t {
    none,      // presets leave it alone; it always acts
    sets,      // a preset sets its value; it stays shown and acts over the preset
    controls,  // a preset sets its value after clearing its keys and hides it while chosen
};

// What the render writes to the field when the instance lacks the parameter.
enum class WhenAbsent : std::uint8_t {
    keep,  // the incoming value stays
    zero,  // 0 (false for a toggle)
};

// How a group row sets its open state.
enum class GroupOpening : std::uint8_t { host, closed, open, for_main_tool };

// Default, range (also the display range) and increment of a parameter, in host units.
struct ParamRange {
    double value = 0.0;
    double min = 0.0;
    double max = 1.0;
    double increment = 1.0;
};

// The record field behind a row: how the host value is stored into the tool's record, how a
// (preset) record gives the value back, and the declared default and range, taken from the
// default state's record. Plain function pointers: a table is a static constant.
template <class Record>
struct Field {
    // Null: the field carries no range; the row's own numbers hold.
    ParamRange (*range)(const Record&) = nullptr;
    void (*store)(Record&, double) = nullptr;
    // NaN: the record has no value for the row (a preset naming only some damage types).
    double (*load)(const Record&) = nullptr;
    // A member with its own interval (`ranged`): gives the record the reference record's min
    // and max. Null for the other fields.
    void (*keep_range)(Record&, const Record& reference) = nullptr;

    explicit operator bool() const { return store != nullptr; }
};

namespace field {

namespace detail {
template <class M>
struct member_owner;
template <class T, class C>
struct member_owner<T C::*> {
    using type = C;
};

template <auto First, auto...>
struct path_record {
    using type = typename member_owner<decltype(First)>::type;
};
}  // namespace detail

// The record type a member path starts from.
template <auto... Path>
using record_of = typename detail::path_record<Path...>::type;

// A member reached through a path of pointers to members:
// at<&Halation::exposure, &Halation::Exposure::low>(h) is h.exposure.low.
template <auto... Path, class Record>
constexpr auto& at(Record& record) {
    return (record.*....*Path);
}

// A member with value, min and max (MappedRange, Range, Cut): the slider shows `value`,
// defaults to the default state's value and ranges over its min..max, in steps of 1.
template <auto... Path>
Field<record_of<Path...>> ranged() {
    using R = record_of<Path...>;
    return {
        [](const R& r) {
            const auto& m = at<Path...>(r);
            return ParamRange{m.value, m.min, m.max, 1.0};
        },
        [](R& r, double v) { at<Path...>(r).value = static_cast<float>(v); },
        [](const R& r) -> double { return at<Path...>(r).value; },
        [](R& r, const R& reference) {
            auto& m = at<Path...>(r);
            const auto& k = at<Path...>(reference);
            m.min = k.min;
            m.max = k.max;
        },
    };
}

// A boolean member (toggle), defaulting to the default state's value.
template <auto... Path>
Field<record_of<Path...>> flag() {
    using R = record_of<Path...>;
    return {
        [](const R& r) {
            return ParamRange{at<Path...>(r) ? 1.0 : 0.0, 0.0, 1.0, 1.0};
        },
        [](R& r, double v) { at<Path...>(r) = v != 0.0; },
        [](const R& r) -> double { return at<Path...>(r) ? 1.0 : 0.0; },
    };
}

// A plain number (float or int): a choice index, or a slider whose row gives its range.
template <auto... Path>
Field<record_of<Path...>> plain() {
    using R = record_of<Path...>;
    using T = std::remove_cvref_t<decltype(at<Path...>(std::declval<R&>()))>;
    return {
        nullptr,
        [](R& r, double v) { at<Path...>(r) = static_cast<T>(v); },
        [](const R& r) -> double { return static_cast<double>(at<Path...>(r)); },
    };
}

}  // namespace field

// Everything about a parameter that does not depend on the tool's record.
struct ParamSpec {
    const char* id = "";
    ParamKind kind = ParamKind::number;
    const char* label = "";
    const char* hint = "";
    const char* long_label = nullptr;   // the long label; null: the label
    const char* short_label = nullptr;  // the short label; null: the label
    // The group row this row belongs to; null: the nearest group row above (none for a group).
    const char* parent = nullptr;
    // Tool-mask bits the row needs, all of them; without them it is not described. The rows of
    // a group that is not described are not described either.
    std::uint32_t needs = 0;
    // Tool-mask bits of which the row needs one at least; 0: none.
    std::uint32_t needs_any = 0;
    // A group row: described hidden unless the tool mask has this bit; 0: shown.
    std::uint32_t shown_with = 0;
    // An "Enabled" switch of the tool: "Disable All Tools" turns it off and clears its field.
    // One per group at most.
    bool is_switch = false;
    // The switch defaults to on when the main tool has this bit (or the default record enables
    // the tool); 0: the default record alone decides.
    std::uint32_t switch_bit = 0;
    PresetRole preset = PresetRole::none;
    WhenAbsent when_absent = WhenAbsent::keep;
    bool follows_switch = false;  // enabled only while the enable switch is on
    bool secret = false;          // hidden from the user
    bool on_page = true;          // added to the page (else only to its group)
    // A group row's open state: the host's default, closed, open, or open only when the
    // plug-in's main tool is exactly `open_for`.
    GroupOpening opening = GroupOpening::host;
    std::uint32_t open_for = 0;
    bool evaluates = true;       // a change re-renders
    bool still = false;          // not animated (a toggle never is, unless `animated`)
    bool animated = false;       // a toggle that animates
    bool reads_current = false;  // the render reads the current value, not the value at its time
    bool has_range = false;
    ParamRange range;   // the row's own default and range (has_range), else the field's
    double step = 0.0;  // the increment over the field's range; 0: the range's own
    std::vector<std::string> choices;  // option labels of a choice row
    // Fills a string choice's options and default at describe time.
    void (*options)(OFX::StrChoiceParamDescriptor&) = nullptr;
};

template <class Record>
struct ParamRow : ParamSpec {
    Field<Record> field;

    static ParamRow group(const char* id, const char* label, const char* hint,
                          const char* long_label) {
        ParamRow r = make(id, ParamKind::group, label, hint);
        r.long_label = long_label;
        return r;
    }
    static ParamRow number(const char* id, const char* label, const char* hint, Field<Record> f) {
        ParamRow r = make(id, ParamKind::number, label, hint);
        r.field = f;
        return r;
    }
    static ParamRow integer(const char* id, const char* label, const char* hint, Field<Record> f) {
        ParamRow r = make(id, ParamKind::integer, label, hint);
        r.field = f;
        return r;
    }
    static ParamRow toggle(const char* id, const char* label, Field<Record> f) {
        ParamRow r = make(id, ParamKind::toggle, label, "");
        r.field = f;
        return r;
    }
    static ParamRow choice(const char* id, const char* label, const char* hint,
                           std::vector<std::string> labels, Field<Record> f) {
        ParamRow r = make(id, ParamKind::choice, label, hint);
        r.choices = std::move(labels);
        r.field = f;
        return r;
    }
    // A string choice; the context reads it itself.
    static ParamRow str_choice(const char* id, const char* label, const char* hint) {
        return make(id, ParamKind::str_choice, label, hint);
    }
    // A string with an empty default, not animated, kept in the project; the context reads it.
    static ParamRow text(const char* id) { return make(id, ParamKind::text, "", ""); }
    static ParamRow button(const char* id, const char* label, const char* hint) {
        return make(id, ParamKind::button, label, hint);
    }

    ParamRow& needing(std::uint32_t bits) {
        needs = bits;
        return *this;
    }
    ParamRow& enable_switch(std::uint32_t tool_bit = 0) {
        is_switch = true;
        switch_bit = tool_bit;
        return *this;
    }
    ParamRow& needing_any(std::uint32_t bits) {
        needs_any = bits;
        return *this;
    }
    // A group shown only when the tool mask has the bit; without it, described hidden.
    ParamRow& shown_only_with(std::uint32_t bit) {
        shown_with = bit;
        return *this;
    }
    // A toggle that animates.
    ParamRow& animating() {
        animated = true;
        return *this;
    }
    // The render reads the parameter's current value, not its value at the render time.
    ParamRow& read_current() {
        reads_current = true;
        return *this;
    }
    // The field's default and range with this increment.
    ParamRow& stepping(double increment) {
        step = increment;
        return *this;
    }
    ParamRow& following_switch() {
        follows_switch = true;
        return *this;
    }
    ParamRow& preset_sets() {
        preset = PresetRole::sets;
        return *this;
    }
    ParamRow& preset_controls() {
        preset = PresetRole::controls;
        return *this;
    }
    ParamRow& zero_when_absent() {
        when_absent = WhenAbsent::zero;
        return *this;
    }
    ParamRow& hidden() {
        secret = true;
        return *this;
    }
    ParamRow& off_page() {
        on_page = false;
        return *this;
    }
    // Labels beyond the one given: the short label and the long label.
    ParamRow& labelled(const char* short_, const char* long_) {
        short_label = short_;
        long_label = long_;
        return *this;
    }
    ParamRow& closed() {
        opening = GroupOpening::closed;
        return *this;
    }
    ParamRow& opened() {
        opening = GroupOpening::open;
        return *this;
    }
    // Open only when the plug-in's main tool is this tool.
    ParamRow& open_for_main(std::uint32_t tool_bit) {
        opening = GroupOpening::for_main_tool;
        open_for = tool_bit;
        return *this;
    }
    // A change does not re-render (it matters only outside the render).
    ParamRow& quiet() {
        evaluates = false;
        return *this;
    }
    ParamRow& not_animated() {
        still = true;
        return *this;
    }
    ParamRow& inside(const char* group_id) {
        parent = group_id;
        return *this;
    }
    ParamRow& ranging(double def, double min, double max, double increment = 1.0) {
        has_range = true;
        range = {def, min, max, increment};
        return *this;
    }
    ParamRow& with_options(void (*fill)(OFX::StrChoiceParamDescriptor&)) {
        options = fill;
        return *this;
    }

private:
    static ParamRow make(const char* id, ParamKind kind, const char* label, const char* hint) {
        ParamRow r;
        r.id = id;
        r.kind = kind;
        r.label = label;
        r.hint = hint;
        return r;
    }
};

// The index of the row with this id among `rows`, -1 when none.
template <class Rows>
int find_row(const Rows& rows, std::string_view id) {
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (id == rows[i].id) return static_cast<int>(i);
    return -1;
}

template <class Record>
class ParamTable {
public:
    using Row = ParamRow<Record>;

    // rows: in describe order. fetch: the ids the instance fetches, in order (the render reads
    // in this order too). apply: the ids a preset sets, in the order it sets them.
    ParamTable(Record State::*record, std::vector<Row> rows, std::vector<const char*> fetch,
               std::vector<const char*> apply)
        : record_(record), rows_(std::move(rows)) {
        for (const char* id : fetch) fetch_.push_back(find_row(rows_, id));
        for (const char* id : apply) apply_.push_back(find_row(rows_, id));
    }
    // A tool whose rows feed more than one record: the fields are paths from the State itself
    // (field::ranged<&State::input, &states::Input::developer, ...>).
    ParamTable(std::vector<Row> rows, std::vector<const char*> fetch,
               std::vector<const char*> apply) requires std::is_same_v<Record, State>
        : ParamTable(nullptr, std::move(rows), std::move(fetch), std::move(apply)) {}

    // The tool's record in a state: the record the table names, or the whole state.
    Record& of(State& state) const {
        if constexpr (std::is_same_v<Record, State>)
            return state;
        else
            return state.*record_;
    }
    const Record& of(const State& state) const {
        if constexpr (std::is_same_v<Record, State>)
            return state;
        else
            return state.*record_;
    }
    const std::vector<Row>& rows() const { return rows_; }
    // Row indices; -1 stands for an id no row has (see `problems`).
    const std::vector<int>& fetch_order() const { return fetch_; }
    const std::vector<int>& apply_order() const { return apply_; }
    int find(std::string_view id) const { return find_row(rows_, id); }

    // The parameter's declared default and range: the row's own, else its field's in the
    // default state.
    ParamRange declared(const Row& row) const {
        ParamRange r =
            row.has_range || !row.field.range ? row.range : row.field.range(of(default_state()));
        if (row.step > 0.0) r.increment = row.step;
        return r;
    }

    // A packaged preset made fit for the parameters it sets: every value a row reads is held
    // to the row's declared range (as a value from the host is), and a ranged member takes the
    // min and max of the default record, so the slider and the render map the value alike. A
    // row the record has no value for (NaN) is left as it is.
    void hold(Record& record) const;

    // What is wrong with the table, one line each; empty when it is sound.
    std::string problems() const;

private:
    Record State::*record_;
    std::vector<Row> rows_;
    std::vector<int> fetch_;
    std::vector<int> apply_;
};

// Record-independent steps of the table loops (ParamTable.cpp).
namespace table_detail {

// Defines one parameter; `range` is its declared default and range, `switch_on` turns a
// toggle's default on, `hidden` describes the row hidden with default 0; `main_tool` decides a
// group's open state.
OFX::ParamDescriptor* define(OFX::ImageEffectDescriptor& desc, OFX::PageParamDescriptor* page,
                             const OFX::GroupParamDescriptor* group, const ParamSpec& row,
                             const ParamRange& range, bool switch_on, bool hidden,
                             std::uint32_t main_tool);
// The group a row's parameter goes into: its named parent, else the current group.
const OFX::GroupParamDescriptor* parent_of(OFX::ImageEffectDescriptor& desc, const ParamSpec& row,
                                           const OFX::GroupParamDescriptor* current);
// The instance's parameter of the row's kind, null when the instance lacks it.
OFX::Param* fetch(OFX::ImageEffect& effect, const ParamSpec& row);
// The value at this time as a number (a toggle 0 or 1, a choice its index); 0 for kinds
// without one.
double value_at(const OFX::Param& param, ParamKind kind, double time);
// The current value, as `value_at` gives it.
double current_value(const OFX::Param& param, ParamKind kind);
// Whether the tool mask selects the row: all of `needs` and, when set, one of `needs_any`.
bool selected(const ParamSpec& row, std::uint32_t tool_mask);
// Sets the value, or the default, of a number, integer, toggle or choice parameter.
void set_value(OFX::Param& param, ParamKind kind, double value);
void set_default(OFX::Param& param, ParamKind kind, double value);
void delete_keys(OFX::Param& param);
void set_secret(OFX::Param& param, bool secret);
// Whether a group row's group is shown open for this main tool; false for `host`.
bool opens(const ParamSpec& row, std::uint32_t main_tool);

// A number read from the host, made safe for the record: a value outside the declared range
// is clamped into it, a non-finite value (NaN, ±inf) becomes the declared default. Hosts pass
// such values from scripts and project files; the stages loop and convert on them.
double in_range(const ParamSpec& row, const ParamRange& declared, double value);

// A line for each inconsistency of the rows and orders.
std::string problems(const std::vector<const ParamSpec*>& rows, const std::vector<int>& fetch,
                     const std::vector<int>& apply, const std::vector<bool>& has_field,
                     const std::vector<ParamRange>& declared);

}  // namespace table_detail

template <class Record>
void ParamTable<Record>::hold(Record& record) const {
    const Record& reference = of(default_state());
    for (const Row& row : rows_) {
        if (!row.field) continue;
        if (row.field.keep_range) row.field.keep_range(record, reference);
        const double value = row.field.load(record);
        if (std::isnan(value)) continue;  // no value for this row
        const double held = table_detail::in_range(row, declared(row), value);
        if (held != value) row.field.store(record, held);
    }
}

template <class Record>
std::string ParamTable<Record>::problems() const {
    std::vector<const ParamSpec*> specs;
    std::vector<bool> has_field;
    std::vector<ParamRange> declared_ranges;
    for (const auto& row : rows_) {
        specs.push_back(&row);
        has_field.push_back(static_cast<bool>(row.field));
        declared_ranges.push_back(declared(row));
    }
    return table_detail::problems(specs, fetch_, apply_, has_field, declared_ranges);
}

}  // namespace kopravel::ofx
