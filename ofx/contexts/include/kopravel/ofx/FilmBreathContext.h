#pragma once
// The Film Breath tool: the slow random flicker of print exposure, tonal contrast and colour
// from frame to frame. The tool hands over amplitudes, a period and a length (its parameters or
// a packaged preset); the instance's animation curves turn them into each render's offsets.

#include "kopravel/ofx/PresetTableContext.h"
#include "kopravel/ofx/ProfileRepository.h"

namespace kopravel::ofx {

namespace film_breath_params {
inline constexpr const char* kGroup = "filmBreath";
inline constexpr const char* kProfileSelector = "filmBreathProfileSelector";
inline constexpr const char* kPeriod = "filmBreathPeriod";
inline constexpr const char* kExposure = "filmBreathExposure";
inline constexpr const char* kContrast = "filmBreathContrast";
inline constexpr const char* kColor = "filmBreathColor";
inline constexpr const char* kImpact = "filmBreathImpact";
inline constexpr const char* kEnabled = "filmBreathEnabled";
}  // namespace film_breath_params

class FilmBreathContext : public PresetTableContext<states::FilmBreath, FilmBreathRepository> {
public:
    FilmBreathContext(std::uint32_t tool_mask, std::uint32_t main_tool,
                      std::shared_ptr<platform::User> user, OFX::ImageEffect* effect);
    ~FilmBreathContext() override;

    // The Film Breath group's parameters.
    static const ParamTable<states::FilmBreath>& parameters();
};

}  // namespace kopravel::ofx
