#pragma once
// Decoded index of one damage type's sprite library: the images grouped by pixel
// area, each group shuffled once, beside the type's default settings.

#include <cstdint>
#include <memory>
#include <vector>

#include "kopravel/assets/EmbeddedImages.h"
#include "kopravel/assets/PatchImage.h"
#include "kopravel/states/Records.h"

namespace kopravel {

namespace impl {
class PatchBundleImpl;
}

class PatchBundle {
public:
    using ImagePtr = std::shared_ptr<const states::PatchImage>;

    // The library is decoded on the first query of sizes, counts or images (once, from any
    // thread); the images' bytes must stay valid until then. The built-in tables are static.
    PatchBundle(const states::PatchState& state, const ImageTable& images,
                const std::vector<std::int32_t>& modes, std::uint64_t max_per_size = 512);
    ~PatchBundle();
    PatchBundle(const PatchBundle&) = delete;
    PatchBundle& operator=(const PatchBundle&) = delete;

    const states::PatchState& get_state() const;
    std::vector<std::int32_t> get_modes() const;
    // Pixel areas (width x height) present, ascending.
    std::vector<std::uint64_t> get_sizes() const;
    // Images of that area; 0 when the bundle has none.
    std::uint64_t get_count(std::uint64_t area) const;
    // The image at index modulo the group's count; the empty (null) image when the
    // area is absent or its group is empty.
    ImagePtr get_image(std::uint64_t area, std::uint64_t index) const;
    // The number of images every group ends up with.
    std::uint64_t get_max_per_size() const;

private:
    std::unique_ptr<impl::PatchBundleImpl> impl_;
};

}  // namespace kopravel
