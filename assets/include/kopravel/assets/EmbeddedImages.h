#pragma once
// Encoded PNG files compiled into the library. Every entry views one complete PNG
// file inside the library image; the bytes live as long as the library.

#include <cstdint>
#include <span>
#include <vector>

namespace kopravel {

using EncodedImage = std::span<const std::uint8_t>;

// An ordered list of encoded images, addressed by index from 0.
using ImageTable = std::vector<EncodedImage>;

// Film-damage sprite libraries: 8-bit RGB PNG files, stored in runs of one size.
const ImageTable& dust_images();
const ImageTable& hairs_images();
const ImageTable& scratches_images();

// Reads a packed list of stored images: each PNG starts on a 16-byte boundary of
// `blob`, is followed by zero bytes up to the next 4-byte boundary and then by its
// length as a 32-bit little-endian word. `length_offsets` holds, per image, the
// offset of that length word. Entries that do not fit the blob come back empty.
ImageTable read_image_pack(std::span<const std::uint8_t> blob,
                           std::span<const std::uint8_t> length_offsets);

}  // namespace kopravel
