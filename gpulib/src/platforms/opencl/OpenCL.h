#pragma once
// Shared declarations of the OpenCL backend (private to the library and its tests).

#ifndef CL_USE_DEPRECATED_OPENCL_1_2_APIS
#define CL_USE_DEPRECATED_OPENCL_1_2_APIS
#endif
#include <CL/cl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Backend.h"
#include "kopravel/gpu/CommandEncoder.h"
#include "kopravel/gpu/MemoryHolder.h"
#include "kopravel/gpu/TextureHolder.h"

namespace kopravel::opencl {

// The process-wide GPU launch lock: held through the construction of every
// backend function and through every launch from argument setup to enqueue
// (and wait). Recursive, so a block that builds a helper function cannot
// deadlock its own thread.
std::recursive_mutex& launch_mutex();

// Guards the process against a driver fault that only a diagnostic mode of the driver brings
// out (Context.cpp); called before the first launch on a device.
void guard_driver_diagnostics(cl_device_id device);

// The command-queue context every backend object starts from.
class Context {
public:
    explicit Context(const void* command_queue);
    // A context and device without a queue (builds).
    Context(cl_context ctx, cl_device_id dev) : device(dev), context(ctx) {}

    cl_command_queue queue = nullptr;
    cl_device_id device = nullptr;
    cl_context context = nullptr;
    cl_int last_error = CL_SUCCESS;
};

// The device's largest image of a type (1D images: the 2D width); throws std::runtime_error
// when the driver does not answer.
TextureInfo image_limits(cl_device_id device, TextureDesc::Type type);

class Command final : public impl::Command, public Context {
public:
    Command(const void* command_queue, bool wait) : impl::Command(wait), Context(command_queue) {}
    const void* get_command_queue() const override { return queue; }
    TextureInfo get_texture_info(TextureDesc::Type type) const override;
};

class Function;

class CommandEncoder final : public kopravel::CommandEncoder {
public:
    CommandEncoder(cl_kernel kernel, const Function& function);

    std::size_t get_block_max_size() const override;
    // kprv_lanes is float16 in the CPU layout of the program, one lane in the GPU layout
    // (gpu/kernels/lanes.h).
    std::size_t get_lanes() const override { return lanes_; }
    // CL_KERNEL_NUM_ARGS of the kernel.
    std::size_t get_argument_count() const override { return arguments_; }

    // A kernel compiled for one group size (tiles in local memory) is launched with it, or
    // refused with an error naming it when the kernel or device allows no such group; every
    // other kernel follows the library's rule within the device's group sides
    // (CL_DEVICE_MAX_WORK_ITEM_SIZES).
    using kopravel::CommandEncoder::ask_compute_size;
    ComputeSize ask_compute_size(std::size_t width, std::size_t height,
                                 std::size_t depth) const override;
    // The launch of a kernel `name` that works in groups of group_width x group_height items,
    // where it may run `most` items in a group, at most max_width x max_height; throws
    // std::runtime_error naming the kernel when the group does not fit.
    static ComputeSize fixed_group_launch(const std::string& name, std::size_t group_width,
                                          std::size_t group_height, std::size_t most,
                                          std::size_t max_width, std::size_t max_height,
                                          std::size_t width, std::size_t height,
                                          std::size_t depth);

