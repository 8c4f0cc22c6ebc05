/*
 * Loads the CUDA driver library at run time and turns its exported symbols into a table of
 * function pointers. The first call to driver() runs open_driver, which opens the library,
 * resolves the entry points, calls cuInit and records either success or a reason; the result is
 * then shared, read-only, for the life of the process. Code that needs a working driver goes
 * through api(), which throws when there is none, while error_name and cleanup code read
 * driver().api directly and must cope with null pointers. check turns a failed status into an
 * exception whose text comes from error_text.
 */
#include "Driver.h"

#include <dlfcn.h>

#include <stdexcept>

namespace kopravel::cuda::driver {

namespace {

constexpr const char* kLibrary = "libcuda.so.1";

// Takes the table as a parameter because open_driver needs it before driver() has a result to
// return. A null cuGetErrorName or a status the driver refuses both end in the fallback name.
std::string name_of(const Api& a, CUresult status) {
    const char* name = nullptr;
    if (!a.cuGetErrorName || a.cuGetErrorName(status, &name) != CUDA_SUCCESS) name = nullptr;
    return name ? name : "CUDA_ERROR_UNKNOWN";
}

template <typename F>
bool find(void* library, const char* name, F& out, std::string& why) {
    out = reinterpret_cast<F>(dlsym(library, name));
    // Only the first missing symbol is kept in `why`; later misses still return false but leave
    // the message alone.
    if (!out && why.empty()) why = std::string("the CUDA driver has no entry point ") + name;
    return out != nullptr;
}

Driver open_driver() {
    Driver d;
    // Kept open for the life of the process: contexts and modules live until unload.
    void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        d.why = std::string("the CUDA driver (") + kLibrary + ") is not installed";
        return d;
    }
    Api& a = d.api;
    std::string& why = d.why;
    bool ok = true;
    // `&=` does not short-circuit, so the remaining lookups run even after one has failed. The _v2
    // names must match the signatures in Api: the unsuffixed symbols are older ABIs with different
    // parameter types.
    ok &= find(library, "cuInit", a.cuInit, why);
    ok &= find(library, "cuGetErrorName", a.cuGetErrorName, why);
    ok &= find(library, "cuDeviceGetCount", a.cuDeviceGetCount, why);
    ok &= find(library, "cuDeviceGet", a.cuDeviceGet, why);
    ok &= find(library, "cuDeviceGetAttribute", a.cuDeviceGetAttribute, why);
    ok &= find(library, "cuDeviceGetName", a.cuDeviceGetName, why);
    ok &= find(library, "cuCtxCreate_v2", a.cuCtxCreate, why);
    ok &= find(library, "cuCtxDestroy_v2", a.cuCtxDestroy, why);
    ok &= find(library, "cuCtxPushCurrent_v2", a.cuCtxPushCurrent, why);
    ok &= find(library, "cuCtxPopCurrent_v2", a.cuCtxPopCurrent, why);
    ok &= find(library, "cuCtxGetDevice", a.cuCtxGetDevice, why);
    ok &= find(library, "cuStreamCreate", a.cuStreamCreate, why);
    ok &= find(library, "cuStreamDestroy_v2", a.cuStreamDestroy, why);
    ok &= find(library, "cuStreamGetCtx", a.cuStreamGetCtx, why);
    ok &= find(library, "cuStreamSynchronize", a.cuStreamSynchronize, why);
    ok &= find(library, "cuMemAlloc_v2", a.cuMemAlloc, why);
    ok &= find(library, "cuMemFree_v2", a.cuMemFree, why);
    ok &= find(library, "cuMemGetInfo_v2", a.cuMemGetInfo, why);
    ok &= find(library, "cuMemGetAddressRange_v2", a.cuMemGetAddressRange, why);
    ok &= find(library, "cuMemcpyHtoDAsync_v2", a.cuMemcpyHtoDAsync, why);
    ok &= find(library, "cuMemcpyDtoHAsync_v2", a.cuMemcpyDtoHAsync, why);
    ok &= find(library, "cuMemcpy2DAsync_v2", a.cuMemcpy2DAsync, why);
    ok &= find(library, "cuMemcpy3DAsync_v2", a.cuMemcpy3DAsync, why);
    ok &= find(library, "cuArray3DCreate_v2", a.cuArray3DCreate, why);
    ok &= find(library, "cuArrayDestroy", a.cuArrayDestroy, why);
    ok &= find(library, "cuTexObjectCreate", a.cuTexObjectCreate, why);
    ok &= find(library, "cuTexObjectDestroy", a.cuTexObjectDestroy, why);
    ok &= find(library, "cuSurfObjectCreate", a.cuSurfObjectCreate, why);
    ok &= find(library, "cuSurfObjectDestroy", a.cuSurfObjectDestroy, why);
    ok &= find(library, "cuModuleLoad", a.cuModuleLoad, why);
    ok &= find(library, "cuModuleLoadData", a.cuModuleLoadData, why);
    ok &= find(library, "cuModuleGetFunction", a.cuModuleGetFunction, why);
    ok &= find(library, "cuFuncGetAttribute", a.cuFuncGetAttribute, why);
    // Present in every driver that can load a module built by CUDA 13.
    ok &= find(library, "cuFuncGetParamInfo", a.cuFuncGetParamInfo, why);
    ok &= find(library, "cuLaunchKernel", a.cuLaunchKernel, why);
    ok &= find(library, "cuEventCreate", a.cuEventCreate, why);
    ok &= find(library, "cuEventRecord", a.cuEventRecord, why);
    ok &= find(library, "cuEventSynchronize", a.cuEventSynchronize, why);
    ok &= find(library, "cuEventDestroy_v2", a.cuEventDestroy, why);
    if (!ok) {
        // Drops the partly filled table, so a caller that tests a pointer for null sees no driver
        // at all instead of half of one.
        d.api = Api{};
        return d;
    }
    const CUresult init = a.cuInit(0);
    if (init != CUDA_SUCCESS) {
        d.why = "the CUDA driver could not be initialised: " + std::to_string(init) + "(" +
                name_of(a, init) + ")";
        // Keeps cuGetErrorName only, to name later statuses.
        d.api = Api{};
        d.api.cuGetErrorName = a.cuGetErrorName;
        return d;
    }
    d.available = true;
    return d;
}

}  // namespace

const Driver& driver() {
    // Initialisation of a function-local static is thread-safe and happens once. A failure is
    // remembered too: a driver installed while the process runs is not noticed until a restart.
    static const Driver d = open_driver();
    return d;
}

const Api& api() {
    const Driver& d = driver();
    if (!d.available) throw std::runtime_error("CUDA is not available: " + d.why);
    return d.api;
}

std::string error_name(CUresult status) { return name_of(driver().api, status); }

// Status 2 from a call outside a kernel gives "... 2(CUDA_ERROR_OUT_OF_MEMORY), kernel: ; : " and
// then the call's source text; the kernel part is simply left blank.
std::string error_text(const char* file, int line, CUresult status, const std::string& kernel,
                       const char* call) {
    return "CUDA error at " + std::string(file) + ":" + std::to_string(line) + " " +
           std::to_string(status) + "(" + error_name(status) + "), kernel: " + kernel +
           "; : " + call;
}

void check(CUresult status, const char* file, int line, const std::string& kernel,
           const char* call) {
    if (status != CUDA_SUCCESS)
        throw std::runtime_error(error_text(file, line, status, kernel, call));
}

}  // namespace kopravel::cuda::driver
