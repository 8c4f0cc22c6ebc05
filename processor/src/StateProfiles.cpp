// Resolution of the State's profile references against the user's data.
#include <exception>

#include "kopravel/PrintMedia.h"
#include "kopravel/State.h"
#include "kopravel/platform/Platform.h"
#include "kopravel/platform/ProfileStorage.h"
#include "kopravel/platform/User.h"

namespace kopravel {

namespace {

// The file exists and is readable; a local path that would leave its folder names no file.
bool profile_file_exists(const states::CLutFile& file) {
    const std::string path = file.get_path();
    // check_access yields an error when access is refused, hence the negation.
    return !path.empty() && !platform::check_access(path, platform::kAccessRead);
}

}  // namespace

// Id and folders are set before the lookup. If that fails, they stay changed while is_exist keeps
// its earlier value.
Error State::resolve_film_profile(const std::string& id, const platform::User& user) {
    auto& profile = film.profile;
    profile.id = id;
    profile.set_cache_dir_path(user.get_film_luts_cache_path());
    profile.set_storage_dir_path(user.get_container_path());
    auto info = user.get_film_storage().get_profile(id, -1);
    if (!info) return info.error();
    profile.set_profile(*info);
    // Has to follow the storage folder set above, because get_path resolves the local path against
    // it.
    profile.is_exist = profile_file_exists(profile);
    return {};
}

Error State::resolve_print_media(const std::string& id, const platform::User& user) {
    auto& profile = print_options.print_media.profile;
    profile.id = id;
    // match points into this list, so entries must stay in scope for as long as match is used.
    const auto entries = PrintMediaList::instance().entries();
    const PrintMedia* match = nullptr;
    for (const auto& entry : *entries) {
        if (entry.id == profile.id) {
            match = &entry;
            break;
        }
    }
    const auto copy_flags = [this](const PrintMedia& entry) {
        film.profile.normalize = entry.normalize;
        film.compensate_paper = entry.compensate_paper;
        print_options.cineon_print_space = entry.cineon_print_space;
    };
    // With printing off, the flags come from the first entry in the list, whatever id was asked
    // for, and the lookup result is ignored.
    if (!print_options.enabled) {
        if (!entries->empty()) copy_flags(entries->front());
        return {};
    }
    // An unknown id is not an error: the profile is marked as having no file and the flags stay as
    // they are.
    if (!match) {
        profile.is_exist = false;
        return {};
    }
    if (match->is_builtin || match->path.empty()) {
        profile = states::CLutFile{};
        // Must read match->id, not the id parameter: resolve passes a reference to this very
        // field, which the reset above has just emptied.
        profile.id = match->id;
        profile.is_exist = false;
    } else {
        profile.set_cache_dir_path(user.get_print_luts_cache_path());
        // An empty storage folder makes get_path return the entry's path unchanged instead of
        // resolving it in the user's container.
        profile.set_storage_dir_path(match->in_user_container ? user.get_container_path()
                                                              : std::string());
        profile.set(match->id, match->path);
        // The file is not checked here, but a path that leaves its folder is no file.
        profile.is_exist = !profile.get_path().empty();
    }
    copy_flags(*match);
    return {};
}

Error State::resolve_camera_profile(const std::string& id, const platform::User& user) {
    auto& profile = input.camera.profile;
    profile.id = id;
    // For other input types only the id is recorded; the camera settings and film compression are
    // left alone.
    if (input.space.type != KPRV_Camera) return {};
    profile.set_cache_dir_path(user.get_camera_luts_cache_path());
    profile.set_storage_dir_path(user.get_container_path());
    auto info = user.get_camera_storage().get_profile(id, -1);
    if (!info) return info.error();
    profile.set_profile(*info);
    // Reached only once the profile has been found, so a failed lookup does not switch the camera
    // on. It is switched on even when the file check below fails.
    input.camera.enabled = true;
    profile.is_exist = profile_file_exists(profile);
    film.compression_enabled = false;
    return {};
}

// Runs film, print media, then camera, and stops at the first error without undoing earlier steps.
// Print media follows film because it writes flags into the film profile. Exceptions are turned
// into an Error.
Error State::resolve(const platform::User& user) {
    try {
        if (auto error = resolve_film_profile(film.profile.id, user)) return error;
        if (auto error = resolve_print_media(print_options.print_media.profile.id, user))
            return error;
        if (auto error = resolve_camera_profile(input.camera.profile.id, user)) return error;
    } catch (const std::exception& e) {
        return Error(ErrorCode::exception, e.what());
    }
    return {};
}

}  // namespace kopravel