    using kopravel::CommandEncoder::set;
    void set(const std::array<bool, 4>& value, unsigned int index) override;
    void set(const std::array<bool, 3>& value, unsigned int index) override;
    void set(const std::array<bool, 2>& value, unsigned int index) override;
    void set(const arma::Col<float>::fixed<3>& value, unsigned int index) override;
    void set(const arma::Col<std::int32_t>::fixed<3>& value, unsigned int index) override;
    void set(const math::float3& value, unsigned int index) override;
    void set(bool value, unsigned int index) override;
    void set(const void* bytes, std::size_t length, unsigned int index) override;
    void set(const std::shared_ptr<kopravel::MemoryHolder>& buffer, unsigned int index) override;
    void set(const std::shared_ptr<kopravel::TextureHolder>& texture, unsigned int index) override;

private:
    cl_kernel kernel_;
    const Function& function_;
    std::size_t required_[3] = {0, 0, 0};
    std::size_t group_items_ = 0;  // CL_KERNEL_WORK_GROUP_SIZE, 0 when unknown
    std::size_t group_sides_[2] = {static_cast<std::size_t>(-1), static_cast<std::size_t>(-1)};
    std::size_t lanes_ = 1;
    std::size_t arguments_ = 0;
};

class Function final : public impl::Function {
public:
    Function(const Context& context, const std::string& kernel_name,
             const std::string& library_path);

    kopravel::CommandEncoder& get_encoder() override { return *encoder_; }
    void execute(
        const std::function<kopravel::CommandEncoder::Size(kopravel::CommandEncoder&)>& block,
        bool wait) override;

    cl_command_queue queue;
    cl_device_id device;
    cl_context context;
    cl_kernel kernel = nullptr;

private:
    std::unique_ptr<CommandEncoder> encoder_;
};

// Finds the kernel of that name for the context's device, building (or
// loading) the program the first time. Call with the launch lock held.
cl_kernel find_kernel(const Context& context, const std::string& kernel_name,
                      const std::string& library_path);

// Builds (or loads) part `part` of the carried program for the context's device, unless it is
// built already; waits for a build of it running elsewhere. Needs no launch lock. Throws
// std::runtime_error with the driver's log when the part does not build.
void build_carried_part(const Context& context, std::size_t part);

// Builds of carried parts started ahead of renders (Prepare.cpp): `parts` of the carried
// program for the context's device, on threads of their own; returns at once. A part built
// already, or waiting to be, is left out.
void prepare_carried_parts(const Context& context, const std::vector<std::size_t>& parts);
// Drops the builds not started yet and waits for the ones running.
void finish_carried_parts();
// Threads building parts or taking binaries now (tests).
std::size_t preparing_threads();
// Tests: runs `gate` on a preparing thread before each build it starts (null: none).
void set_preparation_gate(std::function<void()> gate);
// Whether part `part` of the carried program is built for the context's device.
bool carried_part_built(const Context& context, std::size_t part);
// Tests: the text of part `part` of the carried program is `text` from now on (empty: the
// carried one again); drop the program cache after.
void set_carried_part_text(std::size_t part, const std::string& text);
// Has the binaries of programs built from source and not saved taken on such a thread (into
// memory and the cache folder), after the builds waiting, each under the launch lock while
// `quiet` says no kernel runs.
void save_binaries_later(std::function<bool()> quiet);
// Takes the binary of one program built from source and not saved yet (memory, cache file);
// false when none is left or no cache folder is set (a second context of the device then takes
// the binary when it asks). No kernel may run meanwhile (PoCL aborts).
bool save_one_binary();
// Takes every binary not saved yet, here and now (tests; Prepare.cpp runs save_one_binary).
void save_unsaved_binaries();
// Whether a program built from source has its binary still to be kept in the cache folder.
bool unsaved_binaries();

// The program text carried under a library path (the exported symbol pair
// <name> / <name>_len, '.' and '/' mapped to '_'). Throws std::runtime_error.
std::string find_embedded_source(const std::string& library_path);

// Build options for a device: the language version is taken from what the
// device offers (CL2.0 where it has it, else CL1.2), and KPRV_CPU_DEVICE for the
// work layout of a CPU device (cpu_kernel_layout).
std::string build_options(cl_device_id device);
// The build options for a language version (OpenCL C 2.0 or 1.2) and a work layout.
std::string build_options(bool cl20, bool cpu_layout);

// Whether kernels take the work layout of a CPU device on this device (a work item computes a
// row of 16 texels; a few items walk long runs; gpu/kernels/lanes.h) or that of a GPU (a
// texel per item, every item busy). By the device's type; the setting
// KOPRAVEL_KERNEL_LAYOUT=cpu or =gpu chooses one for every device (tests run the GPU layout on
// the CPU device with it).
bool cpu_kernel_layout(cl_device_id device);

// Counters of the program cache, for diagnostics and tests.
struct ProgramCacheStats {
    int built_from_source = 0;
    int loaded_from_binary = 0;
    int rejected_binaries = 0;    // binaries the driver refused
    int damaged_cache_files = 0;  // cache files whose header does not match their contents
    int cache_files_written = 0;
};
ProgramCacheStats program_cache_stats();

// Drops every program and kernel of the in-memory caches (tests: forces the
// next function to load from the binary cache or build again).
void clear_program_cache();

// Cache file of a program text on a device, or empty without a cache folder.
std::string binary_cache_file(std::uint64_t text_hash, cl_device_id device);

// Released device memory kept for the next request of the same kind (Pool.cpp).
struct PoolKey {
    cl_command_queue queue = nullptr;
    cl_context context = nullptr;
    cl_mem_object_type type = 0;  // CL_MEM_OBJECT_BUFFER or an image type
    cl_mem_flags flags = 0;
    cl_image_format format{};
    std::size_t width = 0;
    std::size_t height = 0;
    std::size_t depth = 0;
    std::size_t bytes = 0;

