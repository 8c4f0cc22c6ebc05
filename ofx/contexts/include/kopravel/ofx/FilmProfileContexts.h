#pragma once
// The tools that choose stocks from the user's profile stores: Film Profile (the film stock,
// its push/pull and, with bit 0x80000, the developer controls) and Film Print (the print
// medium from the print-media list, the print correction, the YMC colour head and the split
// toning). Their choice lists are filled per instance from the stores and rebuilt after a
// profile download.

#include <vector>

#include "kopravel/PrintMedia.h"
#include "kopravel/ofx/TableContext.h"

namespace kopravel::ofx {

namespace film_profile_params {
inline constexpr const char* kGroup = "profilesGroup";
inline constexpr const char* kProfileList = "profileList";
inline constexpr const char* kDownloadButton = "filmDownloadButton";
inline constexpr const char* kIndexIso = "indexISO";
inline constexpr const char* kEnabled = "profileEnabled";
inline constexpr const char* kDeveloperGroup = "developerGroup";
inline constexpr const char* kContrastGain = "developerContrastGain";
inline constexpr const char* kContrastBase = "developerContrastBase";
inline constexpr const char* kContrastColor = "developerContrastColor";
inline constexpr const char* kColorBoost = "developerColorBoost";
inline constexpr const char* kDeveloperEnabled = "developerEnabled";
// The single option of an empty store.
inline constexpr const char* kUpdateProfiles = "update_profiles";
}  // namespace film_profile_params

namespace film_print_params {
inline constexpr const char* kGroup = "printCorrectionGroup";
inline constexpr const char* kProfileList = "printProfileList";
inline constexpr const char* kDownloadButton = "printDownloadButton";
inline constexpr const char* kIndexIso = "printIndexISO";
inline constexpr const char* kProfileHash = "printProfileHash";
inline constexpr const char* kExposure = "printCorrectionExposure";
inline constexpr const char* kContrast = "printCorrectionContrast";
inline constexpr const char* kColorDensity = "printCorrectionColorDensity";
inline constexpr const char* kSaturation = "printCorrectionSaturation";
inline constexpr const char* kFilmEmulation = "printCorrectionFilmEmulation";
inline constexpr const char* kEnabled = "printCorrectionEnabled";
inline constexpr const char* kColorHeadGroup = "colorHeadGroup";
inline constexpr const char* kYellow = "slideColorHeadYellow";
inline constexpr const char* kMagenta = "slideColorHeadMagenta";
inline constexpr const char* kCyan = "slideColorHeadCyan";
inline constexpr const char* kGang = "colorHeadGang";
inline constexpr const char* kShadowsHue = "colorHeadShadowsHue";
inline constexpr const char* kMidtonesHue = "colorHeadMidtonesHue";
inline constexpr const char* kHighlightsHue = "colorHeadHighlightsHue";
inline constexpr const char* kPreserveExposure = "colorHeadPreserveExposure";
inline constexpr const char* kImpact = "colorHeadImpact";
inline constexpr const char* kColorHeadEnabled = "colorHeadEnabled";
}  // namespace film_print_params

class FilmProfileContext : public TableContext<State> {
public:
    FilmProfileContext(std::uint32_t tool_mask, std::uint32_t main_tool,
                       std::shared_ptr<platform::User> user, OFX::ImageEffect* effect);
    ~FilmProfileContext() override;

    State changed_param(State state, const OFX::InstanceChangedArgs& args,
                        const std::string& name) override;
    State reload_profiles(State state, const OFX::InstanceChangedArgs& args,
                          const std::string& name) override;
    // The rows, then the chosen stock resolved against the film store.
    State update_state(State state, const OFX::RenderArguments& args) override;

    // Rebuilds the stock choice from the film store.
    void update_profiles(double time);

    // The Film Profile and developer parameters: they feed `film` and `input.developer`.
    static const ParamTable<State>& parameters();

protected:
    // The stock choice lists the store's stocks at describe time too.
    void described(const Row& row, OFX::ParamDescriptor& made, OFX::ImageEffectDescriptor& desc,
                   OFX::PageParamDescriptor* page,
                   const OFX::GroupParamDescriptor* group) override;

private:
    // The store's id of the default stock, set once when the store holds it.
    std::string default_profile_id_;
};

class FilmPrintContext : public TableContext<states::Print> {
public:
    FilmPrintContext(std::uint32_t tool_mask, std::uint32_t main_tool,
                     std::shared_ptr<platform::User> user, OFX::ImageEffect* effect);
    ~FilmPrintContext() override;

    State changed_param(State state, const OFX::InstanceChangedArgs& args,
                        const std::string& name) override;
    State reload_profiles(State state, const OFX::InstanceChangedArgs& args,
                          const std::string& name) override;
    // The rows, then the chosen medium resolved against the print-media list.
    State update_state(State state, const OFX::RenderArguments& args) override;

    // Rebuilds the process-wide print-media list from the print store and the medium choice
    // from it.
    void update_profiles();

    // The print correction and colour head parameters.
    static const ParamTable<states::Print>& parameters();

protected:
    // The print's hash parameter, a hidden integer no code reads, follows "Target White".
    void described(const Row& row, OFX::ParamDescriptor& made, OFX::ImageEffectDescriptor& desc,
                   OFX::PageParamDescriptor* page, const OFX::GroupParamDescriptor* group) override;

private:
    // The media of the choice's options, in order.
    std::vector<PrintMedia> media_list_;
};

}  // namespace kopravel::ofx
