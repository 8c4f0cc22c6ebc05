/*
 * Creates a new preset file and returns its path. The file name is claimed first by an exclusive
 * open, then the caller's callback fills a memory stream, and its bytes reach the descriptor only
 * if the callback succeeded. After the open, every failure ends in close and unlink, so no partial
 * preset stays behind. The temporary folder is worked out once from the environment and kept for
 * the life of the process.
 */
#include "kopravel/processor/PresetFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>

#include "kopravel/platform/Platform.h"

namespace kopravel::processor {

namespace {

constexpr int kMaxSuffix = 1000;

Error file_error(const char* what, const std::string& path, int code) {
    return Error(ErrorCode::file_access_error,
                 error_message("Preset file %s could not be %s: %s", path.c_str(), what,
                               std::strerror(code)));
}

// A write may take fewer bytes than offered, so the loop moves on by the count taken, and an
// interrupted call is repeated. On false, errno still holds the failure for the caller. An empty
// string succeeds without a write.
bool write_all(int fd, const std::string& bytes) {
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

std::string read_temp_folder() {
    std::string folder = platform::get_env("TMPDIR");
    if (folder.empty()) folder = platform::get_env("TEMP");
    if (folder.empty()) folder = "/tmp";
    // The trailing slash matters to callers that pass this on as a folder, because file names are
    // appended with no separator: "/tmp" becomes "/tmp/".
    if (folder.back() != '/') folder += '/';
    return folder;
}

const std::string& temp_folder() {
    // Initialised on the first call, so it works from another static initialiser; later changes to
    // the environment are not seen.
    static const std::string folder = read_temp_folder();
    return folder;
}

namespace {
// Read when the library loads, whatever the order of static initialisation.
[[maybe_unused]] const std::string& g_loaded_temp_folder = temp_folder();
}  // namespace

Expected<std::string> write_preset_file(const std::string& folder, const std::string& name,
                                        const std::function<Error(std::ostream&)>& write) {
    // A folder that cannot be made shows up as the open's error below.
    (void)platform::create_directories(folder);

    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    // With folder "/tmp/", name "a" and second 100, the names tried are /tmp/a_100.kppreset,
    // /tmp/a_100_1.kppreset and so on up to _1000.
    const std::string stem = folder + name + "_" + std::to_string(seconds);

    std::string path;
    int fd = -1;
    for (int suffix = 0; suffix <= kMaxSuffix && fd < 0; ++suffix) {
        path = stem + (suffix == 0 ? std::string() : "_" + std::to_string(suffix)) + ".kppreset";
        // O_EXCL makes a taken name fail with EEXIST instead of opening it, so an existing preset
        // is not overwritten.
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    S_IRUSR | S_IWUSR);
        if (fd < 0 && errno != EEXIST) return std::unexpected(file_error("created", path, errno));
    }
    if (fd < 0) return std::unexpected(file_error("created", path, EEXIST));

    std::ostringstream document;
    Error error = write(document);
    // The callback may report success although the stream itself has failed.
    if (!error && !document)
        error = Error(ErrorCode::exception, "The preset document could not be written.");
    if (!error) {
        const std::string bytes = document.str();
        if (!write_all(fd, bytes)) error = file_error("written", path, errno);
    }
    // Close can report a late write failure, so it counts as one, but an earlier error is kept.
    if (::close(fd) != 0 && !error) error = file_error("written", path, errno);
    if (error) {
        ::unlink(path.c_str());
        return std::unexpected(error);
    }
    return path;
}

}  // namespace kopravel::processor
