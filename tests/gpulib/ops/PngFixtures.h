#pragma once
// A PNG that declares a size in its header and carries no pixels: a signature, the IHDR chunk
// and an empty IDAT chunk, written byte by byte (CRC-32 of each chunk computed here). A reader
// of the header sees the size; a decoder fails on the missing data.

#include <cstdint>
#include <string>
#include <vector>

namespace gpuops_test {

inline std::uint32_t png_crc(const std::vector<std::uint8_t>& bytes, std::size_t from) {
    std::uint32_t crc = 0xffffffffu;
    for (std::size_t i = from; i < bytes.size(); ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline void png_put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(v >> shift));
}

inline void png_chunk(std::vector<std::uint8_t>& out, const char* type,
                      const std::vector<std::uint8_t>& data) {
    png_put32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    png_put32(out, png_crc(out, start));
}

// 8-bit RGB, width x height, no pixel data.
inline std::vector<std::uint8_t> png_declaring(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<std::uint8_t> header;
    png_put32(header, width);
    png_put32(header, height);
    header.insert(header.end(), {8, 2, 0, 0, 0});  // depth, RGB, deflate, filter, no interlace
    png_chunk(out, "IHDR", header);
    png_chunk(out, "IDAT", {});
    return out;
}

}  // namespace gpuops_test
