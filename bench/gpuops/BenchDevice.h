#ifndef KOPRAVEL_BENCH_GPUOPS_BENCH_DEVICE_H
#define KOPRAVEL_BENCH_GPUOPS_BENCH_DEVICE_H
// The GPU-operation benchmarks' device and timing: a queue on the first OpenCL device (its name
// printed), and the median time of a piece of work with the queue finished after each run.

#include <CL/cl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace kopravel::bench {

inline cl_command_queue make_queue() {
    cl_platform_id platform = nullptr;
    cl_uint count = 0;
    if (clGetPlatformIDs(1, &platform, &count) != CL_SUCCESS || count == 0) return nullptr;
    cl_device_id device = nullptr;
    if (clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 1, &device, nullptr) != CL_SUCCESS)
        return nullptr;
    char name[256] = {};
    clGetDeviceInfo(device, CL_DEVICE_NAME, sizeof name, name, nullptr);
    std::printf("device: %s\n", name);
    cl_int error = CL_SUCCESS;
    cl_context context = clCreateContext(nullptr, 1, &device, nullptr, nullptr, &error);
    if (error != CL_SUCCESS) return nullptr;
    cl_command_queue queue = clCreateCommandQueueWithProperties(context, device, nullptr, &error);
    return error == CL_SUCCESS ? queue : nullptr;
}

// Median milliseconds of `runs` runs (after one warm-up run that also builds the kernels).
inline double time_ms(cl_command_queue queue, int runs, const std::function<void()>& work) {
    using Clock = std::chrono::steady_clock;
    work();
    clFinish(queue);
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        clFinish(queue);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace kopravel::bench

#endif
