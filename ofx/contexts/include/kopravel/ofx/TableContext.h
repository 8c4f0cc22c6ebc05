#pragma once
// The base of a tool context whose parameters are a `ParamTable`: the one set of loops that
// describes the rows, fetches them from the instance, reads them into the tool's record at the
// render time, applies a preset record to them, and switches the tool off. A context adds only
// what its tool does beyond the table (coupled sliders, preset lists, colour streams).

#include <ofxs/ImageEffect.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "kopravel/ofx/EffectContext.h"
#include "kopravel/ofx/ParamTable.h"

namespace kopravel::ofx {

// The preset choice's value that makes the render read the tool's own parameters.
inline constexpr const char* kCustomPreset = "custom";
inline constexpr const char* kCustomPresetLabel = "Custom";

// Which rows a render-time read takes.
enum class Reading : std::uint8_t {
    all,          // every row: the tool's own values ("custom")
    over_preset,  // the rows a preset does not control, over a preset just copied in
    kept_record,  // the rows no preset sets: the record stays as it came (an unknown preset)
};

// What applying a preset record changes.
enum class Applying : std::uint8_t {
    values,    // keys of the controlled parameters deleted, then the values set
    defaults,  // the defaults set, values and keys untouched
};

template <class Record>
class TableContext : public EffectContext {
public:
    using Table = ParamTable<Record>;
    using Row = typename Table::Row;

    // With an effect, fetches the table's parameters in its fetch order. The rows named in
    // `hidden` are described hidden with default 0 and never fetched, so never read or set.
    TableContext(std::uint32_t tool_mask_, std::uint32_t main_tool_,
                 std::shared_ptr<platform::User> user_, OFX::ImageEffect* effect_,
                 const Table& table, std::initializer_list<std::string_view> hidden = {})
        : EffectContext(tool_mask_, main_tool_, std::move(user_), effect_),
          table_(table),
          params_(table.rows().size(), nullptr),
          hidden_(table.rows().size(), false) {
        for (const auto id : hidden)
            if (const int i = table.find(id); i >= 0) hidden_[std::size_t(i)] = true;
        if (!effect) return;
        for (const int i : table_.fetch_order()) {
            if (i < 0 || hidden_[std::size_t(i)]) continue;
            params_[std::size_t(i)] = table_detail::fetch(*effect, rows()[std::size_t(i)]);
        }
    }

    // Defines the rows the tool mask allows, in table order, each under its group; the rows of
    // a group the mask leaves out are left out with it.
    void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc,
                  OFX::ContextEnum) override {
        const OFX::GroupParamDescriptor* group = nullptr;
        std::vector<bool> made_rows(rows().size(), false);
        bool group_made = true;
        for (std::size_t i = 0; i < rows().size(); ++i) {
            const Row& row = rows()[i];
            const bool selected = table_detail::selected(row, tool_mask);
            if (row.kind == ParamKind::group) group_made = selected;
            const int named = row.parent ? table_.find(row.parent) : -1;
            const bool in_group = row.parent ? named >= 0 && made_rows[std::size_t(named)]
                                             : row.kind == ParamKind::group || group_made;
            if (!selected || !in_group) continue;
            made_rows[i] = true;
            const bool on = row.switch_bit != 0 && (main_tool & row.switch_bit) != 0;
            const bool hidden_by_mask = row.shown_with != 0 && (tool_mask & row.shown_with) == 0;
            const auto* parent = table_detail::parent_of(desc, row, group);
            auto* made = table_detail::define(desc, page, parent, row, table_.declared(row), on,
                                              hidden_[i] || hidden_by_mask, main_tool);
            if (row.kind == ParamKind::group)
                group = static_cast<const OFX::GroupParamDescriptor*>(made);
            described(row, *made, desc, page,
                      row.kind == ParamKind::group
                          ? static_cast<const OFX::GroupParamDescriptor*>(made)
                          : parent);
        }
    }

    // The enable switch off, and the record's switch field false.
    State disable(State state, const OFX::InstanceChangedArgs&, const std::string&) override {
        for (std::size_t i = 0; i < rows().size(); ++i) {
            const Row& row = rows()[i];
            if (!row.is_switch) continue;
            if (params_[i]) table_detail::set_value(*params_[i], row.kind, 0.0);
            if (row.field) row.field.store(table_.of(state), 0.0);
        }
        return state;
    }

    // Reads every row into the record.
    State update_state(State state, const OFX::RenderArguments& args) override {
        read_params(table_.of(state), args.time, Reading::all);
        return state;
    }

    const Table& table() const { return table_; }

protected:
    // Called right after a row's parameter is defined, with the group it went into: what a
    // tool describes beyond the table (a property the row kinds do not carry, a parameter of a
    // kind the table has none of) goes here, in its place in the describe order.
    virtual void described(const Row&, OFX::ParamDescriptor&, OFX::ImageEffectDescriptor&,
                           OFX::PageParamDescriptor*, const OFX::GroupParamDescriptor*) {}

