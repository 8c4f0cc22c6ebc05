/*
 * Compares texture descriptions, computes their byte length and picks a dimensionality from the
 * extents.
 */
#include "kopravel/gpu/TextureDesc.h"

namespace kopravel {

bool TextureDesc::operator==(const TextureDesc& o) const {
    return width == o.width && height == o.height && depth == o.depth && channels == o.channels &&
           pixel_format == o.pixel_format && type == o.type && mem_flags == o.mem_flags;
}

std::size_t TextureDesc::bytes_per_channel(PixelFormat format) {
    switch (format) {
        case rgba16float:
        case rgba16uint:
            return 2;
        case rgba8uint:
            return 1;
        case rgba32float:
        case rgba32uint:
            return 4;
    }
    // Reached only by a value outside the listed formats, which then counts as 4 bytes.
    return 4;
}

std::size_t TextureDesc::get_length() const {
    // For 1920 x 1080 x 1 with four 16-bit channels: 16,588,800 bytes.
    return width * height * depth * channels * bytes_per_channel(pixel_format);
}

TextureDesc::Type TextureDesc::type_for(std::size_t, std::size_t height, std::size_t depth) {
    // Tested before the height, so a height of 1 with depth 2 is still 3D.
    if (depth >= 2) return i3d;
    if (height == 1) return i1d;
    return i2d;
}

}  // namespace kopravel
