// What differs between the two deliverables in their identity: the bundle
// folder's name and the GPU library path. Compiled once for each
// (kopravel_deliverable_opencl, kopravel_deliverable_cuda with
// KOPRAVEL_BACKEND_CUDA).

#include "kopravel/ofx/Identity.h"

#include <dlfcn.h>

#include <filesystem>

#include "kopravel/platform/Platform.h"

namespace kopravel::ofx {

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

// The bundle that holds the loaded library this code is part of ("" when the code runs in
// another kind of module, e.g. a test executable).
const std::string& loaded_bundle() {
    static const std::string bundle = [] {
        Dl_info info{};
        if (dladdr(reinterpret_cast<const void*>(&bundle_of_library), &info) == 0 ||
            !info.dli_fname)
            return std::string();
        std::error_code ec;
        const auto file = std::filesystem::weakly_canonical(info.dli_fname, ec);
        return bundle_of_library(ec ? std::string(info.dli_fname) : file.string());
    }();
    return bundle;
}

std::string get_installation_path() {
    std::string env = platform::get_env(kInstallationPathVariable);
    if (!env.empty()) return env;
    if (const std::string& bundle = loaded_bundle(); !bundle.empty()) return bundle;
    return std::string("/usr/OFX/Plugins/") + identity::kDeliverable + ".ofx.bundle";
}

#ifdef KOPRAVEL_BACKEND_CUDA
std::string get_gpu_lib_path() {
    return get_installation_path() + "/Contents/Resources/default.fatbin";
}
#else
std::string get_gpu_lib_path() { return {}; }
#endif

}  // namespace kopravel::ofx
