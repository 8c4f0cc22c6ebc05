#pragma once
// The packaged-profile choice shared by the tools whose presets ship in the bundle: filling
// the selector from a repository's default group and finding the item a choice names.
// Include it only where a repository is read (it pulls in ProfileRepository.h).

#include <ofxs/ImageEffect.h>

#include <string>

#include "kopravel/ofx/ProfileRepository.h"

namespace kopravel::ofx {

inline constexpr const char* kCustomProfile = "custom";
inline constexpr const char* kCustomProfileLabel = "Custom";

// Refills the selector: its keyframes and options removed, then "custom" and every item with
// an id and a name. The default item (the list's default id, else the first item taken) becomes
// the selector's default and hands its profile to set_defaults; an empty selector takes it as
// its value. Without the repository's default group the selector keeps no options.
template <class Repository, class SetDefaults>
void refill_profile_selector(OFX::StrChoiceParam& selector, SetDefaults&& set_defaults) {
    selector.deleteAllKeys();
    if (selector.getNOptions() > 0) selector.resetOptions();
    Repository::init();
    const auto list = Repository::get();
    if (!list) return;
    selector.appendOption(kCustomProfile, kCustomProfileLabel);
    std::string default_id = list->default_id;
    bool first = true;
    for (const auto& item : list->profiles) {
        if (item.id.empty() || item.name.empty()) continue;
        if (first && default_id.empty()) default_id = item.id;
        first = false;
        selector.appendOption(item.id, item.name);
        if (item.id == default_id) {
            selector.setDefault(item.id);
            set_defaults(item.profile);
        }
    }
    if (selector.getValue().empty()) selector.setValue(default_id);
}

// Calls apply with the profile of the first item of the default group whose id is `chosen`;
// false when the group or such an item is missing ("custom" among them).
template <class Repository, class Apply>
bool with_chosen_profile(const std::string& chosen, Apply&& apply) {
    Repository::init();
    const auto list = Repository::get();
    if (!list) return false;
    for (const auto& item : list->profiles) {
        if (item.id != chosen) continue;
        apply(item.profile);
        return true;
    }
    return false;
}

// Hides the profile-controlled parameters while a packaged profile is chosen.
template <class Params>
void show_profile_params(const OFX::StrChoiceParam* selector, const Params& params) {
    const bool custom = !selector || selector->getValue() == kCustomProfile;
    for (auto* param : params) param->setIsSecret(!custom);
}

}  // namespace kopravel::ofx
