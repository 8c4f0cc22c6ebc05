#pragma once
// A table tool whose only rule beyond its table is a choice of packaged presets: the choice is
// filled when the instance is made, a preset the user picks sets the parameters it controls
// (and hides them), and the render reads the chosen preset with the rows it does not control
// acting over it.

#include <string>
#include <utility>

#include "kopravel/ofx/TableContext.h"

namespace kopravel::ofx {

template <class Record, class Repository>
class PresetTableContext : public TableContext<Record> {
    using Base = TableContext<Record>;

public:
    PresetTableContext(std::uint32_t tool_mask_, std::uint32_t main_tool_,
                       std::shared_ptr<platform::User> user_, OFX::ImageEffect* effect_,
                       const typename Base::Table& table, const char* selector_id)
        : Base(tool_mask_, main_tool_, std::move(user_), effect_, table),
          selector_id_(selector_id) {
        if (!this->effect) return;
        selector_ = this->template param<OFX::StrChoiceParam>(selector_id_);
        if (selector_) this->template fill_preset_choice<Repository>(*selector_);
        update_visibility();
    }

    State changed_param(State state, const OFX::InstanceChangedArgs& args,
                        const std::string& name) override {
        if (args.reason != OFX::eChangeUserEdit) return state;
        update_visibility();
        if (name == selector_id_ && selector_)
            this->template apply_chosen_preset<Repository>(selector_->getValue());
        return state;
    }

    State update_state(State state, const OFX::RenderArguments& args) override {
        this->template read_preset_choice<Repository>(this->table().of(state), args.time,
                                                      selector_);
        return state;
    }

private:
    void update_visibility() {
        this->show_controlled(!selector_ || selector_->getValue() == kCustomPreset);
    }

    std::string selector_id_;
    OFX::StrChoiceParam* selector_ = nullptr;
};

}  // namespace kopravel::ofx
