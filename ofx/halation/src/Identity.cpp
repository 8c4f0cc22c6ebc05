/*
 * Assembles the display label and holds the process-wide settings. The scalar settings are
 * atomics, while the cache path is a string whose setter and getter share one mutex.
 */
#include "kopravel/ofx/Identity.h"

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
// Built on first call, so use during static initialisation still finds it ready.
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
    // Held until the return value is copied, so a concurrent set cannot tear it.
    std::lock_guard lock(settings::cache_path_mutex());
    return settings::cache_path();
}

}  // namespace kopravel::ofx
