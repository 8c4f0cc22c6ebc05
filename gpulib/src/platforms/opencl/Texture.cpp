/*
 * Creates OpenCL images from a texture description, fills them from host memory or another OpenCL
 * object, and reads them back or copies them out. The constructor translates the description into
 * OpenCL terms and builds a pool key from them. It then takes a pooled image or creates a new one,
 * and last queues a copy if the source is a device object. The destructor hands an owned image
 * back under that same key, so the key must keep describing the image for its whole life.
 * Construction reports failure by throwing, while the read and copy methods return an Error.
 */
#include <stdexcept>
#include <string>

#include "OpenCL.h"

namespace kopravel::opencl {

namespace {

cl_image_format image_format(TextureDesc::PixelFormat format) {
    cl_image_format f{};
    f.image_channel_order = CL_RGBA;
    switch (format) {
        case TextureDesc::rgba16float:
            f.image_channel_data_type = CL_HALF_FLOAT;
            break;
        case TextureDesc::rgba32float:
            f.image_channel_data_type = CL_FLOAT;
            break;
        case TextureDesc::rgba8uint:
            f.image_channel_data_type = CL_UNSIGNED_INT8;
            break;
        case TextureDesc::rgba16uint:
            f.image_channel_data_type = CL_UNSIGNED_INT16;
            break;
        case TextureDesc::rgba32uint:
            f.image_channel_data_type = CL_UNSIGNED_INT32;
            break;
    }
    return f;
}

// 2D is the fallback: i2d leaves the switch and shares the final return with any value not listed.
cl_mem_object_type image_type(TextureDesc::Type type) {
    switch (type) {
        case TextureDesc::i1d:
            return CL_MEM_OBJECT_IMAGE1D;
        case TextureDesc::i3d:
            return CL_MEM_OBJECT_IMAGE3D;
        case TextureDesc::i2d:
            break;
    }
    return CL_MEM_OBJECT_IMAGE2D;
}

[[noreturn]] void fail(cl_int code) {
    throw std::runtime_error("Unable to create texture: " + std::to_string(code));
}

}  // namespace

TextureHolder::TextureHolder(const void* command_queue, const TextureDesc& desc,
                             const void* from_memory, bool is_device_buffer)
    : kopravel::TextureHolder(desc), Context(command_queue) {
    // The mask keeps bits 1, 2 and 4, which are CL_MEM_READ_WRITE, CL_MEM_WRITE_ONLY and
    // CL_MEM_READ_ONLY, so host-pointer bits in the description never reach clCreateImage.
    cl_mem_flags flags = static_cast<cl_mem_flags>(desc.mem_flags & 7);
    const bool from_host = from_memory != nullptr && !is_device_buffer;
    if (from_host) flags |= CL_MEM_COPY_HOST_PTR;

    const cl_image_format format = image_format(desc.pixel_format);
    cl_image_desc d{};
    d.image_type = image_type(desc.type);
    d.image_width = desc.width;
    d.image_height = desc.type == TextureDesc::i1d ? 0 : desc.height;
    d.image_depth = desc.type == TextureDesc::i3d ? desc.depth : 0;
    key_.queue = queue;
    key_.context = context;
    key_.type = d.image_type;
    // The copy bit matters only at creation. Leaving it out gives an image made from host data the
    // same key as an equal one made empty.
    key_.flags = flags & ~static_cast<cl_mem_flags>(CL_MEM_COPY_HOST_PTR);
    key_.format = format;
    key_.width = d.image_width;
    key_.height = d.image_height;
    key_.depth = d.image_depth;
    key_.bytes = get_length();
    // Host data is uploaded by clCreateImage itself, so a pooled image would keep its old pixels;
    // that case must always create.
    if (!from_host) image_ = take_pooled_memory(key_);
    if (!image_) {
        // An image beyond the device's image size is named as such, not as a failed
        // allocation (and not asked of a driver that may try to find the memory first).
        TextureInfo limits;
        try {
            limits = image_limits(device, desc.type);
        } catch (const std::runtime_error&) {
            // not known: the driver decides
        }
        if (const std::string fault = image_extent_fault(desc, limits, "The image"); !fault.empty())
            throw texture::size_exception(fault);
        void* host = from_host ? const_cast<void*>(from_memory) : nullptr;
        image_ = clCreateImage(context, flags, &format, &d, host, &last_error);
        // One retry after the pool has been asked to let go of its memory; a second failure
        // reaches fail() with the new code.
        if (allocation_failed(last_error)) {
            release_pooled_memory(nullptr);
            image_ = clCreateImage(context, flags, &format, &d, host, &last_error);
        }
        if (last_error != CL_SUCCESS || !image_) fail(last_error);
    }

    if (from_memory && is_device_buffer) {
        // Here from_memory is a cl_mem handle passed as a void pointer, not the address of pixels.
        auto* object = static_cast<cl_mem>(const_cast<void*>(from_memory));
        cl_mem_object_type type = 0;
        last_error = clGetMemObjectInfo(object, CL_MEM_TYPE, sizeof type, &type, nullptr);
        if (last_error != CL_SUCCESS) {
            // A throwing constructor never runs its own destructor, so each error path from here
            // on must release the image by hand.
            clReleaseMemObject(image_);
            fail(last_error);
        }
        const std::size_t origin[3] = {0, 0, 0};
        // Unused dimensions must be 1 in a region, though the image descriptor holds 0 for them: a
        // 1D texture of width 64 gives {64, 1, 1}, a 64 by 32 2D one {64, 32, 1}.
        const std::size_t region[3] = {desc.width, desc.type == TextureDesc::i1d ? 1 : desc.height,
                                       desc.type == TextureDesc::i3d ? desc.depth : 1};
        if (type == CL_MEM_OBJECT_BUFFER) {
            last_error = clEnqueueCopyBufferToImage(queue, object, image_, 0, origin, region, 0,
                                                    nullptr, nullptr);
        } else if (type == CL_MEM_OBJECT_IMAGE2D || type == CL_MEM_OBJECT_IMAGE1D ||
                   type == CL_MEM_OBJECT_IMAGE3D) {
            last_error = clEnqueueCopyImage(queue, object, image_, origin, origin, region, 0,
                                            nullptr, nullptr);
        } else {
            clReleaseMemObject(image_);
            throw std::runtime_error("Unable to copy image from object buffer type " +
                                     std::to_string(type));
        }
        if (last_error != CL_SUCCESS) {
            clReleaseMemObject(image_);
            fail(last_error);
        }
    }
}

TextureHolder::~TextureHolder() {
    // An image that is not owned is left untouched for whoever holds it.
    if (owner_ && image_) give_pooled_memory(key_, image_);
}

Error TextureHolder::get_bytes(void* buffer, std::size_t length) const {
    if (length < get_length()) {
        return Error(ErrorCode::gpu_memory_error, "Texture length greater then buffer length");
    }
    const std::size_t origin[3] = {0, 0, 0};
    const std::size_t region[3] = {desc_.width, desc_.type == TextureDesc::i1d ? 1 : desc_.height,
                                   desc_.type == TextureDesc::i3d ? desc_.depth : 1};
    // CL_TRUE makes the read blocking, so the buffer is filled on return. Zero row and slice
    // pitches mean tightly packed rows.
    const cl_int e = clEnqueueReadImage(queue, image_, CL_TRUE, origin, region, 0, 0, buffer, 0,
                                        nullptr, nullptr);
    if (e != CL_SUCCESS) return Error(ErrorCode::exception, "Texture could not be read");
    return {};
}

Error TextureHolder::copy_to_device(const void* device_buffer) const {
    if (!device_buffer) return Error(ErrorCode::gpu_memory_error, "Target buffer is undefined");
    const std::size_t origin[3] = {0, 0, 0};
    const std::size_t region[3] = {desc_.width, desc_.type == TextureDesc::i1d ? 1 : desc_.height,
                                   desc_.type == TextureDesc::i3d ? desc_.depth : 1};
    // This only queues the copy and does not wait, so success means the command was accepted, not
    // that the data has arrived.
    const cl_int e = clEnqueueCopyImageToBuffer(
        queue, image_, static_cast<cl_mem>(const_cast<void*>(device_buffer)), origin, region, 0, 0,
        nullptr, nullptr);
    if (e != CL_SUCCESS)
        return Error(ErrorCode::exception, "Texture could not be copied to device");
    return {};
}

}  // namespace kopravel::opencl
