// What every kernel of the program asks of a device, held to what every GPU driver offers. The
// program is built on this machine's OpenCL device (PoCL) in each work layout with the
// backend's options; each kernel's fixed group (reqd_work_group_size) and local memory are read
// back from the driver.

#include <CL/cl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OpenCL.h"
#include "kopravel/ofx/Identity.h"

namespace {

// The largest group every GPU driver runs: AMD's ROCm and several Intel and ARM drivers stop at
// 256 work items.
constexpr std::size_t kGroupItems = 256;
// The least local memory an OpenCL 1.2 GPU may offer (CL_DEVICE_LOCAL_MEM_SIZE, full profile);
// Intel's CPU runtime and ARM's Mali GPUs offer exactly that.
constexpr cl_ulong kLocalMemory = 32768;

class KernelLimits : public ::testing::TestWithParam<bool> {};

TEST_P(KernelLimits, EveryKernelFitsTheLeastGpu) {
    const bool cpu_layout = GetParam();
    cl_platform_id platform = nullptr;
    cl_device_id device = nullptr;
    cl_uint count = 0;
    if (clGetPlatformIDs(1, &platform, &count) != CL_SUCCESS || count == 0 ||
        clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 1, &device, nullptr) != CL_SUCCESS)
        GTEST_SKIP() << "no OpenCL device";
    cl_int e = CL_SUCCESS;
    cl_context context = clCreateContext(nullptr, 1, &device, nullptr, nullptr, &e);
    ASSERT_EQ(e, CL_SUCCESS);
    std::string text;
    kopravel::ofx::get_kernel_source(text);
    const char* source = text.c_str();
    cl_program program = clCreateProgramWithSource(context, 1, &source, nullptr, &e);
    ASSERT_EQ(e, CL_SUCCESS);
    const std::string options = kopravel::opencl::build_options(false, cpu_layout);
    ASSERT_EQ(clBuildProgram(program, 1, &device, options.c_str(), nullptr, nullptr), CL_SUCCESS)
        << options;
    ASSERT_EQ(clCreateKernelsInProgram(program, 0, nullptr, &count), CL_SUCCESS);
    std::vector<cl_kernel> kernels(count);
    ASSERT_EQ(clCreateKernelsInProgram(program, count, kernels.data(), nullptr), CL_SUCCESS);
    int fixed = 0;
    for (cl_kernel kernel : kernels) {
        char name[256] = {};
        clGetKernelInfo(kernel, CL_KERNEL_FUNCTION_NAME, sizeof name - 1, name, nullptr);
        std::size_t group[3] = {0, 0, 0};
        cl_ulong local = 0;
        EXPECT_EQ(clGetKernelWorkGroupInfo(kernel, device, CL_KERNEL_COMPILE_WORK_GROUP_SIZE,
                                           sizeof group, group, nullptr),
                  CL_SUCCESS);
        EXPECT_EQ(clGetKernelWorkGroupInfo(kernel, device, CL_KERNEL_LOCAL_MEM_SIZE, sizeof local,
                                           &local, nullptr),
                  CL_SUCCESS);
        if (group[0] != 0) ++fixed;
        EXPECT_LE(group[0] * group[1] * group[2], kGroupItems)
            << name << " works in groups of " << group[0] << " x " << group[1] << " x "
            << group[2];
        EXPECT_LE(local, kLocalMemory) << name;
        clReleaseKernel(kernel);
    }
    // The tiled kernels were among them.
    EXPECT_GT(fixed, 0);
    clReleaseProgram(program);
    clReleaseContext(context);
}

INSTANTIATE_TEST_SUITE_P(Layouts, KernelLimits, ::testing::Values(false, true),
                         [](const auto& info) {
                             return std::string(info.param ? "CpuLayout" : "GpuLayout");
                         });

}  // namespace
