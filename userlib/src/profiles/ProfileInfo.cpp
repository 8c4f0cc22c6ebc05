/*
 * Converts film, camera, vendor and model records to and from JSON, and turns a record's stored
 * path into a path under a container directory. Decoding goes through small typed getters that
 * throw the JSON library's own exceptions on a wrong kind or range, so a caller can handle them as
 * std::exception. The from_json functions fill a fresh local record and move it out at the end,
 * which leaves the caller's object untouched when a getter throws. The path helpers work on plain
 * strings and do not touch the disk.
 */
#include "kopravel/platform/ProfileInfo.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <type_traits>
#include <utility>

namespace kopravel::platform {
namespace {

using nlohmann::json;

// The number as the field's type. A fraction is cut towards zero. A number the field's type
// cannot hold is refused (converting it would wrap, or be undefined): an integer beyond the
// integer type, a negative one for an unsigned type, a floating value beyond the type or one
// that is not finite.
template <typename T>
T to_field(const json& v, const char* key) {
    const auto refuse = [&] {
        throw json::out_of_range::create(
            406, std::string("number out of range for key \"") + key + "\"", &v);
    };
    if constexpr (std::is_integral_v<T>) {
        if (v.is_number_float()) {
            const double d = v.get<double>();
            // The bounds lie one outside the type's range and are exclusive, because the fraction
            // is cut afterwards. For a 16-bit unsigned field they are -1 and 65536, so 65535.9
            // passes and becomes 65535, -0.5 becomes 0, and 65536.0 is refused.
            const double low = static_cast<double>(std::numeric_limits<T>::min()) - 1.0;
            const double high = static_cast<double>(std::numeric_limits<T>::max()) + 1.0;
            if (!std::isfinite(d) || !(d > low && d < high)) refuse();
        } else if (v.is_number_unsigned()) {
            // std::in_range compares by value without a sign conversion, so 3000000000 is refused
            // for a 32-bit signed field instead of turning negative. The signed branch below does
            // the same for negative numbers, such as -1 for an unsigned field.
            if (!std::in_range<T>(v.get<std::uint64_t>())) refuse();
        } else if (!std::in_range<T>(v.get<std::int64_t>())) {
            refuse();
        }
    } else {
        const double d = v.get<double>();
        // Covers both ways a double can fail to fit a narrower type: 1e39 is finite but beyond
        // float, while NaN and infinity can arrive from a binary format such as MessagePack.
        if (!std::isfinite(d) || std::abs(d) > static_cast<double>(std::numeric_limits<T>::max()))
            refuse();
    }
    return v.get<T>();
}

// A number key accepts any JSON number; the kind check is the library's own.
template <typename T>
void get_number(const json& j, const char* key, T& out) {
    // at() throws when the key is absent, which is what makes a key read through this getter
    // required.
    const json& v = j.at(key);
    if (!v.is_number()) {
        throw json::type_error::create(302,
                                       std::string("type must be number, but is ") + v.type_name() +
                                           " for key \"" + key + "\"",
                                       &v);
    }
    out = to_field<T>(v, key);
}

template <typename T>
void get_number_opt(const json& j, const char* key, T& out) {
    // An absent key leaves out as it was, so the field keeps the default of the fresh record. A
    // key that is present with null is not absent: it reaches the kind check and throws.
    if (j.contains(key)) get_number(j, key, out);
}

void get_string(const json& j, const char* key, std::string& out) {
    out = j.at(key).get<std::string>();
}

void get_string_opt(const json& j, const char* key, std::string& out) {
    if (j.contains(key)) get_string(j, key, out);
}

void get_bool_opt(const json& j, const char* key, bool& out) {
    if (!j.contains(key)) return;
    const json& v = j.at(key);
    if (!v.is_boolean()) {
        throw json::type_error::create(302,
                                       std::string("type must be boolean, but is ") +
                                           v.type_name() + " for key \"" + key + "\"",
                                       &v);
    }
    out = v.get<bool>();
}

// Elements are converted into a local vector that replaces out after the last one has passed, so
// one bad element cannot leave a half-filled matrix. Fractions are cut as for single numbers: [1,
// 2.7] gives 1 and 2. An empty array gives an empty matrix.
void get_matrix_opt(const json& j, std::vector<std::int32_t>& out) {
    if (!j.contains("license_matrix")) return;
    const json& list = j.at("license_matrix");
    if (!list.is_array()) {
        throw json::type_error::create(
            302, std::string("type must be array, but is ") + list.type_name() +
                     " for key \"license_matrix\"",
            &list);
    }
    std::vector<std::int32_t> values;
    for (const json& v : list) {
        if (!v.is_number()) {
            throw json::type_error::create(302,
                                           std::string("type must be number, but is ") +
                                               v.type_name() + " in \"license_matrix\"",
                                           &v);
        }
        values.push_back(to_field<std::int32_t>(v, "license_matrix"));
    }
    out = std::move(values);
}

}  // namespace

// Keys are written even when a field holds its default, so the keys that from_json requires are
// present in the output. Renaming a key here without from_json would make stored records
// unreadable or silently drop an optional value.
void to_json(json& j, const FilmProfileInfo& info) {
    j = json::object();
    j["id"] = info.id;
    j["author"] = info.author;
    j["caption"] = info.caption;
    j["url"] = info.url;
    j["local_path"] = info.local_path;
    j["maintainer"] = info.maintainer;
    j["description"] = info.description;
    j["tags"] = info.tags;
    j["revision"] = info.revision;
    j["expand_mode"] = info.expand_mode;
    j["color_type"] = info.color_type;
    j["film_type"] = info.film_type;
    j["updated_at"] = info.updated_at;
    j["datetime"] = info.datetime;
    j["file_size"] = info.file_size;
    j["download_count"] = info.download_count;
    j["ISO_index"] = info.ISO_index;
    // A braced list of pairs that each start with a string becomes a JSON object, not an array,
    // and from_json reads count and files from it by name.
    j["exports"] = json{{"count", info.exports.count}, {"files", info.exports.files}};
    j["expand_impact"] = info.expand_impact;
    j["is_published"] = info.is_published;
    j["is_video_enabled"] = info.is_video_enabled;
    j["is_photo_enabled"] = info.is_photo_enabled;
    j["license_matrix"] = info.license_matrix;
}

// Keys read with the plain getters are required: id, author, caption, maintainer, revision, url,
// file_size and datetime. A record lacking one of them is refused as a whole, while the _opt keys
// fall back to the struct's defaults.
void from_json(const json& j, FilmProfileInfo& info) {
    FilmProfileInfo r;
    get_string(j, "id", r.id);
    get_string(j, "author", r.author);
    get_string(j, "caption", r.caption);
    get_string(j, "maintainer", r.maintainer);
    get_number(j, "revision", r.revision);
    get_string(j, "url", r.url);
    get_number(j, "file_size", r.file_size);
    get_number_opt(j, "download_count", r.download_count);
    // The exports block may be missing, but once present it must hold both numbers.
    if (j.contains("exports")) {
        const json& e = j.at("exports");
        get_number(e, "count", r.exports.count);
        get_number(e, "files", r.exports.files);
    }
    get_number_opt(j, "updated_at", r.updated_at);
    get_number(j, "datetime", r.datetime);
    get_string_opt(j, "description", r.description);
    get_string_opt(j, "tags", r.tags);
    get_string_opt(j, "local_path", r.local_path);
    get_bool_opt(j, "is_published", r.is_published);
    get_bool_opt(j, "is_photo_enabled", r.is_photo_enabled);
    get_bool_opt(j, "is_video_enabled", r.is_video_enabled);
    get_matrix_opt(j, r.license_matrix);
    get_number_opt(j, "ISO_index", r.ISO_index);
    get_number_opt(j, "expand_mode", r.expand_mode);
    get_number_opt(j, "expand_impact", r.expand_impact);
    get_number_opt(j, "color_type", r.color_type);
    get_number_opt(j, "film_type", r.film_type);
    info = std::move(r);
}

// Unlike the film record, no key is required here, so an empty object decodes to a record of
// defaults. A key that is present must still have the right kind.
void from_json(const json& j, CameraProfileInfo& info) {
    CameraProfileInfo r;
    get_string_opt(j, "id", r.id);
    get_string_opt(j, "caption", r.caption);
    get_string_opt(j, "description", r.description);
    get_string_opt(j, "url", r.url);
    get_number_opt(j, "revision", r.revision);
    get_number_opt(j, "file_size", r.file_size);
    get_number_opt(j, "updated_at", r.updated_at);
    get_string_opt(j, "local_path", r.local_path);
    get_bool_opt(j, "is_photo_enabled", r.is_photo_enabled);
    get_bool_opt(j, "is_published", r.is_published);
    get_bool_opt(j, "is_video_enabled", r.is_video_enabled);
    get_matrix_opt(j, r.license_matrix);
    get_string_opt(j, "vendor_id", r.vendor_id);
    get_string_opt(j, "model_id", r.model_id);
    get_string_opt(j, "format_id", r.format_id);
    get_string_opt(j, "author", r.author);
    get_string_opt(j, "maintainer", r.maintainer);
    get_string_opt(j, "tags", r.tags);
    info = std::move(r);
}

void to_json(json& j, const CameraVendor& vendor) {
    j = json::object();
    j["id"] = vendor.id;
    j["name"] = vendor.name;
    j["caption"] = vendor.caption;
    j["description"] = vendor.description;
}

void from_json(const json& j, CameraVendor& vendor) {
    CameraVendor r;
    get_string_opt(j, "id", r.id);
    get_string_opt(j, "name", r.name);
    get_string_opt(j, "caption", r.caption);
    get_string_opt(j, "description", r.description);
    vendor = std::move(r);
}

void to_json(json& j, const CameraModel& model) {
    j = json::object();
    j["id"] = model.id;
    j["name"] = model.name;
    j["caption"] = model.caption;
    j["description"] = model.description;
    j["formats"] = model.formats;
    j["vendor_id"] = model.vendor_id;
}

void from_json(const json& j, CameraModel& model) {
    CameraModel r;
    get_string_opt(j, "id", r.id);
    get_string_opt(j, "name", r.name);
    get_string_opt(j, "caption", r.caption);
    get_string_opt(j, "description", r.description);
    // The library converts the whole array and throws if it is not an array or an element is not a
    // string. Without the key the list keeps its default.
    if (j.contains("formats")) r.formats = j.at("formats").get<std::vector<std::string>>();
    get_string_opt(j, "vendor_id", r.vendor_id);
    model = std::move(r);
}

// Splits at the last backslash only: "luts\a.xmp" gives "a.xmp", a path without a backslash comes
// back whole, and one ending in a backslash gives an empty name.
std::string path_file_name(const std::string& path) {
    auto pos = path.rfind('\\');
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

// Cuts at the last dot, so "a.b.xmp" gives "a.b" and a string without a dot is returned unchanged.
std::string path_remove_extension(const std::string& path) {
    auto pos = path.rfind('.');
    return pos == std::string::npos ? path : path.substr(0, pos);
}

}  // namespace kopravel::platform

namespace kopravel::platform {

// Rebuilds the path component by component under the container and returns nothing when it cannot
// be placed there. With container "/data/" and local path "luts\.\a.xmp" the result is
// "/data/luts/a.xmp". A leading slash gives an empty first component that is dropped, so
// "/x/a.xmp" also lands below the container.
std::optional<std::string> resolve_local_path(const std::string& container,
                                              const std::string& local_path) {
    std::string rel = local_path;
    // Separators are unified before splitting; otherwise "..\a.xmp" would count as one component
    // and pass the ".." test below.
    for (char& c : rel) {
        if (c == '\\') c = '/';
    }
    // System calls that take C strings stop at a NUL, so the file opened would differ from the
    // path checked here.
    if (rel.find('\0') != std::string::npos) return std::nullopt;
    if (rel.size() >= 2 && rel[1] == ':') return std::nullopt;  // "C:..."
    std::string joined;
    std::size_t pos = 0;
    // The bound is inclusive so that an empty string or a trailing slash yields one last empty
    // component. After the final component, pos becomes size + 1 and the loop ends.
    while (pos <= rel.size()) {
        std::size_t next = rel.find('/', pos);
        if (next == std::string::npos) next = rel.size();
        std::string_view part(rel.data() + pos, next - pos);
        // The whole component is compared, so a file named "..a" is accepted.
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") {
            joined += '/';
            joined += part;
        }
        pos = next + 1;
    }
    // Inputs such as "", "." or "/" name no file; without this test the result would be the
    // container directory itself.
    if (joined.empty()) return std::nullopt;
    // Trailing slashes go because joined already starts with one. A container of "/" becomes
    // empty, and the result is still absolute.
    std::string base = container;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + joined;
}

}  // namespace kopravel::platform
