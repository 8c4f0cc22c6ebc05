#include <stdexcept>

#include "OpenCL.h"

namespace kopravel::opencl {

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
