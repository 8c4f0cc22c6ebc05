#pragma once
// Host pixels to GPU textures: encoded images (PNG, JPEG, ... decoded with
// OpenCV) and raw RGBA float arrays in two or three dimensions.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kopravel/Error.h"
#include "kopravel/gpu/Kernel.h"
#include "kopravel/gpu/MemoryHolder.h"
#include "kopravel/gpu/TextureHolder.h"
#include "kopravel/gpu/kernels/types.h"

namespace kopravel {

class TextureIO {
public:
    virtual ~TextureIO() = default;
    virtual std::shared_ptr<TextureHolder> get_texture() = 0;
    virtual std::shared_ptr<TextureHolder> get_texture() const = 0;
};

namespace impl {
class TextureInput;
}

class TextureInput : public TextureIO {
public:
    TextureInput(const void* command_queue, TextureDesc::PixelFormat format);
    ~TextureInput() override;

    std::shared_ptr<TextureHolder> get_texture() override;
    std::shared_ptr<TextureHolder> get_texture() const override;

    // Copies the bytes and loads them as an encoded image.
    virtual Error load(const char* bytes, std::size_t length);
    // Decodes, converts to four channels of this input's format and uploads.
    virtual Error load(const std::vector<std::uint8_t>& encoded_image);
    // Decodes and converts only; the texture is left as it is.
    virtual Error load(const std::vector<std::uint8_t>& encoded_image,
                       std::vector<std::uint8_t>& pixels, std::size_t& width, std::size_t& height,
                       std::size_t& channels);
    // Cube loaders (served by CLutCubeInput): Error 300 here.
    virtual Error load(const float* data, std::size_t lut_size);
    virtual Error load(const std::vector<float>& data, std::size_t lut_size);
    // RGBA float arrays.
    virtual Error load(const float* data, std::size_t width, std::size_t height);
    virtual Error load(const float* data, std::size_t width, std::size_t height, std::size_t depth);
    // Loading from a file path is not served: Error 300.
    virtual Error load(const std::string& path);
    // Uploads directly with depth 1.
    virtual Error load(const std::vector<float>& data, std::size_t width, std::size_t height);
    // Passes through the depth-taking entry with depth 1.
    virtual Error load(std::vector<float>&& data, std::size_t width, std::size_t height);
    virtual Error load(const std::vector<float>& data, std::size_t width, std::size_t height,
                       std::size_t depth);

    const void* get_command_queue() const;
    TextureDesc::PixelFormat get_pixel_format() const;

protected:
    // Uploads RGBA elements of this input's format as a texture of the given
    // type (the loaders pick the type from the extent; a cube of one cell
    // must stay three-dimensional).
    Error upload(const void* data, std::size_t width, std::size_t height, std::size_t depth,
                 TextureDesc::Type type);

private:
    std::shared_ptr<impl::TextureInput> impl_;
};

// The width and height an encoded image declares in its header, read without decoding the
// image: nothing for a format whose header is not read here (PNG is) or a damaged header.
std::optional<std::pair<std::size_t, std::size_t>> encoded_image_extent(
    const std::vector<std::uint8_t>& encoded_image);

// Decode and convert without a TextureInput: four channels of the element type
// of `format` (8-bit, 16-bit unsigned, else 32-bit float), scaled by powers of two.
Error decode_image(const std::vector<std::uint8_t>& encoded_image,
                   std::vector<std::uint8_t>& pixels, std::size_t& width, std::size_t& height,
                   std::size_t& channels, TextureDesc::PixelFormat format);

}  // namespace kopravel
