#include "kopravel/gpu/Channels.h"

namespace kopravel {

namespace {

std::size_t scaled(std::size_t size, float scale) {
    return static_cast<std::size_t>(static_cast<float>(size) * scale);
}

}  // namespace

namespace impl {

class ChannelsHolder final : public kopravel::ChannelsHolder, public kopravel::Command {
public:
    ChannelsHolder(const void* queue, const ChannelsDesc& desc, const ChannelActive& active)
        : kopravel::Command(queue, kDefaultWaitUntilCompleted), desc_(desc) {
        for (std::size_t i = 0; i < 4; ++i) {
            auto& c = channels_[i];
            c.width = scaled(desc.width, desc.scale[i].x);
            c.height = scaled(desc.height, desc.scale[i].y);
            if (active[i] == 1 && c.width * c.height != 0)
                c.memory = MemoryHolder::Make(queue, nullptr, c.width * c.height * sizeof(float),
                                              TextureDesc::MemFlags::device_only);
        }
    }

    std::size_t get_width(std::size_t i) const override { return channels_.at(i).width; }
    std::size_t get_height(std::size_t i) const override { return channels_.at(i).height; }
    ChannelScale get_scale(std::size_t i) const override { return desc_.scale.at(i); }
    const ChannelsDesc& get_desc() const override { return desc_; }
    std::shared_ptr<MemoryHolder> get_memory(std::size_t i) override {
        return channels_.at(i).memory;
    }
    std::shared_ptr<const MemoryHolder> get_memory(std::size_t i) const override {
        return channels_.at(i).memory;
    }

private:
    struct Channel {
        std::size_t width = 0;
        std::size_t height = 0;
        std::shared_ptr<MemoryHolder> memory;
    };
    ChannelsDesc desc_;
    std::array<Channel, 4> channels_;
};

}  // namespace impl

std::shared_ptr<ChannelsHolder> ChannelsHolder::Make(const void* command_queue,
                                                     const ChannelsDesc& desc,
                                                     const ChannelActive& active) {
    return std::make_shared<impl::ChannelsHolder>(command_queue, desc, active);
}

ChannelsInput::ChannelsInput(const void* command_queue,
                             const std::shared_ptr<TextureHolder>& source,
                             const Transform& transform, const ChannelScales& scales,
                             const ChannelActive& active, bool wait_until_completed,
                             const std::string& library_path)
    : Kernel(command_queue, "image_to_one_channel", nullptr, nullptr, wait_until_completed,
             library_path),
      transform_(transform),
      active_(active) {
    desc_.scale = scales;
    set_source(source);
}

void ChannelsInput::set_source(const std::shared_ptr<TextureHolder>& texture) {
    Kernel::set_source(texture);
    if (!texture) {
        holder_.reset();
        return;
    }
    desc_.width = texture->get_width();
    desc_.height = texture->get_height();
    if (holder_ &&
        (holder_->get_desc().width != desc_.width || holder_->get_desc().height != desc_.height))
        holder_.reset();
}

void ChannelsInput::set_destination(const std::shared_ptr<TextureHolder>&) {
    Kernel::set_destination(nullptr);
}

void ChannelsInput::set_transform(const Transform& transform) { transform_ = transform; }
const ChannelsInput::Transform& ChannelsInput::get_transform() const { return transform_; }

void ChannelsInput::process() {
    auto source = get_source();
    if (!source) return;
    if (!holder_) holder_ = ChannelsHolder::Make(get_command_queue(), desc_, active_);
    for (std::size_t i = 0; i < 4; ++i) {
        auto memory = holder_->get_memory(i);
        if (!memory) continue;
        const auto w = static_cast<std::int32_t>(holder_->get_width(i));
        const auto h = static_cast<std::int32_t>(holder_->get_height(i));
        execute([&](CommandEncoder& encoder) {
            encoder.set(source, 0);
            encoder.set(memory, 1);
            encoder.set(w, 2);
            encoder.set(h, 3);
            encoder.set(static_cast<std::int32_t>(i), 4);
            encoder.set(transform_.slope[i], 5);
            encoder.set(transform_.offset[i], 6);
            encoder.set(transform_.input ? transform_.enabled[i] : std::int32_t{0}, 7);
            encoder.set(transform_.direction, 8);
            encoder.set(transform_.type, 9);
            return CommandEncoder::Size{static_cast<std::size_t>(w), static_cast<std::size_t>(h),
                                        1};
        });
    }
}

ChannelsOutput::ChannelsOutput(const void* command_queue,
                               const std::shared_ptr<TextureHolder>& destination,
                               const std::shared_ptr<ChannelsHolder>& channels,
                               const ChannelsInput::Transform& transform, bool wait_until_completed,
                               const std::string& library_path)
    : Kernel(command_queue, "one_channel_to_image", nullptr, destination, wait_until_completed,
             library_path),
      transform_(transform),
      channels_(channels) {}

void ChannelsOutput::set_source(const std::shared_ptr<TextureHolder>&) {
    Kernel::set_source(nullptr);
}
void ChannelsOutput::set_transform(const ChannelsInput::Transform& transform) {
    transform_ = transform;
}
void ChannelsOutput::set_channels(const std::shared_ptr<ChannelsHolder>& channels) {
    channels_ = channels;
}
const ChannelsInput::Transform& ChannelsOutput::get_transform() const { return transform_; }

void ChannelsOutput::process() {
    auto destination = get_destination();
    if (!destination || !channels_) return;
    for (std::size_t i = 0; i < 4; ++i) {
        auto memory = channels_->get_memory(i);
        if (!memory) continue;
        execute([&](CommandEncoder& encoder) {
            encoder.set(destination, 0);
            encoder.set(destination, 1);
            encoder.set(memory, 2);
            encoder.set(static_cast<std::int32_t>(channels_->get_width(i)), 3);
            encoder.set(static_cast<std::int32_t>(channels_->get_height(i)), 4);
            encoder.set(static_cast<std::int32_t>(i), 5);
            encoder.set(transform_.slope[i], 6);
            encoder.set(transform_.offset[i], 7);
            encoder.set(transform_.output ? transform_.enabled[i] : std::int32_t{0}, 8);
            encoder.set(transform_.direction, 9);
            encoder.set(transform_.type, 10);
            return CommandEncoder::Size{destination->get_width(), destination->get_height(), 1};
        });
    }
}

}  // namespace kopravel
