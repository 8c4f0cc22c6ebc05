/*
 * Offers one slider for the total impact of the film look and ties it to the output opacity
 * through the table handed to TableContext.
 */
#include "kopravel/ofx/OutputContext.h"

namespace kopravel::ofx {

namespace p = output_params;

using states::Output;
using Row = ParamRow<Output>;

const ParamTable<Output>& OutputContext::parameters() {
    static const ParamTable<Output> table(
        &State::output,
        {
            Row::group(p::kGroup, "Output", "Output Group", "Output").closed().off_page(),
            Row::number(p::kImpact, "Total Impact", "Apply global film impact correction",
                        field::ranged<&Output::opacity>()),
        },
        {p::kImpact}, {});
    return table;
}

OutputContext::OutputContext(std::uint32_t tool_mask_, std::uint32_t main_tool_,
                             std::shared_ptr<platform::User> user_, OFX::ImageEffect* effect_)
    : TableContext(tool_mask_, main_tool_, std::move(user_), effect_, parameters()) {}

OutputContext::~OutputContext() = default;

State OutputContext::update_state(State state, const OFX::RenderArguments& args) {
    state = TableContext::update_state(std::move(state), args);
    // Without the slider nothing can lower the impact, so the opacity is put at the top of its
    // range. This has to follow the base call, which works on the same state and could otherwise
    // replace the value.
    if (!param<OFX::DoubleParam>(p::kImpact)) state.output.opacity.value = state.output.opacity.max;
    return state;
}

}  // namespace kopravel::ofx