    const std::vector<Row>& rows() const { return table_.rows(); }

    // The fetched parameter of this row, null when the instance lacks it, the row is hidden,
    // or it is not of kind P.
    template <class P>
    P* param(std::string_view id) const {
        const int i = table_.find(id);
        if (i < 0) return nullptr;
        return dynamic_cast<P*>(params_[std::size_t(i)]);
    }

    // The fetched parameter's value at the time as `read_params` takes it: inside the row's
    // declared range, the default when not finite. The row must be fetched.
    double value_in_range(std::string_view id, double time) const {
        const auto i = static_cast<std::size_t>(table_.find(id));
        const Row& row = rows()[i];
        return table_detail::in_range(row, table_.declared(row),
                                      table_detail::value_at(*params_[i], row.kind, time));
    }

    // Reads the rows with a field at the time into the record, in fetch order. A number the
    // host gives outside the row's declared range is clamped into it; a non-finite one gives
    // the declared default (logged once).
    void read_params(Record& record, double time, Reading which) const {
        for (const int i : table_.fetch_order()) {
            if (i < 0 || hidden_[std::size_t(i)]) continue;
            const Row& row = rows()[std::size_t(i)];
            if (!row.field || !reads(row, which)) continue;
            if (const OFX::Param* p = params_[std::size_t(i)])
                row.field.store(
                    record, table_detail::in_range(
                                row, table_.declared(row),
                                row.reads_current ? table_detail::current_value(*p, row.kind)
                                                  : table_detail::value_at(*p, row.kind, time)));
            else if (row.when_absent == WhenAbsent::zero)
                row.field.store(record, 0.0);
        }
    }

    // Gives the preset's values to the parameters it sets, in apply order; a row the preset has
    // no value for (a field giving NaN) keeps its parameter as it is.
    void apply_preset(const Record& preset, Applying how) {
        if (how == Applying::values)
            for (OFX::Param* p : controlled()) table_detail::delete_keys(*p);
        for (const int i : table_.apply_order()) {
            if (i < 0) continue;
            const Row& row = rows()[std::size_t(i)];
            OFX::Param* p = params_[std::size_t(i)];
            if (!p || !row.field) continue;
            const double value = row.field.load(preset);
            if (std::isnan(value)) continue;  // the preset has no value for it
            if (how == Applying::values)
                table_detail::set_value(*p, row.kind, value);
            else
                table_detail::set_default(*p, row.kind, value);
        }
    }

    // Shows or hides the parameters a preset controls.
    void show_controlled(bool shown) {
        for (OFX::Param* p : controlled()) table_detail::set_secret(*p, !shown);
    }

    // The fetched parameters a preset controls, in fetch order.
    std::vector<OFX::Param*> controlled() const {
        std::vector<OFX::Param*> out;
        for (const int i : table_.fetch_order())
            if (i >= 0 && params_[std::size_t(i)] &&
                rows()[std::size_t(i)].preset == PresetRole::controls)
                out.push_back(params_[std::size_t(i)]);
        return out;
    }

    // A render-time read for a tool with presets: "custom" (no preset) reads every row; a
    // preset found replaces the record, keeping its presence flag, and the rows the preset does
    // not control act over it; a choice that names no preset keeps the record, and only the
    // rows no preset sets act. Returns the reading taken.
    Reading read_with_preset(Record& record, double time, bool custom, const Record* preset) const {
        Reading which = Reading::all;
        if (!custom && preset) {
            const bool include = record.include;
            record = *preset;
            record.include = include;  // presence belongs to the plug-in, not to the preset
            which = Reading::over_preset;
        } else if (!custom) {
            which = Reading::kept_record;
        }
        read_params(record, time, which);
        return which;
    }

    // Enables the rows that follow the enable switch as the switch is now (construction).
    void enable_followers() {
        const int on = switch_row();
        if (on < 0 || !params_[std::size_t(on)]) return;
        const auto& p = static_cast<const OFX::BooleanParam&>(*params_[std::size_t(on)]);
        set_followers_enabled(p.getValue());
    }

    // After a change of the enable switch: when a row follows it, the switch's value at the
    // change time (off when absent) goes into the record and enables or disables the followers.
    void follow_switch(State& state, double time, const std::string& name) {
        const int on = switch_row();
        if (on < 0 || name != rows()[std::size_t(on)].id || !has_followers()) return;
        const OFX::Param* p = params_[std::size_t(on)];
        const bool enabled = p && table_detail::value_at(*p, ParamKind::toggle, time) != 0.0;
        rows()[std::size_t(on)].field.store(table_.of(state), enabled ? 1.0 : 0.0);
        set_followers_enabled(enabled);
    }

