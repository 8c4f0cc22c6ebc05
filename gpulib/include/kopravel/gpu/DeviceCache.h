#pragma once
// The per-process GPU device cache: every device of the machine found once,
// one context per device and a pool of 16 command queues per context that
// renders borrow and return.

#include <cstddef>
#include <cstdint>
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

}  // namespace kopravel
