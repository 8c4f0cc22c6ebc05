#pragma once
// The two process-wide caches of film damage: the sprite textures (each sprite decoded
// once per command queue and draw index) and, for frozen damage, the image choice and the
// drawing parameters of every sprite slot, kept for as long as the damage type's keyed
// settings (id, scale, size balance, negative balance) stay the same.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

#include "kopravel/assets/PatchImage.h"
#include "kopravel/framework/shaders/shared/PatchParams.h"
#include "kopravel/gpu/TextureHolder.h"
#include "kopravel/states/Records.h"

namespace kopravel::impl {

class patch_cache {
public:
    using ImagePtr = std::shared_ptr<const states::PatchImage>;

    // The process-wide cache, made empty on first use.
    static std::shared_ptr<patch_cache> instance();

    // The sprite's texture on this queue, decoded on first use; empty when the image is
    // empty or does not decode (logged once per key until it decodes).
    std::shared_ptr<TextureHolder> get_texture(const void* command_queue, const ImagePtr& image,
                                               std::uint64_t index);
    // Drops every texture; textures a render still holds live until it lets them go.
    void clear();
    std::size_t size() const;

    // (queue handle) + FNV-1a of the image's bundle key + index x 100 + encoded length x 10^8
    // + width x 10^6 + height x 10^4, wrapping.
    static std::uint64_t texture_key(const void* command_queue, const states::PatchImage& image,
                                     std::uint64_t index);

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::uint64_t, std::shared_ptr<TextureHolder>> textures_;
    std::set<std::uint64_t> reported_;
};

class patch_params_cache {
public:
    static std::shared_ptr<patch_params_cache> instance();

    // The value stored for the slot, storing the proposal first when there is none.
    std::uint64_t get_seed(std::uint64_t proposed, const states::PatchState& settings,
                           std::uint64_t slot);
    // The parameters stored for the slot, storing the proposal first when there are none.
    patch_params_t get_params(const patch_params_t& proposed, const states::PatchState& settings,
                              std::uint64_t slot);

    // The type's key + slot x 10^6 + scale x 10 + size balance x 10^3 + negative balance x
    // 10^4, each value truncated toward zero, wrapping.
    static std::uint64_t slot_key(const states::PatchState& settings, std::uint64_t slot);

private:
    std::mutex mutex_;
    std::unordered_map<std::uint64_t, patch_params_t> params_;
    std::unordered_map<std::uint64_t, std::uint64_t> seeds_;
};

}  // namespace kopravel::impl
