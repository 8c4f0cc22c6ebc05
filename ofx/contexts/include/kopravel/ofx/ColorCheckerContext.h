#pragma once
// The Color Checker tool: the reference chart and the generator switch, written into
// `color_checker`. "Disable All Tools" leaves it alone.

#include "kopravel/ofx/TableContext.h"

namespace kopravel::ofx {

namespace color_checker_params {
inline constexpr const char* kGroup = "cc_Group";
inline constexpr const char* kSelector = "cc_Selector";
inline constexpr const char* kEnabled = "cc_Enabled";
}  // namespace color_checker_params

class ColorCheckerContext : public TableContext<states::ColorChecker> {
public:
    ColorCheckerContext(std::uint32_t tool_mask, std::uint32_t main_tool,
                        std::shared_ptr<platform::User> user, OFX::ImageEffect* effect);
    ~ColorCheckerContext() override;

    static const ParamTable<states::ColorChecker>& parameters();
};

}  // namespace kopravel::ofx
