// Program build and kernel lookup: the carried program's parts (or a text
// exported under a library path) are built once per device and context, kept
// in memory, and kept on disk as device binaries in the user's cache folder. A
// kernel of the carried program is looked up in the part that defines it, and
// only that part is built. Builds run outside the program-build lock, so parts
// build side by side (Prepare.cpp starts them off the host's thread); a second
// request for a binary being built waits for that build.
//
// A cache file is a header of three 64-bit words (the tag "KPRVCLB1", the binary's length in
// bytes, the FNV-1a hash of its bytes) followed by the binary. Some drivers abort the process
// when they are handed a damaged binary, so a file whose header does not match its contents
// never reaches the driver: the program is built from its text and the file replaced.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "OpenCL.h"
#include "kopravel/Hash.h"
#include "kopravel/ofx/Identity.h"

namespace kopravel::opencl {

namespace {

// Program-build lock: the caches below. Taken inside the launch lock by functions and launches,
// alone by the builds started ahead of renders; never held while a driver compiles.
std::mutex& build_mutex() {
    static std::mutex mutex;
    return mutex;
}

using ProgramKey = std::tuple<cl_context, cl_device_id, std::uint64_t>;
using KernelKey = std::tuple<cl_context, cl_device_id, std::string>;
// A program text's hash and what its binary is built for (built_for).
using BinaryKey = std::pair<std::uint64_t, std::string>;

struct Caches {
    std::map<KernelKey, cl_kernel> kernels;
    std::map<ProgramKey, cl_program> programs;
    // Device binaries by (program text hash, what they are built for): a second context on
    // the same device loads the binary instead of compiling again, also when there is no cache
    // folder.
    std::map<BinaryKey, std::vector<unsigned char>> binaries;
    // Binaries being made now (in any context); a request for one of them waits for `built`.
    std::set<BinaryKey> building;
    // Programs built from source whose binary is not taken yet (a reference each).
    std::map<BinaryKey, cl_program> unsaved;
    std::condition_variable built;
    ProgramCacheStats stats;
};

// Waits on `built` until `ready()`. Through wait_for: GCC 12's libstdc++ gives the plain wait() the
// symbol version GLIBCXX_3.4.30, past what the .ofx may need (README: run-time requirements);
// wait_for is inline over the C library.
template <class Ready>
void await_built(std::condition_variable& built, std::unique_lock<std::mutex>& lock, Ready ready) {
    while (!ready()) built.wait_for(lock, std::chrono::seconds(1));
}

Caches& caches() {
    static Caches c;
    return c;
}

// The programs and kernels of the cache are never released: they live as long as the process.
// The leak checker looks at them when the process ends, after the cache's maps are gone, so it
// is told (with what the driver keeps for them); any other OpenCL object still reports.
void kept_for_the_process([[maybe_unused]] const void* object) {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_ignore_object(object);
#endif
}

std::string device_name(cl_device_id device) {
    char buffer[1024] = {};
    if (clGetDeviceInfo(device, CL_DEVICE_NAME, sizeof buffer - 1, buffer, nullptr) != CL_SUCCESS) {
        throw std::runtime_error("Unable to get OpenCL device info");
    }
    return std::string(buffer, strnlen(buffer, sizeof buffer));
}

// A text the driver answers to `ask` (size, buffer, size out), as clGetDeviceInfo and
// clGetPlatformInfo take them; empty when it does not answer.
template <typename Ask>
std::string info_text(Ask ask) {
    std::size_t size = 0;
    if (ask(0, nullptr, &size) != CL_SUCCESS || size == 0) return {};
    std::string text(size, '\0');
    if (ask(size, text.data(), nullptr) != CL_SUCCESS) return {};
    return std::string(text.c_str());
}

std::string device_text(cl_device_id device, cl_device_info what) {
    return info_text([&](std::size_t size, void* out, std::size_t* answered) {
        return clGetDeviceInfo(device, what, size, out, answered);
    });
}

std::string platform_version(cl_device_id device) {
    cl_platform_id platform = nullptr;
    if (clGetDeviceInfo(device, CL_DEVICE_PLATFORM, sizeof platform, &platform, nullptr) !=
            CL_SUCCESS ||
        !platform)
        return {};
    return info_text([&](std::size_t size, void* out, std::size_t* answered) {
        return clGetPlatformInfo(platform, CL_PLATFORM_VERSION, size, out, answered);
    });
}

// What a device binary is built for: the device, the build options (a binary built for the
// CPU work layout or another language version is never loaded for the other) and the versions
// of the platform, the driver and the device, so an updated driver never receives the binaries
// of the one before it.
std::string built_for(cl_device_id device) {
    return device_name(device) + "\n" + build_options(device) + "\n" + platform_version(device) +
           "\n" + device_text(device, CL_DRIVER_VERSION) + "\n" +
           device_text(device, CL_DEVICE_VERSION);
}

std::string hex(std::uint64_t value, bool pad) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, pad ? "%016llx" : "%llx",
                  static_cast<unsigned long long>(value));
    return buffer;
}

