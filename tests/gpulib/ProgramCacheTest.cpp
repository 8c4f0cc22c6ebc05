// The carried program: each part built from its text, kept as a device binary in the private
// cache folder, loaded from there, rebuilt when the file is missing or rejected, and built in
// memory only while no cache folder is set.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "GpuTestSupport.h"
#include "OpenCL.h"
#include "kopravel/Hash.h"
#include "kopravel/gpu/Kernel.h"
#include "kopravel/ofx/Identity.h"

namespace kopravel::test {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_all(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// A cache file's header, written here independently: "KPRVCLB1", the length of the binary and
// its FNV-1a hash, each 64-bit little-endian.
std::string framed(const std::string& binary) {
    std::string out = "KPRVCLB1";
    const auto put = [&](std::uint64_t v) {
        for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
    };
    put(binary.size());
    put(fnv1a64(binary));
    return out + binary;
}

// Whether a cache file is well formed: its header matches the bytes after it.
bool well_framed(const std::string& file) {
    return file.size() > 24 && framed(file.substr(24)) == file;
}

class ProgramCacheTest : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        const char* tmp = std::getenv("KOPRAVEL_TEST_TMP");
        root = fs::path(tmp ? tmp : "/tmp") / ("program-cache-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
        opencl::clear_program_cache();
    }
    void TearDown() override {
        ofx::settings::set_kernel_cache_path({});
        opencl::clear_program_cache();
        fs::remove_all(root);
        GpuTest::TearDown();
    }

    // Makes (and drops) one function of the carried program, then keeps the binaries of what
    // it built, as the plug-in does after a frame.
    void touch_program() {
        { Function f(queue, "kernel_kopravel_pass"); }
        opencl::save_unsaved_binaries();
    }

    // The cache file of the part that holds the kernel touch_program() makes.
    fs::path expected_file(const fs::path& folder) {
        std::string text;
        const int part = ofx::find_kernel_part("kernel_kopravel_pass");
        EXPECT_GE(part, 0);
        const auto hash = ofx::get_kernel_part_source(static_cast<std::size_t>(part), text);
        EXPECT_EQ(hash, fnv1a64(text));
        opencl::Context ctx(queue);
        // The device, the build options, and the versions of the platform, the driver and the
        // device: a driver update must never be handed the binaries of the driver before it.
        char name[1024] = {}, platform_version[1024] = {}, driver[1024] = {}, version[1024] = {};
        clGetDeviceInfo(ctx.device, CL_DEVICE_NAME, sizeof name - 1, name, nullptr);
        cl_platform_id platform = nullptr;
        clGetDeviceInfo(ctx.device, CL_DEVICE_PLATFORM, sizeof platform, &platform, nullptr);
        clGetPlatformInfo(platform, CL_PLATFORM_VERSION, sizeof platform_version - 1,
                          platform_version, nullptr);
        clGetDeviceInfo(ctx.device, CL_DRIVER_VERSION, sizeof driver - 1, driver, nullptr);
        clGetDeviceInfo(ctx.device, CL_DEVICE_VERSION, sizeof version - 1, version, nullptr);
        EXPECT_NE(std::string(driver), "");
        const std::string built_for = std::string(name) + "\n" + opencl::build_options(ctx.device) +
                                      "\n" + platform_version + "\n" + driver + "\n" + version;
        char file[64];
        std::snprintf(file, sizeof file, "%016llx_%llx", static_cast<unsigned long long>(hash),
                      static_cast<unsigned long long>(fnv1a64(built_for)));
        return folder / file;
    }

    fs::path root;
};

TEST_F(ProgramCacheTest, BinaryIsWrittenReusedAndRebuilt) {
    const fs::path folder = root / "user" / "opencl_cache";
    ofx::settings::set_kernel_cache_path(folder.string());
    const fs::path file = expected_file(folder);

    const auto s0 = opencl::program_cache_stats();
    touch_program();
    auto s = opencl::program_cache_stats();
    EXPECT_EQ(s.built_from_source, s0.built_from_source + 1);
    EXPECT_EQ(s.cache_files_written, s0.cache_files_written + 1);
    ASSERT_TRUE(fs::exists(file)) << file;
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const std::string good = read_all(file);
    EXPECT_FALSE(good.empty());

    // A second function on the same device finds the program in memory.
    touch_program();
    EXPECT_EQ(opencl::program_cache_stats().built_from_source, s.built_from_source);

    // A fresh process (here: emptied caches) loads the binary.
    opencl::clear_program_cache();
    touch_program();
    s = opencl::program_cache_stats();
    EXPECT_EQ(s.loaded_from_binary, s0.loaded_from_binary + 1);
    EXPECT_EQ(s.built_from_source, s0.built_from_source + 1);

    // Loaded programs run.
    {
        auto source = unique_texture(3, 2);
        auto destination = blank_texture(3, 2);
        PassKernel(queue, source, destination, true).process();
        EXPECT_EQ(read(destination), read(source));
    }

    // Deleted: built from the text and written again.
    opencl::clear_program_cache();
    fs::remove(file);
    touch_program();
    s = opencl::program_cache_stats();
    EXPECT_EQ(s.built_from_source, s0.built_from_source + 2);
    EXPECT_TRUE(fs::exists(file));

    // A well-formed file whose binary the driver refuses: rebuilt from the text and replaced.
    EXPECT_TRUE(well_framed(good));
    opencl::clear_program_cache();
    write_all(file, framed("not a program binary"));
    touch_program();
    s = opencl::program_cache_stats();
    EXPECT_EQ(s.rejected_binaries, s0.rejected_binaries + 1);
    EXPECT_EQ(s.built_from_source, s0.built_from_source + 3);
    EXPECT_TRUE(well_framed(read_all(file)));
    // No temporary files are left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// A damaged file (cut short by a full disk or a crash, altered, or a binary from before the
// header) never reaches the driver, which may abort the process on it: the program is built
// from its text and the file replaced by a good one, which the next start loads.
TEST_F(ProgramCacheTest, DamagedFilesAreRebuiltWithoutReachingTheDriver) {
    const fs::path folder = root / "user" / "opencl_cache";
    ofx::settings::set_kernel_cache_path(folder.string());
    const fs::path file = expected_file(folder);
    touch_program();
    const std::string good = read_all(file);
    ASSERT_TRUE(well_framed(good));
    const std::string binary = good.substr(24);

    std::string flipped = good;
    flipped[24 + binary.size() / 2] ^= 0x20;
    std::string longer_length = good;
    longer_length[8] = static_cast<char>(longer_length[8] + 1);
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"header only", good.substr(0, 24)},
        {"header cut", good.substr(0, 12)},
        {"half", good.substr(0, good.size() / 2)},
        {"one byte short", good.substr(0, good.size() - 1)},
        {"one byte more", good + '\0'},
        {"flipped byte", flipped},
        {"length too long", longer_length},
        {"bare binary of an older cache", binary},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        opencl::clear_program_cache();
        write_all(file, c.bytes);
        const auto before = opencl::program_cache_stats();
        touch_program();
        auto s = opencl::program_cache_stats();
        EXPECT_EQ(s.damaged_cache_files, before.damaged_cache_files + 1);
        EXPECT_EQ(s.rejected_binaries, before.rejected_binaries);
        EXPECT_EQ(s.built_from_source, before.built_from_source + 1);
        EXPECT_EQ(s.cache_files_written, before.cache_files_written + 1);
        EXPECT_TRUE(well_framed(read_all(file)));

        opencl::clear_program_cache();
        touch_program();
        s = opencl::program_cache_stats();
        EXPECT_EQ(s.loaded_from_binary, before.loaded_from_binary + 1);
        EXPECT_EQ(s.built_from_source, before.built_from_source + 1);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// Something other than a file where the cache file belongs is not read, nor waited on (opening
// a FIFO for reading waits for a writer): the program is built from its text. A FIFO is replaced
// by a good file; a folder stays and nothing is written.
TEST_F(ProgramCacheTest, NoFileInPlaceOfTheCacheFileIsBuiltFromText) {
    const fs::path folder = root / "user" / "opencl_cache";
    ofx::settings::set_kernel_cache_path(folder.string());
    const fs::path file = expected_file(folder);
    touch_program();
    ASSERT_TRUE(fs::exists(file));
    const struct {
        const char* what;
        bool (*make)(const fs::path&);
        bool replaced;
    } cases[] = {
        {"FIFO", [](const fs::path& p) { return ::mkfifo(p.c_str(), 0600) == 0; }, true},
        {"folder", [](const fs::path& p) { return fs::create_directory(p); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        opencl::clear_program_cache();
        fs::remove_all(file);
        ASSERT_TRUE(c.make(file));
        const auto before = opencl::program_cache_stats();
        touch_program();
        const auto s = opencl::program_cache_stats();
        EXPECT_EQ(s.built_from_source, before.built_from_source + 1);
        EXPECT_EQ(s.loaded_from_binary, before.loaded_from_binary);
        EXPECT_EQ(fs::is_regular_file(file) && well_framed(read_all(file)), c.replaced);
    }
}

// A kernel builds the part of the program that defines it, and nothing else: a second kernel of
// the same part builds nothing more, a kernel of another part builds that part. Each part has
// its cache file, named by the hash of its own text.
TEST_F(ProgramCacheTest, AKernelBuildsOnlyItsPart) {
    const fs::path folder = root / "user" / "opencl_cache";
    ofx::settings::set_kernel_cache_path(folder.string());
    const auto& parts = ofx::kernel_parts();
    const int core = ofx::find_kernel_part("kernel_kopravel_pass");
    const int halation = ofx::find_kernel_part("kernel_halation_mask");
    ASSERT_GE(core, 0);
    ASSERT_GE(halation, 0);
    ASSERT_NE(core, halation);
    EXPECT_EQ(ofx::find_kernel_part("kernel_crop"), core);
    EXPECT_EQ(ofx::find_kernel_part("no_such_kernel"), -1);
    const auto files = [&] {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.insert(entry.path().filename().string().substr(0, 16));
        return names;
    };
    const auto prefix = [&](int part) {
        char text[17];
        std::snprintf(text, sizeof text, "%016llx",
                      static_cast<unsigned long long>(parts[static_cast<std::size_t>(part)].hash));
        return std::string(text);
    };

    const auto s0 = opencl::program_cache_stats();
    touch_program();
    EXPECT_EQ(opencl::program_cache_stats().built_from_source, s0.built_from_source + 1);
    EXPECT_EQ(files(), std::set<std::string>{prefix(core)});
    {
        Function crop(queue, "kernel_crop");
    }
    opencl::save_unsaved_binaries();
    EXPECT_EQ(opencl::program_cache_stats().built_from_source, s0.built_from_source + 1);
    {
        Function mask(queue, "kernel_halation_mask");
    }
    opencl::save_unsaved_binaries();
    EXPECT_EQ(opencl::program_cache_stats().built_from_source, s0.built_from_source + 2);
    EXPECT_EQ(files(), (std::set<std::string>{prefix(core), prefix(halation)}));

    // A kernel no part defines is refused like one the program lacks, and builds nothing.
    EXPECT_THROW(Function(queue, "no_such_kernel"), std::runtime_error);
    EXPECT_EQ(opencl::program_cache_stats().built_from_source, s0.built_from_source + 2);
}

// On a CPU device a program's binary is taken after the build, when asked while no kernel runs
// (the plug-in asks after each frame): PoCL compiles every kernel again then, and aborts when a
// kernel finishes meanwhile. A second context of the device that asks first takes it from the
// built program. A GPU's binary comes with the build.
TEST_F(ProgramCacheTest, ACpuDevicesBinaryIsTakenAfterTheBuild) {
    const fs::path folder = root / "user" / "opencl_cache";
    ofx::settings::set_kernel_cache_path(folder.string());
    const fs::path file = expected_file(folder);
    opencl::Context ctx(queue);
    cl_device_type type = 0;
    ASSERT_EQ(clGetDeviceInfo(ctx.device, CL_DEVICE_TYPE, sizeof type, &type, nullptr),
              CL_SUCCESS);
    const bool later = (type & CL_DEVICE_TYPE_CPU) != 0;
    const auto s0 = opencl::program_cache_stats();
    {
        Function f(queue, "kernel_kopravel_pass");
    }
    EXPECT_EQ(opencl::unsaved_binaries(), later);
    EXPECT_EQ(fs::exists(file), !later);
    opencl::save_unsaved_binaries();
    EXPECT_FALSE(opencl::unsaved_binaries());
    auto s = opencl::program_cache_stats();
    EXPECT_EQ(s.cache_files_written, s0.cache_files_written + 1);
    EXPECT_TRUE(well_framed(read_all(file)));

    // Again, with a second context of the device asking before the binary is saved.
    opencl::clear_program_cache();
    fs::remove(file);
    cl_int e = CL_SUCCESS;
    cl_context other = clCreateContext(nullptr, 1, &ctx.device, nullptr, nullptr, &e);
    ASSERT_EQ(e, CL_SUCCESS);
    cl_command_queue other_queue = clCreateCommandQueue(other, ctx.device, 0, &e);
    ASSERT_EQ(e, CL_SUCCESS);
    {
        Function f(queue, "kernel_kopravel_pass");
    }
    {
        Function f(other_queue, "kernel_kopravel_pass");
    }
    s = opencl::program_cache_stats();
    EXPECT_EQ(s.built_from_source, s0.built_from_source + 2);
    EXPECT_EQ(s.loaded_from_binary, s0.loaded_from_binary + 1);
    EXPECT_EQ(s.cache_files_written, s0.cache_files_written + 2);
    EXPECT_FALSE(opencl::unsaved_binaries());
    EXPECT_TRUE(well_framed(read_all(file)));
    opencl::clear_program_cache();
    clReleaseCommandQueue(other_queue);
    clReleaseContext(other);
}

TEST_F(ProgramCacheTest, WithoutCacheFolderBuildsInMemoryOnly) {
    ASSERT_TRUE(ofx::get_kernel_cache_path().empty());
    const auto s0 = opencl::program_cache_stats();
    touch_program();
    const auto s = opencl::program_cache_stats();
    EXPECT_EQ(s.built_from_source, s0.built_from_source + 1);
    EXPECT_EQ(s.cache_files_written, s0.cache_files_written);
    EXPECT_TRUE(opencl::binary_cache_file(1, opencl::Context(queue).device).empty());

    // A second context of the device (a queue past the sixteen of the first) loads the device
    // binary of that build instead of building the text again.
    auto& cache = device_cache();
    const auto id = gpu_device_cache::get_device_id(cache.get_render_devices().front());
    std::vector<const void*> borrowed;
    const void* other = nullptr;
    while (!other && borrowed.size() < 40) {
        borrowed.push_back(cache.get_command_queue(id));
        ASSERT_NE(borrowed.back(), nullptr);
        if (opencl::Context(borrowed.back()).context != opencl::Context(queue).context)
            other = borrowed.back();
    }
    ASSERT_NE(other, nullptr);
    {
        const auto texels = read(unique_texture(3, 2));
        TextureDesc d;
        d.width = 3;
        d.height = 2;
        auto source = TextureHolder::Make(other, d, texels.data());
        auto copy = TextureHolder::Make(other, d);
        PassKernel(other, source, copy, true).process();
        EXPECT_EQ(read(copy), texels);
    }
    const auto second = opencl::program_cache_stats();
    EXPECT_EQ(second.built_from_source, s.built_from_source);
    EXPECT_EQ(second.loaded_from_binary, s.loaded_from_binary + 1);
    for (const void* q : borrowed) EXPECT_TRUE(cache.return_command_queue(q));
}

TEST_F(ProgramCacheTest, FolderOwnedByOthersOrOpenIsMadePrivateOrSkipped) {
    const fs::path folder = root / "open_cache";
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::all);
    ofx::settings::set_kernel_cache_path(folder.string());
    touch_program();
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(fs::exists(expected_file(folder)));
}

TEST(BuildOptionsTest, LanguageVersionFollowsTheDevice) {
    auto devices = device_cache().get_render_devices();
    ASSERT_FALSE(devices.empty());
    const void* q =
        device_cache().get_command_queue(gpu_device_cache::get_device_id(devices.front()));
    opencl::Context ctx(q);
    const std::string options = opencl::build_options(ctx.device);
    char version[256] = {};
    clGetDeviceInfo(ctx.device, CL_DEVICE_OPENCL_C_VERSION, sizeof version - 1, version, nullptr);
    if (std::string(version).rfind("OpenCL C 2.", 0) == 0) {
        EXPECT_EQ(options.rfind("-cl-std=CL2.0 ", 0), 0u);
    }
    EXPECT_NE(
        options.find(
            "-cl-kernel-arg-info -cl-unsafe-math-optimizations -cl-single-precision-constant"),
        std::string::npos);
    device_cache().return_command_queue(q);
}

}  // namespace
}  // namespace kopravel::test

// A program that does not compile, exported like the test program.
extern "C" {
__attribute__((visibility("default"), used)) extern const char tests_gpulib_Broken_cl[] =
    "#line 7 \"framework/shaders/shared/Broken.h\"\n"
    "__kernel void kernel_broken(__global float* out) { out[0] = undefined_function(); }\n";
__attribute__((visibility("default"), used)) extern const std::uint32_t tests_gpulib_Broken_cl_len =
    sizeof(tests_gpulib_Broken_cl) - 1;
}

namespace kopravel::test {
namespace {

TEST_F(GpuTest, BuildErrorsCarryTheLogWithTheSourceFile) {
    try {
        Function f(queue, "kernel_broken", false, "tests/gpulib/Broken.cl");
        FAIL() << "expected a build error";
    } catch (const std::runtime_error& e) {
        const std::string text = e.what();
        EXPECT_EQ(text.rfind("Unable to build OpenCL program from: 'tests/gpulib/Broken.cl' on: "
                             "kernel_broken: \n[",
                             0),
                  0u)
            << text;
        EXPECT_NE(text.find("framework/shaders/shared/Broken.h:7"), std::string::npos) << text;
    }
}

TEST(ProgramTextTest, AssembledWithLineMarkersAndHashed) {
    std::string text;
    const auto hash = ofx::get_kernel_source(text);
    EXPECT_EQ(hash, fnv1a64(text));
    EXPECT_EQ(text.rfind("#line 1 \"framework/shaders/opencl/KopravelKernel.cl\"\n", 0), 0u);
    EXPECT_NE(text.find("#line 1 \"gpulib/include/kopravel/gpu/kernels/types.h\"\n"),
              std::string::npos);
    // CUDA-only headers stay out of the OpenCL text; every header comes once.
    EXPECT_EQ(text.find("cudaTextureObject_t"), std::string::npos);
    const auto first = text.find("#line 1 \"gpulib/include/kopravel/gpu/kernels/common.h\"");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(text.find("#line 1 \"gpulib/include/kopravel/gpu/kernels/common.h\"", first + 1),
              std::string::npos);
}

}  // namespace
}  // namespace kopravel::test
