/*
 * Turns encoded images and float arrays into textures. Encoded bytes are decoded with OpenCV,
 * reordered to RGBA and scaled to the element type of the requested format; the result is either
 * uploaded or copied out to the caller's byte vector. Float arrays skip decoding and go straight
 * to the upload. The latest texture is kept in a shared implementation object, from which
 * get_texture() reads it. A separate function gets a PNG's size from its header through libpng,
 * without decoding pixels.
 */
#include "kopravel/gpu/TextureInput.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <exception>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace kopravel {

namespace {

// libpng reading from memory; a read past the end is an error of the image.
struct PngSource {
    const std::uint8_t* data;
    std::size_t size;
    // Offset of the next unread byte. It never passes size, so size - at cannot wrap.
    std::size_t at;
};

void read_png_bytes(png_structp png, png_bytep out, png_size_t count) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    // Compared with the remaining bytes, since at + count could overflow. png_error() does not
    // return, so the copy below runs only when enough data is left.
    if (count > source->size - source->at) png_error(png, "the image ends early");
    std::memcpy(out, source->data + source->at, count);
    source->at += count;
}

// Errors end the header read (no message on stderr); warnings are not ours to print.
void png_failed(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_warned(png_structp, png_const_charp) {}

using PixelFormat = TextureDesc::PixelFormat;

// Converted element type for a texture format.
int element_depth(PixelFormat format) {
    switch (format) {
        case PixelFormat::rgba8uint:
            return CV_8U;
        case PixelFormat::rgba16uint:
            return CV_16U;
        // Includes rgba16float, so decode_image() delivers 32-bit floats for it. The texture path
        // in load() chooses half floats itself.
        default:
            return CV_32F;
    }
}

// value x factor: the factors are powers of two, so 8-bit 255 becomes 255/256.
Expected<double> scale_factor(int depth, PixelFormat format) {
    // Selects the target column of the tables below: 8-bit, 16-bit or floating point.
    const int column = format == PixelFormat::rgba8uint    ? 0
                       : format == PixelFormat::rgba16uint ? 1
                                                           : 2;
    // The rows follow the decoded type. An 8-bit 255 becomes 255 x 256 = 65280 in 16 bits, not
    // 65535. In the other direction 65535 / 256 rounds to 256, which OpenCV's conversion saturates
    // to 255.
    switch (depth) {
        case CV_8U:
        case CV_8S: {
            constexpr double f[] = {1.0, 256.0, 1.0 / 256.0};
            return f[column];
        }
        case CV_16U: {
            constexpr double f[] = {1.0 / 256.0, 1.0, 1.0 / 65536.0};
            return f[column];
        }
        case CV_32S: {
            constexpr double f[] = {1.0 / 65536.0, 1.0 / 256.0, 1.0 / 16777216.0};
            return f[column];
        }
        // Floating-point input counts 1.0 as full scale: 0.5 becomes 128 in 8 bits, and 1.0
        // becomes 256, saturated to 255.
        case CV_32F:
        case CV_64F:
        case CV_16F: {
            constexpr double f[] = {256.0, 65536.0, 1.0};
            return f[column];
        }
        // Signed 16-bit images end up here as well.
        default:
            return make_unexpected(ErrorCode::not_supported_format,
                                   error_message("Image pixel depth is not supported"));
    }
}

// Decoded and converted image, four channels of `depth` elements.
Expected<cv::Mat> decode(const std::vector<std::uint8_t>& encoded, PixelFormat format, int depth) {
    // OpenCV reports problems by throwing. They are turned into an error value here, so callers
    // have one way of failing to handle.
    try {
        if (encoded.empty())
            return make_unexpected(ErrorCode::exception, error_message("Image data is empty"));
        // A header over the caller's bytes, without a copy. cv::Mat takes a non-const pointer,
        // hence the cast; decoding only reads from it.
        const cv::Mat raw(1, static_cast<int>(encoded.size()), CV_8U,
                          const_cast<std::uint8_t*>(encoded.data()));
        // Keeps the file's own element type, channel count and alpha, which is why both depth and
        // channels have to be examined below. It also leaves any EXIF orientation unapplied.
        cv::Mat image = cv::imdecode(raw, cv::IMREAD_UNCHANGED);
        if (image.empty())
            return make_unexpected(ErrorCode::exception,
                                   error_message("Image data could not be decoded"));
        auto factor = scale_factor(image.depth(), format);
        if (!factor) return std::unexpected(factor.error());
        int code = -1;
        // OpenCV delivers colour as BGR, so the codes swap red and blue while bringing the image
        // to four channels. Two-channel images are refused.
        switch (image.channels()) {
            case 1:
                code = cv::COLOR_GRAY2RGBA;
                break;
            case 3:
                code = cv::COLOR_BGR2RGBA;
                break;
            case 4:
                code = cv::COLOR_BGRA2RGBA;
                break;
            default:
                return make_unexpected(ErrorCode::not_supported_format,
                                       error_message("Image channels depth is not supported"));
        }
        // The colour conversion comes first, so an added alpha is the maximum of
        // the decoded element type (255 becomes 255/256). It serves 8-bit, 16-bit
        // unsigned and 32-bit float; other element types are converted first.
        cv::Mat rgba;
        const int d = image.depth();
        if (d == CV_8U || d == CV_16U || d == CV_32F) {
            cv::Mat colour;
            cv::cvtColor(image, colour, code, 4);
            colour.convertTo(rgba, depth, *factor, 0.0);
        } else {
            cv::Mat converted;
            // Half floats take a detour through 32-bit floats, because the colour conversion does
            // not accept them. An alpha added on this path is the maximum of the converted type,
            // 1.0 for floats.
            image.convertTo(converted, depth == CV_16F ? CV_32F : depth, *factor, 0.0);
            cv::cvtColor(converted, rgba, code, 4);
            if (depth == CV_16F) rgba.convertTo(rgba, CV_16F);
        }
        return rgba;
    } catch (const std::exception& e) {
        return make_unexpected(ErrorCode::exception, e.what());
    }
}

Error copy_out(const cv::Mat& rgba, std::vector<std::uint8_t>& pixels, std::size_t& width,
               std::size_t& height, std::size_t& channels) {
    const std::size_t bytes = rgba.total() * rgba.elemSize();
    pixels.resize(bytes);
    // Rows of a non-continuous matrix have gaps between them, so they are copied one by one to
    // leave the output tightly packed.
    if (rgba.isContinuous()) {
        std::memcpy(pixels.data(), rgba.data, bytes);
    } else {
        const std::size_t row = static_cast<std::size_t>(rgba.cols) * rgba.elemSize();
        for (int y = 0; y < rgba.rows; ++y) std::memcpy(pixels.data() + y * row, rgba.ptr(y), row);
    }
    width = static_cast<std::size_t>(rgba.cols);
    height = static_cast<std::size_t>(rgba.rows);
    channels = 4;
    return Error{};
}

TextureDesc::Type type_of(std::size_t height, std::size_t depth) {
    if (depth >= 2) return TextureDesc::Type::i3d;
    if (height == 1) return TextureDesc::Type::i1d;
    return TextureDesc::Type::i2d;
}

}  // namespace

