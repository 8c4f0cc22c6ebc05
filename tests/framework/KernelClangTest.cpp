// The kernel program as clang-based OpenCL compilers see it. AMD's, Intel's and Mesa's drivers
// compile OpenCL C with clang and its standard header, where PoCL (the driver the other tests
// run on) renames its built-ins and accepts what those reject. The program is one unit: an
// error anywhere in it stops every kernel on such a driver. Each case compiles the text the
// OpenCL backend carries, with the options the backend passes for that language version and
// work layout, to LLVM IR (for the AMD GPU to machine code, which runs its back end), and
// fails on any diagnostic: an error, or a warning a driver would print.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "OpenCL.h"
#include "kopravel/ofx/Identity.h"

namespace {

struct Case {
    const char* name;
    const char* target;  // clang's target options
    bool cl20;           // OpenCL C 2.0, else 1.2
    bool cpu_layout;     // the work layout of a CPU device (-DKPRV_CPU_DEVICE)
    bool machine_code;   // through the target's back end, not only to LLVM IR
};

// A device that offers no optional extension but 3D image writes: no half arithmetic
// (cl_khr_fp16) and no doubles (cl_khr_fp64), which many GPUs lack.
constexpr const char* kSpir = "-target spir64 -Xclang -cl-ext=-all,+cl_khr_3d_image_writes";
// An RDNA2 GPU; the device library (ROCm's) is left out: its functions are only declared here.
constexpr const char* kAmd = "-target amdgcn-amd-amdhsa -mcpu=gfx1030 -nogpulib";
// A CPU device's target (PoCL, Intel's CPU runtime), where vectors of 16 floats cross calls.
constexpr const char* kX86 = "-target x86_64-unknown-linux-gnu";

// The AMD GPU's CPU layout stops at LLVM IR: a driver never picks it for a GPU (only the
// KOPRAVEL_KERNEL_LAYOUT setting does), and clang 15's AMD back end cannot lower its 16-lane
// rounding to the nearest.
const Case kCases[] = {
    {"Spir64Cl12Gpu", kSpir, false, false, false},
    {"Spir64Cl12Cpu", kSpir, false, true, false},
    {"Spir64Cl20Gpu", kSpir, true, false, false},
    {"Spir64Cl20Cpu", kSpir, true, true, false},
    {"AmdGpuCl12Gpu", kAmd, false, false, true},
    {"AmdGpuCl20Gpu", kAmd, true, false, true},
    {"AmdGpuCl12Cpu", kAmd, false, true, false},
    {"AmdGpuCl20Cpu", kAmd, true, true, false},
    {"X86Cl12Cpu", kX86, false, true, false},
    {"X86Cl12Gpu", kX86, false, false, false},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class KernelProgramUnderClang : public ::testing::TestWithParam<Case> {};

TEST_P(KernelProgramUnderClang, CompilesWithoutDiagnostics) {
    const std::string clang = KOPRAVEL_OPENCL_CLANG;
    if (clang.empty())
        GTEST_SKIP() << "No clang was found when the build was configured: install clang-15 "
                        "(scripts/install-deps.sh) and configure again.";
    const Case& c = GetParam();
    const char* tmp = std::getenv("KOPRAVEL_TEST_TMP");
    const std::filesystem::path folder = tmp ? tmp : "/tmp";
    std::filesystem::create_directories(folder);
    const std::string base = (folder / (std::string("clang-") + c.name)).string();
    std::string text;
    kopravel::ofx::get_kernel_source(text);
    ASSERT_FALSE(text.empty());
    ASSERT_TRUE(std::ofstream(base + ".cl", std::ios::binary) << text) << base;

    const std::string options = kopravel::opencl::build_options(c.cl20, c.cpu_layout);
    const std::string command = clang + " -x cl " + options +
                                " -Xclang -finclude-default-header " + c.target +
                                (c.machine_code ? " -O2 -c" : " -c -emit-llvm") + " -o " + base +
                                ".out " + base + ".cl 2>&1";
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr) << command;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    const int status = ::pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0 && output.empty())
        << command << "\n"
        << output;
    std::remove((base + ".cl").c_str());
    std::remove((base + ".out").c_str());
}

INSTANTIATE_TEST_SUITE_P(Targets, KernelProgramUnderClang, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
