#pragma once
// Shared declarations of the CUDA backend (private to the library and its tests).
// Every object that works on a stream is a Context: the stream, the driver
// context that owns it and the limits of its device. Each operation makes that
// context current on the calling thread for the driver calls it makes and
// releases it before returning, on failure paths too.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Backend.h"
#include "Driver.h"
#include "GroupShapes.h"
#include "kopravel/gpu/CommandEncoder.h"
#include "kopravel/gpu/MemoryHolder.h"
#include "kopravel/gpu/TextureHolder.h"

namespace kopravel::cuda {

using driver::CUcontext;
using driver::CUdeviceptr;
using driver::CUfunction;
using driver::CUstream;

// What the backend keeps of a device: read once per stream (Context) or per
// device (the device cache).
struct DeviceRecord {
    CUcontext context = nullptr;
    int device_id = 0;
    bool compute_capability_5_or_later = false;
    std::size_t max_threads_per_block = 16;
    int max_threads_dim[3] = {1, 1, 1};
    int max_texture_1d[3] = {1, 1, 1};
    int max_texture_2d[3] = {1, 1, 1};
    int max_texture_3d[3] = {1, 1, 1};
    // The device's largest number of resident blocks per multiprocessor: the
    // block edge of the launch rule.
    int max_blocks_per_multiprocessor = 0;
    int multiprocessors = 0;
    std::string name;
};

// Reads a device's limits; a failed query leaves a field zero (the flag false).
void read_device_limits(int ordinal, DeviceRecord& record);

class Context {
public:
    // Resolves the stream to its driver context, device and limits once per
    // stream (cached for the life of the process). Throws std::runtime_error.
    explicit Context(const void* stream);
    // A context of known device limits, without asking the driver (tests).
    Context(const void* stream, const DeviceRecord& record)
        : stream_(static_cast<CUstream>(const_cast<void*>(stream))), device_ref_(record) {}

    CUstream get_cu_command_queue() const { return stream_; }
    CUcontext get_command_context() const { return device_ref_.context; }
    const DeviceRecord& device() const { return device_ref_; }
    bool compute_capability_5_or_later() const { return device_ref_.compute_capability_5_or_later; }

    void push() const;
    void pop() const;
    // Free and total bytes of the device (both 0 when they cannot be read).
    void get_memory_info(std::size_t& total, std::size_t& free) const;
    TextureInfo texture_info(TextureDesc::Type type) const;

protected:
    CUstream stream_ = nullptr;
    DeviceRecord device_ref_;
};

// The context of a Context current for a scope.
class Current {
public:
    explicit Current(const Context& context) : context_(context) { context_.push(); }
    ~Current() {
        try {
            context_.pop();
        } catch (...) {
        }
    }
    Current(const Current&) = delete;
    Current& operator=(const Current&) = delete;

private:
    const Context& context_;
};

class Command final : public impl::Command, public Context {
public:
    Command(const void* stream, bool wait) : impl::Command(wait), Context(stream) {}
    const void* get_command_queue() const override { return stream_; }
    TextureInfo get_texture_info(TextureDesc::Type type) const override {
        return texture_info(type);
    }
};

// Kernel arguments by index: entry i of args() points at the bytes of
// argument i. Values are copied and kept until the encoder is destroyed;
// buffers pass the address of their device pointer and textures the address
// of their record, whose leading bytes are the kernel's texture parameter.
class CommandEncoder final : public kopravel::CommandEncoder {
public:
    // kernel_max_threads: the most threads a block of this kernel may have
    // (0: the device's limit).
    // argument_count: the kernel's parameters.
    // group: the kernel's fixed group shape (width and height 0: none).
    CommandEncoder(const Context& context, std::string kernel_name,
                   std::size_t kernel_max_threads = 0, std::size_t argument_count = 0,
                   Size group = {0, 0, 1});

    std::size_t get_block_max_size() const override;
    std::size_t get_argument_count() const override { return argument_count_; }
    using kopravel::CommandEncoder::ask_compute_size;
    // Blocks of the kernel's fixed group shape when it has one; otherwise blocks
    // of e x e threads, e the device's resident blocks per multiprocessor (fewer
    // when the kernel allows fewer threads). A grid of whole blocks covers the
    // extent, one layer per depth slice.
    ComputeSize ask_compute_size(std::size_t width, std::size_t height,
                                 std::size_t depth) const override;

    using kopravel::CommandEncoder::set;
    void set(const std::array<bool, 4>& value, unsigned int index) override;
    void set(const std::array<bool, 3>& value, unsigned int index) override;
    void set(const std::array<bool, 2>& value, unsigned int index) override;
    void set(const void* bytes, std::size_t length, unsigned int index) override;
    void set(const std::shared_ptr<kopravel::MemoryHolder>& buffer, unsigned int index) override;
    void set(const std::shared_ptr<kopravel::TextureHolder>& texture, unsigned int index) override;

    // The argument pointers for the launch; throws when one is unset.
    void** launch_arguments();
    std::size_t argument_count() const { return args_.size(); }
    // The pointer at an index (null when unset or out of range).
    const void* argument(unsigned int index) const;
    const std::string& kernel_name() const { return kernel_name_; }

private:
    void put(unsigned int index, const void* pointer);

