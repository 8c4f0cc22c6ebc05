#pragma once
// Repositories of packaged tool profiles (presets shipped in the bundle). One repository per
// tool, read once per process from "<bundle>/Contents/Resources/profiles/<tool key>/":
// the default group "index_<kind>.json" and the groups "cinematic" and "photo"
// ("index_<group>_<kind>.json"). Only the default group is handed out.
//
// Heavy (cereal): include it only in the units that read the lists.

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "kopravel/Error.h"
#include "kopravel/platform/Platform.h"
#include "kopravel/states/ProfileList.h"

namespace kopravel::ofx {

namespace profile_kinds {
inline constexpr char kHalationTool[] = "halation";
inline constexpr char kBloomTool[] = "bloom";
inline constexpr char kGrainTool[] = "grain";
inline constexpr char kFilmBreathTool[] = "film_breath";
inline constexpr char kGateWeaveTool[] = "gate_weave";
inline constexpr char kDamageTool[] = "damage";
inline constexpr char kFilm[] = "film";
inline constexpr char kDirt[] = "dirt";
}  // namespace profile_kinds

// Group numbers in loading order: -1 the default group, 0 "cinematic", 1 "photo".
inline constexpr int kDefaultProfileGroup = -1;
// The index file name of a group ("index_film.json", "index_photo_film.json"); empty for an
// unknown group number.
std::string profile_index_file_name(int group, const std::string& kind);
// "<installation>/Contents/Resources/profiles/<tool key>/".
std::string profile_folder(const std::string& tool_key);

// Holds a packaged preset's numbers to the ranges of the parameters they set (the tool's
// parameter table, `ParamTable::hold`). Numbers no parameter shows (a curve's length, a
// stage's reference size) are bounded where they are used.
void hold_preset(states::Halation& preset);
void hold_preset(states::Bloom& preset);
void hold_preset(states::Grain& preset);
void hold_preset(states::FilmBreath& preset);
void hold_preset(states::GateWeave& preset);
void hold_preset(states::FilmDamage& preset);

// Log lines of the repositories (KOPRAVEL_OFX_LOG): an index file that could not be read
// whole, and a preset left out because it was read only in part.
void report_unread_profiles(const std::string& path, const Error& error);
void report_skipped_preset(const std::string& path, const std::string& id, const std::string& name);

template <typename T, const char* ToolKey, const char* Kind>
class ProfileRepository {
public:
    using Item = states::detail::ProfileItem<T>;
    using List = states::detail::ProfileList<Item, ToolKey, Kind>;
    using Groups = std::map<int, List>;

    // Loads the repository from the bundle once per process; later calls return at once.
    static void init() {
        std::call_once(once(), [] { groups() = load(profile_folder(ToolKey)); });
    }

    // A copy of the default group's list; 602 "Could not find profile repository: <kind>"
    // when the bundle has none.
    static Expected<List> get() {
        const auto& g = groups();
        const auto it = g.find(kDefaultProfileGroup);
        if (it == g.end())
            return make_unexpected(ErrorCode::not_found,
                                   error_message("Could not find profile repository: %s", Kind));
        return it->second;
    }

    // The default group's item with this id (the later one when two share it), found without
    // copying the list: what a render asks for every frame. 602 when the repository or the
    // item is missing.
    static Expected<Item> find(const std::string& id) {
        const auto& g = groups();
        const auto it = g.find(kDefaultProfileGroup);
        if (it == g.end())
            return make_unexpected(ErrorCode::not_found,
                                   error_message("Could not find profile repository: %s", Kind));
        return it->second.find(id);
    }

    // Reads every group whose index file exists in `folder` (ending with "/"). A file that
    // cannot be opened, or is no regular file (a folder; a FIFO, whose opening would wait for a
    // writer), leaves its group out; a file that fails to parse part-way still gives its group
    // the members read before the failure (logged), except the preset it failed in, which is
    // left out (logged) rather than offered half-read. Every preset's numbers are held to the
    // ranges of the parameters they set (`hold_preset`).
    static Groups load(const std::string& folder) {
        Groups result;
        for (const int group : {kDefaultProfileGroup, 0, 1}) {
            try {
                const std::string path = folder + profile_index_file_name(group, Kind);
                std::error_code ec;
                if (!std::filesystem::is_regular_file(path, ec)) continue;
                utf8::ifstream stream(path, std::ios::in | std::ios::binary);
                if (!stream.is_open()) continue;
                List list;
                if (const Error error = read(list, stream)) report_unread_profiles(path, error);
                prepare(list, path);
                result.emplace(group, std::move(list));
            } catch (...) {
                // the group is skipped
            }
        }
        return result;
    }

    // Reads one list from an open stream: 0, or 400 with the failure's text.
    static Error read(List& list, std::istream& stream) {
        return states::detail::read_profile_list(stream, list);
    }

private:
    // Leaves out the preset a failed read stopped in (an item with an id but not read whole;
    // items never reached keep empty ids and names, which the contexts skip) and holds the
    // others' numbers.
    static void prepare(List& list, const std::string& path) {
        auto& items = list.profiles;
        for (auto it = items.begin(); it != items.end();) {
            if (!it->complete && !it->id.empty()) {
                report_skipped_preset(path, it->id, it->name);
                it = items.erase(it);
                continue;
            }
            if (it->complete) hold_preset(it->profile);
            ++it;
        }
        list.rebuild_index();
    }

    static Groups& groups() {
        static Groups instance;
        return instance;
    }
    static std::once_flag& once() {
        static std::once_flag flag;
        return flag;
    }
};

using HalationRepository =
    ProfileRepository<states::Halation, profile_kinds::kHalationTool, profile_kinds::kFilm>;
using BloomRepository =
    ProfileRepository<states::Bloom, profile_kinds::kBloomTool, profile_kinds::kFilm>;
using GrainRepository =
    ProfileRepository<states::Grain, profile_kinds::kGrainTool, profile_kinds::kFilm>;
using FilmBreathRepository =
    ProfileRepository<states::FilmBreath, profile_kinds::kFilmBreathTool, profile_kinds::kFilm>;
using GateWeaveRepository =
    ProfileRepository<states::GateWeave, profile_kinds::kGateWeaveTool, profile_kinds::kFilm>;
using FilmDamageRepository =
    ProfileRepository<states::FilmDamage, profile_kinds::kDamageTool, profile_kinds::kDirt>;

}  // namespace kopravel::ofx
