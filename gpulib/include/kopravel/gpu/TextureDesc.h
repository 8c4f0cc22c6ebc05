#pragma once
// The descriptor of every GPU texture.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kopravel {

struct TextureDesc {
    enum PixelFormat : int {
        rgba16float = 0,
        rgba32float = 1,
        rgba8uint = 2,
        rgba16uint = 3,
        rgba32uint = 4,
    };

    enum Type : int {
        i1d = 0,
        i2d = 1,
        i3d = 2,
    };

    // OpenCL memory-flag values. Textures use the low three bits only
    // (device_only is a read-write image); buffers read device_only as "the
    // host never touches this memory".
    enum MemFlags : std::int32_t {
        read_write = 1,
        write_only = 2,
        read_only = 4,
        device_only = 8,
    };

    std::size_t width = 0;
    std::size_t height = 0;
    std::size_t depth = 1;
    std::size_t channels = 4;
    PixelFormat pixel_format = rgba32float;
    Type type = i2d;
    std::int32_t mem_flags = read_write;
    std::string label;  // diagnostics only

    // Compares every field except the label.
    bool operator==(const TextureDesc& other) const;
    bool operator!=(const TextureDesc& other) const { return !(*this == other); }

    // width * height * depth * channels * bytes per channel.
    std::size_t get_length() const;

    static std::size_t bytes_per_channel(PixelFormat format);

    // The type an extent calls for: depth >= 2 is 3D, height 1 is 1D, else 2D.
    static Type type_for(std::size_t width, std::size_t height, std::size_t depth);
};

}  // namespace kopravel
