#include "kopravel/ofx/ProfileRepository.h"

#include "kopravel/ofx/Identity.h"

namespace kopravel::ofx {

std::string profile_index_file_name(int group, const std::string& kind) {
    switch (group) {
        case kDefaultProfileGroup:
            return "index_" + kind + ".json";
        case 0:
            return "index_cinematic_" + kind + ".json";
        case 1:
            return "index_photo_" + kind + ".json";
        default:
            return {};
    }
}

std::string profile_folder(const std::string& tool_key) {
    return get_installation_path() + "/Contents/Resources/profiles/" + tool_key + "/";
}

}  // namespace kopravel::ofx
