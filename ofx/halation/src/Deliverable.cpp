// What differs between the two deliverables in their identity: the bundle
// folder's name and the GPU library path. Compiled once for each
// (kopravel_deliverable_opencl, kopravel_deliverable_cuda with
// KOPRAVEL_BACKEND_CUDA).

#include "kopravel/ofx/Identity.h"
#include "kopravel/platform/Platform.h"

namespace kopravel::ofx {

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
