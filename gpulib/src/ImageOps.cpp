/*
 * Implements dilation and erosion, blending, and image overlay as kernels from a source to a
 * destination texture. Morphology runs a row pass and then a column pass per iteration, mostly
 * through float4 buffers that are kept between calls and grow on demand. A caller may also supply
 * the input directly: request the buffer with staging, fill it, then call process_staged. Blending
 * and overlay add their arguments behind those bound by Kernel::setup. The overlay also keeps a
 * copy of its image resampled to fit inside the destination, and renews it when the frame size or
 * the image changes.
 */
#include "kopravel/gpu/ImageOps.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "kopravel/gpu/ArgBinder.h"

namespace kopravel {

MorphKernel::MorphKernel(const void* command_queue, const std::string& kernel_name,
                         const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination, std::size_t size,
                         std::size_t iterations, bool wait_until_completed,
                         const std::string& library_path)
    : Kernel(command_queue, kernel_name, source, destination, wait_until_completed, library_path),
      size_(size),
      iterations_(iterations) {}

// Creates the three functions on first use and keeps them. It has to run before the staged passes,
// which dereference them without a check.
void MorphKernel::make_functions() {
    const void* queue = get_command_queue();
    const bool wait = get_wait_completed();
    if (!to_buffer_)
        to_buffer_ =
            std::make_shared<Function>(queue, "kernel_texture_to_buffer", wait, get_library_path());
    if (!morph_)
        morph_ =
            std::make_shared<Function>(queue, "kernel_morph_buffer4", wait, get_library_path());
    if (!rows_)
        rows_ = std::make_shared<Function>(queue, "kernel_morph_rows4", wait, get_library_path());
    // Functions kept from an earlier call still hold the wait flag of that time, so the current
    // one is applied on each call.
    to_buffer_->set_wait_completed(wait);
    morph_->set_wait_completed(wait);
    rows_->set_wait_completed(wait);
}

// Only grows. A larger request replaces the buffer and does not carry the old contents over, so
// the size must be settled before anything is written into it.
void MorphKernel::ensure_staging(std::size_t bytes) {
    if (!staging_ || staging_bytes_ < bytes) {
        staging_ = MemoryHolder::Make(get_command_queue(), nullptr, bytes,
                                      TextureDesc::MemFlags::device_only);
        staging_bytes_ = bytes;
    }
}

// Overwrites staging_ from its start with the texture's texels. The caller must already have sized
// it at 16 bytes per texel with ensure_staging.
void MorphKernel::copy_to_staging(const std::shared_ptr<TextureHolder>& texture) {
    to_buffer_->execute([&](CommandEncoder& encoder) {
        ArgBinder(encoder) << texture << staging_;
        return CommandEncoder::Size{texture->get_width(), texture->get_height(), 1};
    });
}

// Runs one row pass and one column pass. On entry staging_ must hold the input as in_w x in_h
// float4 texels. With half set, the rows go to a second buffer and staging_ stays intact;
// otherwise they go through a texture and staging_ is overwritten halfway.
void MorphKernel::buffered_iteration(std::size_t in_w, std::size_t in_h, bool half,
                                     const std::shared_ptr<TextureHolder>& destination) {
    const void* queue = get_command_queue();
    const auto size = static_cast<std::int32_t>(size_);
    // Any name other than kernel_dilate selects erosion, so callers must let only the two
    // morphology names get this far.
    const std::int32_t erode = get_name() == "kernel_dilate" ? 0 : 1;
    // From the float4 buffer `in` (w x h) into `to`.
    auto buffered = [&](const std::shared_ptr<MemoryHolder>& in, std::size_t w, std::size_t h,
                        const std::shared_ptr<TextureHolder>& to, std::int32_t sx,
                        std::int32_t sy) {
        morph_->execute([&](CommandEncoder& encoder) {
            const std::array<std::int32_t, 2> step{sx, sy};
            ArgBinder(encoder) << in << static_cast<std::int32_t>(w) << static_cast<std::int32_t>(h)
                               << to << size << step << erode;
            // One work item handles four neighbouring texels, so the width is divided by 4 and
            // rounded up: a width of 10 launches 3 items, the last of which covers only 2 real
            // texels.
            return CommandEncoder::Size{(to->get_width() + 3) / 4, to->get_height(), 1};
        });
    };
    if (half) {
        const std::size_t texels = destination->get_width() * destination->get_height();
        // The row results have the destination's size, not the input's, at 16 bytes per texel:
        // 1920 x 1080 takes 33,177,600 bytes. Like staging_, this buffer is replaced only when it
        // is too small.
        if (!rows_staging_ || rows_bytes_ < texels * 16) {
            rows_staging_ =
                MemoryHolder::Make(queue, nullptr, texels * 16, TextureDesc::MemFlags::device_only);
            rows_bytes_ = texels * 16;
        }
        rows_->execute([&](CommandEncoder& encoder) {
            // The step is the direction in which neighbours are read: {1, 0} along a row here, {0,
            // 1} down a column in the pass that follows.
            const std::array<std::int32_t, 2> step{1, 0};
            ArgBinder(encoder) << staging_ << static_cast<std::int32_t>(in_w)
                               << static_cast<std::int32_t>(in_h) << rows_staging_
                               << static_cast<std::int32_t>(destination->get_width())
                               << static_cast<std::int32_t>(destination->get_height()) << size
                               << step << erode;
            return CommandEncoder::Size{(destination->get_width() + 3) / 4,
                                        destination->get_height(), 1};
        });
        // The rows are already at destination size, so that size, not in_w x in_h, describes this
        // pass's input.
        buffered(rows_staging_, destination->get_width(), destination->get_height(), destination, 0,
                 1);
        return;
    }
    TextureDesc desc = destination->get_desc();
    desc.pixel_format = kIntermediatePixelFormat;
    desc.mem_flags = TextureDesc::MemFlags::device_only;
    // The intermediate texture is reused until the destination's description changes, apart from
    // the format and memory flags fixed above.
    if (!temporary_ || temporary_->get_desc() != desc)
        temporary_ = TextureHolder::Make(queue, desc, nullptr);
    buffered(staging_, in_w, in_h, temporary_, 1, 0);
    // The column pass reads from a buffer too, so the row result is copied back over the input. It
    // must follow the row pass, and staging_ must have room for the destination's texels as well.
    copy_to_staging(temporary_);
    buffered(staging_, temporary_->get_width(), temporary_->get_height(), destination, 0, 1);
}

// Hands out the buffer into which the caller writes width x height float4 texels before
// process_staged. Kernels other than dilation and erosion, and empty sizes, are refused with a
// logic_error. The staged size is remembered because the buffer itself may be larger.
std::shared_ptr<MemoryHolder> MorphKernel::staging(std::size_t width, std::size_t height) {
    if (get_name() != "kernel_dilate" && get_name() != "kernel_erode")
        throw std::logic_error("only dilation and erosion run from a staged buffer");
    if (width == 0 || height == 0) throw std::logic_error("an empty staged input");
    std::size_t texels = width * height;
    // Later iterations copy the destination into the same buffer, so the larger of the two sizes
    // counts. An input of 100 x 100 with a destination of 200 x 200 gets 40,000 texels, or 640,000
    // bytes.
    if (auto destination = get_destination())
        texels = std::max(texels, destination->get_width() * destination->get_height());
    make_functions();
    ensure_staging(texels * 16);
    staged_width_ = width;
    staged_height_ = height;
    return staging_;
}

// Runs the iterations on the input the caller wrote into the staging buffer. Without a
// destination, or with zero iterations, it returns silently. Later iterations and the intermediate
// texture route overwrite the buffer, so fill it again before each call.
void MorphKernel::process_staged() {
    auto destination = get_destination();
    if (!destination || iterations_ == 0) return;
    const std::size_t texels = destination->get_width() * destination->get_height();
    // Catches a call without a prior staging, which never stores a zero width, and a destination
    // that was set afterwards and needs more room than was reserved.
    if (!staging_ || staged_width_ == 0 ||
        staging_bytes_ < std::max(staged_width_ * staged_height_, texels) * 16)
        throw std::logic_error("no staged buffer for this input and destination");
    // The staged values are in the destination's format, like those of later iterations.
    const bool half = destination->get_desc().pixel_format == TextureDesc::rgba16float;
    buffered_iteration(staged_width_, staged_height_, half, destination);
    // The first iteration used the staged input; from here on the destination's own result is the
    // input, at the destination's size.
    for (std::size_t i = 1; i < iterations_; ++i) {
        copy_to_staging(destination);
        buffered_iteration(destination->get_width(), destination->get_height(), half, destination);
    }
}

// Takes the buffered route for dilation and erosion with a size of at least 1, and otherwise runs
// this object's own kernel through an intermediate texture. A missing texture or zero iterations
// leaves the destination untouched.
void MorphKernel::process() {
    auto source = get_source();
    auto destination = get_destination();
    if (!source || !destination || iterations_ == 0) return;
    const bool dilate = get_name() == "kernel_dilate";
    const bool morph = dilate || get_name() == "kernel_erode";
    if (morph && size_ >= 1) {
        // Every pass reads a float4 copy of its input (kept between frames):
        // 2 x size + 1 plain loads per texel instead of as many image reads,
        // four texels per work item. From a half-float input the row pass
        // writes float4 elements the column pass reads directly: the
        // intermediate texture would hold the same values (each is one of the
        // input's values or the start value), so its write, its read and its
        // copy are saved.
        static_assert(kIntermediatePixelFormat == TextureDesc::rgba16float,
                      "half-float inputs need no intermediate texture");
        make_functions();
        const std::size_t texels = destination->get_width() * destination->get_height();
        // Sized once for both inputs: the source in the first iteration and the destination in
        // later ones. Growing it inside the loop would be too late for data already copied.
        ensure_staging(std::max(source->get_width() * source->get_height(), texels) * 16);
        for (std::size_t i = 0; i < iterations_; ++i) {
            const auto& from = i == 0 ? source : destination;
            copy_to_staging(from);
            // The format is taken from the texture actually read, so the first iteration may use
            // the intermediate texture while later ones skip it, or the reverse.
            buffered_iteration(from->get_width(), from->get_height(),
                               from->get_desc().pixel_format == TextureDesc::rgba16float,
                               destination);
        }
        return;
    }
    TextureDesc desc = destination->get_desc();
    desc.pixel_format = kIntermediatePixelFormat;
    desc.mem_flags = TextureDesc::MemFlags::device_only;
    if (!temporary_ || temporary_->get_desc() != desc)
        temporary_ = TextureHolder::Make(get_command_queue(), desc, nullptr);
    auto temporary = temporary_;
    auto pass = [&](const std::shared_ptr<TextureHolder>& from,
                    const std::shared_ptr<TextureHolder>& to, std::int32_t sx, std::int32_t sy) {
        execute([&](CommandEncoder& encoder) {
            ArgBinder(encoder) << from << to << static_cast<std::int32_t>(size_);
            const std::int32_t step[2] = {sx, sy};
            // The two textures and the size take arguments 0 to 2, so the step goes to index 3, as
            // 8 raw bytes holding two 32-bit integers.
            ArgBinder(encoder, 3).add(step, sizeof step);
            return CommandEncoder::Size{to->get_width(), to->get_height(), 1};
        });
    };
    for (std::size_t i = 0; i < iterations_; ++i) {
        // Rows go to the temporary and columns to the destination, so neither pass reads the
        // texture it is writing.
        pass(i == 0 ? source : destination, temporary, 1, 0);
        pass(temporary, destination, 0, 1);
    }
}

// The kernel name does more than pick a function: MorphKernel compares it to choose the buffered
// route and the dilate or erode flag.
DilateKernel::DilateKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                           const std::shared_ptr<TextureHolder>& destination, std::size_t size,
                           std::size_t iterations, bool wait_until_completed,
                           const std::string& library_path)
    : MorphKernel(command_queue, "kernel_dilate", source, destination, size, iterations,
                  wait_until_completed, library_path) {}

