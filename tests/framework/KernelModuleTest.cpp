// The CUDA module default.fatbin against the OpenCL program: both are built from the same
// kernel source, and the host binds the same arguments by index on either backend, so the
// module must hold every kernel of the program with the same parameters, each of the size
// the CUDA encoder passes for what the OpenCL kernel takes. The module's machine code is read
// back from the fatbin (every GPU architecture in it); the program's kernels and argument
// types come from the OpenCL runtime (PoCL here).

#include <CL/cl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Cuda.h"
#include "OpenCL.h"
#include "kopravel/gpu/kernels/types.h"
#include "kopravel/ofx/Identity.h"

namespace {

struct Parameter {
    std::size_t offset = 0;
    std::size_t size = 0;
};
using Kernels = std::map<std::string, std::vector<Parameter>>;

template <typename T>
T read(const std::vector<std::uint8_t>& b, std::size_t at) {
    if (at + sizeof(T) > b.size()) throw std::runtime_error("truncated");
    T v;
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}

// The ELF images (machine code of one architecture each) of a fatbin; PTX entries are skipped.
std::vector<std::vector<std::uint8_t>> cubins(const std::vector<std::uint8_t>& fatbin) {
    std::vector<std::vector<std::uint8_t>> out;
    if (read<std::uint32_t>(fatbin, 0) != 0xBA55ED50u) throw std::runtime_error("not a fatbin");
    const std::size_t header = read<std::uint16_t>(fatbin, 6);
    const std::size_t end = header + read<std::uint64_t>(fatbin, 8);
    for (std::size_t at = header; at < end && at < fatbin.size();) {
        const auto kind = read<std::uint16_t>(fatbin, at);
        const std::size_t entry_header = read<std::uint32_t>(fatbin, at + 4);
        const std::size_t payload = read<std::uint64_t>(fatbin, at + 8);
        if (kind == 2) {
            const auto* p = fatbin.data() + at + entry_header;
            out.emplace_back(p, p + payload);
        }
        at += entry_header + payload;
    }
    return out;
}

// Entry kernels of a cubin and their parameters (EIATTR_KPARAM_INFO of .nv.info.<kernel>).
Kernels kernels_of(const std::vector<std::uint8_t>& elf) {
    if (read<std::uint32_t>(elf, 0) != 0x464c457fu) throw std::runtime_error("not an ELF image");
    const auto shoff = read<std::uint64_t>(elf, 0x28);
    const auto shentsize = read<std::uint16_t>(elf, 0x3a);
    const auto shnum = read<std::uint16_t>(elf, 0x3c);
    const auto shstrndx = read<std::uint16_t>(elf, 0x3e);
    const auto names = read<std::uint64_t>(elf, shoff + shstrndx * shentsize + 24);
    Kernels kernels;
    for (std::size_t i = 0; i < shnum; ++i) {
        const std::size_t sh = shoff + i * shentsize;
        const char* name =
            reinterpret_cast<const char*>(elf.data() + names + read<std::uint32_t>(elf, sh));
        const std::string prefix = ".nv.info.";
        if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) continue;
        const auto offset = read<std::uint64_t>(elf, sh + 24);
        const auto size = read<std::uint64_t>(elf, sh + 32);
        std::map<std::size_t, Parameter> parameters;
        bool entry = false;
        for (std::size_t at = offset; at + 4 <= offset + size;) {
            const std::uint8_t format = elf[at];
            const std::uint8_t attribute = elf[at + 1];
            std::size_t length = 0;
            if (format == 0x04) length = read<std::uint16_t>(elf, at + 2);  // a value of bytes
            if (attribute == 0x0a || attribute == 0x19) entry = true;       // parameter bank
            if (attribute == 0x17 && length >= 12) {                        // KPARAM_INFO
                const auto ordinal = read<std::uint16_t>(elf, at + 8);
                const auto param_offset = read<std::uint16_t>(elf, at + 10);
                const auto flags = read<std::uint32_t>(elf, at + 12);
                parameters[ordinal] = {param_offset, (flags >> 18) & 0x3fffu};
            }
            at += 4 + length;
        }
        if (!entry) continue;
        auto& list = kernels[name + prefix.size()];
        for (const auto& [ordinal, p] : parameters) {
            if (ordinal != list.size()) throw std::runtime_error("parameter ordinals have a gap");
            list.push_back(p);
        }
    }
    return kernels;
}

