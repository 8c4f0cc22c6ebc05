#include <atomic>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "OpenCL.h"

namespace kopravel::opencl {

// PoCL 3.1 with its command-queue tracing on (POCL_TRACING=cq) gives each kernel launch a
// block of tracing data from malloc and never clears it: the block's count of the launch's
// dependencies starts as whatever the memory held before. When the launch it waits on (the
// one before it on an in-order queue) completes, the driver reads that many entries, past the
// block's end, and writes a timestamp beside each that holds the queue's handle: a process
// that has freed memory of that size before (any real one) crashes at random, in the driver's
// worker threads, in its argument set-up of a later launch, or later in free(). Nothing
// of ours is involved (a plain OpenCL program that queues a few hundred launches crashes the
// same way). With the tracing on and a PoCL device, glibc is told to hand out new blocks
// zero-filled (M_PERTURB: new blocks get the complement of the byte, freed ones the byte);
// blocks taken from its per-thread cache already have that word cleared. The cost (a fill of
// every block) is the diagnostic run's only.
void guard_driver_diagnostics(cl_device_id device) {
#ifdef __GLIBC__
    static const bool tracing = [] {
        const char* v = std::getenv("POCL_TRACING");
        return v && std::strstr(v, "cq");
    }();
    static std::atomic<bool> guarded{false};
    if (!tracing || guarded.load(std::memory_order_relaxed)) return;
    cl_platform_id platform = nullptr;
    char name[256] = {};
    if (clGetDeviceInfo(device, CL_DEVICE_PLATFORM, sizeof platform, &platform, nullptr) !=
            CL_SUCCESS ||
        clGetPlatformInfo(platform, CL_PLATFORM_NAME, sizeof name - 1, name, nullptr) !=
            CL_SUCCESS ||
        !std::strstr(name, "Portable Computing Language")) {
        return;
    }
    if (!guarded.exchange(true)) mallopt(M_PERTURB, 0xff);
#else
    (void)device;
#endif
}

std::recursive_mutex& launch_mutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

Context::Context(const void* command_queue)
    : queue(static_cast<cl_command_queue>(const_cast<void*>(command_queue))) {
    last_error = clGetCommandQueueInfo(queue, CL_QUEUE_DEVICE, sizeof device, &device, nullptr);
    if (last_error != CL_SUCCESS) throw std::runtime_error("Unable to get OpenCL the device");
    last_error = clGetCommandQueueInfo(queue, CL_QUEUE_CONTEXT, sizeof context, &context, nullptr);
    if (last_error != CL_SUCCESS) throw std::runtime_error("Unable to get OpenCL context");
}

TextureInfo Command::get_texture_info(TextureDesc::Type type) const {
    return image_limits(device, type);
}

TextureInfo image_limits(cl_device_id device, TextureDesc::Type type) {
    TextureInfo info;
    const auto ask = [&](cl_device_info what, std::size_t& out) {
        if (clGetDeviceInfo(device, what, sizeof out, &out, nullptr) != CL_SUCCESS) {
            throw std::runtime_error("Unable to get OpenCL context");
        }
    };
    if (type == TextureDesc::i3d) {
        ask(CL_DEVICE_IMAGE3D_MAX_WIDTH, info.width);
        ask(CL_DEVICE_IMAGE3D_MAX_HEIGHT, info.height);
        ask(CL_DEVICE_IMAGE3D_MAX_DEPTH, info.depth);
    } else {
        ask(CL_DEVICE_IMAGE2D_MAX_WIDTH, info.width);
        ask(CL_DEVICE_IMAGE2D_MAX_HEIGHT, info.height);
        info.depth = 1;
    }
    return info;
}

}  // namespace kopravel::opencl

namespace kopravel::impl {

std::shared_ptr<Command> make_backend_command(const void* command_queue,
                                              bool wait_until_completed) {
    return std::make_shared<opencl::Command>(command_queue, wait_until_completed);
}

std::shared_ptr<Function> make_backend_function(const Command& command,
                                                const std::string& kernel_name,
                                                const std::string& library_path) {
    const auto& context = dynamic_cast<const opencl::Command&>(command);
    return std::make_shared<opencl::Function>(context, kernel_name, library_path);
}

std::shared_ptr<kopravel::TextureHolder> make_backend_texture(const void* command_queue,
                                                              const TextureDesc& desc,
                                                              const void* from_memory,
                                                              bool is_device_buffer) {
    return std::make_shared<opencl::TextureHolder>(command_queue, desc, from_memory,
                                                   is_device_buffer);
}

std::shared_ptr<kopravel::MemoryHolder> make_backend_memory(const void* command_queue,
                                                            const void* buffer, std::size_t length,
                                                            TextureDesc::MemFlags flags) {
    return std::make_shared<opencl::MemoryHolder>(command_queue, buffer, length, flags);
}

std::shared_ptr<kopravel::MemoryHolder> make_backend_memory(const void* command_queue,
                                                            const void* device_memory) {
    return std::make_shared<opencl::MemoryHolder>(command_queue, device_memory);
}

}  // namespace kopravel::impl
