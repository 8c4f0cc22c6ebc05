/*
 * Serves built-in overlay pictures as GPU textures, decoding each one when it is first asked for.
 * A subclass supplies the table of encoded pictures through get_images, and the shorter
 * get_texture overloads fill in defaults until the longest one finds the entry and hands its bytes
 * to load_texture. Decoded inputs stay in a map guarded by one mutex, so later requests with the
 * same key share the texture. Failures come back as a null pointer.
 */
#include "kopravel/effects/OverlayImageCache.h"

#include <exception>

#include "kopravel/gpu/TextureInput.h"

namespace kopravel::overlay {

image_cache::image_cache(std::uint64_t kind) : kind_(kind) {}

image_cache::~image_cache() = default;

std::shared_ptr<TextureHolder> image_cache::get_texture(const void* command_queue) {
    return get_texture(command_queue, 0);
}

std::shared_ptr<TextureHolder> image_cache::get_texture(const void* command_queue,
                                                        std::int32_t index) {
    return get_texture(command_queue, index, StreamSpace{});
}

std::shared_ptr<TextureHolder> image_cache::get_texture(const void* command_queue,
                                                        std::int32_t index,
                                                        const StreamSpace& space) {
    // The index is matched against the entry's own field, not its position in the table, and the
    // first match wins if two entries share it.
    for (const auto& entry : get_images())
        if (entry.index == index)
            return load_texture(command_queue, index, entry.data, entry.length, space);
    return nullptr;
}

std::shared_ptr<TextureHolder> image_cache::load_texture(const void* command_queue,
                                                         std::int32_t index,
                                                         const std::uint8_t* data,
                                                         std::uint64_t length,
                                                         const StreamSpace& space) {
    if (!data) return nullptr;
    std::vector<std::uint8_t> bytes(data, data + length);
    // Held through the decode: two requests for one key never decode twice.
    std::lock_guard lock(mutex_);
    // A picture requested on two command queues, or with two space types, takes two entries.
    const Key key{command_queue, index, space.type};
    if (const auto found = textures_.find(key); found != textures_.end())
        return found->second->get_texture();
    try {
        // A failed request stores nothing, so the next one for the same key tries the decode
        // again.
        if (bytes.empty()) return nullptr;
        auto input = std::make_shared<TextureInput>(command_queue, TextureDesc::rgba32float);
        if (input->load(bytes)) return nullptr;
        auto texture = input->get_texture();
        if (!texture) return nullptr;
        // The map keeps the TextureInput, not the bare texture. The texture is fetched before this
        // line because input is empty once moved from.
        textures_.emplace(key, std::move(input));
        return texture;
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::size_t image_cache::size() const {
    std::lock_guard lock(mutex_);
    return textures_.size();
}

const std::vector<image_entry>& false_color_gradient_image::get_images() const {
    return false_color_gradient_images();
}

false_color_gradient_image& false_color_gradient_image::instance() {
    // Built on the first call and shared by the whole process; the language makes this
    // initialisation safe across threads.
    static false_color_gradient_image cache;
    return cache;
}

const std::vector<image_entry>& false_color_scale_image::get_images() const {
    return false_color_scale_images();
}

false_color_scale_image& false_color_scale_image::instance() {
    static false_color_scale_image cache;
    return cache;
}

}  // namespace kopravel::overlay