// What the CUDA encoder passes for an argument of the OpenCL kernel: pointers as device
// pointers, images as the leading part of a texture record, vectors of three components
// tightly packed, records by value.
std::size_t cuda_size(const std::string& type, cl_kernel_arg_address_qualifier space) {
    static const std::map<std::string, std::size_t> images = {
        {"image1d_t", kopravel::cuda::nvcc::kTexture1dParameterSize},
        {"image2d_t", kopravel::cuda::nvcc::kTexture2dParameterSize},
        {"image3d_t", kopravel::cuda::nvcc::kTexture3dParameterSize},
    };
    if (const auto it = images.find(type); it != images.end()) return it->second;
    if (space != CL_KERNEL_ARG_ADDRESS_PRIVATE || type.find('*') != std::string::npos) return 8;
    static const std::map<std::string, std::size_t> sizes = {
        {"char", 1},
        {"uchar", 1},
        {"short", 2},
        {"ushort", 2},
        {"int", 4},
        {"uint", 4},
        {"float", 4},
        {"long", 8},
        {"ulong", 8},
        {"float2", 8},
        {"float3", 12},
        {"float4", 16},
        {"int2", 8},
        {"int3", 12},
        {"int4", 16},
        {"uint2", 8},
        {"uint3", 12},
        {"uint4", 16},
        {"KPRV_StreamSpace", sizeof(KPRV_StreamSpace)},
        {"KPRV_GammaParameters", sizeof(KPRV_GammaParameters)},
        {"KPRV_LogParameters", sizeof(KPRV_LogParameters)},
        {"KPRV_Matrix4x4", 16 * sizeof(float)},  // framework/shaders/shared/StreamKernels.h
        {"KPRV_TransformDirection", sizeof(KPRV_TransformDirection)},
    };
    const auto it = sizes.find(type);
    return it == sizes.end() ? 0 : it->second;
}

struct ClKernel {
    std::vector<std::pair<std::string, cl_kernel_arg_address_qualifier>> arguments;
    std::size_t group[3] = {0, 0, 0};  // reqd_work_group_size, zeros without one
};

std::map<std::string, ClKernel> opencl_kernels(std::string& why) {
    cl_platform_id platforms[8];
    cl_uint platform_count = 0;
    if (clGetPlatformIDs(8, platforms, &platform_count) != CL_SUCCESS || platform_count == 0) {
        why = "no OpenCL platform";
        return {};
    }
    cl_device_id device = nullptr;
    for (cl_uint i = 0; i < platform_count && !device; ++i) {
        if (clGetDeviceIDs(platforms[i], CL_DEVICE_TYPE_ALL, 1, &device, nullptr) != CL_SUCCESS)
            device = nullptr;
    }
    if (!device) {
        why = "no OpenCL device";
        return {};
    }
    cl_int e = CL_SUCCESS;
    cl_context context = clCreateContext(nullptr, 1, &device, nullptr, nullptr, &e);
    std::string text;
    kopravel::ofx::get_kernel_source(text);
    const char* source = text.c_str();
    cl_program program = clCreateProgramWithSource(context, 1, &source, nullptr, &e);
    // The GPU layout, the one CUDA has.
    std::string options = kopravel::opencl::build_options(device);
    if (const auto at = options.find("-DKPRV_CPU_DEVICE"); at != std::string::npos)
        options.erase(at, std::strlen("-DKPRV_CPU_DEVICE"));
    options += " -cl-kernel-arg-info";
    if (clBuildProgram(program, 1, &device, options.c_str(), nullptr, nullptr) != CL_SUCCESS) {
        std::size_t size = 0;
        clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size);
        std::string log(size, '\0');
        clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, size, log.data(), nullptr);
        ADD_FAILURE() << "the OpenCL program did not build with " << options << ":\n" << log;
        return {};
    }
    cl_uint count = 0;
    e = clCreateKernelsInProgram(program, 0, nullptr, &count);
    EXPECT_EQ(e, CL_SUCCESS);
    EXPECT_GT(count, 0u);
    std::vector<cl_kernel> kernels(count);
    clCreateKernelsInProgram(program, count, kernels.data(), nullptr);
    std::map<std::string, ClKernel> out;
    for (cl_kernel k : kernels) {
        char name[256] = {};
        clGetKernelInfo(k, CL_KERNEL_FUNCTION_NAME, sizeof name - 1, name, nullptr);
        cl_uint args = 0;
        clGetKernelInfo(k, CL_KERNEL_NUM_ARGS, sizeof args, &args, nullptr);
        ClKernel& entry = out[name];
        EXPECT_EQ(clGetKernelWorkGroupInfo(k, device, CL_KERNEL_COMPILE_WORK_GROUP_SIZE,
                                           sizeof entry.group, entry.group, nullptr),
                  CL_SUCCESS)
            << name;
        for (cl_uint a = 0; a < args; ++a) {
            char type[256] = {};
            cl_kernel_arg_address_qualifier space = 0;
            clGetKernelArgInfo(k, a, CL_KERNEL_ARG_TYPE_NAME, sizeof type - 1, type, nullptr);
            clGetKernelArgInfo(k, a, CL_KERNEL_ARG_ADDRESS_QUALIFIER, sizeof space, &space,
                               nullptr);
            entry.arguments.emplace_back(type, space);
        }
        clReleaseKernel(k);
    }
    clReleaseProgram(program);
    clReleaseContext(context);
    return out;
}

}  // namespace

