/*
 * Keeps film damage consistent and cheap between renders through two process-wide caches, each
 * with its own mutex. patch_cache decodes sprite images into textures and logs a sprite that fails
 * to decode without repeating the message each time. patch_params_cache freezes the first seed and
 * the first parameters proposed for a slot, so later calls with the same settings get the same
 * choice whatever they propose.
 */
#include "kopravel/effects/PatchCache.h"

#include <cmath>
#include <cstring>
#include <exception>

#include "kopravel/Hash.h"
#include "kopravel/effects/FilmDamage.h"
#include "kopravel/gpu/TextureInput.h"

namespace kopravel::impl {

namespace {

// The FNV-1a hash of a value's eight little-endian bytes.
std::uint64_t hashed(std::uint64_t value) {
    unsigned char bytes[8];
    // Shifting the bytes out one by one gives the same order, and so the same hash, on any host.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    return fnv1a64(bytes, sizeof bytes);
}

// A setting truncated toward zero (a value no integer holds counts as 0).
std::uint64_t truncated(float value) {
    // Converting a float outside the integer's range is undefined, and 9.0e18 lies just below the
    // limit of about 9.22e18. A value of 2.9 becomes 2; -2.7 becomes -2 and then wraps to a large
    // unsigned number, which the key sums accept.
    if (!std::isfinite(value) || std::fabs(value) >= 9.0e18f) return 0;
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
}

}  // namespace

// ---- sprite textures ----------------------------------------------------------------------

std::shared_ptr<patch_cache> patch_cache::instance() {
    static const std::shared_ptr<patch_cache> cache = std::make_shared<patch_cache>();
    return cache;
}

std::uint64_t patch_cache::texture_key(const void* command_queue, const states::PatchImage& image,
                                       std::uint64_t index) {
    const auto queue = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(command_queue));
    // Each property adds its own multiple to the sum: index 3 contributes 300, and 2,000 encoded
    // bytes contribute 200,000,000,000.
    return queue + hashed(image.bundle_key) + index * 100u +
           static_cast<std::uint64_t>(image.encoded.size()) * 100'000'000u +
           image.width * 1'000'000u + image.height * 10'000u;
}

std::shared_ptr<TextureHolder> patch_cache::get_texture(const void* command_queue,
                                                        const ImagePtr& image,
                                                        std::uint64_t index) {
    if (!image || image->encoded.empty()) return nullptr;
    const std::uint64_t key = texture_key(command_queue, *image, index);
    try {
        {
            std::lock_guard lock(mutex_);
            if (const auto it = textures_.find(key); it != textures_.end()) return it->second;
        }
        // Decoded and uploaded without the lock: two renders missing the same key both decode,
        // and the later store wins.
        kopravel::TextureInput input(command_queue, TextureDesc::rgba32float);
        if (const Error error = input.load(image->encoded); error) {
            bool first = false;
            {
                std::lock_guard lock(mutex_);
                // insert reports true only for a key not yet in the set, so repeated failures stay
                // quiet. The message itself is written after the lock is released.
                first = reported_.insert(key).second;
            }
            if (first)
                film_damage::log_line(" **** Film Damage: a sprite does not decode (" +
                                      error.get_message() + "); it is left out.");
            return nullptr;
        }
        auto texture = input.get_texture();
        if (!texture) return nullptr;
        std::lock_guard lock(mutex_);
        textures_[key] = texture;
        // A success forgets the earlier report, so a new failure for this key is logged again.
        reported_.erase(key);
        return texture;
    } catch (const std::exception& e) {
        film_damage::log_line(std::string(" **** Film Damage: a sprite texture cannot be made (") +
                              e.what() + "); it is left out.");
        return nullptr;
    }
}

void patch_cache::clear() {
    // Textures already handed out live on through their shared pointers; only the cache's own
    // references go.
    std::lock_guard lock(mutex_);
    textures_.clear();
    reported_.clear();
}

std::size_t patch_cache::size() const {
    std::lock_guard lock(mutex_);
    return textures_.size();
}

// ---- frozen choices and parameters --------------------------------------------------------

std::shared_ptr<patch_params_cache> patch_params_cache::instance() {
    static const std::shared_ptr<patch_params_cache> cache = std::make_shared<patch_params_cache>();
    return cache;
}

std::uint64_t patch_params_cache::slot_key(const states::PatchState& settings, std::uint64_t slot) {
    // Settings count by their whole part only: scales of 2.3 and 2.9 both add 20 and share a slot,
    // while 3.0 adds 30 and gets a fresh choice.
    return settings.get_key() + slot * 1'000'000u + truncated(settings.scale.value) * 10u +
           truncated(settings.size_balance.value) * 1'000u +
           truncated(settings.negative_balance.value) * 10'000u;
}

std::uint64_t patch_params_cache::get_seed(std::uint64_t proposed,
                                           const states::PatchState& settings, std::uint64_t slot) {
    try {
        const std::uint64_t key = slot_key(settings, slot);
        std::lock_guard lock(mutex_);
        // try_emplace leaves an existing entry alone, so the first proposal for a key wins and
        // later ones are ignored.
        return seeds_.try_emplace(key, proposed).first->second;
    } catch (const std::exception&) {
        return proposed;
    }
}

patch_params_t patch_params_cache::get_params(const patch_params_t& proposed,
                                              const states::PatchState& settings,
                                              std::uint64_t slot) {
    try {
        const std::uint64_t key = slot_key(settings, slot);
        std::lock_guard lock(mutex_);
        return params_.try_emplace(key, proposed).first->second;
    } catch (const std::exception&) {
        // A failure here yields default parameters, unlike get_seed, which hands back the
        // proposal.
        return patch_params_t{};
    }
}

}  // namespace kopravel::impl
