/*
 * Wraps an OpenCL buffer that is either allocated here or borrowed from the caller, and reads it
 * back to host memory. An allocated buffer comes from the pool or the driver and returns to the
 * pool on destruction under the key built at construction. A borrowed one is only checked and
 * measured, and its reference count is left alone.
 */
#include <stdexcept>
#include <string>

#include "OpenCL.h"

namespace kopravel::opencl {

MemoryHolder::MemoryHolder(const void* command_queue, const void* buffer, std::size_t length,
                           TextureDesc::MemFlags flags)
    : Context(command_queue), length_(length), owner_(true) {
    const std::string failure =
        "Device memory could not be allocated with size: " + std::to_string(length);
    if (length == 0) throw std::runtime_error(failure);
    cl_mem_flags cl_flags = CL_MEM_READ_WRITE;
    if (buffer) {
        cl_flags |= CL_MEM_COPY_HOST_PTR;
    } else if (flags & TextureDesc::device_only) {
        cl_flags |= CL_MEM_HOST_NO_ACCESS;
    }
    key_.queue = queue;
    key_.context = context;
    key_.type = CL_MEM_OBJECT_BUFFER;
    // The copy flag matters only at creation, so a buffer first filled from host bytes can later
    // serve a plain read-write request of equal length.
    key_.flags = cl_flags & ~static_cast<cl_mem_flags>(CL_MEM_COPY_HOST_PTR);
    key_.bytes = length;
    // Pooled memory has undefined contents, so a request with initial data skips the pool and lets
    // clCreateBuffer copy the bytes.
    if (!buffer) buffer_ = take_pooled_memory(key_);
    if (!buffer_) {
        buffer_ = clCreateBuffer(context, cl_flags, length, const_cast<void*>(buffer), &last_error);
        if (allocation_failed(last_error)) {
            // Null empties the pool for every context, since idle buffers of another one may
            // occupy the same device memory.
            release_pooled_memory(nullptr);
            buffer_ = clCreateBuffer(context, cl_flags, length, const_cast<void*>(buffer), &last_error);
        }
        if (last_error != CL_SUCCESS || !buffer_) throw std::runtime_error(failure);
    }
}

MemoryHolder::MemoryHolder(const void* command_queue, const void* device_memory)
    : Context(command_queue), owner_(false) {
    auto* object = static_cast<cl_mem>(const_cast<void*>(device_memory));
    cl_mem_object_type type = 0;
    last_error = object ? clGetMemObjectInfo(object, CL_MEM_TYPE, sizeof type, &type, nullptr)
                        : CL_INVALID_MEM_OBJECT;
    if (last_error != CL_SUCCESS)
        throw std::runtime_error("Device memory could not bind with device handler object");
    if (type != CL_MEM_OBJECT_BUFFER)
        throw std::runtime_error("Device memory is not a memory object");
    last_error = clGetMemObjectInfo(object, CL_MEM_SIZE, sizeof length_, &length_, nullptr);
    if (last_error != CL_SUCCESS)
        throw std::runtime_error("Device memory could not get memory size");
    // No reference is retained, so the caller must keep the object alive as long as this holder.
    buffer_ = object;
}

MemoryHolder::~MemoryHolder() {
    if (owner_ && buffer_) give_pooled_memory(key_, buffer_);
}

Error MemoryHolder::get_bytes(void* buffer, std::size_t length) const {
    if (!buffer) return Error(ErrorCode::gpu_memory_error, "Memory object is null");
    // A larger destination is accepted, but only length_ bytes are written.
    if (length < length_)
        return Error(ErrorCode::gpu_memory_error, "Buffer length not enough to copy memory object");
    // The blocking read returns once the bytes have arrived; a buffer created with
    // CL_MEM_HOST_NO_ACCESS is refused and ends in the error below.
    const cl_int e =
        clEnqueueReadBuffer(queue, buffer_, CL_TRUE, 0, length_, buffer, 0, nullptr, nullptr);
    if (e != CL_SUCCESS) return Error(ErrorCode::exception, "Memory could not be read");
    return {};
}

}  // namespace kopravel::opencl