// The cache folder when it is usable: created private (0700) when missing;
// one owned by somebody else is not used.
std::string private_cache_folder() {
    const std::string folder = kopravel::ofx::get_kernel_cache_path();
    if (folder.empty()) return {};
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0) {
        // Create the parents as needed, the folder itself private.
        const auto slash = folder.find_last_of('/');
        if (slash != std::string::npos && slash > 0) {
            std::string parent = folder.substr(0, slash);
            std::string partial;
            for (std::size_t i = 0; i <= parent.size(); ++i) {
                if (i == parent.size() || (parent[i] == '/' && i > 0)) {
                    partial = parent.substr(0, i);
                    mkdir(partial.c_str(), 0755);
                }
            }
        }
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
        if (lstat(folder.c_str(), &st) != 0) return {};
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return {};
    if ((st.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0) return {};
    return folder;
}

// The whole file; false when it cannot be opened or read, or is no regular file (an empty
// file reads as empty). The open does not block: a FIFO in the file's place would otherwise
// wait for a writer.
bool read_file(const std::string& path, std::vector<unsigned char>& out) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok) {
        out.resize(static_cast<std::size_t>(st.st_size));
        std::size_t done = 0;
        while (ok && done < out.size()) {
            const ssize_t n = read(fd, out.data() + done, out.size() - done);
            if (n <= 0)
                ok = false;
            else
                done += static_cast<std::size_t>(n);
        }
    }
    close(fd);
    return ok;
}

// Written through a private temporary file renamed over the target, so a
// reader never sees half a file.
bool write_file(const std::string& path, const std::vector<unsigned char>& data) {
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) return false;
    bool ok = true;
    std::size_t done = 0;
    while (ok && done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n <= 0)
            ok = false;
        else
            done += static_cast<std::size_t>(n);
    }
    ok = close(fd) == 0 && ok;
    if (ok) ok = rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) unlink(temp.c_str());
    return ok;
}

constexpr char kBinaryTag[8] = {'K', 'P', 'R', 'V', 'C', 'L', 'B', '1'};
constexpr std::size_t kHeaderSize = sizeof kBinaryTag + 2 * sizeof(std::uint64_t);

// The cache file's contents for a device binary: header, then the binary.
std::vector<unsigned char> with_header(const std::vector<unsigned char>& binary) {
    std::vector<unsigned char> file(kHeaderSize + binary.size());
    const std::uint64_t length = binary.size();
    const std::uint64_t checksum = fnv1a64(binary.data(), binary.size());
    std::memcpy(file.data(), kBinaryTag, sizeof kBinaryTag);
    std::memcpy(file.data() + sizeof kBinaryTag, &length, sizeof length);
    std::memcpy(file.data() + sizeof kBinaryTag + sizeof length, &checksum, sizeof checksum);
    if (!binary.empty()) std::memcpy(file.data() + kHeaderSize, binary.data(), binary.size());
    return file;
}

// The device binary of a cache file's contents, or false when the header is missing or does not
// match the bytes that follow it (a truncated, extended or altered file).
bool strip_header(std::vector<unsigned char>& file) {
    if (file.size() <= kHeaderSize || std::memcmp(file.data(), kBinaryTag, sizeof kBinaryTag) != 0)
        return false;
    std::uint64_t length = 0;
    std::uint64_t checksum = 0;
    std::memcpy(&length, file.data() + sizeof kBinaryTag, sizeof length);
    std::memcpy(&checksum, file.data() + sizeof kBinaryTag + sizeof length, sizeof checksum);
    if (length != file.size() - kHeaderSize) return false;
    if (checksum != fnv1a64(file.data() + kHeaderSize, file.size() - kHeaderSize)) return false;
    file.erase(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(kHeaderSize));
    return true;
}