std::optional<std::pair<std::size_t, std::size_t>> encoded_image_extent(
    const std::vector<std::uint8_t>& encoded_image) {
    // The length test comes first because the signature check reads 8 bytes. Other image formats
    // give no extent.
    if (encoded_image.size() < 8 || png_sig_cmp(encoded_image.data(), 0, 8) != 0)
        return std::nullopt;
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &png_failed, &png_warned);
    if (!png) return std::nullopt;
    png_infop info = png_create_info_struct(png);
    PngSource source{encoded_image.data(), encoded_image.size(), 0};
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    bool read = false;
    // setjmp() returns 0 on the first pass; an error in libpng jumps back here with 1, the block
    // is skipped and read stays false. No object with a destructor may be created inside the
    // block, since the jump would bypass it.
    if (info && setjmp(png_jmpbuf(png)) == 0) {
        png_set_read_fn(png, &source, &read_png_bytes);
        // Whatever size the header declares is reported: refusing it is the caller's.
        png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
        // Reads everything ahead of the image data, so an error in an earlier chunk also ends
        // without an extent.
        png_read_info(png, info);
        width = png_get_image_width(png, info);
        height = png_get_image_height(png, info);
        read = true;
    }
    // Reached after success and after a jump alike, so the libpng structures are released on both
    // paths.
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    if (!read) return std::nullopt;
    return std::make_pair(std::size_t{width}, std::size_t{height});
}

Error decode_image(const std::vector<std::uint8_t>& encoded_image,
                   std::vector<std::uint8_t>& pixels, std::size_t& width, std::size_t& height,
                   std::size_t& channels, PixelFormat format) {
    auto rgba = decode(encoded_image, format, element_depth(format));
    // On a decoding error the output arguments are left untouched.
    if (!rgba) return rgba.error();
    return copy_out(*rgba, pixels, width, height, channels);
}

namespace impl {

class TextureInput : public kopravel::Command {
public:
    TextureInput(const void* queue, PixelFormat format)
        : kopravel::Command(queue, true), format(format) {}

    Error upload(const void* data, std::size_t width, std::size_t height, std::size_t depth) {
        // The type follows from the extents here, so a picture one row high becomes a 1D texture.
        // The other overload lets the caller state the type.
        return upload(data, width, height, depth, type_of(height, depth));
    }

