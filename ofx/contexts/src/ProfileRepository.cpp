/*
 * Builds the names of packaged profile indexes and their folder, passes loaded presets to their
 * tool's parameter table, and logs what could not be read. The functions keep no state and open no
 * files; the folder follows get_installation_path() on each call.
 */
#include "kopravel/ofx/ProfileRepository.h"

#include <ofxs/Core.h>

#include "kopravel/ofx/BloomContext.h"
#include "kopravel/ofx/FilmBreathContext.h"
#include "kopravel/ofx/FilmDamageContext.h"
#include "kopravel/ofx/GateWeaveContext.h"
#include "kopravel/ofx/GrainContext.h"
#include "kopravel/ofx/HalationContext.h"
#include "kopravel/ofx/Identity.h"

namespace kopravel::ofx {

// Group 0 with kind "film" gives "index_cinematic_film.json"; the default group has no group word
// and gives "index_film.json".
std::string profile_index_file_name(int group, const std::string& kind) {
    switch (group) {
        case kDefaultProfileGroup:
            return "index_" + kind + ".json";
        case 0:
            return "index_cinematic_" + kind + ".json";
        case 1:
            return "index_photo_" + kind + ".json";
        // An unknown group gives an empty name, not an error; appended to a folder it would name
        // just the folder.
        default:
            return {};
    }
}

// Ends in a slash, so a file name can be appended directly.
std::string profile_folder(const std::string& tool_key) {
    return get_installation_path() + "/Contents/Resources/profiles/" + tool_key + "/";
}

// The preset's static type picks the table, so a new preset type needs its own overload.
void hold_preset(states::Halation& preset) { HalationContext::parameters().hold(preset); }
void hold_preset(states::Bloom& preset) { BloomContext::parameters().hold(preset); }
void hold_preset(states::Grain& preset) { GrainContext::parameters().hold(preset); }
void hold_preset(states::FilmBreath& preset) { FilmBreathContext::parameters().hold(preset); }
void hold_preset(states::GateWeave& preset) { GateWeaveContext::parameters().hold(preset); }
void hold_preset(states::FilmDamage& preset) { FilmDamageContext::parameters().hold(preset); }

void report_unread_profiles(const std::string& path, const Error& error) {
    // The first argument is the condition to warn on; true makes it unconditional.
    OFX::Log::warning(true, "The packaged profiles %s could not be read whole: %s", path.c_str(),
                      error.get_message().c_str());
}

void report_skipped_preset(const std::string& path, const std::string& id,
                           const std::string& name) {
    OFX::Log::warning(true,
                      "The packaged profile \"%s\" (%s) of %s is left out: it could not be read "
                      "whole.",
                      id.c_str(), name.c_str(), path.c_str());
}

}  // namespace kopravel::ofx
