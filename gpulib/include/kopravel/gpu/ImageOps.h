#pragma once
// Reusable image operations of the stages: grey-scale dilation and erosion,
// blending an overlay under a mask, and fitting a prepared image into the frame.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "kopravel/gpu/Kernel.h"
#include "kopravel/gpu/MemoryHolder.h"
#include "kopravel/gpu/TextureHolder.h"
#include "kopravel/gpu/kernels/types.h"

namespace kopravel {

class MorphKernel : public Kernel {
public:
    MorphKernel(const void* command_queue, const std::string& kernel_name,
                const std::shared_ptr<TextureHolder>& source,
                const std::shared_ptr<TextureHolder>& destination, std::size_t size,
                std::size_t iterations, bool wait_until_completed, const std::string& library_path);

    using Kernel::process;
    // Row then column pass per iteration; later iterations read the destination.
    void process() override;

    void set_size(std::size_t size) { size_ = size; }
    void set_iterations(std::size_t iterations) { iterations_ = iterations; }

    // The first iteration's input written by the caller instead of copied from a texture: the
    // buffer of `width` x `height` float4 elements, row by row, holding what the texture would
    // hold (in the destination's format: rounded to half floats for a half-float destination).
    // It is also large enough for the destination that is set now, and stays the same buffer
    // until the next call. process_staged() then runs all iterations from it into the
    // destination; the source is not read. Throws std::logic_error when no buffer was asked
    // for that size, or the kernel is neither a dilation nor an erosion.
    std::shared_ptr<MemoryHolder> staging(std::size_t width, std::size_t height);
    void process_staged();

private:
    void make_functions();
    void ensure_staging(std::size_t bytes);
    // The texture's texels into staging_ as float4 elements, row by row.
    void copy_to_staging(const std::shared_ptr<TextureHolder>& texture);
    // One iteration from the float4 buffer staging_ (in_w x in_h, half-float values when
    // `half`) into the destination.
    void buffered_iteration(std::size_t in_w, std::size_t in_h, bool half,
                            const std::shared_ptr<TextureHolder>& destination);

    std::size_t size_;
    std::size_t iterations_;
    std::shared_ptr<TextureHolder> temporary_;
    // Dilation and erosion read float4 copies of their inputs; from half-float
    // inputs the row pass leaves float4 elements for the column pass.
    std::shared_ptr<Function> to_buffer_;
    std::shared_ptr<Function> morph_;
    std::shared_ptr<Function> rows_;
    std::shared_ptr<MemoryHolder> staging_;
    std::size_t staging_bytes_ = 0;
    std::shared_ptr<MemoryHolder> rows_staging_;
    std::size_t rows_bytes_ = 0;
    std::size_t staged_width_ = 0;
    std::size_t staged_height_ = 0;
};

class DilateKernel : public MorphKernel {
public:
    DilateKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                 const std::shared_ptr<TextureHolder>& destination, std::size_t size,
                 std::size_t iterations, bool wait_until_completed,
                 const std::string& library_path);
};

class ErodeKernel : public MorphKernel {
public:
    ErodeKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                const std::shared_ptr<TextureHolder>& destination, std::size_t size,
                std::size_t iterations, bool wait_until_completed, const std::string& library_path);
};

class BlendKernel : public Kernel {
public:
    // Without a mask a 1 x 1 white mask is made: opacity alone scales the blend.
    BlendKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                const std::shared_ptr<TextureHolder>& destination,
                const std::shared_ptr<TextureHolder>& overlay,
                const std::shared_ptr<TextureHolder>& mask, float opacity,
                std::int32_t blending_mode, std::int32_t interpolation_mode,
                bool wait_until_completed, const std::string& library_path);

    void setup(CommandEncoder& encoder) override;
    void set_opacity(float opacity) { opacity_ = opacity; }
    void set_overlay(const std::shared_ptr<TextureHolder>& overlay) { overlay_ = overlay; }
    void set_blending_mode(std::int32_t mode) { mode_ = mode; }

private:
    std::shared_ptr<TextureHolder> overlay_;
    std::shared_ptr<TextureHolder> mask_;
    float opacity_;
    std::int32_t mode_;
    std::int32_t interpolation_mode_;
};

class OverlayKernel : public Kernel {
public:
    struct Options {
        float opacity = 1.0f;
        bool horizontal_flip = false;
        bool vertical_flip = false;
    };

    OverlayKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                  const std::shared_ptr<TextureHolder>& destination,
                  const std::shared_ptr<TextureHolder>& image, const Options& options,
                  std::int32_t interpolation_mode, bool wait_until_completed,
                  const std::string& library_path);

    void setup(CommandEncoder& encoder) override;
    void set_destination(const std::shared_ptr<TextureHolder>& texture) override;
    void set_image(const std::shared_ptr<TextureHolder>& image);
    void set_options(const Options& options) { options_ = options; }

    std::shared_ptr<TextureHolder> get_image() const { return image_; }
    // The image resampled to the frame; empty while there is no image or destination, or when
    // the frame is too small to hold a pixel of it (the pass then cannot run).
    std::shared_ptr<TextureHolder> get_fitted() const { return fitted_; }
    float get_offset_x() const { return offset_x_; }
    float get_offset_y() const { return offset_y_; }

    // Which variant of an overlay image suits a frame: 2 above 4096 pixels wide,
    // 1 above 1024, else 0.
    static int resolution_index(const std::shared_ptr<TextureHolder>& texture);

protected:
    // The image resampled to `desc` (the fitted size): by default the kernel's own texture,
    // refilled. A subclass may hand out one kept from an earlier fit of the same image and size.
    virtual std::shared_ptr<TextureHolder> make_fitted(const TextureDesc& desc);
    std::int32_t get_interpolation_mode() const { return interpolation_mode_; }

private:
    void fit();

    std::shared_ptr<TextureHolder> image_;
    std::shared_ptr<TextureHolder> fitted_;
    Options options_;
    std::int32_t interpolation_mode_;
    float offset_x_ = 0.0f;
    float offset_y_ = 0.0f;
    std::size_t fitted_width_ = 0;  // frame size of the current fit
    std::size_t fitted_height_ = 0;
};

}  // namespace kopravel
