/*
 * Creates textures through the backend and derives cropped, flipped and rotated copies of them.
 * Each of the three operations works out the destination's description from the source's,
 * allocates it on the source's queue and runs one kernel from source to destination. A null source
 * yields a null texture instead of an error, while a failed allocation throws.
 */
#include "kopravel/gpu/TextureHolder.h"

#include <cmath>
#include <stdexcept>

#include "Backend.h"
#include "kopravel/gpu/ArgBinder.h"
#include "kopravel/gpu/Command.h"

namespace kopravel {

Error TextureHolder::get_bytes(std::vector<float>& buffer) const {
    // Counts 4-byte slots, not channels: a 2 x 2 texture with four half-float channels has 32
    // bytes and gives 8 floats, not 16.
    buffer.resize(get_length() / 4);
    return get_bytes(buffer.data(), buffer.size() * sizeof(float));
}

TextureHolder::Ptr TextureHolder::Make(const void* command_queue, const TextureDesc& desc,
                                       const void* from_memory, bool is_device_buffer) {
    // The two texture exceptions pass through with their type intact. Everything else becomes a
    // memory_exception, which keeps the original message only for a std::runtime_error, so callers
    // have two types to handle.
    try {
        return impl::make_backend_texture(command_queue, desc, from_memory, is_device_buffer);
    } catch (const texture::memory_exception&) {
        throw;
    } catch (const texture::size_exception&) {
        throw;
    } catch (const std::runtime_error& e) {
        throw texture::memory_exception(e.what());
    } catch (...) {
        throw texture::memory_exception("Texture GPU memory allocation error");
    }
}

TextureHolder::Ptr TextureHolder::Make(const void* command_queue, const TextureDesc& desc,
                                       const void* from_memory) {
    return Make(command_queue, desc, from_memory, false);
}

namespace {

// Runs a named 2D kernel once from source to destination with the given
// extra arguments, on the source's queue with the default wait flag.
template <typename Bind>
void run_once(const TextureHolder::Ptr& source, const TextureHolder::Ptr& destination,
              const char* name, Bind&& bind) {
    Function function(source->get_command_queue(), name, kDefaultWaitUntilCompleted, {});
    function.execute([&](CommandEncoder& encoder) {
        // Source and destination are bound first, so the extra arguments added by bind have to
        // start at index 2.
        ArgBinder(encoder) << source << destination;
        bind(encoder);
        // The grid follows the destination, giving one kernel position for each output pixel even
        // when its size differs from the source's.
        return CommandEncoder::Size{destination->get_width(), destination->get_height(),
                                    destination->get_depth()};
    });
}

}  // namespace

// The four values are margins to remove, as fractions of the picture, not the coordinates of a
// rectangle. With a width of 1920, left 0.25 and right 0.125 remove 480 and 240 columns and leave
// 1200.
TextureHolder::Ptr TextureHolder::Crop(const Ptr& source, float left, float right, float top,
                                       float bottom, TextureDesc::PixelFormat format) {
    if (!source) return {};
    TextureDesc d = source->get_desc();
    d.pixel_format = format;
    const float w = static_cast<float>(d.width);
    const float h = static_cast<float>(d.height);
    // Floor into a signed type keeps small negative margins visible: -0.001 of 100 columns becomes
    // -1 and is rejected below, where truncation would give 0.
    const auto l = static_cast<long long>(std::floor(w * left));
    const auto r = static_cast<long long>(std::floor(w * right));
    const auto t = static_cast<long long>(std::floor(h * top));
    const auto b = static_cast<long long>(std::floor(h * bottom));
    // Nothing left (or margins beyond the picture): no texture.
    if (l < 0 || r < 0 || t < 0 || b < 0 || l + r >= static_cast<long long>(d.width) ||
        t + b >= static_cast<long long>(d.height)) {
        return {};
    }
    // The check above guarantees that the removed part is smaller than the extent, so this
    // unsigned subtraction cannot wrap.
    d.width -= static_cast<std::size_t>(l + r);
    d.height -= static_cast<std::size_t>(t + b);
    auto destination = Make(source->get_command_queue(), d, nullptr);
    run_once(source, destination, "kernel_crop", [&](CommandEncoder& e) {
        // Only the left and top offsets are passed; the right and bottom margins are already
        // expressed by the smaller destination.
        ArgBinder(e, 2) << static_cast<std::int32_t>(l) << static_cast<std::int32_t>(t);
    });
    return destination;
}

TextureHolder::Ptr TextureHolder::Crop(const Ptr& source, float left, float right, float top,
                                       float bottom) {
    // Tested here too, because the source's pixel format is read before the full overload can make
    // its own check. The short forms of Flip and Rotate90 do the same.
    if (!source) return {};
    return Crop(source, left, right, top, bottom, source->get_pixel_format());
}

TextureHolder::Ptr TextureHolder::Flip(const Ptr& source, FlipMode mode,
                                       TextureDesc::PixelFormat format) {
    if (!source) return {};
    TextureDesc d = source->get_desc();
    d.pixel_format = format;
    auto destination = Make(source->get_command_queue(), d, nullptr);
    run_once(source, destination, "kernel_flip", [&](CommandEncoder& e) {
        // The two lowest bits of the mode become separate flags, so a mode of 3 sets both.
        ArgBinder(e, 2) << static_cast<std::uint32_t>((mode & 1) ? 1 : 0)
                        << static_cast<std::uint32_t>((mode & 2) ? 1 : 0);
    });
    return destination;
}

TextureHolder::Ptr TextureHolder::Flip(const Ptr& source, FlipMode mode) {
    if (!source) return {};
    return Flip(source, mode, source->get_pixel_format());
}

TextureHolder::Ptr TextureHolder::Rotate90(const Ptr& source, Rotate90Mode mode,
                                           TextureDesc::PixelFormat format) {
    if (!source) return {};
    TextureDesc d = source->get_desc();
    d.pixel_format = format;
    // A 1920 x 1080 source gets a 1080 x 1920 destination. The swap has to come before the
    // allocation.
    if (mode != rotate_none) std::swap(d.width, d.height);
    auto destination = Make(source->get_command_queue(), d, nullptr);
    run_once(source, destination, "kernel_rotate90",
             [&](CommandEncoder& e) { ArgBinder(e, 2) << static_cast<std::int32_t>(mode); });
    return destination;
}

TextureHolder::Ptr TextureHolder::Rotate90(const Ptr& source, Rotate90Mode mode) {
    if (!source) return {};
    return Rotate90(source, mode, source->get_pixel_format());
}

}  // namespace kopravel
