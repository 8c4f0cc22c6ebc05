/*
 * Turns packed PNG blobs into tables of views, one table per damage library. Each accessor parses
 * its pack once, on first call, and the spans point straight into the embedded bytes, so no image
 * data is copied.
 */
#include "kopravel/assets/EmbeddedImages.h"

#include "EmbeddedData.h"

KPRV_PACK_SYMBOLS(dust);
KPRV_PACK_SYMBOLS(hairs);
KPRV_PACK_SYMBOLS(scratches);

namespace kopravel {

namespace {

std::uint32_t read_le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

}  // namespace

ImageTable read_image_pack(std::span<const std::uint8_t> blob,
                           std::span<const std::uint8_t> length_offsets) {
    ImageTable table;
    table.reserve(length_offsets.size() / 4);
    for (std::size_t i = 0; i + 4 <= length_offsets.size(); i += 4) {
        const std::uint64_t offset = read_le32(length_offsets.data() + i);
        if (offset % 4 != 0 || offset + 4 > blob.size()) {
            // An empty entry holds the place of one that does not fit, so later images keep their
            // index.
            table.emplace_back();
            continue;
        }
        const std::uint64_t length = read_le32(blob.data() + offset);
        // The image start is found backwards from its length word: with a length of 10 and the
        // word at offset 28, padded is 12 and the PNG starts at 16.
        const std::uint64_t padded = (length + 3) / 4 * 4;
        if (padded > offset || (offset - padded) % 16 != 0) {
            table.emplace_back();
            continue;
        }
        table.push_back(blob.subspan(offset - padded, length));
    }
    return table;
}

const ImageTable& dust_images() {
    static const ImageTable table = read_image_pack(KPRV_PACK_BLOB(dust), KPRV_PACK_INDEX(dust));
    return table;
}

const ImageTable& hairs_images() {
    static const ImageTable table = read_image_pack(KPRV_PACK_BLOB(hairs), KPRV_PACK_INDEX(hairs));
    return table;
}

const ImageTable& scratches_images() {
    static const ImageTable table =
        read_image_pack(KPRV_PACK_BLOB(scratches), KPRV_PACK_INDEX(scratches));
    return table;
}

}  // namespace kopravel
