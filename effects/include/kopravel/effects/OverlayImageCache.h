#pragma once
// The legend pictures of the false-colour display as GPU textures. Each picture is embedded in
// three variants, one per output resolution ("_1k", "_4k", "_8k", chosen by
// overlay::resolution_index of the destination's width); a cache decodes a variant once per
// command queue and hands out the same texture from then on. A picture that cannot be decoded
// gives an empty pointer and leaves nothing behind, so the next request tries again.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

#include "kopravel/assets/Overlay.h"
#include "kopravel/gpu/StreamSpace.h"
#include "kopravel/gpu/TextureHolder.h"

namespace kopravel {
class TextureInput;
}

namespace kopravel::overlay {

class image_cache {
public:
    explicit image_cache(std::uint64_t kind);
    virtual ~image_cache();
    image_cache(const image_cache&) = delete;
    image_cache& operator=(const image_cache&) = delete;

    // The picture's variants, in resolution order.
    virtual const std::vector<image_entry>& get_images() const = 0;
    // The variant of resolution index 0.
    virtual std::shared_ptr<TextureHolder> get_texture(const void* command_queue);
    // In the default colour space (Rec.709).
    virtual std::shared_ptr<TextureHolder> get_texture(const void* command_queue,
                                                       std::int32_t index);
    // The first entry of that index, decoded through load_texture; empty when none has it.
    virtual std::shared_ptr<TextureHolder> get_texture(const void* command_queue,
                                                       std::int32_t index,
                                                       const StreamSpace& space);

    // The texture decoded from the encoded bytes for (queue, index, space type), decoding and
    // keeping it on first request. Empty for null or undecodable bytes (nothing is kept).
    std::shared_ptr<TextureHolder> load_texture(const void* command_queue, std::int32_t index,
                                                const std::uint8_t* data, std::uint64_t length,
                                                const StreamSpace& space);

    // How many textures the cache keeps.
    std::size_t size() const;
    std::uint64_t kind() const { return kind_; }

private:
    using Key = std::tuple<const void*, std::int32_t, std::int32_t>;  // queue, index, space type

    std::uint64_t kind_;
    std::map<Key, std::shared_ptr<TextureInput>> textures_;
    mutable std::mutex mutex_;
};

// The grey ramp bar, false-coloured with the frame.
class false_color_gradient_image : public image_cache {
public:
    false_color_gradient_image() : image_cache(3) {}
    const std::vector<image_entry>& get_images() const override;
    static false_color_gradient_image& instance();
};

// The grey scale column with the figures 109, 50 and 0, drawn after the false colours.
class false_color_scale_image : public image_cache {
public:
    false_color_scale_image() : image_cache(2) {}
    const std::vector<image_entry>& get_images() const override;
    static false_color_scale_image& instance();
};

}  // namespace kopravel::overlay
