/*
 * Works out where a user's data lives, creates that container folder and builds the camera, film
 * and print profile stores on top of it. Constructing a User first runs the holder, which resolves
 * the path and tries to create the folders, then opens the stores, and last looks for a cipher key
 * file in the container. The path getters derive their results from the container path and touch
 * no files.
 */
#include "kopravel/platform/User.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "kopravel/Cipher.h"
#include "kopravel/platform/Platform.h"
#include "kopravel/platform/ProfileInfo.h"
#include "kopravel/platform/ProfileStorage.h"

namespace kopravel::platform {
namespace {

std::mutex& container_mutex() {
    // A function-local static is initialised on first use, thread-safely, so the mutex is ready
    // even if a holder is built during static initialisation.
    static std::mutex mutex;
    return mutex;
}

std::string home_folder() {
    std::string home = get_env("HOME");
    if (!home.empty()) return home;
    // Used only when HOME is unset or empty. The lookup goes by effective user id, the same id
    // that load_key_file compares with the file's owner.
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir) return pw->pw_dir;
    return {};
}

// mkdir -p, every folder it makes owner-only. Failures are left for later
// accesses to report.
void create_owner_only(const std::string& path) {
    if (path.empty()) return;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        // Each pass extends the prefix to the next slash, and the last one takes the whole path:
        // "/a/b" tries "/a", then "/a/b". An existing folder gives EEXIST, keeps its mode and does
        // not stop the walk.
        pos = path.find('/', pos + 1);
        std::string part = path.substr(0, pos);
        if (part.empty() || part == "/") continue;
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return;
    }
}

// Reads the cipher setting from an owner-only regular file owned by the user;
// any other file is ignored. The open does not block: a FIFO in the file's place
// would otherwise hold the host until some writer opened it.
void load_key_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return;
    struct stat st {};
    std::string text;
    // The checks use the open descriptor, so they describe the very file that is read, even if the
    // path is replaced meanwhile. Mode 0600 passes, while 0640 leaves 040 after the mask and is
    // refused. Accepted sizes are 1 to 1023 bytes.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 077) == 0 && st.st_size > 0 && st.st_size < 1024) {
        text.resize(static_cast<std::size_t>(st.st_size));
        ssize_t n = ::read(fd, text.data(), text.size());
        text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    ::close(fd);
    CipherKey key = parse_cipher_key(text);
    // A refused or unreadable file leaves the text empty, and an empty parsed key never replaces
    // the current one.
    if (!key.empty()) set_profile_lut_key(key);
}

}  // namespace

std::string local_data_folder() {
    // The program's own variable wins and is taken as it stands. XDG_DATA_HOME counts only when
    // absolute, otherwise the home folder's .local/share is used. The result is empty when no home
    // is known.
    std::string folder = get_env("KOPRAVEL_USER_LOCAL");
    if (!folder.empty()) return folder;
    folder = get_env("XDG_DATA_HOME");
    if (!folder.empty() && folder.front() == '/') return folder;
    std::string home = home_folder();
    return home.empty() ? std::string() : home + "/.local/share";
}

namespace posix {

UserHolder::UserHolder(const std::string& container_name) : name_(container_name) {
    std::string local = local_data_folder();
    while (local.size() > 1 && local.back() == '/') local.pop_back();
    // Trailing slashes are already gone, so "/data/" and "/data" give the same container path.
    container_path_ = local + "/kopravel/" + container_name;
    // Holders built at the same time in this process create their folders one after another.
    std::lock_guard lock(container_mutex());
    create_owner_only(container_path_);
}

}  // namespace posix

UserHolder::UserHolder(const std::string& container_name, int flags)
    : flags_(flags), impl_(std::make_shared<impl::UserHolder>(container_name)) {}

User::User(const std::string& container_name, int flags) : UserHolder(container_name, flags) {
    const std::string container = get_container_path();
    camera_ = std::make_shared<camera::ProfileStorage>(container, (flags & kCameraReadOnly) != 0);
    film_ = std::make_shared<film::ProfileStorage>(container, (flags & kFilmReadOnly) != 0);
    print_ = std::make_shared<print::ProfileStorage>(container, (flags & kFilmReadOnly) != 0);
    // A key that is already set takes precedence, and the file is then not even opened.
    if (profile_lut_key().empty()) load_key_file(container + "/" + kKeyFileName);
}

User::~User() = default;

std::string User::get_camera_luts_path(bool relative) const {
    // The relative form keeps its leading slash, so appending it to the container path gives
    // exactly the absolute form.
    return relative ? "/LUTs/camera" : get_container_path() + "/LUTs/camera";
}
std::string User::get_camera_luts_cache_path() const {
    return get_container_path() + "/LUTs/camera/cache";
}
std::string User::get_film_luts_path(bool relative) const {
    return relative ? "/LUTs/film" : get_container_path() + "/LUTs/film";
}
std::string User::get_film_luts_cache_path() const {
    return get_container_path() + "/LUTs/film/cache";
}
std::string User::get_print_luts_path(bool relative) const {
    return relative ? "/LUTs/print" : get_container_path() + "/LUTs/print";
}
std::string User::get_print_luts_cache_path() const {
    return get_container_path() + "/LUTs/print/cache";
}

std::optional<std::string> User::resolve_profile_path(const std::string& local_path) const {
    return resolve_local_path(get_container_path(), local_path);
}

}  // namespace kopravel::platform
