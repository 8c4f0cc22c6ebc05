/*
 * Runs a helper program with posix_spawn and blocks until it ends. set_path and set_arguments
 * supply what launch turns into an argument array, next to an environment made from the host's and
 * the launcher's own variables. handler_, if set, is called on the launching thread before launch
 * returns, whether or not the child started.
 */
#include "kopravel/platform/Launcher.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kopravel/platform/Platform.h"

extern char** environ;

namespace kopravel::platform::posix {
namespace {

// The child's environment: the host's, with the launcher's own variables
// replacing any of the same name.
std::vector<std::string> child_environment() {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        bool replaced = false;
        for (const char* own : Launcher::kChildEnvironment) {
            // The name includes its '=', so an entry for PATH does not match PATHEXT. Each own
            // entry must contain a '=', or strchr returns null here.
            std::string_view name(own, std::strchr(own, '=') - own + 1);
            if (entry.substr(0, name.size()) == name) replaced = true;
        }
        if (!replaced) env.emplace_back(entry);
    }
    for (const char* own : Launcher::kChildEnvironment) env.emplace_back(own);
    return env;
}

// The result points into texts, which must stay alive and unchanged until the spawn call is done.
// The closing null marks the end of the array for posix_spawn.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (auto& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

Error Launcher::set_path(const std::string& path) {
    // A path that cannot be read is refused and the earlier one stays. Only reading is checked, so
    // a file that cannot be executed shows up in launch.
    if (check_access(path, kAccessRead)) return Error(ErrorCode::not_found);
    path_ = path;
    return {};
}

void Launcher::set_arguments(const std::vector<std::string>& arguments) { arguments_ = arguments; }

// launch hands the arguments over as an array and uses this text only in its error message.
std::string Launcher::get_command_line() const {
    std::string line = path_;
    for (const auto& a : arguments_) {
        line += " \"";
        line += a;
        line += '"';
    }
    return line;
}

Error Launcher::launch() {
    std::vector<std::string> argv_text;
    argv_text.push_back(path_);
    argv_text.insert(argv_text.end(), arguments_.begin(), arguments_.end());
    std::vector<std::string> env_text = child_environment();
    std::vector<char*> argv = pointers(argv_text);
    std::vector<char*> envp = pointers(env_text);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard input, output and error reach the helper.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    // Ignored signals and the signal mask are inherited across a spawn, so a host that ignores
    // SIGPIPE would otherwise pass that on to the helper.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    // posix_spawn returns its error number instead of setting errno, so an empty path can use the
    // same failure branch with ENOENT.
    int rc = path_.empty()
                 ? ENOENT
                 : posix_spawn(&pid, path_.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);

    if (rc != 0) {
        if (handler_) handler_(-1, -1);
        return Error(ErrorCode::process_error,
                     error_message("CreateProcess failed for %s", get_command_line().c_str()));
    }
    int status = 0;
    // A signal caught by the host can interrupt the wait, which is then repeated so that the child
    // is still reaped.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (handler_) handler_(static_cast<std::int32_t>(pid), 0);
    return {};
}

}  // namespace kopravel::platform::posix
