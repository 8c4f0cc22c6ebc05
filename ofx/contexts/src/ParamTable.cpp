/*
 * Turns parameter rows into host parameters and carries their values between host and table as
 * plain doubles. At describe time parent_of picks the group and define builds the descriptor. On
 * an instance, fetch gets the live parameter, and value_at, current_value, set_value and
 * set_default cast it by kind, so the kind passed must be that of the row it was fetched with.
 * in_range screens a value the host gave, and problems checks a whole table and returns its
 * contradictions as text. These functions hold no state of their own.
 */
#include "kopravel/ofx/ParamTable.h"

#include <ofxs/ImageEffect.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <sstream>

#include "kopravel/ofx/EffectContext.h"

namespace kopravel::ofx::table_detail {

namespace {

// A row without a short or long label uses its plain label in that place.
void set_labels(OFX::ParamDescriptor& param, const ParamSpec& row) {
    param.setLabels(row.label, row.short_label ? row.short_label : row.label,
                    row.long_label ? row.long_label : row.label);
}

// The flags a row sets over what its definition gave.
void set_flags(OFX::ParamDescriptor& param, const ParamSpec& row) {
    if (!row.evaluates) param.setEvaluateOnChange(false);
    if (!row.still) return;
    // Groups and buttons hold no value and cannot animate, so the cast gives null for them and
    // nothing is set.
    if (auto* value = dynamic_cast<OFX::ValueParamDescriptor*>(&param)) value->setAnimates(false);
}

// Parent, visibility and page of a parameter that no definition function places.
void place(OFX::ParamDescriptor& param, OFX::PageParamDescriptor* page,
           const OFX::GroupParamDescriptor* group, bool secret) {
    if (group) param.setParent(*group);
    if (secret) param.setIsSecret(true);
    if (page) page->addChild(param);
}

}  // namespace

namespace {

// Defines the parameter for one row. The define_ helpers take the page and group themselves, so
// those cases only add the secret flag; the kinds defined directly on desc go through place
// instead.
OFX::ParamDescriptor* define_row(OFX::ImageEffectDescriptor& desc, OFX::PageParamDescriptor* page,
                                 const OFX::GroupParamDescriptor* group, const ParamSpec& row,
                                 const ParamRange& range, bool switch_on, bool hidden,
                                 std::uint32_t main_tool) {
    const bool secret = row.secret || hidden;
    // A hidden row is still defined, but secret and with a default of zero, so that it has no
    // effect from behind the user's back.
    const double def = hidden ? 0.0 : range.value;
    if (!row.on_page) page = nullptr;  // in its group, not on the page
    switch (row.kind) {
        case ParamKind::group: {
            auto* param = desc.defineGroupParam(row.id);
            param->setHint(row.hint);
            set_labels(*param, row);
            // For a group left to the host no open state is written at all. The test is needed
            // because opens answers false for that case too, which would force the group closed.
            if (row.opening != GroupOpening::host) param->setOpen(opens(row, main_tool));
            place(*param, page, group, secret);
            return param;
        }
        case ParamKind::number: {
            auto* param = define_double_param(desc, row.id, row.label, row.hint, page, group, def,
                                              range.min, range.max, range.increment, true);
            if (secret) param->setIsSecret(true);
            return param;
        }
        case ParamKind::integer: {
            auto* param = define_int_param(desc, row.id, row.label, row.hint, page, group,
                                           static_cast<int>(def), static_cast<int>(range.min),
                                           static_cast<int>(range.max), true);
            if (secret) param->setIsSecret(true);
            return param;
        }
        case ParamKind::toggle: {
            auto* param = desc.defineBooleanParam(row.id);
            // Hidden wins over the rest: with switch_on true and a default of 1, a hidden toggle
            // still starts off.
            param->setDefault(!hidden && (switch_on || def != 0.0));
            set_labels(*param, row);
            // The hint is read through the pointer, so a row without a hint must hold an empty
            // string, not null.
            if (*row.hint) param->setHint(row.hint);
            param->setEvaluateOnChange(true);
            param->setAnimates(row.animated);
            place(*param, page, group, secret);
            return param;
        }
        case ParamKind::choice: {
            auto* param = define_choice_param(desc, row.id, row.label, row.hint, page, group);
            // Each option is its own label; the hint gains a line per option.
            for (const auto& label : row.choices) param->appendOption(label, label);
            param->setDefault(static_cast<int>(def));
            if (secret) param->setIsSecret(true);
            return param;
        }
        case ParamKind::str_choice: {
            auto* param = define_str_choice_param(desc, row.id, row.label, row.hint, page, group);
            // Rows without an options function start with an empty list, which has to be filled on
            // the instance.
            if (row.options) row.options(*param);
            if (secret) param->setIsSecret(true);
            return param;
        }
        case ParamKind::text: {
            auto* param = desc.defineStringParam(row.id);
            if (*row.label) set_labels(*param, row);
            if (*row.hint) param->setHint(row.hint);
            param->setDefault("");
            param->setAnimates(false);
            param->setIsPersistent(true);
            place(*param, page, group, secret);
            return param;
        }
        case ParamKind::button: {
            auto* param = desc.definePushButtonParam(row.id);
            set_labels(*param, row);
            if (*row.hint) param->setHint(row.hint);
            place(*param, page, group, secret);
            return param;
        }
    }
    // Reached only if the kind is none of the cases above; define passes the null on without
    // setting flags.
    return nullptr;
}

}  // namespace

OFX::ParamDescriptor* define(OFX::ImageEffectDescriptor& desc, OFX::PageParamDescriptor* page,
                             const OFX::GroupParamDescriptor* group, const ParamSpec& row,
                             const ParamRange& range, bool switch_on, bool hidden,
                             std::uint32_t main_tool) {
    auto* param = define_row(desc, page, group, row, range, switch_on, hidden, main_tool);
    // The flags come last so that they override what define_row set: a toggle is made to evaluate
    // on change there, and a row with evaluates off undoes it here.
    if (param && row.kind != ParamKind::group) set_flags(*param, row);
    return param;
}

bool opens(const ParamSpec& row, std::uint32_t main_tool) {
    switch (row.opening) {
        case GroupOpening::host:
        case GroupOpening::closed:
            return false;
        case GroupOpening::open:
            return true;
        case GroupOpening::for_main_tool:
            // The same group can thus start open in the plug-in whose main tool it serves and
            // closed in another.
            return main_tool == row.open_for;
    }
    return false;
}

// A named parent is looked up among the parameters already defined, so its group row has to come
// earlier in the table. A name that belongs to something other than a group gives null, which
// means no parent.
const OFX::GroupParamDescriptor* parent_of(OFX::ImageEffectDescriptor& desc, const ParamSpec& row,
                                           const OFX::GroupParamDescriptor* current) {
    if (row.parent)
        return dynamic_cast<const OFX::GroupParamDescriptor*>(desc.getParamDescriptor(row.parent));
    // A group that names no parent sits at the top level and is not nested in the group before it.
    return row.kind == ParamKind::group ? nullptr : current;
}

OFX::Param* fetch(OFX::ImageEffect& effect, const ParamSpec& row) {
    // The fetch calls of the support library throw for a name the effect does not have, so absence
    // is tested first and returned as null.
    if (!effect.paramExists(row.id)) return nullptr;
    switch (row.kind) {
        case ParamKind::group:
            return effect.fetchGroupParam(row.id);
        case ParamKind::number:
            return effect.fetchDoubleParam(row.id);
        case ParamKind::integer:
            return effect.fetchIntParam(row.id);
        case ParamKind::toggle:
            return effect.fetchBooleanParam(row.id);
        case ParamKind::choice:
            return effect.fetchChoiceParam(row.id);
        case ParamKind::str_choice:
            return effect.fetchStrChoiceParam(row.id);
        case ParamKind::text:
            return effect.fetchStringParam(row.id);
        case ParamKind::button:
            return effect.fetchPushButtonParam(row.id);
    }
    return nullptr;
}

// Reads a value at a given time as a double. The casts are unchecked, so a kind that does not
// match the parameter is undefined behaviour. Toggles give 1 or 0 and choices their option index;
// kinds without a number give 0.
double value_at(const OFX::Param& param, ParamKind kind, double time) {
    switch (kind) {
        case ParamKind::number:
            return static_cast<const OFX::DoubleParam&>(param).getValueAtTime(time);
        case ParamKind::integer:
            return static_cast<const OFX::IntParam&>(param).getValueAtTime(time);
        case ParamKind::toggle:
            return static_cast<const OFX::BooleanParam&>(param).getValueAtTime(time) ? 1.0 : 0.0;
        case ParamKind::choice:
            return static_cast<const OFX::ChoiceParam&>(param).getValueAtTime(time);
        default:
            return 0.0;
    }
}

// The counterpart of value_at without a time: it asks the host for the value at its current
// position.
double current_value(const OFX::Param& param, ParamKind kind) {
    switch (kind) {
        case ParamKind::number:
            return static_cast<const OFX::DoubleParam&>(param).getValue();
        case ParamKind::integer:
            return static_cast<const OFX::IntParam&>(param).getValue();
        case ParamKind::toggle:
            return static_cast<const OFX::BooleanParam&>(param).getValue() ? 1.0 : 0.0;
        case ParamKind::choice:
            return static_cast<const OFX::ChoiceParam&>(param).getValue();
        default:
            return 0.0;
    }
}

// A row is taken when the mask has every bit of needs and at least one bit of needs_any, where
// zero means no demand. With needs 0b0001 and needs_any 0b0110, mask 0b0101 passes, while 0b0001
// fails for want of a second bit and 0b0100 for want of the first.
bool selected(const ParamSpec& row, std::uint32_t tool_mask) {
    return (tool_mask & row.needs) == row.needs &&
           (row.needs_any == 0 || (tool_mask & row.needs_any) != 0);
}

// Integers and choices drop the fraction toward zero, so 2.9 is set as 2. The value has to be
// finite and fit an int, as nothing is checked here. Kinds without a number are left alone.
void set_value(OFX::Param& param, ParamKind kind, double value) {
    switch (kind) {
        case ParamKind::number:
            static_cast<OFX::DoubleParam&>(param).setValue(value);
            break;
        case ParamKind::integer:
            static_cast<OFX::IntParam&>(param).setValue(static_cast<int>(value));
            break;
        case ParamKind::toggle:
            static_cast<OFX::BooleanParam&>(param).setValue(value != 0.0);
            break;
        case ParamKind::choice:
            static_cast<OFX::ChoiceParam&>(param).setValue(static_cast<int>(value));
            break;
        default:
            break;
    }
}

// Converts as set_value does, but writes the parameter's default.
void set_default(OFX::Param& param, ParamKind kind, double value) {
    switch (kind) {
        case ParamKind::number:
            static_cast<OFX::DoubleParam&>(param).setDefault(value);
            break;
        case ParamKind::integer:
            static_cast<OFX::IntParam&>(param).setDefault(static_cast<int>(value));
            break;
        case ParamKind::toggle:
            static_cast<OFX::BooleanParam&>(param).setDefault(value != 0.0);
            break;
        case ParamKind::choice:
            static_cast<OFX::ChoiceParam&>(param).setDefault(static_cast<int>(value));
            break;
        default:
            break;
    }
}

void delete_keys(OFX::Param& param) {
    // Groups and buttons are not value parameters and have no keys, so the cast skips them.
    if (auto* value = dynamic_cast<OFX::ValueParam*>(&param)) value->deleteAllKeys();
}

void set_secret(OFX::Param& param, bool secret) { param.setIsSecret(secret); }

// Returns a value that can be used for the row. Numbers are clamped, while values that carry no
// usable meaning give way to the declared default and are reported.
double in_range(const ParamSpec& row, const ParamRange& declared, double value) {
    switch (row.kind) {
        case ParamKind::number:
        case ParamKind::integer:
        case ParamKind::choice:
            break;
        default:
            return value;
    }
    // This comes before the clamp because comparisons with NaN are false and std::clamp would hand
    // it through. An infinity also becomes the default here, not the nearest limit.
    if (!std::isfinite(value)) {
        std::ostringstream line;
        line << " **** parameter " << row.id << ": the host gave " << value
             << ", not a number in range; its default " << declared.value << " is used";
        report_once(row.id, "non-finite", line.str());
        return declared.value;
    }
    if (row.kind == ParamKind::choice && !row.choices.empty()) {
        // An option a project saved that this build does not offer: the default option, not
        // the nearest one (the neighbour of an unknown option means nothing).
        if (value >= 0.0 && value < static_cast<double>(row.choices.size())) return value;
        std::ostringstream line;
        line << " **** parameter " << row.id << ": the host gave option " << value
             << ", which it does not offer; its default " << declared.value << " is used";
        report_once(row.id, "option " + std::to_string(value), line.str());
        return declared.value;
    }
    // Also reached by a choice row without a fixed list, which is held to its declared range.
    // std::clamp needs min not above max; problems reports number and integer rows that break
    // this.
    return std::clamp(value, declared.min, declared.max);
}

// Checks a table and returns one line per contradiction, or an empty string if there is none.
// has_field and declared run parallel to rows, and fetch and apply hold row indices, negative
// where an id matched no row. Checking goes on after a problem, so one call lists them all.
std::string problems(const std::vector<const ParamSpec*>& rows, const std::vector<int>& fetch,
                     const std::vector<int>& apply, const std::vector<bool>& has_field,
                     const std::vector<ParamRange>& declared) {
    std::ostringstream out;
    std::set<std::string> ids;
    std::set<std::string> groups;
    std::map<std::string, int> switches;  // by group
    std::string current;                  // the group of the rows without a named parent
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ParamSpec& row = *rows[i];
        const std::string id = row.id;
        if (id.empty()) out << "row " << i << " has no id\n";
        if (!ids.insert(id).second) out << id << ": two rows have this id\n";
        if (row.kind == ParamKind::group) {
            groups.insert(id);
            current = id;
        }
        // groups holds only the rows seen so far, so a parent further down is reported as well.
        // That order matters because parent_of looks the parent up while the rows are being
        // defined.
        if (row.parent && !groups.contains(row.parent))
            out << id << ": its parent " << row.parent << " is no group row above it\n";
        if (row.shown_with != 0 && row.kind != ParamKind::group)
            out << id << ": only a group is shown by the tool mask\n";
        if (row.is_switch) {
            const std::string group = row.parent ? row.parent : current;
            // Comparing with exactly 2 gives one line per group, even if it has three or more
            // switches.
            if (++switches[group] == 2) out << "more than one enable switch in " << group << "\n";
            if (row.kind != ParamKind::toggle || !has_field[i])
                out << id << ": an enable switch is a toggle with a field\n";
        }
        if (row.preset != PresetRole::none && !has_field[i])
            out << id << ": presets set it, but it feeds no field\n";
        const bool numeric = row.kind == ParamKind::number || row.kind == ParamKind::integer;
        const ParamRange& r = declared[i];
        // Written as the negation of what must hold, so a NaN default or increment is reported
        // too, since its comparisons are false. A default of 1.5 in a range of 0 to 1 fails here.
        if (numeric && !(std::isfinite(r.min) && std::isfinite(r.max) && r.min <= r.max &&
                         r.value >= r.min && r.value <= r.max && r.increment > 0.0))
            out << id << ": its default " << r.value << " lies outside " << r.min << ".." << r.max
                << " or its increment is not positive\n";
        // Rows with an empty list are passed over, as there is no count to compare with. With
        // three options the default may be 0 to 2.
        if (row.kind == ParamKind::choice && !row.choices.empty() &&
            (r.value < 0 || r.value >= static_cast<double>(row.choices.size())))
            out << id << ": its default option " << r.value << " does not exist\n";
    }

