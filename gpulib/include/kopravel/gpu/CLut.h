#pragma once
// Colour lookup tables held as GPU textures: loaders (square images, float
// cubes), identity generators and the converter between layouts and sizes.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "kopravel/gpu/Kernel.h"
#include "kopravel/gpu/MemoryHolder.h"
#include "kopravel/gpu/StreamSpace.h"
#include "kopravel/gpu/TextureHolder.h"
#include "kopravel/gpu/TextureInput.h"
#include "kopravel/gpu/kernels/types.h"

namespace kopravel {

class CLut {
public:
    enum Type : int { lut_1d = 0, lut_2d = 1, lut_3d = 2, hald = 3 };

    struct Options {
        std::size_t lut_size = 0;
        TextureDesc::PixelFormat pixel_format = TextureDesc::PixelFormat::rgba32float;
    };

    virtual ~CLut() = default;
    virtual std::shared_ptr<TextureHolder> get_texture() = 0;
    virtual std::shared_ptr<TextureHolder> get_texture() const = 0;
    virtual std::size_t get_lut_size() const = 0;
    virtual Type get_lut_type() const = 0;
    // Channels of the texture, 0 without one.
    virtual std::size_t get_channels() const;
};

// A square 2D LUT image (profile LUT files); size round(width^(1/3))^2. An encoded image
// that is not L^3 x L^3 pixels with L >= 2, or whose table is larger than `max_lut_size`
// (0: no limit), is refused (Error 300) and leaves the input as it was: before it is decoded
// when its header tells its size (PNG), else before it is uploaded.
class CLutSquareInput : public CLut, public TextureInput {
public:
    explicit CLutSquareInput(const void* command_queue, std::size_t max_lut_size = 0);

    using TextureInput::load;
    Error load(const std::vector<std::uint8_t>& encoded_image) override;
    Error load(const float* data, std::size_t width, std::size_t height,
               std::size_t depth) override;

    std::shared_ptr<TextureHolder> get_texture() override { return TextureInput::get_texture(); }
    std::shared_ptr<TextureHolder> get_texture() const override {
        return TextureInput::get_texture();
    }
    std::size_t get_lut_size() const override { return size_; }
    Type get_lut_type() const override { return lut_2d; }

private:
    void update_size();
    // The table of a width x height image, or why it is refused.
    Error check_image(std::size_t width, std::size_t height) const;
    std::size_t size_ = 0;
    std::size_t max_lut_size_ = 0;
};

// A float cube of N^3 RGBA cells, red fastest, as a 3D texture.
class CLutCubeInput : public CLut, public TextureInput {
public:
    explicit CLutCubeInput(const void* command_queue);

    using TextureInput::load;
    Error load(const float* data, std::size_t lut_size) override;
    Error load(const std::vector<float>& data, std::size_t lut_size) override;

    std::shared_ptr<TextureHolder> get_texture() override { return TextureInput::get_texture(); }
    std::shared_ptr<TextureHolder> get_texture() const override {
        return TextureInput::get_texture();
    }
    std::size_t get_lut_size() const override { return size_; }
    Type get_lut_type() const override { return lut_3d; }

private:
    std::size_t size_ = 0;
};

// Identity tables, made on the GPU at construction.
class CLutIdentity : public Function, public CLut {
public:
    std::shared_ptr<TextureHolder> get_texture() override { return texture_; }
    std::shared_ptr<TextureHolder> get_texture() const override { return texture_; }
    std::size_t get_lut_size() const override { return size_; }
    Type get_lut_type() const override { return type_; }

protected:
    CLutIdentity(const void* command_queue, const std::string& kernel_name, Type type,
                 const Options& options, bool wait_until_completed,
                 const std::string& library_path);
    std::shared_ptr<TextureHolder> texture_;
    std::size_t size_;
    Type type_;
};

class CLut1DIdentity : public CLutIdentity {
public:
    CLut1DIdentity(const void* command_queue, std::size_t lut_size, bool wait_until_completed,
                   const std::string& library_path);
};

class CLut2DIdentity : public CLutIdentity {
public:
    CLut2DIdentity(const void* command_queue, const Options& options, bool wait_until_completed,
                   const std::string& library_path);
    CLut2DIdentity(const void* command_queue, std::size_t lut_size, bool wait_until_completed,
                   const std::string& library_path);
};

class CLut3DIdentity : public CLutIdentity {
public:
    CLut3DIdentity(const void* command_queue, const Options& options, bool wait_until_completed,
                   const std::string& library_path);
    CLut3DIdentity(const void* command_queue, std::size_t lut_size, bool wait_until_completed,
                   const std::string& library_path);
};

// A Hald image rearranged as a 3D texture. Throws std::runtime_error when the
// image is not a cube layout (width = height = L^3).
class CLutHaldTo3DTransform : public CLut {
public:
    CLutHaldTo3DTransform(const void* command_queue, const std::shared_ptr<CLut>& source);

    std::shared_ptr<TextureHolder> get_texture() override { return texture_; }
    std::shared_ptr<TextureHolder> get_texture() const override { return texture_; }
    std::size_t get_lut_size() const override { return size_; }
    Type get_lut_type() const override { return lut_3d; }

private:
    std::shared_ptr<TextureHolder> texture_;
    std::size_t size_ = 0;
};

class CLutTransformFunction : public Function {
public:
    using Function::Function;
};

// Any LUT resampled into any layout and size (0: the source's size).
class CLutTransform : public CLut {
public:
    CLutTransform(const void* command_queue, const std::shared_ptr<CLut>& source, int target_type,
                  std::size_t lut_size, const StreamSpace& space, int mode,
                  bool wait_until_completed, const std::string& library_path);

    std::shared_ptr<TextureHolder> get_texture() override;
    std::shared_ptr<TextureHolder> get_texture() const override;
    std::size_t get_lut_size() const override { return size_; }
    Type get_lut_type() const override { return type_; }

    const StreamSpace& get_stream_space() const { return space_; }
    int get_mode() const { return mode_; }

private:
    std::shared_ptr<CLut> target_;
    std::size_t size_ = 0;
    Type type_ = lut_3d;
    StreamSpace space_;
    int mode_;
};

}  // namespace kopravel
