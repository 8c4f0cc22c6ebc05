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
    // the members read before the failure.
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
                (void)read(list, stream);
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
