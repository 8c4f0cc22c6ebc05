#pragma once
// The per-process GPU device cache: every device of the machine found once,
// one context per device and a pool of 16 command queues per context that
// renders borrow and return.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kopravel {

namespace impl {
class gpu_device_cache;
}

class gpu_device_cache {
public:
    enum DeviceType : std::uint32_t {
        gpu = 2,
        cpu = 4,
        other = 8,
        all = gpu | cpu | other,
    };

    // Enumerates the devices; throws std::runtime_error when the driver fails.
    gpu_device_cache();
    virtual ~gpu_device_cache();

    // Devices whose type bit is in the mask, in enumeration order.
    virtual std::vector<const void*> get_device_list(std::uint32_t mask) const;
    // GPU and CPU devices.
    virtual std::vector<const void*> get_device_list() const;
    virtual const void* get_device(std::uint64_t device_id) const;
    virtual const void* get_default_device() const;
    // A free queue of the device, or null for an unknown device. Grows by a
    // new context with 16 queues when all are borrowed.
    virtual const void* get_command_queue(std::uint64_t device_id);
    virtual const void* get_default_command_queue();
    // True when the queue came from this cache; it is free again.
    virtual bool return_command_queue(const void* command_queue);

    // Devices the render may use: the GPUs, or every device when there is none.
    std::vector<const void*> get_render_devices() const;

    static std::uint64_t get_device_id(const void* device);
    static DeviceType get_device_type(const void* device);
    static std::string get_device_name(const void* device);

private:
    std::shared_ptr<impl::gpu_device_cache> impl_;
};

// Released textures and buffers leave their device memory to the library for a few seconds,
// for the next request of the same kind on the same queue (a stage's working memory of one
// frame serves the next). This gives all of it back now (end of a render sequence, the last
// plug-in instance destroyed, purge of caches, plug-in unload).
void release_pooled_gpu_memory();
// Bytes of device memory kept that way now.
std::size_t pooled_gpu_memory_bytes();

// Kernel programs built ahead of the first render. The OpenCL backend builds the kernel program
// in parts (the common layer and a group of stages each), a part when a kernel of it is first
// wanted; this starts building the named parts for the queue's device on threads of the library
// and returns at once (a render that needs a part still being built waits for that build).
// Throws std::invalid_argument for a name the program has no part of. The CUDA backend loads a
// prebuilt module: nothing to do.
void prepare_kernel_parts(const void* command_queue, const std::vector<std::string>& parts);
// Drops the builds (and binary saves) not started yet and waits for the running ones to end
// (before the library's code is unloaded).
void finish_kernel_preparation();
// Kernel programs whose binary was not taken with their build (CPU devices: PoCL compiles every
// kernel of a program again when its binary is asked for, holds the launches' compiles
// meanwhile, and aborts when a kernel finishes during it) are kept as device binaries (in
// memory for other contexts of the device, and in the cache folder) on a thread of the library,
// one at a time, each under the launch lock and only while `no_kernel_runs()` says no kernel of
// the library runs on any queue. Call it when a frame is done. Cheap when there is nothing to
// keep; nothing to do in the CUDA backend.
void save_kernel_binaries_later(std::function<bool()> no_kernel_runs);

}  // namespace kopravel