    bool operator==(const PoolKey& o) const {
        return queue == o.queue && context == o.context && type == o.type && flags == o.flags &&
               format.image_channel_order == o.format.image_channel_order &&
               format.image_channel_data_type == o.format.image_channel_data_type &&
               width == o.width && height == o.height && depth == o.depth && bytes == o.bytes;
    }
};
// Memory of that kind released earlier, or null; the caller owns what it gets.
cl_mem take_pooled_memory(const PoolKey& key);
// Takes over the caller's reference.
void give_pooled_memory(const PoolKey& key, cl_mem memory);
// Releases what the pool holds of a context (every context for null).
void release_pooled_memory(cl_context context);
std::size_t pooled_memory_bytes();
// Whether a failed allocation may succeed once the pool is emptied.
inline bool allocation_failed(cl_int code) {
    return code == CL_MEM_OBJECT_ALLOCATION_FAILURE || code == CL_OUT_OF_RESOURCES ||
           code == CL_OUT_OF_HOST_MEMORY;
}

class TextureHolder final : public kopravel::TextureHolder, public Context {
public:
    TextureHolder(const void* command_queue, const TextureDesc& desc, const void* from_memory,
                  bool is_device_buffer);
    ~TextureHolder() override;

    const void* get_command_queue() const override { return queue; }
    const void* get_memory() override { return image_; }
    const void* get_memory() const override { return image_; }
    Error get_bytes(void* buffer, std::size_t length) const override;
    using kopravel::TextureHolder::get_bytes;
    Error copy_to_device(const void* device_buffer) const override;

private:
    cl_mem image_ = nullptr;
    bool owner_ = true;
    PoolKey key_;
};

class MemoryHolder final : public kopravel::MemoryHolder, public Context {
public:
    MemoryHolder(const void* command_queue, const void* buffer, std::size_t length,
                 TextureDesc::MemFlags flags);
    MemoryHolder(const void* command_queue, const void* device_memory);
    ~MemoryHolder() override;

    std::size_t get_length() const override { return length_; }
    const void* get_memory() override { return buffer_; }
    const void* get_memory() const override { return buffer_; }
    const void* get_memory_ref() override { return buffer_ ? &buffer_ : nullptr; }
    const void* get_memory_ref() const override { return buffer_ ? &buffer_ : nullptr; }
    Error get_bytes(void* buffer, std::size_t length) const override;
    using kopravel::MemoryHolder::get_bytes;

private:
    cl_mem buffer_ = nullptr;
    std::size_t length_ = 0;
    bool owner_ = false;
    PoolKey key_;
};

}  // namespace kopravel::opencl
