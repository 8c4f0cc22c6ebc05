/*
 * Loads, generates and converts colour lookup tables held as GPU textures. The loaders accept an
 * encoded square image, or raw floats for a square or cube table, and record the table size once
 * the upload succeeds. The identity classes allocate a texture of the right shape and fill it with
 * a kernel in their constructor. A conversion builds on both: it turns a Hald source into a cube
 * first, creates an identity of the target type and size, then runs a kernel that resamples the
 * source into that identity's texture.
 */
#include "kopravel/gpu/CLut.h"

#include <cmath>
#include <stdexcept>

#include "kopravel/gpu/ArgBinder.h"
#include "kopravel/gpu/CLutLayout.h"

namespace kopravel {

std::size_t CLut::get_channels() const {
    auto texture = get_texture();
    return texture ? texture->get_channels() : 0;
}

// ---- loaders -------------------------------------------------------------

CLutSquareInput::CLutSquareInput(const void* command_queue, std::size_t max_lut_size)
    : TextureInput(command_queue, TextureDesc::PixelFormat::rgba32float),
      max_lut_size_(max_lut_size) {}

// The table size is derived from the texture width alone, so it has to be refreshed after each
// successful load. A width of 512 gives 64 points per axis.
void CLutSquareInput::update_size() {
    auto texture = TextureInput::get_texture();
    size_ = texture ? clut_square_size(texture->get_width()) : 0;
}

Error CLutSquareInput::check_image(std::size_t width, std::size_t height) const {
    // An image from a file is a LUT only when it is L^3 x L^3 pixels: any other shape would be
    // sampled as a table of a size made up from its width.
    const auto size = hald_lut_size(width, height);
    if (!size) return size.error();
    // A maximum of 0 means no limit. The test on size comes first, because an Expected holding an
    // error has no value to read.
    if (max_lut_size_ != 0 && *size > max_lut_size_)
        return Error(ErrorCode::not_supported_format,
                     error_message("The LUT image of %zu x %zu pixels holds a table of %zu "
                                   "points, more than the %zu points it may have",
                                   width, height, *size, max_lut_size_));
    return {};
}

Error CLutSquareInput::load(const std::vector<std::uint8_t>& encoded_image) {
    // A table too large is refused before it costs its decoding and its upload.
    if (const auto extent = encoded_image_extent(encoded_image))
        if (auto error = check_image(extent->first, extent->second)) return error;
    std::vector<std::uint8_t> pixels;
    std::size_t width = 0, height = 0, channels = 0;
    if (auto error = TextureInput::load(encoded_image, pixels, width, height, channels))
        return error;
    // The check is repeated on the decoded size because the earlier one is skipped when the extent
    // cannot be read from the encoded bytes.
    if (auto error = check_image(width, height)) return error;
    // The decoded pixels are 32-bit floats (this input's format).
    return load(reinterpret_cast<const float*>(pixels.data()), width, height, 1);
}

// The shape is not checked here: the caller passes an L^3 x L^3 table, as the size is worked out
// from the width. A failed upload leaves the previous size in place.
Error CLutSquareInput::load(const float* data, std::size_t width, std::size_t height,
                            std::size_t depth) {
    auto error = TextureInput::load(data, width, height, depth);
    if (!error) update_size();
    return error;
}

CLutCubeInput::CLutCubeInput(const void* command_queue)
    : TextureInput(command_queue, TextureDesc::PixelFormat::rgba32float) {}

// The pointer must cover lut_size^3 cells of four floats, which cannot be verified here; the
// vector overload does verify it.
Error CLutCubeInput::load(const float* data, std::size_t lut_size) {
    // Always a 3D texture, also for a cube of one cell (the extent rule would
    // make that 1D, and the kernels bind the table as a 3D image).
    if (!data || lut_size == 0)
        return Error(ErrorCode::exception, error_message("LUT of size %zu has no cells", lut_size));
    auto error = upload(data, lut_size, lut_size, lut_size, TextureDesc::Type::i3d);
    if (!error) size_ = lut_size;
    return error;
}

Error CLutCubeInput::load(const std::vector<float>& data, std::size_t lut_size) {
    // Size 33 needs 33^3 * 4 = 143748 floats. A longer vector is accepted and its tail ignored.
    // Size 0 passes this test and is refused by the pointer overload.
    if (data.size() < lut_size * lut_size * lut_size * 4)
        return Error(ErrorCode::exception,
                     error_message("LUT of size %zu needs %zu floats, got %zu", lut_size,
                                   lut_size * lut_size * lut_size * 4, data.size()));
    return load(data.data(), lut_size);
}

// ---- identities ------------------------------------------------------------

namespace {

// Size counts the points along one colour axis, not texels. The cases set only the dimensions
// their type uses and leave the others at the descriptor's defaults.
TextureDesc lut_desc(CLut::Type type, std::size_t size, TextureDesc::PixelFormat format) {
    TextureDesc desc;
    desc.channels = 4;
    desc.pixel_format = format;
    desc.mem_flags = TextureDesc::MemFlags::read_write;
    switch (type) {
        case CLut::lut_1d:
            desc.width = size;
            desc.height = 1;
            desc.type = TextureDesc::Type::i1d;
            break;
        case CLut::lut_2d: {
            // The root is truncated, so size must be a perfect square for the image to hold all
            // size^3 cells. Size 16 gives level 4 and a 64 x 64 image, which is 4096 texels, the
            // same as 16^3.
            const auto level = static_cast<std::size_t>(std::sqrt(static_cast<double>(size)));
            desc.width = desc.height = level * level * level;
            desc.type = TextureDesc::Type::i2d;
            break;
        }
        default:
            desc.width = desc.height = desc.depth = size;
            desc.type = TextureDesc::Type::i3d;
            break;
    }
    return desc;
}

// Used as the dispatch size, so that a kernel runs once per texel of the table it writes.
CommandEncoder::Size extent(const std::shared_ptr<TextureHolder>& texture) {
    return {texture->get_width(), texture->get_height(), texture->get_depth()};
}

}  // namespace

CLutIdentity::CLutIdentity(const void* command_queue, const std::string& kernel_name, Type type,
                           const Options& options, bool wait_until_completed,
                           const std::string& library_path)
    : Function(command_queue, kernel_name, wait_until_completed, library_path),
      size_(options.lut_size),
      type_(type) {
    // Checked before the texture is made, since a size of 0 would ask for an empty one.
    if (size_ == 0) throw std::runtime_error("A lookup table needs a size of at least 1");
    texture_ =
        TextureHolder::Make(command_queue, lut_desc(type, size_, options.pixel_format), nullptr);
    // Must be computed the same way as in lut_desc, or the kernel would lay out its tiles for an
    // image of another side length.
    const auto level = static_cast<std::int32_t>(std::sqrt(static_cast<double>(size_)));
    execute([&](CommandEncoder& encoder) {
        ArgBinder args(encoder);
        args << texture_ << math::float2{1.0f, 0.0f};
        // The 2D kernel takes the level as an extra last argument. The 1D and 3D kernels are given
        // only the texture and the pair before it.
        if (type == lut_2d) args << level;
        return extent(texture_);
    });
}

// Only the size is passed on, so the pixel format is the default of Options.
CLut1DIdentity::CLut1DIdentity(const void* command_queue, std::size_t lut_size,
                               bool wait_until_completed, const std::string& library_path)
    : CLutIdentity(command_queue, "kernel_make1DLut", lut_1d, Options{lut_size},
                   wait_until_completed, library_path) {}

CLut2DIdentity::CLut2DIdentity(const void* command_queue, const Options& options,
                               bool wait_until_completed, const std::string& library_path)
    : CLutIdentity(command_queue, "kernel_make2DLut", lut_2d, options, wait_until_completed,
                   library_path) {}

CLut2DIdentity::CLut2DIdentity(const void* command_queue, std::size_t lut_size,
                               bool wait_until_completed, const std::string& library_path)
    : CLut2DIdentity(command_queue, Options{lut_size}, wait_until_completed, library_path) {}

CLut3DIdentity::CLut3DIdentity(const void* command_queue, const Options& options,
                               bool wait_until_completed, const std::string& library_path)
    : CLutIdentity(command_queue, "kernel_make3DLut", lut_3d, options, wait_until_completed,
                   library_path) {}

CLut3DIdentity::CLut3DIdentity(const void* command_queue, std::size_t lut_size,
                               bool wait_until_completed, const std::string& library_path)
    : CLut3DIdentity(command_queue, Options{lut_size}, wait_until_completed, library_path) {}

// ---- Hald and conversions ----------------------------------------------------

CLutHaldTo3DTransform::CLutHaldTo3DTransform(const void* command_queue,
                                             const std::shared_ptr<CLut>& source) {
    auto image = source ? source->get_texture() : nullptr;
    if (!image) throw std::runtime_error("Hald LUT has no texture");
    // The pixels are the cells of the cube only when the image is L^3 x L^3 and
    // the table's size is L^2; anything else would read past the pixels.
    auto size = hald_lut_size(image->get_width(), image->get_height());
    // The first operand guards the dereference of size in the second. The format matters because
    // the pixels are read back as floats and uploaded again as cells.
    if (!size || *size != source->get_lut_size() || image->get_depth() != 1 ||
        image->get_pixel_format() != TextureDesc::PixelFormat::rgba32float)
        throw std::runtime_error(
            size ? error_message("Hald LUT of size %zu does not match its %zu x %zu image",
                                 source->get_lut_size(), image->get_width(), image->get_height())
                 : size.error().get_message());
    size_ = *size;
    std::vector<float> cells;
    if (auto error = image->get_bytes(cells)) throw std::runtime_error(error.get_message());
    // The cells need no reordering, only a new shape: a 512 x 512 image has 262144 pixels, exactly
    // 64^3, and its rows follow one another in memory as the cube's do.
    texture_ = TextureHolder::Make(command_queue,
                                   lut_desc(lut_3d, size_, TextureDesc::PixelFormat::rgba32float),
                                   cells.data());
}

namespace {

// Rows are the source type and columns the target, so the enum values of the 1D, 2D and 3D types
// must stay 0, 1 and 2. A Hald source has no row and has to be turned into a cube before this
// lookup.
const char* conversion_kernel(CLut::Type source, CLut::Type target) {
    static const char* names[3][3] = {
        {"kernel_resample1DLut_to_1DLut", "kernel_convert1DLut_to_2DLut",
         "kernel_convert1DLut_to_3DLut"},
        {"kernel_convert2DLut_to_1DLut", "kernel_resample2DLut_to_2DLut",
         "kernel_convert2DLut_to_3DLut"},
        {"kernel_convert3DLut_to_1DLut", "kernel_convert3DLut_to_2DLut",
         "kernel_resample3DLut_to_3DLut"},
    };
    return names[source][target];
}

}  // namespace

// All the work happens in the constructor. A lut_size of 0 keeps the source's size, and a
// target_type outside the 1D to 3D range keeps the source's type.
CLutTransform::CLutTransform(const void* command_queue, const std::shared_ptr<CLut>& source,
                             int target_type, std::size_t lut_size, const StreamSpace& space,
                             int mode, bool wait_until_completed, const std::string& library_path)
    : space_(space), mode_(mode) {
    if (!source) throw std::runtime_error("A LUT conversion needs a source table");
    size_ = lut_size == 0 ? source->get_lut_size() : lut_size;
    std::shared_ptr<CLut> from = source;
    Type source_type = source->get_lut_type();
    if (target_type < lut_1d || target_type > lut_3d) {
        // A Hald table has no matching target, so the object stays without one and get_texture
        // returns null. Callers must allow for that.
        if (source_type == hald) return;  // no target
        target_type = source_type;
    }
    type_ = static_cast<Type>(target_type);
    if (source_type == hald) {
        // The temporary cube is owned by from, which keeps it alive until the constructor ends,
        // after the conversion has been run.
        from = std::make_shared<CLutHaldTo3DTransform>(command_queue, source);
        source_type = lut_3d;
    }
    switch (type_) {
        case lut_1d:
            target_ = std::make_shared<CLut1DIdentity>(command_queue, size_, wait_until_completed,
                                                       library_path);
            break;
        case lut_2d:
            target_ = std::make_shared<CLut2DIdentity>(command_queue, size_, wait_until_completed,
                                                       library_path);
            break;
        default:
            target_ = std::make_shared<CLut3DIdentity>(command_queue, size_, wait_until_completed,
                                                       library_path);
            break;
    }
    auto table = from->get_texture();
    if (!table) throw std::runtime_error("A LUT conversion needs a source texture");
    auto texture = target_->get_texture();
    // This dispatch is told to wait whatever wait_until_completed says; that flag reaches only the
    // identity.
    CLutTransformFunction convert(command_queue, conversion_kernel(source_type, type_), true,
                                  library_path);
    convert.execute([&](CommandEncoder& encoder) {
        // The target's texture is bound twice, ahead of the source table, and already has the
        // identity kernel's output. The identity therefore has to be built before this call.
        ArgBinder(encoder) << texture << texture << table;
        return extent(texture);
    });
}

std::shared_ptr<TextureHolder> CLutTransform::get_texture() {
    return target_ ? target_->get_texture() : nullptr;
}
std::shared_ptr<TextureHolder> CLutTransform::get_texture() const {
    return target_ ? target_->get_texture() : nullptr;
}

}  // namespace kopravel
