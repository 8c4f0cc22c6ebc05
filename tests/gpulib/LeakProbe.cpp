// The leak checker with the project's suppressions (lsan.supp) on the OpenCL driver: the
// driver's own leaks of a whole round of work (context, queue, program build, kernel, buffer,
// run) are not reported, and OpenCL objects a program forgets to release are. Built in the
// AddressSanitizer build only; exits 0 when both hold.

#include <CL/cl.h>
#include <sanitizer/lsan_interface.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace {

// Says how it ended and ends (past the checker's own check at exit, which would report the
// forgotten objects again).
[[noreturn]] void end(int code, const char* text) {
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
    _exit(code);
}

const char* kSource = "kernel void fill(global float* out) { out[get_global_id(0)] = 1.0f; }";

struct Device {
    cl_context context = nullptr;
    cl_command_queue queue = nullptr;
    cl_device_id device = nullptr;
};

bool open_device(Device& d) {
    cl_platform_id platform = nullptr;
    if (clGetPlatformIDs(1, &platform, nullptr) != CL_SUCCESS) return false;
    if (clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 1, &d.device, nullptr) != CL_SUCCESS)
        return false;
    cl_int status = CL_SUCCESS;
    d.context = clCreateContext(nullptr, 1, &d.device, nullptr, nullptr, &status);
    if (status != CL_SUCCESS) return false;
    d.queue = clCreateCommandQueueWithProperties(d.context, d.device, nullptr, &status);
    return status == CL_SUCCESS;
}

// One round of work; with `forget`, its program, kernel and buffers are never released.
__attribute__((noinline)) bool work(const Device& d, bool forget) {
    cl_int status = CL_SUCCESS;
    cl_program program = clCreateProgramWithSource(d.context, 1, &kSource, nullptr, &status);
    if (status != CL_SUCCESS || clBuildProgram(program, 1, &d.device, "", nullptr, nullptr))
        return false;
    cl_kernel kernel = clCreateKernel(program, "fill", &status);
    if (status != CL_SUCCESS) return false;
    std::vector<cl_mem> buffers;
    for (int i = 0; i < 100; ++i) {
        buffers.push_back(
            clCreateBuffer(d.context, CL_MEM_READ_WRITE, 64 * sizeof(float), nullptr, &status));
        if (status != CL_SUCCESS) return false;
    }
    const size_t size = 64;
    clSetKernelArg(kernel, 0, sizeof(cl_mem), &buffers[0]);
    if (clEnqueueNDRangeKernel(d.queue, kernel, 1, nullptr, &size, nullptr, 0, nullptr, nullptr) ||
        clFinish(d.queue))
        return false;
    if (forget) return true;
    for (cl_mem b : buffers) clReleaseMemObject(b);
    clReleaseKernel(kernel);
    clReleaseProgram(program);
    return true;
}

}  // namespace

int main() {
    Device d;
    if (!open_device(d)) end(1, "no OpenCL device");
    if (!work(d, false)) end(1, "the OpenCL work failed");
    if (__lsan_do_recoverable_leak_check())
        end(1, "FAIL: leaks reported after work that released everything");
    if (!work(d, true)) end(1, "the OpenCL work failed");
    if (!__lsan_do_recoverable_leak_check())
        end(1, "FAIL: a program, a kernel and 100 buffers never released, and no leak reported");
    end(0, "the forgotten objects were reported");
}
