#pragma once
// The Overscan tool: its parameter group, the gate and gate-shape choices filled from the
// built-in gate repository (the shape choice follows the chosen gate), and the overscan
// record of the render state. Switching the tool off empties the gate cache.

#include "kopravel/ofx/TableContext.h"

namespace kopravel::ofx {

namespace overscan_params {
inline constexpr const char* kGroup = "overscanName";
inline constexpr const char* kGateSelector = "overscanGateSelector";
inline constexpr const char* kShapeSelector = "overscanGateShapeShapeSelector";
inline constexpr const char* kPerforationType = "overscanPerforationType";
inline constexpr const char* kOrientation = "overscanOrientation";
inline constexpr const char* kExposure = "overscanExposure";
inline constexpr const char* kScale = "overscanScale";
inline constexpr const char* kLensZoom = "overscanLensZoom";
inline constexpr const char* kOffsetX = "overscanLensOffsetX";
inline constexpr const char* kOffsetY = "overscanLensOffsetY";
inline constexpr const char* kGateDefocus = "overscanGateDefocus";
inline constexpr const char* kStaticGate = "overscanGateChangingOn";
inline constexpr const char* kFlip = "overscanFlip";
inline constexpr const char* kEnabled = "overscanEnabled";
}  // namespace overscan_params

class OverscanContext : public TableContext<states::Overscan> {
public:
    OverscanContext(std::uint32_t tool_mask, std::uint32_t main_tool,
                    std::shared_ptr<platform::User> user, OFX::ImageEffect* effect);
    ~OverscanContext() override;

    void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc,
                  OFX::ContextEnum context) override;
    State changed_param(State state, const OFX::InstanceChangedArgs& args,
                        const std::string& name) override;
    State update_state(State state, const OFX::RenderArguments& args) override;

    // The Overscan group's parameters.
    static const ParamTable<states::Overscan>& parameters();

private:
    // Refills the gate choice from the repository (table order). The choice keeps a value it
    // still offers (a reopened project's gate); an empty one takes the default gate, one no
    // longer offered the default gate too (logged).
    void update_gate_selector();
    // Refills the shape choice with the gate's styles, the first being the default. `keep`: the
    // choice keeps its value as the gate choice does (a new instance, a reopened project);
    // otherwise (another gate chosen) it takes the first style.
    void update_shape_selector(const std::string& gate_id, bool keep);

    OFX::BooleanParam* enabled_ = nullptr;
    OFX::StrChoiceParam* gate_ = nullptr;
    OFX::StrChoiceParam* shape_ = nullptr;
};

}  // namespace kopravel::ofx