    // ---- Tools with packaged presets: a string choice of "custom" and the presets of the
    // tool's repository (`ProfileRepository`), which the context's unit includes. ----

    // Refills the choice: its keys and options cleared, then "custom" and every preset of the
    // repository's default group that has an id and a name. The group's default id, else its
    // first such preset, becomes the choice's default and that preset's values the defaults of
    // the parameters presets set. The choice keeps its value (restored from a project) when
    // the list offers it; an empty choice takes the default id, an id no longer offered the
    // default id too (logged). Without the group the choice keeps no options.
    template <class Repository>
    void fill_preset_choice(OFX::StrChoiceParam& choice) {
        choice.deleteAllKeys();
        if (choice.getNOptions() > 0) choice.resetOptions();
        Repository::init();
        const auto list = Repository::get();
        if (!list) return;
        choice.appendOption(kCustomPreset, kCustomPresetLabel);
        const std::string default_id = default_preset_id(*list);
        for (const auto& item : list->profiles) {
            if (item.id.empty() || item.name.empty()) continue;
            if (item.id == default_id) {
                choice.setDefault(item.id);
                apply_preset(item.profile, Applying::defaults);
            }
            choice.appendOption(item.id, item.name);
        }
        const std::string value = choice.getValue();
        if (value.empty())
            choice.setValue(default_id);
        else if (const std::string offered = offered_or_default(choice, value); offered != value)
            choice.setValue(offered);
    }

    // The same list at describe time, with the default preset as the choice's default. Hosts
    // without string choices store the index of a plain choice: with the list known at describe
    // the default's index is past "custom", so a project saved on "custom" (index 0) reopens on
    // "custom", not as a value never set. The instance refills the list as above.
    template <class Repository>
    static void describe_preset_choice(OFX::StrChoiceParamDescriptor& choice) {
        Repository::init();
        const auto list = Repository::get();
        if (!list) return;
        choice.appendOption(kCustomPreset, kCustomPresetLabel);
        for (const auto& item : list->profiles)
            if (!item.id.empty() && !item.name.empty()) choice.appendOption(item.id, item.name);
        if (const std::string default_id = default_preset_id(*list); !default_id.empty())
            choice.setDefault(default_id);
    }

    // Applies the first preset whose id is `chosen`: keys of the controlled parameters
    // cleared, values set. "custom", an unknown id or a missing group change nothing.
    template <class Repository>
    void apply_chosen_preset(const std::string& chosen) {
        Repository::init();
        const auto list = Repository::get();
        if (!list) return;
        for (const auto& item : list->profiles) {
            if (item.id != chosen) continue;
            apply_preset(item.profile, Applying::values);
            return;
        }
    }

    // The render-time read under the choice's current value (`read_with_preset`): the choice
    // does not animate, and a key a project still holds must not switch the look of a frame
    // rendered away from the current time. A value the choice does not offer reads as its
    // default preset (logged once). The repository gives the later preset when two share an
    // id. Without the choice the tool's own values are read. Returns the reading taken.
    template <class Repository>
    Reading read_preset_choice(Record& record, double time,
                               const OFX::StrChoiceParam* choice) const {
        const std::string chosen =
            choice ? offered_or_default(*choice, choice->getValue()) : kCustomPreset;
        if (chosen == kCustomPreset) return read_with_preset(record, time, true, nullptr);
        Repository::init();
        const auto item = Repository::find(chosen);
        return read_with_preset(record, time, false, item ? &item->profile : nullptr);
    }

private:
    // The preset a list chooses by default: its default id, else its first preset with an id
    // and a name.
    template <class List>
    static std::string default_preset_id(const List& list) {
        if (!list.default_id.empty()) return list.default_id;
        for (const auto& item : list.profiles)
            if (!item.id.empty() && !item.name.empty()) return item.id;
        return {};
    }

    int switch_row() const {
        for (std::size_t i = 0; i < rows().size(); ++i)
            if (rows()[i].is_switch) return static_cast<int>(i);
        return -1;
    }
    bool has_followers() const {
        for (std::size_t i = 0; i < rows().size(); ++i)
            if (rows()[i].follows_switch && params_[i]) return true;
        return false;
    }
    void set_followers_enabled(bool enabled) {
        for (std::size_t i = 0; i < rows().size(); ++i)
            if (rows()[i].follows_switch && params_[i]) params_[i]->setEnabled(enabled);
    }

    static bool reads(const Row& row, Reading which) {
        switch (which) {
            case Reading::all:
                return true;
            case Reading::over_preset:
                return row.preset != PresetRole::controls;
            case Reading::kept_record:
                return row.preset == PresetRole::none;
        }
        return true;
    }

    const Table& table_;
    std::vector<OFX::Param*> params_;  // by row
    std::vector<bool> hidden_;         // by row
};

}  // namespace kopravel::ofx
