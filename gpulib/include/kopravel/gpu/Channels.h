#pragma once
// Channel buffers: an RGBA texture split into four single-channel float planes
// (optionally at reduced resolution and through a log or power transfer) and
// merged back, upsampling bicubically where a plane is smaller than the image.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "kopravel/gpu/Kernel.h"
#include "kopravel/gpu/MemoryHolder.h"
#include "kopravel/gpu/TextureHolder.h"
#include "kopravel/gpu/kernels/types.h"
#include "kopravel/gpu/math/Vector.h"

namespace kopravel {

struct ChannelScale {
    float x = 1.0f;
    float y = 1.0f;
};

using ChannelScales = std::array<ChannelScale, 4>;
using ChannelActive = std::array<std::uint8_t, 4>;

struct ChannelsDesc {
    std::size_t width = 0;
    std::size_t height = 0;
    ChannelScales scale{};
};

class ChannelsHolder : public std::enable_shared_from_this<ChannelsHolder> {
public:
    virtual ~ChannelsHolder() = default;

    // Channel indices 0..3; 4 or more throws std::out_of_range.
    virtual std::size_t get_width(std::size_t channel) const = 0;
    virtual std::size_t get_height(std::size_t channel) const = 0;
    virtual ChannelScale get_scale(std::size_t channel) const = 0;
    virtual const ChannelsDesc& get_desc() const = 0;
    virtual std::shared_ptr<MemoryHolder> get_memory(std::size_t channel) = 0;
    virtual std::shared_ptr<const MemoryHolder> get_memory(std::size_t channel) const = 0;
    std::size_t size() const { return 4; }

    // Channel i: floor(width * scale x) x floor(height * scale y) floats,
    // created only when its active byte is 1 and the plane is not empty.
    static std::shared_ptr<ChannelsHolder> Make(const void* command_queue, const ChannelsDesc& desc,
                                                const ChannelActive& active);
};

class ChannelsInput : public Kernel {
public:
    struct Transform {
        std::int32_t type = KPRV_log_linear;
        math::float4 slope{0.0f, 0.0f, 0.0f, 0.0f};
        math::float4 offset{1.0f, 1.0f, 1.0f, 1.0f};
        std::array<std::int32_t, 4> enabled{0, 0, 0, 0};
        std::int32_t direction = KPRV_None;
        bool input = true;   // the transfer may run when splitting
        bool output = true;  // the transfer may run when merging
    };

    ChannelsInput(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                  const Transform& transform, const ChannelScales& scales,
                  const ChannelActive& active, bool wait_until_completed,
                  const std::string& library_path);

    using Kernel::process;
    void process() override;
    // Keeps the buffers while the source size stays the same.
    void set_source(const std::shared_ptr<TextureHolder>& texture) override;
    // The output of this kernel is its channel holder: the destination stays empty.
    void set_destination(const std::shared_ptr<TextureHolder>& texture) override;

    virtual void set_transform(const Transform& transform);
    virtual const Transform& get_transform() const;
    std::shared_ptr<ChannelsHolder> get_channels() const { return holder_; }

private:
    Transform transform_;
    ChannelsDesc desc_;
    ChannelActive active_;
    std::shared_ptr<ChannelsHolder> holder_;
    // Splits every plane in one pass (four texels per item when every plane
    // has the source's size).
    std::shared_ptr<Function> split_;
    std::shared_ptr<Function> split4_;
    std::shared_ptr<MemoryHolder> placeholder_;
};

// Binds the transfer of a split or merge as its kernels take it, after their planes: slope,
// offset, the channels it runs on (switches: the transform's enabled channels where the
// transfer runs at all, else zeros), direction and type.
void bind_channel_transform(ArgBinder& args, const ChannelsInput::Transform& transform,
                            const std::array<std::int32_t, 4>& switches);

class ChannelsOutput : public Kernel {
public:
    ChannelsOutput(const void* command_queue, const std::shared_ptr<TextureHolder>& destination,
                   const std::shared_ptr<ChannelsHolder>& channels,
                   const ChannelsInput::Transform& transform, bool wait_until_completed,
                   const std::string& library_path);

    using Kernel::process;
    void process() override;
    // Never has a source.
    void set_source(const std::shared_ptr<TextureHolder>& texture) override;

    virtual void set_transform(const ChannelsInput::Transform& transform);
    virtual void set_channels(const std::shared_ptr<ChannelsHolder>& channels);
    virtual const ChannelsInput::Transform& get_transform() const;
    // The picture the channels without a plane are taken from; by default (or
    // when reset) the destination, which then keeps what it held in them. It
    // must have the destination's size.
    void set_base(const std::shared_ptr<TextureHolder>& base);

private:
    ChannelsInput::Transform transform_;
    std::shared_ptr<ChannelsHolder> channels_;
    std::shared_ptr<TextureHolder> base_;
    // Merges every plane in one pass; planes smaller than the image are first
    // filtered along their rows.
    std::shared_ptr<Function> merge_;
    std::shared_ptr<Function> rows_pass_;
    std::array<std::shared_ptr<MemoryHolder>, 4> rows_;
    std::shared_ptr<MemoryHolder> placeholder_;
};

}  // namespace kopravel