std::string build_log(cl_program program, cl_device_id device) {
    std::size_t size = 0;
    clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size);
    std::string log(size, '\0');
    if (size)
        clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, size, log.data(), nullptr);
    while (!log.empty() && log.back() == '\0') log.pop_back();
    return "[" + std::to_string(size) + "] " + log;
}

std::vector<unsigned char> program_binary(cl_program program) {
    cl_uint devices = 0;
    if (clGetProgramInfo(program, CL_PROGRAM_NUM_DEVICES, sizeof devices, &devices, nullptr) !=
            CL_SUCCESS ||
        devices == 0) {
        throw std::runtime_error("Unable to get CL_PROGRAM_NUM_DEVICES");
    }
    std::vector<std::size_t> sizes(devices);
    if (clGetProgramInfo(program, CL_PROGRAM_BINARY_SIZES, sizeof(std::size_t) * devices,
                         sizes.data(), nullptr) != CL_SUCCESS) {
        throw std::runtime_error("Unable to get CL_PROGRAM_BINARY_SIZES");
    }
    std::vector<std::vector<unsigned char>> binaries(devices);
    std::vector<unsigned char*> pointers(devices);
    for (cl_uint i = 0; i < devices; ++i) {
        binaries[i].resize(sizes[i]);
        pointers[i] = binaries[i].data();
    }
    if (clGetProgramInfo(program, CL_PROGRAM_BINARIES, sizeof(unsigned char*) * devices,
                         pointers.data(), nullptr) != CL_SUCCESS) {
        throw std::runtime_error("Unable to get CL_PROGRAM_BINARIES");
    }
    return std::move(binaries[0]);
}

// A program from a device binary, or null when the driver rejects it.
cl_program program_from_binary(cl_context context, cl_device_id device,
                               const std::vector<unsigned char>& binary,
                               const std::string& options) {
    const unsigned char* data = binary.data();
    const std::size_t size = binary.size();
    cl_int status = CL_SUCCESS;
    cl_int e = CL_SUCCESS;
    cl_program program = clCreateProgramWithBinary(context, 1, &device, &size, &data, &status, &e);
    if (e != CL_SUCCESS || status != CL_SUCCESS || !program) {
        if (program) clReleaseProgram(program);
        return nullptr;
    }
    if (clBuildProgram(program, 1, &device, options.c_str(), nullptr, nullptr) != CL_SUCCESS) {
        clReleaseProgram(program);
        return nullptr;
    }
    return program;
}

cl_program program_from_source(cl_context context, cl_device_id device, const std::string& text,
                               const std::string& options, const std::string& library_path,
                               const std::string& kernel_name) {
    const char* data = text.data();
    const std::size_t size = text.size();
    cl_int e = CL_SUCCESS;
    cl_program program = clCreateProgramWithSource(context, 1, &data, &size, &e);
    if (e != CL_SUCCESS || !program)
        throw std::runtime_error("Unable to create OpenCL program from exampleKernel.cl");
    if (clBuildProgram(program, 1, &device, options.c_str(), nullptr, nullptr) != CL_SUCCESS) {
        const std::string log = build_log(program, device);
        clReleaseProgram(program);
        throw std::runtime_error("Unable to build OpenCL program from: '" + library_path +
                                 "' on: " + kernel_name + ": \n" + log);
    }
    return program;
}

// Marks a binary as being made (waiting first for another thread making it) until the object
// goes; the lock is held again when it goes, and whoever waits for the binary is woken.
class Making {
public:
    Making(Caches& c, std::unique_lock<std::mutex>& lock, const BinaryKey& key)
        : c_(c), lock_(lock), key_(key) {
        c_.building.insert(key_);
    }
    ~Making() {
        if (!lock_.owns_lock()) lock_.lock();
        c_.building.erase(key_);
        c_.built.notify_all();
    }
    Making(const Making&) = delete;
    Making& operator=(const Making&) = delete;

private:
    Caches& c_;
    std::unique_lock<std::mutex>& lock_;
    const BinaryKey& key_;
};

std::string cache_file(std::uint64_t text_hash, const std::string& built_for) {
    const std::string folder = private_cache_folder();
    return folder.empty() ? std::string()
                          : folder + "/" + hex(text_hash, true) + "_" +
                                hex(fnv1a64(built_for), false);
}