ErodeKernel::ErodeKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination, std::size_t size,
                         std::size_t iterations, bool wait_until_completed,
                         const std::string& library_path)
    : MorphKernel(command_queue, "kernel_erode", source, destination, size, iterations,
                  wait_until_completed, library_path) {}

namespace {

std::shared_ptr<TextureHolder> white_mask(const void* queue) {
    TextureDesc desc;
    desc.width = 1;
    desc.height = 1;
    desc.pixel_format = TextureDesc::PixelFormat::rgba32float;
    desc.type = TextureDesc::Type::i2d;
    desc.mem_flags = TextureDesc::MemFlags::read_write;
    static const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    return TextureHolder::Make(queue, desc, white);
}

}  // namespace

BlendKernel::BlendKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination,
                         const std::shared_ptr<TextureHolder>& overlay,
                         const std::shared_ptr<TextureHolder>& mask, float opacity,
                         std::int32_t blending_mode, std::int32_t interpolation_mode,
                         bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "kernel_blend", source, destination, wait_until_completed,
             library_path),
      overlay_(overlay),
      mask_(mask ? mask : white_mask(command_queue)),
      opacity_(opacity),
      mode_(blending_mode),
      interpolation_mode_(interpolation_mode) {}

// The base binds the first arguments, and these continue at index 2. Their order has to match the
// kernel's parameters: overlay, mask flag, opacity, mode, interpolation mode, then the mask
// itself.
void BlendKernel::setup(CommandEncoder& encoder) {
    Kernel::setup(encoder);
    // Without an overlay the launch fails on binding it (the kernel reads one).
    ArgBinder(encoder, 2) << overlay_ << static_cast<bool>(mask_) << opacity_ << mode_
                          << interpolation_mode_ << mask_;
}

