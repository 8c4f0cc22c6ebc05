#pragma once
// The Output tool: "Total Impact", how strongly the finished look is blended over the untouched
// source by the output blend at the head of the post chain; writes `output.opacity`. It has
// no switch, so "Disable All Tools" leaves the blend alone.

#include "kopravel/ofx/TableContext.h"

namespace kopravel::ofx {

namespace output_params {
inline constexpr const char* kGroup = "outputGroup";
inline constexpr const char* kImpact = "outputImpact";
}  // namespace output_params

class OutputContext : public TableContext<states::Output> {
public:
    OutputContext(std::uint32_t tool_mask, std::uint32_t main_tool,
                  std::shared_ptr<platform::User> user, OFX::ImageEffect* effect);
    ~OutputContext() override;

    // Without "Total Impact" the blend is full.
    State update_state(State state, const OFX::RenderArguments& args) override;

    static const ParamTable<states::Output>& parameters();
};

}  // namespace kopravel::ofx