    std::set<int> fetched;
    for (const int i : fetch) {
        if (i < 0)
            out << "the fetch order names an id no row has\n";
        else if (!fetched.insert(i).second)
            out << rows[std::size_t(i)]->id << ": fetched twice\n";
    }
    // A field gets its value from a fetched parameter, so a row with a field must be in the fetch
    // order. Rows without one may be in it or not.
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (has_field[i] && !fetched.contains(int(i)))
            out << rows[i]->id << ": feeds a field but is never fetched\n";

    std::set<int> applied;
    for (const int i : apply) {
        if (i < 0) {
            out << "the apply order names an id no row has\n";
            // A negative index must not reach the lookups below.
            continue;
        }
        if (!applied.insert(i).second) out << rows[std::size_t(i)]->id << ": applied twice\n";
        if (rows[std::size_t(i)]->preset == PresetRole::none)
            out << rows[std::size_t(i)]->id << ": in the apply order, but presets leave it\n";
    }
    // Together with the test above this makes the apply order and the preset roles match both
    // ways: a row is in the order exactly when presets set it.
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i]->preset != PresetRole::none && !applied.contains(int(i)))
            out << rows[i]->id << ": presets set it, but the apply order lacks it\n";
    return out.str();
}

}  // namespace kopravel::ofx::table_detail