OverlayKernel::OverlayKernel(const void* command_queue,
                             const std::shared_ptr<TextureHolder>& source,
                             const std::shared_ptr<TextureHolder>& destination,
                             const std::shared_ptr<TextureHolder>& image, const Options& options,
                             std::int32_t interpolation_mode, bool wait_until_completed,
                             const std::string& library_path)
    : Kernel(command_queue, "kernel_overlay_image", source, destination, wait_until_completed,
             library_path),
      image_(image),
      options_(options),
      interpolation_mode_(interpolation_mode) {
    // Fits at once, so an overlay built with its destination and image is ready for the first
    // launch.
    fit();
}

void OverlayKernel::set_destination(const std::shared_ptr<TextureHolder>& texture) {
    // The base must store the texture first, because fit reads it back through get_destination.
    Kernel::set_destination(texture);
    fit();
}

void OverlayKernel::set_image(const std::shared_ptr<TextureHolder>& image) {
    image_ = image;
    // The early return in fit compares only the frame size. Without this reset, a new image for an
    // unchanged frame would never be resampled.
    fitted_.reset();
    fit();
}

// Scales the image by the smaller of the two side ratios, so it fits whole and keeps its
// proportions, then centres it. A 100 x 100 image in a 400 x 200 frame has ratios 4 and 2, becomes
// 200 x 200 and gets offset_x_ = 100.
void OverlayKernel::fit() {
    auto destination = get_destination();
    if (!destination || !image_) return;
    // The fit depends on the frame size only: a chain that hands the same
    // frame size every render refits nothing.
    if (fitted_ && fitted_width_ == destination->get_width() &&
        fitted_height_ == destination->get_height())
        return;
    fitted_width_ = destination->get_width();
    fitted_height_ = destination->get_height();
    const float rx =
        static_cast<float>(destination->get_width()) / static_cast<float>(image_->get_width());
    const float ry =
        static_cast<float>(destination->get_height()) / static_cast<float>(image_->get_height());
    const float m = std::fmin(rx, ry);  // a NaN ratio yields the other one
    TextureDesc desc = image_->get_desc();
    desc.width = static_cast<std::size_t>(std::floor(static_cast<float>(image_->get_width()) * m));
    desc.height =
        static_cast<std::size_t>(std::floor(static_cast<float>(image_->get_height()) * m));
    // Only one offset is set below, so both are cleared first; the other would otherwise keep the
    // value of an earlier fit.
    offset_x_ = offset_y_ = 0.0f;
    // Rounding down can remove a very thin image: 1000 x 1 in a 100 x 100 frame scales by 0.1, and
    // its height becomes 0. No texture is made for that.
    if (desc.width == 0 || desc.height == 0) {
        fitted_.reset();
        return;
    }
    fitted_ = make_fitted(desc);
    // Equal widths mean the image spans the frame from side to side, so any space left is above
    // and below it; otherwise it is at the sides.
    if (desc.width == destination->get_width())
        offset_y_ =
            (static_cast<float>(destination->get_height()) - static_cast<float>(desc.height)) /
            2.0f;
    else
        offset_x_ =
            (static_cast<float>(destination->get_width()) - static_cast<float>(desc.width)) / 2.0f;
}

