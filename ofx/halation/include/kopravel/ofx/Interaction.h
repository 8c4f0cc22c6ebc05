#pragma once
// The plug-in instance's base: its own tool contexts, the two copies of the render state,
// the animation curves, the instance mutex, the clips and the common options. Turns parameter
// values into the render state and reacts to parameter changes, including the buttons that
// start the maker's helper applications. The deliverable's instance class adds the render.

#include <ofxs/ImageEffect.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kopravel/State.h"
#include "kopravel/ofx/Contexts.h"

namespace kopravel {
class TimeCurves;
namespace platform {
class User;
}
}  // namespace kopravel

namespace kopravel::ofx {

namespace common_params {
inline constexpr const char* kGroup = "propertiesGroup";
inline constexpr const char* kPrecision = "precisionComputation";
inline constexpr const char* kPrecisionHalf = "half";
inline constexpr const char* kPrecisionNormal = "normal";
inline constexpr const char* kDisableAll = "allDisableButton";
inline constexpr const char* kHiddenFlag = "x2es4f5da1dff235dd12ssd";
// Buttons handled by the instance itself.
inline constexpr const char* kExportButton = "exportButton";
inline constexpr const char* kFilmDownloadButton = "filmDownloadButton";
inline constexpr const char* kPrintDownloadButton = "printDownloadButton";
inline constexpr const char* kCameraDownloadButton = "cameraDownloadButton";
inline constexpr const char* kUpdateButton = "updateButton";
}  // namespace common_params

// Environment variable naming a file that receives the render state's JSON form after every
// state update (a diagnostic for hosts and tests; nothing is written when it is unset).
inline constexpr const char* kStateDumpVariable = "KOPRAVEL_STATE_DUMP";

class Interaction : public OFX::ImageEffect {
public:
    Interaction(OfxImageEffectHandle handle, std::shared_ptr<platform::User> user,
                std::uint32_t tool_mask, std::uint32_t main_tool);
    ~Interaction() override;

    // Rebuilds the render state from the parameters at the arguments' time and advances the
    // animation curves; returns a copy of the new render state.
    State update_state(const OFX::RenderArguments& args);

    void changedParam(const OFX::InstanceChangedArgs& args, const std::string& name) override;

    // Writes the render state to a preset file and runs the LUT-building application.
    void open_cube_forge();
    // Runs the profile downloader.
    void open_stock_harbor();

    // Guards the state copies and all parameter handling of this instance (also taken by the
    // vignette-centre overlay).
    std::recursive_mutex& mutex() { return mutex_; }

    State get_render_state();
    // The render state the parameters give at the arguments' time, without advancing the
    // animation curves or replacing the render state.
    State state_at(const OFX::RenderArguments& args);
    const std::string& title() const { return title_; }
    std::uint32_t get_tool_mask() const { return tool_mask_; }
    std::uint32_t get_main_tool() const { return main_tool_; }
    OFX::Clip* source_clip() const { return source_clip_; }
    OFX::Clip* output_clip() const { return output_clip_; }

protected:
    std::recursive_mutex mutex_;
    OFX::Clip* output_clip_ = nullptr;
    OFX::Clip* source_clip_ = nullptr;
    std::string title_;
    std::uint32_t tool_mask_;
    std::uint32_t main_tool_;
    State render_state_;
    State working_state_;
    ToolContexts contexts_;
    std::unique_ptr<TimeCurves> curves_;
    std::shared_ptr<platform::User> user_;
    OFX::StrChoiceParam* precision_ = nullptr;

private:
    void mark_present_tools();
    bool precision_is_half() const;
    void report_launch(const std::string& prefix, const std::string& text, const std::string& path);
    void dump_state() const;
};

// True when the host asks for a thumbnail of the clip. The clip property is known only to
// some hosts: a host without it, or a failing read, means "not a thumbnail".
bool is_thumbnail_clip(const OFX::Clip* clip);

}  // namespace kopravel::ofx
