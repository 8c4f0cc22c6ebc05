#pragma once
// The Export tool: the LUT size and the input-transform switch handed to the LUT-building
// application with the state, and the "Export LUT" button (the instance runs the export).
// Writes `export_options`.

#include "kopravel/ofx/TableContext.h"

namespace kopravel::ofx {

namespace export_params {
inline constexpr const char* kGroup = "exportGroup";
inline constexpr const char* kDisableInputTransform = "exportDisableInputTransform";
inline constexpr const char* kSize = "sizeSelector";
inline constexpr const char* kButton = "exportButton";
}  // namespace export_params

class ExportContext : public TableContext<states::Export> {
public:
    ExportContext(std::uint32_t tool_mask, std::uint32_t main_tool,
                  std::shared_ptr<platform::User> user, OFX::ImageEffect* effect);
    ~ExportContext() override;

    static const ParamTable<states::Export>& parameters();
};

}  // namespace kopravel::ofx
