// A stand-in for the CUDA driver (built as libcuda.so.1 for the tests that load it): one device
// with common limits, modules and kernels that exist by name, every other call a success
// without effect. Launches are recorded for the test to read (kprv_fake_launches).

#include "FakeDriver.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

using CUresult = int;
using Handle = void*;

std::mutex& lock() {
    static std::mutex m;
    return m;
}
std::vector<FakeLaunch>& launches() {
    static std::vector<FakeLaunch> v;
    return v;
}
int& kernel_max_threads() {
    static int limit = 1024;
    return limit;
}
// Kernel handles: the address of the name kept here.
const std::string* kernel_named(const char* name) {
    static std::set<std::string> names;
    return &*names.insert(name).first;
}

int context_token = 0;
int module_token = 0;

}  // namespace

#define KPRV_FAKE extern "C" __attribute__((visibility("default")))

KPRV_FAKE std::size_t kprv_fake_launches(FakeLaunch* out, std::size_t capacity) {
    std::lock_guard l(lock());
    const std::size_t n = launches().size() < capacity ? launches().size() : capacity;
    for (std::size_t i = 0; i < n; ++i) out[i] = launches()[i];
    return launches().size();
}
KPRV_FAKE void kprv_fake_reset(int max_threads_per_kernel) {
    std::lock_guard l(lock());
    launches().clear();
    kernel_max_threads() = max_threads_per_kernel;
}

KPRV_FAKE CUresult cuInit(unsigned) { return 0; }
KPRV_FAKE CUresult cuGetErrorName(CUresult, const char** name) {
    *name = "CUDA_ERROR_FAKE";
    return 0;
}
KPRV_FAKE CUresult cuDeviceGetCount(int* count) {
    *count = 1;
    return 0;
}
KPRV_FAKE CUresult cuDeviceGet(int* device, int ordinal) {
    *device = ordinal;
    return ordinal == 0 ? 0 : 101;
}
KPRV_FAKE CUresult cuDeviceGetAttribute(int* value, int attribute, int) {
    switch (attribute) {
        case 1:  // threads per block
        case 2:  // block width
        case 3:  // block height
            *value = 1024;
            break;
        case 4:  // block depth
            *value = 64;
            break;
        case 16:  // multiprocessors
            *value = 40;
            break;
        case 75:  // compute capability
            *value = 8;
            break;
        case 106:  // resident blocks per multiprocessor
            *value = 32;
            break;
        default:
            *value = 65536;  // texture extents
    }
    return 0;
}
KPRV_FAKE CUresult cuDeviceGetName(char* name, int length, int) {
    std::strncpy(name, "Fake GPU", std::size_t(length));
    return 0;
}
KPRV_FAKE CUresult cuCtxCreate_v2(Handle* context, unsigned, int) {
    *context = &context_token;
    return 0;
}
KPRV_FAKE CUresult cuCtxDestroy_v2(Handle) { return 0; }
KPRV_FAKE CUresult cuCtxPushCurrent_v2(Handle) { return 0; }
KPRV_FAKE CUresult cuCtxPopCurrent_v2(Handle* context) {
    if (context) *context = &context_token;
    return 0;
}
KPRV_FAKE CUresult cuCtxGetDevice(int* device) {
    *device = 0;
    return 0;
}
KPRV_FAKE CUresult cuStreamCreate(Handle* stream, unsigned) {
    *stream = new int(0);
    return 0;
}
KPRV_FAKE CUresult cuStreamDestroy_v2(Handle stream) {
    delete static_cast<int*>(stream);
    return 0;
}
KPRV_FAKE CUresult cuStreamGetCtx(Handle, Handle* context) {
    *context = &context_token;
    return 0;
}
KPRV_FAKE CUresult cuStreamSynchronize(Handle) { return 0; }
// No device memory: allocations and copies are refused.
KPRV_FAKE CUresult cuMemAlloc_v2(std::uint64_t*, std::size_t) { return 2; }
KPRV_FAKE CUresult cuMemFree_v2(std::uint64_t) { return 0; }
KPRV_FAKE CUresult cuMemGetInfo_v2(std::size_t* free, std::size_t* total) {
    *free = *total = 0;
    return 0;
}
KPRV_FAKE CUresult cuMemGetAddressRange_v2(std::uint64_t*, std::size_t*, std::uint64_t) {
    return 1;
}
KPRV_FAKE CUresult cuMemcpyHtoDAsync_v2(std::uint64_t, const void*, std::size_t, Handle) {
    return 1;
}
KPRV_FAKE CUresult cuMemcpyDtoHAsync_v2(void*, std::uint64_t, std::size_t, Handle) { return 1; }
KPRV_FAKE CUresult cuMemcpy2DAsync_v2(const void*, Handle) { return 1; }
KPRV_FAKE CUresult cuMemcpy3DAsync_v2(const void*, Handle) { return 1; }
KPRV_FAKE CUresult cuArray3DCreate_v2(Handle*, const void*) { return 2; }
KPRV_FAKE CUresult cuArrayDestroy(Handle) { return 0; }
KPRV_FAKE CUresult cuTexObjectCreate(std::uint64_t*, const void*, const void*, const void*) {
    return 1;
}
KPRV_FAKE CUresult cuTexObjectDestroy(std::uint64_t) { return 0; }
KPRV_FAKE CUresult cuSurfObjectCreate(std::uint64_t*, const void*) { return 1; }
KPRV_FAKE CUresult cuSurfObjectDestroy(std::uint64_t) { return 0; }
KPRV_FAKE CUresult cuModuleLoad(Handle* module, const char*) {
    *module = &module_token;
    return 0;
}
KPRV_FAKE CUresult cuModuleLoadData(Handle* module, const void*) {
    *module = &module_token;
    return 0;
}
KPRV_FAKE CUresult cuModuleGetFunction(Handle* function, Handle, const char* name) {
    std::lock_guard l(lock());
    *function = const_cast<std::string*>(kernel_named(name));
    return 0;
}
KPRV_FAKE CUresult cuFuncGetAttribute(int* value, int attribute, Handle) {
    std::lock_guard l(lock());
    *value = attribute == 0 ? kernel_max_threads() : 0;
    return 0;
}
// Every kernel takes one 4-byte parameter.
KPRV_FAKE CUresult cuFuncGetParamInfo(Handle, std::size_t index, std::size_t* offset,
                                      std::size_t* size) {
    if (index > 0) return 1;
    *offset = 0;
    *size = 4;
    return 0;
}
KPRV_FAKE CUresult cuLaunchKernel(Handle function, unsigned gx, unsigned gy, unsigned gz,
                                  unsigned bx, unsigned by, unsigned bz, unsigned, Handle, void**,
                                  void**) {
    std::lock_guard l(lock());
    FakeLaunch launch{};
    std::strncpy(launch.kernel, static_cast<const std::string*>(function)->c_str(),
                 sizeof launch.kernel - 1);
    launch.grid[0] = gx;
    launch.grid[1] = gy;
    launch.grid[2] = gz;
    launch.block[0] = bx;
    launch.block[1] = by;
    launch.block[2] = bz;
    launches().push_back(launch);
    return 0;
}
KPRV_FAKE CUresult cuEventCreate(Handle* event, unsigned) {
    *event = new int(0);
    return 0;
}
KPRV_FAKE CUresult cuEventRecord(Handle, Handle) { return 0; }
KPRV_FAKE CUresult cuEventSynchronize(Handle) { return 0; }
KPRV_FAKE CUresult cuEventDestroy_v2(Handle event) {
    delete static_cast<int*>(event);
    return 0;
}