// Reuses the current texture if the description is unchanged and makes a new one if not. Either
// way the image is resampled into it, so the contents match image_ on return.
std::shared_ptr<TextureHolder> OverlayKernel::make_fitted(const TextureDesc& desc) {
    auto fitted = fitted_ && fitted_->get_desc() == desc
                      ? fitted_
                      : TextureHolder::Make(get_command_queue(), desc, nullptr);
    ResampleKernel(get_command_queue(), image_, fitted, interpolation_mode_, get_wait_completed(),
                   get_library_path())
        .process();
    return fitted;
}

void OverlayKernel::setup(CommandEncoder& encoder) {
    Kernel::setup(encoder);
    if (!fitted_) return;
    // Continues after the two base arguments, in the order the kernel takes them. The offset, in
    // destination pixels, goes last as one float2.
    ArgBinder(encoder, 2) << fitted_ << options_.opacity << options_.horizontal_flip
                          << options_.vertical_flip << math::float2{offset_x_, offset_y_};
}

// Sorts a texture by width alone, with the limits belonging to the lower class: 1024 gives 0, 1025
// and 4096 give 1, and 4097 gives 2. A null texture counts as the smallest.
int OverlayKernel::resolution_index(const std::shared_ptr<TextureHolder>& texture) {
    if (!texture) return 0;
    const auto width = texture->get_width();
    return width > 4096 ? 2 : width > 1024 ? 1 : 0;
}

}  // namespace kopravel