    const Context& context_;
    std::string kernel_name_;
    std::size_t kernel_max_threads_ = 0;
    std::size_t argument_count_ = 0;
    Size group_;
    std::vector<void*> args_;
    std::vector<std::shared_ptr<std::vector<std::uint8_t>>> values_;
};

class Function final : public impl::Function {
public:
    // Finds the kernel in the module at library_path (the plug-in's module
    // when empty), loading the module once per stream. Throws std::runtime_error.
    Function(const Command& command, const std::string& kernel_name,
             const std::string& library_path);

    kopravel::CommandEncoder& get_encoder() override { return *encoder_; }
    void execute(
        const std::function<kopravel::CommandEncoder::Size(kopravel::CommandEncoder&)>& block,
        bool wait) override;

private:
    const Command& command_;
    CUfunction kernel_ = nullptr;
    std::size_t kernel_max_threads_ = 0;
    std::size_t argument_count_ = 0;
    CommandEncoder::Size group_{0, 0, 1};      // the fixed group shape, if any
    std::unique_ptr<CommandEncoder> encoder_;  // geometry questions
};

// The module a kernel is looked up in when no library path is given.
std::string default_module_path();

namespace nvcc {
// Texture records: what a kernel receives for a texture argument is the
// leading part of one of these (gpu/kernels/cuda/texture1d.h, texture2d.h,
// texture3d.h). Extents are texel counts; `dispatch` is never read by kernels.
struct texture1d {
    std::uint64_t dispatch = 0;
    std::uint64_t texture = 0;
    std::uint64_t surface = 0;
    std::uint64_t width = 0;
    std::uint8_t normalized = 1;
    std::uint8_t padding[7] = {};
    driver::CUarray mem = nullptr;
};
struct texture2d {
    std::uint64_t dispatch = 0;
    std::uint64_t texture = 0;
    std::uint64_t surface = 0;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint8_t normalized = 1;
    std::uint8_t is_half = 0;
    std::uint8_t padding[6] = {};
    std::uint64_t element_size = 0;
    driver::CUarray mem = nullptr;
};
struct texture3d {
    std::uint64_t dispatch = 0;
    std::uint64_t texture = 0;
    std::uint64_t surface = 0;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t depth = 0;
    std::uint8_t normalized = 1;
    std::uint8_t is_half = 0;
    std::uint8_t padding[6] = {};
    std::uint64_t element_size = 0;
    driver::CUarray mem = nullptr;
};
// The bytes of each record a kernel parameter covers.
inline constexpr std::size_t kTexture1dParameterSize = 40;
inline constexpr std::size_t kTexture2dParameterSize = 56;
inline constexpr std::size_t kTexture3dParameterSize = 64;
}  // namespace nvcc

// How a pixel format is kept on a device.
struct TexelLayout {
    driver::CUarray_format format = driver::CU_AD_FORMAT_FLOAT;
    std::size_t array_bytes = 16;  // bytes of a texel in the array
    std::size_t host_bytes = 16;   // bytes of a texel in host or device buffers
    bool is_half = false;          // 16-bit floats kept as 16-bit integers
    bool half_as_float = false;    // 16-bit floats kept as 32-bit floats (converted on copies)
    bool filter = true;            // the texture object filters linearly
    bool read_as_integer = false;
};
TexelLayout texel_layout(const TextureDesc& desc, bool compute_capability_5_or_later);

class TextureHolder final : public kopravel::TextureHolder, public Context {
public:
    TextureHolder(const void* stream, const TextureDesc& desc, const void* from_memory,
                  bool is_device_buffer);
    ~TextureHolder() override;

    const void* get_command_queue() const override { return stream_; }
    const void* get_memory() override { return record(); }
    const void* get_memory() const override { return record(); }
    Error get_bytes(void* buffer, std::size_t length) const override;
    using kopravel::TextureHolder::get_bytes;
    Error copy_to_device(const void* device_buffer) const override;

private:
    const void* record() const;
    void create(const void* from_memory, bool is_device_buffer);
    void release() noexcept;
    Error copy_out(void* buffer, bool to_device) const;
    // One asynchronous copy of the whole picture between the array and linear memory (host or
    // device) whose rows are `pitch` bytes apart.
    void copy_array(bool into_array, void* linear, driver::CUmemorytype type,
                    std::size_t pitch) const;

    TexelLayout layout_;
    nvcc::texture1d r1_;
    nvcc::texture2d r2_;
    nvcc::texture3d r3_;
    driver::CUarray array_ = nullptr;
    std::uint64_t texture_ = 0;
    std::uint64_t surface_ = 0;
};

class MemoryHolder final : public kopravel::MemoryHolder, public Context {
public:
    MemoryHolder(const void* stream, const void* buffer, std::size_t length,
                 TextureDesc::MemFlags flags);
    MemoryHolder(const void* stream, const void* device_memory);
    ~MemoryHolder() override;

    std::size_t get_length() const override { return length_; }
    const void* get_memory() override { return reinterpret_cast<const void*>(memobj_); }
    const void* get_memory() const override { return reinterpret_cast<const void*>(memobj_); }
    const void* get_memory_ref() override { return memobj_ ? &memobj_ : nullptr; }
    const void* get_memory_ref() const override { return memobj_ ? &memobj_ : nullptr; }
    Error get_bytes(void* buffer, std::size_t length) const override;
    using kopravel::MemoryHolder::get_bytes;

private:
    CUdeviceptr memobj_ = 0;
    std::size_t length_ = 0;
    bool owner_ = false;
};

// printf-style text in a 1024-byte buffer, without prefix.
std::string format_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace kopravel::cuda
