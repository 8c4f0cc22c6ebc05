#pragma once
// The user container: the folder that holds every per-user file of the
// plug-in (profile stores, profile LUT files with their decoded caches, the
// kernel binary cache), and the three profile stores opened in it.
//
// Folder: $KOPRAVEL_USER_LOCAL, else $XDG_DATA_HOME, else ~/.local/share,
// followed by "/kopravel/" and the container name; created owner-only.

#include <memory>
#include <optional>
#include <string>

namespace kopravel::platform {

namespace film {
class ProfileStorage;
}
namespace print {
class ProfileStorage;
}
namespace camera {
class ProfileStorage;
}

namespace posix {

class UserHolder {
public:
    explicit UserHolder(const std::string& container_name);
    virtual ~UserHolder() = default;
    virtual std::string get_name() const { return name_; }
    virtual std::string get_container_path() const { return container_path_; }

private:
    std::string name_;
    std::string container_path_;
};

}  // namespace posix

namespace impl {
class UserHolder : public posix::UserHolder {
public:
    using posix::UserHolder::UserHolder;
};
}  // namespace impl

// The user's local data folder ($KOPRAVEL_USER_LOCAL, $XDG_DATA_HOME or ~/.local/share).
std::string local_data_folder();

class UserHolder : public std::enable_shared_from_this<UserHolder> {
public:
    // Flag bits: film and print stores read-only; camera store read-only.
    static constexpr int kFilmReadOnly = 4;
    static constexpr int kCameraReadOnly = 8;

    UserHolder(const std::string& container_name, int flags);
    virtual ~UserHolder() = default;
    virtual std::string get_name() const { return impl_->get_name(); }
    virtual std::string get_container_path() const { return impl_->get_container_path(); }
    int get_flags() const { return flags_; }

private:
    int flags_;
    std::shared_ptr<impl::UserHolder> impl_;
};

class User : public UserHolder {
public:
    // The plug-in passes its identifier and flags 12 (every store read-only).
    User(const std::string& container_name, int flags);
    ~User() override;

    film::ProfileStorage& get_film_storage() const { return *film_; }
    print::ProfileStorage& get_print_storage() const { return *print_; }
    camera::ProfileStorage& get_camera_storage() const { return *camera_; }

    // LUT folders, joined with "/", no trailing separator; nothing is created.
    virtual std::string get_camera_luts_path(bool relative) const;
    virtual std::string get_camera_luts_cache_path() const;
    virtual std::string get_film_luts_path(bool relative) const;
    virtual std::string get_film_luts_cache_path() const;
    virtual std::string get_print_luts_path(bool relative) const;
    virtual std::string get_print_luts_cache_path() const;

    // A profile's local path joined to the container, or nothing when the
    // path would leave it.
    std::optional<std::string> resolve_profile_path(const std::string& local_path) const;

    // Owner-only file in the container that may hold the cipher setting of
    // the profile files ("<key hex>:<iv hex>").
    static constexpr const char* kKeyFileName = "profile_lut.key";

private:
    std::shared_ptr<camera::ProfileStorage> camera_;
    std::shared_ptr<film::ProfileStorage> film_;
    std::shared_ptr<print::ProfileStorage> print_;
};

}  // namespace kopravel::platform
