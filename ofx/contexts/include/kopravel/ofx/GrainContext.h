/*
 * Declares the parameter ids of the grain controls and the context class that handles them on top
 * of the table-driven base. Describing uses descriptors and needs no instance, while changes and
 * renders work on a State that is passed in and handed back.
 */
#pragma once
// The Grain tool: the Film Grain parameter group, the packaged-profile choice, and the grain
// record of the render state.

#include "kopravel/ofx/TableContext.h"

namespace kopravel::ofx {

namespace grain_params {
// Saved projects refer to these strings, which do not always follow the constants: kClustered is
// "grainIsClustered", so use the constant instead of building an id.
inline constexpr const char* kGroup = "grainGroup";
inline constexpr const char* kProfileSelector = "grainProfileSelector";
inline constexpr const char* kSize = "grainSizeScale";
inline constexpr const char* kAmount = "grainAmount";
inline constexpr const char* kResolution = "grainResolutionFactor";
inline constexpr const char* kShadows = "grainShadows";
inline constexpr const char* kMidtones = "grainMidtones";
inline constexpr const char* kHighlights = "grainHighlights";
inline constexpr const char* kColor = "grainColorAmount";
inline constexpr const char* kResolutionType = "grainResolutionType";
inline constexpr const char* kGenerator = "grainTypeGenerator";
inline constexpr const char* kClusterSize = "grainClusterSize";
inline constexpr const char* kClustered = "grainIsClustered";
inline constexpr const char* kEnabled = "grainEnabled";
}  // namespace grain_params

class GrainContext : public TableContext<states::Grain> {
public:
    GrainContext(std::uint32_t tool_mask, std::uint32_t main_tool,
                 std::shared_ptr<platform::User> user, OFX::ImageEffect* effect);
    ~GrainContext() override;

    State changed_param(State state, const OFX::InstanceChangedArgs& args,
                        const std::string& name) override;
    State update_state(State state, const OFX::RenderArguments& args) override;

    // The Film Grain group's parameters.
    static const ParamTable<states::Grain>& parameters();

protected:
    // Receives the descriptor made for a table row, with its page and group, for setup beyond the
    // row itself; page may be null.
    void described(const Row& row, OFX::ParamDescriptor& made, OFX::ImageEffectDescriptor& desc,
                   OFX::PageParamDescriptor* page, const OFX::GroupParamDescriptor* group) override;

private:
    void update_visibility();

    // Stays null where there is no instance to fetch from.
    OFX::StrChoiceParam* selector_ = nullptr;
};

}  // namespace kopravel::ofx
