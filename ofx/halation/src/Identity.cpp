#include "kopravel/ofx/Identity.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>

#include "kopravel/platform/Platform.h"

namespace kopravel::ofx {

std::string display_label() {
    return std::string(identity::kLabel) + " " + std::to_string(identity::kVersionMajor) + "." +
           std::to_string(identity::kVersionMinor) + "." + std::to_string(identity::kVersionMicro);
}

namespace settings {
std::atomic<std::int32_t> host_type{0};
std::atomic<bool> camera_input_enabled{true};
std::atomic<bool> dvr_spaces_enabled{false};
std::atomic<std::int32_t> false_color_overlay_type{0};

namespace {
std::mutex& cache_path_mutex() {
    static std::mutex m;
    return m;
}
std::string& cache_path() {
    static std::string path;
    return path;
}
}  // namespace

void set_kernel_cache_path(const std::string& path) {
    std::lock_guard lock(cache_path_mutex());
    cache_path() = path;
}
}  // namespace settings

std::string get_kernel_cache_path() {
    std::lock_guard lock(settings::cache_path_mutex());
    return settings::cache_path();
}

std::string bundle_of_library(const std::string& library) {
    // <bundle>/Contents/Linux-x86-64/<name>.ofx
    const std::filesystem::path file(library);
    if (file.extension() != ".ofx") return {};
    const std::filesystem::path arch = file.parent_path();
    const std::filesystem::path contents = arch.parent_path();
    if (arch.filename() != "Linux-x86-64" || contents.filename() != "Contents") return {};
    const std::filesystem::path bundle = contents.parent_path();
    return bundle.empty() ? std::string() : bundle.string();
}

namespace {
// The bundle that holds the loaded library this code is part of ("" when the code runs in
// another kind of module, e.g. a test executable).
const std::string& loaded_bundle() {
    static const std::string bundle = [] {
        Dl_info info{};
        if (dladdr(reinterpret_cast<const void*>(&get_installation_path), &info) == 0 ||
            !info.dli_fname)
            return std::string();
        std::error_code ec;
        const auto file = std::filesystem::weakly_canonical(info.dli_fname, ec);
        return bundle_of_library(ec ? std::string(info.dli_fname) : file.string());
    }();
    return bundle;
}
}  // namespace

std::string get_installation_path() {
    std::string env = platform::get_env(kInstallationPathVariable);
    if (!env.empty()) return env;
    if (const std::string& bundle = loaded_bundle(); !bundle.empty()) return bundle;
    return std::string("/usr/OFX/Plugins/") + identity::kDeliverable + ".ofx.bundle";
}

std::string get_gpu_lib_path() { return {}; }

}  // namespace kopravel::ofx
