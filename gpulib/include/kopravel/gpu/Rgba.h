#pragma once
// Host RGBA float buffers (rows from the top, four 32-bit floats a pixel, no
// padding), in host memory or as OpenCL buffers, to textures and back.

#include <memory>
#include <string>

#include "kopravel/gpu/Command.h"

namespace kopravel {

inline constexpr const char* kBufferToTextureKernel = "kernel_buffer_to_texture";
inline constexpr const char* kTextureToBufferKernel = "kernel_texture_to_buffer";

// The texture an RGBA frame is uploaded into: 2D, four channels, read-write, 16-bit floats at
// half precision, else 32-bit.
TextureDesc rgba_frame_desc(std::size_t width, std::size_t height, bool half);

class Rgba2Texture : public Function {
public:
    Rgba2Texture(const void* command_queue, const float* buffer, std::size_t width,
                 std::size_t height, bool is_device_buffer, bool half,
                 const std::string& kernel_name = kBufferToTextureKernel,
                 bool wait_until_completed = kDefaultWaitUntilCompleted,
                 const std::string& library_path = {});

    // With a buffer, makes a new texture from it; without, keeps the last one.
    void set(const float* buffer, std::size_t width, std::size_t height, bool is_device_buffer);

    virtual std::shared_ptr<TextureHolder> get_texture() const;

private:
    std::size_t width_ = 0;
    std::size_t height_ = 0;
    std::shared_ptr<TextureHolder> texture_;
    bool is_device_buffer_ = false;
    bool half_ = false;
    bool custom_kernel_ = false;
};

// Writes `source` into `destination` during construction. A half-float texture
// read into host memory is converted to 32-bit floats.
class RgbaFromTexture : public Function {
public:
    RgbaFromTexture(const void* command_queue, float* destination,
                    const std::shared_ptr<TextureHolder>& source, bool is_device_buffer, bool half,
                    const std::string& kernel_name = kTextureToBufferKernel,
                    bool wait_until_completed = kDefaultWaitUntilCompleted,
                    const std::string& library_path = {});

private:
    bool is_device_buffer_ = false;
    bool half_ = false;
    bool custom_kernel_ = false;
};

}  // namespace kopravel