// Takes the binary of a program built from source and not saved yet (under the lock, which it
// gives up while the driver works): into memory and the cache file. False when there is none
// or the driver does not give it.
bool save_binary(Caches& c, std::unique_lock<std::mutex>& lock, const BinaryKey& key) {
    const auto it = c.unsaved.find(key);
    if (it == c.unsaved.end()) return false;
    cl_program program = it->second;
    c.unsaved.erase(it);
    Making making(c, lock, key);
    lock.unlock();
    std::vector<unsigned char> binary;
    try {
        binary = program_binary(program);
    } catch (const std::runtime_error&) {
    }
    clReleaseProgram(program);
    const std::string file = binary.empty() ? std::string() : cache_file(key.first, key.second);
    const bool written = !file.empty() && write_file(file, with_header(binary));
    lock.lock();
    if (binary.empty()) return false;
    c.stats.cache_files_written += written ? 1 : 0;
    c.binaries[key] = std::move(binary);
    return true;
}

// Whether a program built from source for the device has its binary taken later, when no kernel
// runs, rather than with the build. A GPU driver compiles the kernels at the build and hands the
// binary over at once. A CPU device's driver may compile every kernel again when the binary is
// asked for: PoCL does, holds the compiles of every launch meanwhile, and aborts the process
// when a kernel finishes while it makes a binary.
bool binary_comes_later(cl_device_id device) {
    cl_device_type type = 0;
    return clGetDeviceInfo(device, CL_DEVICE_TYPE, sizeof type, &type, nullptr) == CL_SUCCESS &&
           (type & CL_DEVICE_TYPE_CPU) != 0;
}

// The built program of a text for the context's device: memory first, then a device binary
// (memory or disk), else the source; a rejected binary is dropped and the program built from
// source. The driver works outside the build lock; a binary already being made (any context)
// is waited for, then taken. The binary of a program built from source is kept in memory and
// on disk, with the build or later (binary_comes_later, save_one_binary).
cl_program get_program(const Context& ctx, std::uint64_t key, const std::string& text,
                       std::uint64_t text_hash, const std::string& library_path,
                       const std::string& kernel_name) {
    auto& c = caches();
    const ProgramKey program_key{ctx.context, ctx.device, key};
    {
        std::lock_guard lock(build_mutex());
        if (auto it = c.programs.find(program_key); it != c.programs.end()) return it->second;
    }
    const std::string options = build_options(ctx.device);
    // A binary belongs to the text and to what it was built for.
    const BinaryKey binary_key{text_hash, built_for(ctx.device)};

    std::unique_lock lock(build_mutex());
    await_built(c.built, lock,
                [&] { return c.programs.count(program_key) || !c.building.count(binary_key); });
    if (auto it = c.programs.find(program_key); it != c.programs.end()) return it->second;
    // Built in another context and its binary not taken yet: taken now, it serves here too.
    (void)save_binary(c, lock, binary_key);
    std::vector<unsigned char> binary;
    if (auto it = c.binaries.find(binary_key); it != c.binaries.end()) binary = it->second;
    Making making(c, lock, binary_key);
    lock.unlock();

    bool from_disk = false;
    bool damaged = false;
    const std::string file = cache_file(text_hash, binary_key.second);
    if (binary.empty() && !file.empty() && read_file(file, binary)) {
        from_disk = strip_header(binary);
        damaged = !from_disk;
        if (damaged) binary.clear();
    }
    cl_program program = nullptr;
    bool rejected = false;
    if (!binary.empty()) {
        program = program_from_binary(ctx.context, ctx.device, binary, options);
        rejected = program == nullptr;
    }
    const bool from_source = program == nullptr;
    // Without a cache folder the binary serves only a second context of the device, which takes
    // it when it asks.
    const bool later = from_source && (file.empty() || binary_comes_later(ctx.device));
    std::vector<unsigned char> built;
    bool written = false;
    if (from_source) {
        program =
            program_from_source(ctx.context, ctx.device, text, options, library_path, kernel_name);
        if (!later) {
            try {
                built = program_binary(program);
            } catch (...) {
                clReleaseProgram(program);
                throw;
            }
            written = !file.empty() && write_file(file, with_header(built));
        }
    }

    lock.lock();
    c.stats.damaged_cache_files += damaged ? 1 : 0;
    c.stats.rejected_binaries += rejected ? 1 : 0;
    if (rejected) c.binaries.erase(binary_key);
    if (from_source) {
        ++c.stats.built_from_source;
        if (later) {
            clRetainProgram(program);
            c.unsaved[binary_key] = program;
        } else {
            c.stats.cache_files_written += written ? 1 : 0;
            c.binaries[binary_key] = std::move(built);
        }
    } else {
        ++c.stats.loaded_from_binary;
        if (from_disk) c.binaries[binary_key] = std::move(binary);
    }
    c.programs[program_key] = program;
    kept_for_the_process(program);
    return program;
}

