#pragma once
// The Film Damage tool: the global sliders, one set of sliders per damage type of the
// built-in sprite libraries (Dust, Hairs, Scratches), the packaged-preset choice, and the
// film-damage record of the render state. Switching the damage off drops the sprite
// textures.

#include <string>

#include "kopravel/ofx/TableContext.h"

namespace kopravel::ofx {

namespace film_damage_params {
inline constexpr const char* kGroup = "filmDamageGroup";
inline constexpr const char* kPresetSelector = "filmDamageGlobalPresetSelector";
inline constexpr const char* kTotalAmount = "amountImpactDamageGroup";
inline constexpr const char* kPeriod = "filmDamageGlobalPeriod";
inline constexpr const char* kOpacity = "filmDamageGlobalOpacity";
inline constexpr const char* kChromaticity = "filmDamageGlobalChromaticity";
inline constexpr const char* kAmountJitter = "filmDamageAmountJitter";
inline constexpr const char* kEnabled = "filmDamageEnabled";

// The parameters of one damage type: "filmDamageGroup" + the type's name + the suffix.
inline constexpr const char* kAmountSuffix = "_amount";
inline constexpr const char* kScaleSuffix = "_scale";
inline constexpr const char* kSizeBalanceSuffix = "_size_balance";
inline constexpr const char* kNegativeBalanceSuffix = "_negative_balance";
inline constexpr const char* kEnabledSuffix = "_enabled";
std::string type_param(const std::string& type_name, const char* suffix);
}  // namespace film_damage_params

class FilmDamageContext : public TableContext<states::FilmDamage> {
public:
    FilmDamageContext(std::uint32_t tool_mask, std::uint32_t main_tool,
                      std::shared_ptr<platform::User> user, OFX::ImageEffect* effect);
    ~FilmDamageContext() override;

    State disable(State state, const OFX::InstanceChangedArgs& args,
                  const std::string& name) override;
    State changed_param(State state, const OFX::InstanceChangedArgs& args,
                        const std::string& name) override;
    State update_state(State state, const OFX::RenderArguments& args) override;

    // The Film Damage group's parameters, with the damage types of the patch repository.
    static const ParamTable<states::FilmDamage>& parameters();

private:
    void update_visibility();

    OFX::StrChoiceParam* selector_ = nullptr;
    OFX::BooleanParam* enabled_ = nullptr;
    OFX::BooleanParam* jitter_ = nullptr;
};

}  // namespace kopravel::ofx
