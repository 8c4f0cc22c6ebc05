#pragma once
// Catalogue records of installed profiles, as the profile stores keep them, and
// their JSON form.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace kopravel::platform {

struct ProfileInfo {
    std::string id;
    std::string url;
    std::uint64_t file_size = 0;
    std::int32_t revision = 0;
    std::int64_t updated_at = 0;
    // Path of the profile's LUT file below the user container (see User::resolve_local_path).
    std::string local_path;
    std::string caption;
    std::string description;
    std::string author;
    std::string maintainer;
    std::string tags;
    bool is_published = false;
    bool is_photo_enabled = true;
    bool is_video_enabled = true;
    std::vector<std::int32_t> license_matrix;

    bool operator==(const ProfileInfo&) const = default;
};

struct FilmProfileInfo : ProfileInfo {
    struct Exports {
        std::uint32_t count = 0;
        std::uint32_t files = 0;
        bool operator==(const Exports&) const = default;
    };

    std::uint32_t download_count = 0;
    std::int64_t datetime = 0;
    std::uint32_t ISO_index = 0;
    // Negative: the record carries no expand mode.
    std::int32_t expand_mode = -1;
    float expand_impact = 0.0f;
    std::int32_t color_type = 0;
    std::int32_t film_type = 0;
    Exports exports;

    bool operator==(const FilmProfileInfo&) const = default;
};

struct CameraProfileInfo : ProfileInfo {
    std::string vendor_id;
    std::string model_id;
    std::string format_id;

    bool operator==(const CameraProfileInfo&) const = default;
};

struct CameraVendor {
    std::string id;
    std::string name;
    std::string caption;
    std::string description;

    bool operator==(const CameraVendor&) const = default;
};

struct CameraModel {
    std::string id;
    std::string name;
    std::string caption;
    std::string description;
    std::vector<std::string> formats;
    std::string vendor_id;

    bool operator==(const CameraModel&) const = default;
};

// JSON form. Readers throw the JSON library's exceptions on a missing required
// key or a value of the wrong kind.
void to_json(nlohmann::json& j, const FilmProfileInfo& info);
void from_json(const nlohmann::json& j, FilmProfileInfo& info);
void from_json(const nlohmann::json& j, CameraProfileInfo& info);
void to_json(nlohmann::json& j, const CameraVendor& vendor);
void from_json(const nlohmann::json& j, CameraVendor& vendor);
void to_json(nlohmann::json& j, const CameraModel& model);
void from_json(const nlohmann::json& j, CameraModel& model);

// The text after the last backslash; the whole path when there is none.
std::string path_file_name(const std::string& path);
// The text before the last dot; the whole path when there is none.
std::string path_remove_extension(const std::string& path);

}  // namespace kopravel::platform

namespace kopravel::platform {

// Joins a profile's local path to the user container. The path is relative
// to the container whether or not it starts with a separator; backslashes
// count as separators. A path that is empty, names a drive, or holds a ".."
// component would leave the container and gives nothing.
std::optional<std::string> resolve_local_path(const std::string& container,
                                              const std::string& local_path);

}  // namespace kopravel::platform