// The texts of the carried program's parts with their hashes, copied once (tests may replace
// one).
struct PartText {
    std::string text;
    std::uint64_t hash = 0;
};
std::vector<PartText>& part_texts() {
    static std::vector<PartText> texts = [] {
        std::vector<PartText> out(kopravel::ofx::kernel_parts().size());
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i].hash = kopravel::ofx::get_kernel_part_source(i, out[i].text);
        return out;
    }();
    return texts;
}

const std::string& carried_part(std::size_t part, std::uint64_t& hash) {
    std::lock_guard lock(build_mutex());
    const auto& t = part_texts().at(part);
    hash = t.hash;
    return t.text;
}

}  // namespace

std::string build_options(cl_device_id device) {
    bool has_cl20 = false;
    char version[256] = {};
    if (clGetDeviceInfo(device, CL_DEVICE_OPENCL_C_VERSION, sizeof version - 1, version, nullptr) ==
        CL_SUCCESS) {
        int major = 0;
        int minor = 0;
        if (std::sscanf(version, "OpenCL C %d.%d", &major, &minor) == 2 && major == 2)
            has_cl20 = true;
    }
#ifdef CL_DEVICE_OPENCL_C_ALL_VERSIONS
    if (!has_cl20) {
        std::size_t size = 0;
        if (clGetDeviceInfo(device, CL_DEVICE_OPENCL_C_ALL_VERSIONS, 0, nullptr, &size) ==
                CL_SUCCESS &&
            size > 0) {
            std::vector<cl_name_version> versions(size / sizeof(cl_name_version));
            if (clGetDeviceInfo(device, CL_DEVICE_OPENCL_C_ALL_VERSIONS, size, versions.data(),
                                nullptr) == CL_SUCCESS) {
                for (const auto& v : versions) {
                    if (CL_VERSION_MAJOR(v.version) == 2) has_cl20 = true;
                }
            }
        }
    }
#endif
    return build_options(has_cl20, cpu_kernel_layout(device));
}

std::string build_options(bool cl20, bool cpu_layout) {
    return std::string(cl20 ? "-cl-std=CL2.0" : "-cl-std=CL1.2") +
           " -cl-kernel-arg-info -cl-unsafe-math-optimizations -cl-single-precision-constant" +
           (cpu_layout ? " -DKPRV_CPU_DEVICE" : "");
}

bool cpu_kernel_layout(cl_device_id device) {
    static const std::string chosen = [] {
        const char* v = std::getenv("KOPRAVEL_KERNEL_LAYOUT");
        return std::string(v ? v : "");
    }();
    if (chosen == "cpu") return true;
    if (chosen == "gpu") return false;
    cl_device_type type = 0;
    if (clGetDeviceInfo(device, CL_DEVICE_TYPE, sizeof type, &type, nullptr) != CL_SUCCESS)
        return false;
    return (type & CL_DEVICE_TYPE_CPU) != 0;
}

std::string find_embedded_source(const std::string& library_path) {
    std::string symbol = library_path;
    for (char& ch : symbol) {
        if (ch == '.' || ch == '/') ch = '_';
    }
    const std::string length_symbol = symbol + "_len";
    const auto fail = [&](const char* reason) {
        return std::runtime_error("could not find embedded opencl code for '" + library_path +
                                  "' error: " + reason);
    };
    void* handle = dlopen(nullptr, RTLD_NOW);
    if (!handle) throw fail("embedding source is corrupted");
    const auto* text = static_cast<const char*>(dlsym(handle, symbol.c_str()));
    if (!text) throw fail("kernel source is not found");
    const auto* length = static_cast<const std::uint32_t*>(dlsym(handle, length_symbol.c_str()));
    if (!length) throw fail("kernel source size is wrong");
    return std::string(text, *length);
}

