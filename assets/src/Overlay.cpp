/*
 * Builds the image lists for the false-colour gradient and its scale. Each accessor reads its
 * embedded pack on the first call, turns it into three named entries and keeps them in a
 * function-local static, so later calls return the same list.
 */
#include "kopravel/assets/Overlay.h"

#include "EmbeddedData.h"
#include "kopravel/assets/EmbeddedImages.h"

KPRV_PACK_SYMBOLS(overlay_gradient);
KPRV_PACK_SYMBOLS(overlay_scale);

namespace kopravel::overlay {

namespace {

// The three resolution variants share one stored picture.
std::vector<image_entry> make_entries(const ImageTable& pack, const char* stem) {
    std::vector<image_entry> entries;
    static constexpr const char* suffixes[] = {"_1k", "_4k", "_8k"};
    for (std::int32_t index = 0; index < 3; ++index) {
        image_entry entry;
        entry.index = index;
        entry.name = std::string(stem) + suffixes[index];
        // Each entry takes the pack's first picture, so only index and name differ: index 1 of the
        // gradient is falsecolor_gradient_4k. With an empty pack the three entries still exist,
        // but no data is set.
        if (!pack.empty() && !pack.front().empty()) {
            entry.data = pack.front().data();
            entry.length = pack.front().size();
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace

const std::vector<image_entry>& false_color_gradient_images() {
    static const std::vector<image_entry> entries = make_entries(
        read_image_pack(KPRV_PACK_BLOB(overlay_gradient), KPRV_PACK_INDEX(overlay_gradient)),
        "falsecolor_gradient");
    return entries;
}

const std::vector<image_entry>& false_color_scale_images() {
    static const std::vector<image_entry> entries =
        make_entries(read_image_pack(KPRV_PACK_BLOB(overlay_scale), KPRV_PACK_INDEX(overlay_scale)),
                     "falsecolor_scale");
    return entries;
}

}  // namespace kopravel::overlay
