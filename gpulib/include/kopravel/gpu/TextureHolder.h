#pragma once
// GPU textures behind a backend-neutral interface, with the texture-to-texture
// operations crop, flip and quarter turns.

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "kopravel/Error.h"
#include "kopravel/gpu/TextureDesc.h"

namespace kopravel {

namespace texture {
// The only exception TextureHolder::Make lets out; the render takes it as
// "out of GPU memory".
class memory_exception : public std::exception {
public:
    explicit memory_exception(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// An image larger than the device takes: no lack of memory, and asking again would not help.
// TextureHolder::Make lets it out as it is, so the render reports it as an error of its own.
class size_exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
}  // namespace texture

// Bit set: bit 0 mirrors left-right, bit 1 top-bottom.
enum FlipMode : int {
    flip_none = 0,
    flip_horizontal = 1,
    flip_vertical = 2,
    flip_both = 3,
};

// Quarter turns in image coordinates (y down).
enum Rotate90Mode : int {
    rotate_none = 0,
    rotate_counter_clockwise = 1,
    rotate_clockwise = 2,
};

class TextureHolder : public std::enable_shared_from_this<TextureHolder> {
public:
    using Ptr = std::shared_ptr<TextureHolder>;

    virtual ~TextureHolder() = default;

    // The backend command queue the texture was made on.
    virtual const void* get_command_queue() const = 0;
    // The backend image handle (an OpenCL memory object).
    virtual const void* get_memory() = 0;
    virtual const void* get_memory() const = 0;

    // Reads the whole texture into host memory.
    virtual Error get_bytes(void* buffer, std::size_t length) const = 0;
    // Sizes the vector to get_length() / 4 elements, then reads into it.
    virtual Error get_bytes(std::vector<float>& buffer) const;
    // Copies the texture into an existing device buffer (not waited for).
    virtual Error copy_to_device(const void* device_buffer) const = 0;

    virtual std::size_t get_width() const { return desc_.width; }
    virtual std::size_t get_height() const { return desc_.height; }
    virtual std::size_t get_depth() const { return desc_.depth; }
    virtual std::size_t get_channels() const { return desc_.channels; }
    virtual std::size_t get_length() const { return desc_.get_length(); }
    virtual TextureDesc::PixelFormat get_pixel_format() const { return desc_.pixel_format; }
    virtual TextureDesc::Type get_type() const { return desc_.type; }
    virtual TextureDesc get_desc() const { return desc_; }

    // Creates a texture on the queue's device. from_memory: null leaves it
    // uninitialised; host memory of get_length() bytes is copied in; with
    // is_device_buffer it is a device object whose content is copied in.
    // An extent the device cannot hold surfaces as texture::size_exception, every other
    // failure as texture::memory_exception.
    static Ptr Make(const void* command_queue, const TextureDesc& desc, const void* from_memory,
                    bool is_device_buffer);
    static Ptr Make(const void* command_queue, const TextureDesc& desc,
                    const void* from_memory = nullptr);

    // Cuts the given fractions off each side. Empty when nothing is left.
    static Ptr Crop(const Ptr& source, float left, float right, float top, float bottom,
                    TextureDesc::PixelFormat format);
    static Ptr Crop(const Ptr& source, float left, float right, float top, float bottom);

    static Ptr Flip(const Ptr& source, FlipMode mode, TextureDesc::PixelFormat format);
    static Ptr Flip(const Ptr& source, FlipMode mode);

    static Ptr Rotate90(const Ptr& source, Rotate90Mode mode, TextureDesc::PixelFormat format);
    static Ptr Rotate90(const Ptr& source, Rotate90Mode mode);

protected:
    explicit TextureHolder(TextureDesc desc) : desc_(std::move(desc)) {}

    TextureDesc desc_;
};

}  // namespace kopravel