cl_kernel find_kernel(const Context& ctx, const std::string& kernel_name,
                      const std::string& library_path) {
    auto& c = caches();
    const KernelKey kernel_key{ctx.context, ctx.device, kernel_name};
    {
        std::lock_guard lock(build_mutex());
        if (auto it = c.kernels.find(kernel_key); it != c.kernels.end()) return it->second;
    }

    std::uint64_t key = 0;
    std::uint64_t text_hash = 0;
    std::string embedded;
    const std::string* text = nullptr;
    if (!library_path.empty()) {
        embedded = find_embedded_source(library_path);
        text = &embedded;
        key = fnv1a64(library_path);
        text_hash = fnv1a64(embedded);
    } else {
        const int part = kopravel::ofx::find_kernel_part(kernel_name);
        if (part < 0) {
            // No part defines it: like a name the program lacks, the kernel is not made.
            std::lock_guard lock(build_mutex());
            c.kernels[kernel_key] = nullptr;
            throw std::runtime_error("Unable to create kernel for: " + kernel_name);
        }
        text = &carried_part(static_cast<std::size_t>(part), text_hash);
        key = text_hash;
    }
    if (text->empty()) {
        throw std::runtime_error("Could not find embedded opencl source code for '" + kernel_name +
                                 "'");
    }

    cl_program program = get_program(ctx, key, *text, text_hash, library_path, kernel_name);
    cl_int e = CL_SUCCESS;
    cl_kernel kernel = clCreateKernel(program, kernel_name.c_str(), &e);
    {
        std::lock_guard lock(build_mutex());
        c.kernels[kernel_key] = kernel;
        if (kernel) kept_for_the_process(kernel);
    }
    if (e != CL_SUCCESS) throw std::runtime_error("Unable to create kernel for: " + kernel_name);
    return kernel;
}

bool carried_part_built(const Context& ctx, std::size_t part) {
    std::uint64_t hash = 0;
    (void)carried_part(part, hash);
    std::lock_guard lock(build_mutex());
    return caches().programs.count({ctx.context, ctx.device, hash}) != 0;
}

void set_carried_part_text(std::size_t part, const std::string& text) {
    std::lock_guard lock(build_mutex());
    auto& t = part_texts().at(part);
    if (text.empty())
        t.hash = kopravel::ofx::get_kernel_part_source(part, t.text);
    else
        t.hash = fnv1a64(t.text = text);
}

void build_carried_part(const Context& ctx, std::size_t part) {
    std::uint64_t hash = 0;
    const std::string& text = carried_part(part, hash);
    (void)get_program(ctx, hash, text, hash, {}, kopravel::ofx::kernel_parts().at(part).name);
}

bool save_one_binary() {
    // Without a cache folder a binary waits for a second context to ask for it.
    if (private_cache_folder().empty()) return false;
    auto& c = caches();
    std::unique_lock lock(build_mutex());
    while (!c.unsaved.empty()) {
        const BinaryKey key = c.unsaved.begin()->first;
        await_built(c.built, lock, [&] { return !c.building.count(key); });
        if (save_binary(c, lock, key)) return true;
    }
    return false;
}

void save_unsaved_binaries() {
    while (save_one_binary()) {
    }
}

bool unsaved_binaries() {
    if (private_cache_folder().empty()) return false;
    std::lock_guard lock(build_mutex());
    return !caches().unsaved.empty();
}

ProgramCacheStats program_cache_stats() {
    std::lock_guard lock(build_mutex());
    return caches().stats;
}

void clear_program_cache() {
    std::lock_guard launch(launch_mutex());
    std::unique_lock lock(build_mutex());
    auto& c = caches();
    await_built(c.built, lock, [&] { return c.building.empty(); });
    for (auto& [key, kernel] : c.kernels) {
        if (kernel) clReleaseKernel(kernel);
    }
    for (auto& [key, program] : c.programs) clReleaseProgram(program);
    for (auto& [key, program] : c.unsaved) clReleaseProgram(program);
    c.unsaved.clear();
    c.kernels.clear();
    c.programs.clear();
    c.binaries.clear();
}

std::string binary_cache_file(std::uint64_t text_hash, cl_device_id device) {
    const std::string folder = private_cache_folder();
    if (folder.empty()) return {};
    return folder + "/" + hex(text_hash, true) + "_" + hex(fnv1a64(built_for(device)), false);
}

}  // namespace kopravel::opencl
