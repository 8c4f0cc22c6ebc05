/*
 * Moves four-channel float frames between plain buffers and textures. Rgba2Texture fills a texture
 * from a buffer each time set() gets one, while RgbaFromTexture does its whole job in the
 * constructor. Both pick between a direct copy and a kernel pass, judging by where the buffer
 * lives, the pixel format and whether a custom kernel was named. The direct copy is kept for
 * 32-bit float textures, whose bytes match the buffer's.
 */
#include "kopravel/gpu/Rgba.h"

#include <stdexcept>

#include "kopravel/gpu/ArgBinder.h"
#include "kopravel/gpu/MemoryHolder.h"

namespace kopravel {

TextureDesc rgba_frame_desc(std::size_t width, std::size_t height, bool half) {
    TextureDesc d;
    d.width = width;
    d.height = height;
    d.depth = 1;
    d.channels = 4;
    d.pixel_format = half ? TextureDesc::rgba16float : TextureDesc::rgba32float;
    d.type = TextureDesc::i2d;
    d.mem_flags = TextureDesc::read_write;
    return d;
}

Rgba2Texture::Rgba2Texture(const void* command_queue, const float* buffer, std::size_t width,
                           std::size_t height, bool is_device_buffer, bool half,
                           const std::string& kernel_name, bool wait_until_completed,
                           const std::string& library_path)
    : Function(command_queue, kernel_name, wait_until_completed, library_path),
      half_(half),
      custom_kernel_(kernel_name != kBufferToTextureKernel) {
    set(buffer, width, height, is_device_buffer);
}

void Rgba2Texture::set(const float* buffer, std::size_t width, std::size_t height,
                       bool is_device_buffer) {
    width_ = width;
    height_ = height;
    is_device_buffer_ = is_device_buffer;
    // A null buffer only records the size and location; a texture made by an earlier call stays in
    // place.
    if (!buffer) return;

    const TextureDesc d = rgba_frame_desc(width, height, half_);

    const void* queue = get_command_queue();
    // 32-bit floats from host memory with the plain layout are the texture's
    // own bytes: one upload, without a staging buffer and a conversion pass.
    if (!custom_kernel_ && !half_ && !is_device_buffer) {
        texture_ = TextureHolder::Make(queue, d, buffer);
        return;
    }
    // Past the host shortcut above, one case is left that needs no pass: 32-bit floats in device
    // memory with the plain kernel, which the last branch hands to the texture directly.
    if (custom_kernel_ || half_ || !is_device_buffer) {
        auto texture = TextureHolder::Make(queue, d, nullptr);
        // Device memory is taken by its pointer. Host floats are first uploaded to a staging
        // buffer of 16 bytes a pixel (four 4-byte floats), so 1920 x 1080 needs 33,177,600 bytes.
        auto staging =
            is_device_buffer
                ? MemoryHolder::Make(queue, static_cast<const void*>(buffer))
                : MemoryHolder::Make(queue, buffer, width * height * 16, TextureDesc::read_write);
        execute([&](CommandEncoder& encoder) {
            ArgBinder(encoder) << staging << texture;
            return CommandEncoder::Size{width, height, 1};
        });
        // Assigned after the pass has been issued, so an exception on the way leaves the earlier
        // texture in place.
        texture_ = std::move(texture);
    } else {
        texture_ = TextureHolder::Make(queue, d, buffer, true);
    }
}

std::shared_ptr<TextureHolder> Rgba2Texture::get_texture() const { return texture_; }

RgbaFromTexture::RgbaFromTexture(const void* command_queue, float* destination,
                                 const std::shared_ptr<TextureHolder>& source,
                                 bool is_device_buffer, bool half, const std::string& kernel_name,
                                 bool wait_until_completed, const std::string& library_path)
    : Function(command_queue, kernel_name, wait_until_completed, library_path),
      is_device_buffer_(is_device_buffer),
      half_(half),
      custom_kernel_(kernel_name != kTextureToBufferKernel) {
    // Checked before the source's size is read. The throw leaves the constructor, so no object
    // exists afterwards.
    if (!source || !destination)
        throw std::runtime_error("Unable to read texture into an undefined buffer");
    const void* queue = get_command_queue();
    const std::size_t width = source->get_width();
    const std::size_t height = source->get_height();
    const auto run_into = [&](const MemoryHolder::Ptr& buffer) {
        execute([&](CommandEncoder& encoder) {
            ArgBinder(encoder) << source << buffer;
            return CommandEncoder::Size{width, height, 1};
        });
    };

    if (is_device_buffer) {
        // The half flag forces the kernel here even when the texture itself holds 32-bit floats.
        if (custom_kernel_ || half_ || source->get_pixel_format() != TextureDesc::rgba32float) {
            run_into(MemoryHolder::Make(queue, static_cast<const void*>(destination)));
        } else if (auto error = source->copy_to_device(destination)) {
            throw std::runtime_error(error.get_message());
        }
        return;
    }

    // Host memory: a 32-bit float texture is read as it is; any other format
    // goes through the kernel, which converts to 32-bit floats.
    if (!custom_kernel_ && source->get_pixel_format() == TextureDesc::rgba32float) {
        // The texture's full byte length is written, so the destination must have at least that
        // much room.
        if (auto error = source->get_bytes(destination, source->get_length())) {
            throw std::runtime_error(error.get_message());
        }
        return;
    }
    const std::size_t length = width * height * 16;
    // Starts without initial data because the kernel fills it. The pass has to be issued before
    // the bytes are read back below.
    auto staging = MemoryHolder::Make(queue, nullptr, length, TextureDesc::read_write);
    run_into(staging);
    if (auto error = staging->get_bytes(destination, length))
        throw std::runtime_error(error.get_message());
}

}  // namespace kopravel
