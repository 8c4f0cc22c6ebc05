#pragma once
// What the stand-in CUDA driver (FakeDriver.cpp) records of a launch, and its controls.

#include <dlfcn.h>

#include <cstddef>

struct FakeLaunch {
    char kernel[64];
    unsigned int grid[3];
    unsigned int block[3];
};

// The driver objects alive now, and the contexts ever created.
struct FakeCounts {
    int contexts;
    int contexts_created;
    int streams;
    int allocations;  // linear device memory
    int arrays;
    int textures;
    int surfaces;
    std::size_t bytes;  // of device memory and arrays
};

// What the stand-in reports as the device's memory: 8 GiB, less what is allocated.
inline constexpr std::size_t kFakeDeviceMemory = std::size_t(8) << 30;

extern "C" {
// Copies up to `capacity` launches in order and returns how many were made.
using FakeLaunchesFn = std::size_t (*)(FakeLaunch* out, std::size_t capacity);
// Forgets the launches; kernels report at most `max_threads_per_kernel` threads a block.
using FakeResetFn = void (*)(int max_threads_per_kernel);
using FakeCountsFn = FakeCounts (*)();
// The next copy (of any kind) fails with `status` and copies nothing.
using FakeFailNextCopyFn = void (*)(int status);
}

// The controls of the stand-in the process has loaded (all null when it has not loaded it:
// open the backend's driver first).
struct FakeControls {
    FakeLaunchesFn launches = nullptr;
    FakeResetFn reset = nullptr;
    FakeCountsFn counts = nullptr;
    FakeFailNextCopyFn fail_next_copy = nullptr;
};
inline FakeControls fake_controls() {
    FakeControls f;
    void* library = dlopen("libcuda.so.1", RTLD_NOW | RTLD_NOLOAD);
    if (!library) return f;
    f.launches = reinterpret_cast<FakeLaunchesFn>(dlsym(library, "kprv_fake_launches"));
    f.reset = reinterpret_cast<FakeResetFn>(dlsym(library, "kprv_fake_reset"));
    f.counts = reinterpret_cast<FakeCountsFn>(dlsym(library, "kprv_fake_counts"));
    f.fail_next_copy =
        reinterpret_cast<FakeFailNextCopyFn>(dlsym(library, "kprv_fake_fail_next_copy"));
    dlclose(library);  // the backend keeps it open
    return f;
}
