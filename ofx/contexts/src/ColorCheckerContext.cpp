/*
 * Defines the color checker tool by a table alone: a chart selector and an enable switch bound to
 * State::color_checker. The constructor passes that table to TableContext, and no behaviour is
 * added to it here.
 */
#include "kopravel/ofx/ColorCheckerContext.h"

namespace kopravel::ofx {

namespace p = color_checker_params;

using states::ColorChecker;
using Row = ParamRow<ColorChecker>;

const ParamTable<ColorChecker>& ColorCheckerContext::parameters() {
    // The selector stores an index into kColorCharts. Its options and its upper limit both come
    // from that array, so they stay in step: three charts would give the indexes 0 to 2, with 0 as
    // the default.
    static const ParamTable<ColorChecker> table(
        &State::color_checker,
        {
            Row::group(p::kGroup, "Color Checker Generator", "Color Checker Group",
                       "Color Checker Generator")
                .opened()
                .off_page(),
            Row::choice(p::kSelector, "CC Type", "CC Type",
                        {states::kColorCharts.begin(), states::kColorCharts.end()},
                        field::plain<&ColorChecker::chart>())
                .ranging(0, 0, states::kColorCharts.size() - 1)
                .not_animated()
                .zero_when_absent(),
            Row::toggle(p::kEnabled, "Enabled", field::flag<&ColorChecker::enabled>())
                .read_current(),
        },
        {p::kSelector, p::kEnabled}, {});
    return table;
}

ColorCheckerContext::ColorCheckerContext(std::uint32_t tool_mask_, std::uint32_t main_tool_,
                                         std::shared_ptr<platform::User> user_,
                                         OFX::ImageEffect* effect_)
    : TableContext(tool_mask_, main_tool_, std::move(user_), effect_, parameters()) {}

ColorCheckerContext::~ColorCheckerContext() = default;

}  // namespace kopravel::ofx
