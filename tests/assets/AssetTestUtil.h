/*
 * Lets tests check an embedded picture at three levels: the chunk layout of the file, the padding
 * and length word stored behind it, and the decoded pixels. The three checks share no state and
 * can run in any order. The storage check reads up to seven bytes past the picture's end, so it
 * needs the embedded bytes in place, not a copy.
 */
#pragma once
// Helpers of the asset tests: PNG structure read straight from the bytes, and
// decoding through OpenCV.

#include <cstdint>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "kopravel/assets/EmbeddedImages.h"

namespace kopravel::test {

struct PngHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bit_depth = 0;
    int colour_type = 0;
    int interlace = 0;
    std::vector<std::string> chunks;
    bool valid = false;
};

inline std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

inline PngHeader read_png_header(EncodedImage png) {
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    PngHeader h;
    if (png.size() < 8 || !std::equal(signature, signature + 8, png.begin())) return h;
    std::size_t pos = 8;
    // Each chunk adds 12 bytes to its data: length, type and checksum, four each. The checksum is
    // skipped, not verified.
    while (pos + 12 <= png.size()) {
        const std::uint32_t length = be32(png.data() + pos);
        const std::string type(reinterpret_cast<const char*>(png.data() + pos + 4), 4);
        if (pos + 12 + length > png.size()) return h;
        if (type == "IHDR" && length == 13) {
            const std::uint8_t* d = png.data() + pos + 8;
            h.width = be32(d);
            h.height = be32(d + 4);
            h.bit_depth = d[8];
            h.colour_type = d[9];
            h.interlace = d[12];
        }
        h.chunks.push_back(type);
        pos += 12 + length;
    }
    // Bytes left over after the last chunk keep pos short of the size, so they make the file
    // invalid.
    h.valid = pos == png.size() && !h.chunks.empty() && h.chunks.back() == "IEND";
    return h;
}

// The Mat only wraps the bytes, and imdecode just reads them, hence the const_cast. Data it cannot
// decode gives an empty Mat.
inline cv::Mat decode(EncodedImage png) {
    const cv::Mat buffer(1, static_cast<int>(png.size()), CV_8UC1,
                         const_cast<std::uint8_t*>(png.data()));
    return cv::imdecode(buffer, cv::IMREAD_UNCHANGED);
}

// The stored form: 16-byte aligned start, zeros to the next 4-byte boundary, then the
// length as a little-endian word.
inline bool stored_form_ok(EncodedImage png) {
    if (png.empty() || reinterpret_cast<std::uintptr_t>(png.data()) % 16 != 0) return false;
    const std::size_t padded = (png.size() + 3) / 4 * 4;
    for (std::size_t i = png.size(); i < padded; ++i)
        if (png.data()[i] != 0) return false;
    const std::uint8_t* w = png.data() + padded;
    const std::uint32_t length = std::uint32_t(w[0]) | (std::uint32_t(w[1]) << 8) |
                                 (std::uint32_t(w[2]) << 16) | (std::uint32_t(w[3]) << 24);
    return length == png.size();
}

}  // namespace kopravel::test