TEST(CudaModule, HoldsEveryKernelOfTheOpenClProgramWithTheSameParameters) {
    std::ifstream file(KOPRAVEL_CUDA_FATBIN_PATH, std::ios::binary);
    ASSERT_TRUE(file) << KOPRAVEL_CUDA_FATBIN_PATH;
    const std::vector<std::uint8_t> fatbin{std::istreambuf_iterator<char>(file), {}};
    const auto images = cubins(fatbin);
    ASSERT_FALSE(images.empty());

    std::string why;
    const auto program = opencl_kernels(why);
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_FALSE(program.empty());

    for (std::size_t i = 0; i < images.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "machine code " << i + 1 << " of " << images.size());
        const Kernels module = kernels_of(images[i]);
        std::set<std::string> module_names, program_names;
        for (const auto& [name, _] : module) module_names.insert(name);
        for (const auto& [name, _] : program) program_names.insert(name);
        ASSERT_EQ(module_names, program_names);
        for (const auto& [name, kernel] : program) {
            const auto& parameters = module.at(name);
            ASSERT_EQ(parameters.size(), kernel.arguments.size()) << name;
            for (std::size_t a = 0; a < parameters.size(); ++a) {
                const auto& [type, space] = kernel.arguments[a];
                const std::size_t expected = cuda_size(type, space);
                EXPECT_NE(expected, 0u)
                    << name << " argument " << a << ": type " << type << " has no known CUDA size";
                EXPECT_EQ(parameters[a].size, expected)
                    << name << " argument " << a << " (" << type << ")";
            }
        }
    }
}

// A CUDA module keeps only the thread count of a fixed-group kernel, so the launch takes the
// shape from the table the build read from the kernel program: it must hold exactly the
// kernels the OpenCL program requires a group size of, with the same shapes (in the GPU layout,
// the one CUDA has), or the tiled kernels would run in blocks their tiles do not fit.
TEST(CudaModule, GroupShapeTableMatchesTheOpenClProgramsRequiredGroups) {
    std::string why;
    const auto program = opencl_kernels(why);
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_FALSE(program.empty());

    std::map<std::string, std::vector<std::size_t>> required, table;
    for (const auto& [name, kernel] : program) {
        if (kernel.group[0] != 0)
            required[name] = {kernel.group[0], kernel.group[1], kernel.group[2]};
    }
    for (const auto& shape : kopravel::cuda::fixed_group_shapes())
        table[shape.kernel] = {shape.x, shape.y, 1};
    EXPECT_FALSE(required.empty());
    EXPECT_EQ(table, required);
    for (const auto& [name, _] : program) {
        const auto* shape = kopravel::cuda::fixed_group_shape(name.c_str());
        EXPECT_EQ(shape != nullptr, required.count(name) == 1) << name;
    }
}