    Error upload(const void* data, std::size_t width, std::size_t height, std::size_t depth,
                 TextureDesc::Type type) {
        TextureDesc desc;
        desc.width = width;
        desc.height = height;
        desc.depth = depth;
        desc.channels = 4;
        // The data is passed on without conversion, so it must already hold four channels of this
        // format's element type.
        desc.pixel_format = format;
        desc.type = type;
        desc.mem_flags = TextureDesc::MemFlags::read_write;
        std::shared_ptr<TextureHolder> made;
        // Texture creation reports failure by throwing. On that path the function returns before
        // the assignment below, so the earlier texture survives.
        try {
            made = TextureHolder::Make(get_command_queue(), desc, data);
        } catch (const std::exception& e) {
            return Error(ErrorCode::exception, e.what());
        }
        // A null result is stored too, so after that error get_texture() returns null.
        texture = made;
        if (!texture)
            return Error(ErrorCode::not_supported_format,
                         error_message("Texture could not be created from the image"));
        return Error{};
    }

    std::shared_ptr<TextureHolder> texture;
    PixelFormat format;
};

}  // namespace impl

TextureInput::TextureInput(const void* command_queue, PixelFormat format)
    : impl_(std::make_shared<impl::TextureInput>(command_queue, format)) {}

TextureInput::~TextureInput() = default;

std::shared_ptr<TextureHolder> TextureInput::get_texture() { return impl_->texture; }
std::shared_ptr<TextureHolder> TextureInput::get_texture() const { return impl_->texture; }

const void* TextureInput::get_command_queue() const { return impl_->get_command_queue(); }
PixelFormat TextureInput::get_pixel_format() const { return impl_->format; }

Error TextureInput::upload(const void* data, std::size_t width, std::size_t height,
                           std::size_t depth, TextureDesc::Type type) {
    return impl_->upload(data, width, height, depth, type);
}

Error TextureInput::load(const char* bytes, std::size_t length) {
    // A null pointer with length 0 passes this test, makes an empty vector and is then refused by
    // decode() as empty.
    if (bytes == nullptr && length != 0)
        return Error(ErrorCode::exception, error_message("Image data is empty"));
    return load(std::vector<std::uint8_t>(bytes, bytes + length));
}

Error TextureInput::load(const std::vector<std::uint8_t>& encoded_image) {
    // Half-float textures take half-float data: the float conversion is narrowed
    // so the upload copies elements of the texture's own size.
    const int depth =
        impl_->format == PixelFormat::rgba16float ? CV_16F : element_depth(impl_->format);
    auto rgba = decode(encoded_image, impl_->format, depth);
    if (!rgba) return rgba.error();
    // The upload gets a single pointer and no row stride, so the rows must lie next to each other;
    // clone() packs them.
    if (!rgba->isContinuous()) *rgba = rgba->clone();
    return impl_->upload(rgba->data, static_cast<std::size_t>(rgba->cols),
                         static_cast<std::size_t>(rgba->rows), 1);
}

Error TextureInput::load(const std::vector<std::uint8_t>& encoded_image,
                         std::vector<std::uint8_t>& pixels, std::size_t& width, std::size_t& height,
                         std::size_t& channels) {
    // Only decodes: no texture is made, and the one held so far stays.
    return decode_image(encoded_image, pixels, width, height, channels, impl_->format);
}

// This overload and the next two refuse their input without looking at it and leave the current
// texture alone.
Error TextureInput::load(const float*, std::size_t) {
    return Error(ErrorCode::not_supported_format);
}
Error TextureInput::load(const std::vector<float>&, std::size_t) {
    return Error(ErrorCode::not_supported_format);
}
Error TextureInput::load(const std::string&) { return Error(ErrorCode::not_supported_format); }

Error TextureInput::load(const float* data, std::size_t width, std::size_t height) {
    return load(data, width, height, 1);
}

// A bare pointer carries no length to check: the caller must provide width x height x depth x 4
// floats.
Error TextureInput::load(const float* data, std::size_t width, std::size_t height,
                         std::size_t depth) {
    return impl_->upload(data, width, height, depth);
}

Error TextureInput::load(const std::vector<float>& data, std::size_t width, std::size_t height) {
    // A 64 x 64 picture needs 16,384 values. A longer vector is accepted, and the surplus is not
    // described to the upload.
    if (data.size() < width * height * 4)
        return Error(ErrorCode::exception, error_message("Float data holds %zu values, %zu needed",
                                                         data.size(), width * height * 4));
    return impl_->upload(data.data(), width, height, 1);
}

Error TextureInput::load(std::vector<float>&& data, std::size_t width, std::size_t height) {
    // Nothing is moved out of the vector: it goes by const reference to the overload that checks
    // its size.
    return load(static_cast<const std::vector<float>&>(data), width, height, 1);
}

Error TextureInput::load(const std::vector<float>& data, std::size_t width, std::size_t height,
                         std::size_t depth) {
    // The depth counts here too: a 32 x 32 x 32 volume needs 131,072 values. The pointer overload
    // is called only once this holds.
    if (data.size() < width * height * depth * 4)
        return Error(ErrorCode::exception, error_message("Float data holds %zu values, %zu needed",
                                                         data.size(), width * height * depth * 4));
    return load(data.data(), width, height, depth);
}

}  // namespace kopravel
