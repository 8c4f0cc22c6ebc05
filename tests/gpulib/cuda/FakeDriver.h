#pragma once
// What the stand-in CUDA driver (FakeDriver.cpp) records of a launch, and its controls.

#include <cstddef>

struct FakeLaunch {
    char kernel[64];
    unsigned int grid[3];
    unsigned int block[3];
};

extern "C" {
// Copies up to `capacity` launches in order and returns how many were made.
using FakeLaunchesFn = std::size_t (*)(FakeLaunch* out, std::size_t capacity);
// Forgets the launches; kernels report at most `max_threads_per_kernel` threads a block.
using FakeResetFn = void (*)(int max_threads_per_kernel);
}
