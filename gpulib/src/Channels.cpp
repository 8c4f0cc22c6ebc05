/*
 * Splits an image into up to four float planes, each with its own scale, and merges such planes
 * back into an image. The input side owns a holder whose planes are allocated on the first run and
 * kept while the source size stays the same; the output side reads a holder handed to it. Both
 * gather the planes into one small structure and dispatch a single kernel for all channels. Before
 * merging, planes that differ in size from the image are first resampled along their rows.
 * Kernels, placeholders and row buffers are created on demand and kept for later runs.
 */
#include "kopravel/gpu/Channels.h"

#include <algorithm>
#include <stdexcept>

#include "kopravel/gpu/ArgBinder.h"

namespace kopravel {

namespace {

// The product is truncated: 1001 at scale 0.5 gives 500, and a small enough scale gives 0, which
// leaves the channel without a plane.
std::size_t scaled(std::size_t size, float scale) {
    return static_cast<std::size_t>(static_cast<float>(size) * scale);
}

// The planes of a holder as the one-pass split and merge kernels take them.
struct ChannelPass {
    std::array<std::shared_ptr<MemoryHolder>, 4> planes{};
    std::array<std::int32_t, 4> widths{};
    std::array<std::int32_t, 4> heights{};
    std::int32_t mask = 0;
    std::size_t max_width = 0;
    std::size_t max_height = 0;

    // False when no channel has a plane.
    bool gather(ChannelsHolder& holder) {
        // Mask and maxima only accumulate, so gather must be called once on a fresh object.
        // Channels without a plane keep size 0. Planes 0 and 2 alone give mask 5.
        for (std::size_t i = 0; i < 4; ++i) {
            planes[i] = holder.get_memory(i);
            if (!planes[i]) continue;
            widths[i] = static_cast<std::int32_t>(holder.get_width(i));
            heights[i] = static_cast<std::int32_t>(holder.get_height(i));
            mask |= 1 << i;
            max_width = std::max(max_width, holder.get_width(i));
            max_height = std::max(max_height, holder.get_height(i));
        }
        return mask != 0;
    }

    // True when every plane has that size (the kernels' straight path).
    bool all_of_size(std::size_t width, std::size_t height) const {
        for (std::size_t i = 0; i < 4; ++i)
            if (planes[i] && (static_cast<std::size_t>(widths[i]) != width ||
                              static_cast<std::size_t>(heights[i]) != height))
                return false;
        return mask != 0;
    }

    // Turning a direction off zeroes all four switches, while the rest of the transform is still
    // passed to the kernel.
    static std::array<std::int32_t, 4> switches(const ChannelsInput::Transform& transform, bool on) {
        std::array<std::int32_t, 4> out{};
        for (std::size_t i = 0; i < 4; ++i) out[i] = on ? transform.enabled[i] : 0;
        return out;
    }

    // Bound for the channels without a plane (a kernel argument cannot be empty).
    std::shared_ptr<MemoryHolder> placeholder(const void* queue,
                                              std::shared_ptr<MemoryHolder>& slot) const {
        // With all four planes present no buffer is needed, and null is returned. Otherwise a
        // single float is created once in the caller's slot and shared by all absent channels.
        if (mask == 0xF) return nullptr;
        if (!slot) {
            const float zero = 0.0f;
            slot = MemoryHolder::Make(queue, &zero, sizeof zero, TextureDesc::MemFlags::read_write);
        }
        return slot;
    }
};

}  // namespace

namespace impl {

// Owns the plane buffers, one float per texel. The sizes are fixed at construction, so another
// image size needs a new holder.
class ChannelsHolder final : public kopravel::ChannelsHolder, public kopravel::Command {
public:
    ChannelsHolder(const void* queue, const ChannelsDesc& desc, const ChannelActive& active)
        : kopravel::Command(queue, kDefaultWaitUntilCompleted), desc_(desc) {
        for (std::size_t i = 0; i < 4; ++i) {
            auto& c = channels_[i];
            c.width = scaled(desc.width, desc.scale[i].x);
            c.height = scaled(desc.height, desc.scale[i].y);
            // Only the value 1 activates a channel. An inactive channel still reports its scaled
            // width and height, so test the memory, not the size, to learn whether a plane exists.
            if (active[i] == 1 && c.width * c.height != 0)
                c.memory = MemoryHolder::Make(queue, nullptr, c.width * c.height * sizeof(float),
                                              TextureDesc::MemFlags::device_only);
        }
    }

    std::size_t get_width(std::size_t i) const override { return channels_.at(i).width; }
    std::size_t get_height(std::size_t i) const override { return channels_.at(i).height; }
    ChannelScale get_scale(std::size_t i) const override { return desc_.scale.at(i); }
    const ChannelsDesc& get_desc() const override { return desc_; }
    // An index above 3 throws; a channel without a plane returns null.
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
    // The scales must be in the descriptor before the holder is made from it. The source goes
    // through set_source, not the base constructor, so that the width and height are recorded too.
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
    // Planes are sized from the image, so a change of size drops them and the next process()
    // allocates new ones. An equal size keeps the buffers.
    if (holder_ &&
        (holder_->get_desc().width != desc_.width || holder_->get_desc().height != desc_.height))
        holder_.reset();
}

// The argument is ignored on purpose: results go to the planes, not to a texture.
void ChannelsInput::set_destination(const std::shared_ptr<TextureHolder>&) {
    Kernel::set_destination(nullptr);
}

// Shared by the split and merge kernels. The order of these values has to agree with the parameter
// lists of all the kernels it is used with, and the call must come after their own arguments.
void bind_channel_transform(ArgBinder& args, const ChannelsInput::Transform& transform,
                            const std::array<std::int32_t, 4>& switches) {
    args << transform.slope << transform.offset << switches << transform.direction
         << transform.type;
}

// Takes effect at the next process(). The planes are not touched, as they depend only on size,
// scale and active channels.
void ChannelsInput::set_transform(const Transform& transform) { transform_ = transform; }
const ChannelsInput::Transform& ChannelsInput::get_transform() const { return transform_; }

void ChannelsInput::process() {
    auto source = get_source();
    if (!source) return;
    if (!holder_) holder_ = ChannelsHolder::Make(get_command_queue(), desc_, active_);
    // Every plane in one pass over the largest plane: the source is read once
    // per texel instead of once per channel.
    ChannelPass pass;
    // With no active channel there is nothing to write, so no kernel is dispatched.
    if (!pass.gather(*holder_)) return;
    // The buffer is kept in a member, so it outlives this call and later frames reuse it.
    const auto placeholder = pass.placeholder(get_command_queue(), placeholder_);
    const auto switches = pass.switches(transform_, transform_.input);
    if (pass.all_of_size(source->get_width(), source->get_height())) {
        // Planes of the source's size: four texels per work item.
        if (!split4_) {
            split4_ = std::make_shared<Function>(get_command_queue(), "image_to_channels4",
                                                 get_wait_completed(), get_library_path());
        }
        // The cached function may have been created under another wait setting, so the current one
        // is applied before each run.
        split4_->set_wait_completed(get_wait_completed());
        split4_->execute([&](CommandEncoder& encoder) {
            ArgBinder args(encoder);
            args << source;
            for (const auto& plane : pass.planes) args << (plane ? plane : placeholder);
            args << static_cast<std::int32_t>(source->get_width())
                 << static_cast<std::int32_t>(source->get_height()) << pass.mask;
            bind_channel_transform(args, transform_, switches);
            // The width is rounded up so that the last texels of a row are covered: 1001 texels
            // need 251 work items. The true width is passed as well.
            return CommandEncoder::Size{(source->get_width() + 3) / 4, source->get_height(), 1};
        });
        return;
    }
    if (!split_) {
        split_ = std::make_shared<Function>(get_command_queue(), "image_to_channels",
                                            get_wait_completed(), get_library_path());
    }
    split_->set_wait_completed(get_wait_completed());
    // Planes may differ in size here, so each one's width and height are passed and the dispatch
    // spans the largest of each.
    split_->execute([&](CommandEncoder& encoder) {
        ArgBinder args(encoder);
        args << source;
        for (const auto& plane : pass.planes) args << (plane ? plane : placeholder);
        args << pass.widths << pass.heights << pass.mask;
        bind_channel_transform(args, transform_, switches);
        return CommandEncoder::Size{pass.max_width, pass.max_height, 1};
    });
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

// The argument is ignored: the input is the set of planes given through set_channels.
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

// The base supplies the pixels the planes are merged over. Null means the destination is its own
// base and is updated in place.
void ChannelsOutput::set_base(const std::shared_ptr<TextureHolder>& base) { base_ = base; }

void ChannelsOutput::process() {
    auto destination = get_destination();
    if (!destination || !channels_) return;
    auto base = base_ ? base_ : destination;
    // One dispatch covers both images and only the destination's size is passed, so the two must
    // agree.
    if (base->get_width() != destination->get_width() ||
        base->get_height() != destination->get_height())
        throw std::runtime_error("The base of a channel merge must have the destination's size");
    ChannelPass pass;
    // Nothing to write back in place.
    if (!pass.gather(*channels_) && base == destination) return;
    // Every plane in one pass: each texel is read and written once, not once per channel.
    if (!merge_) {
        merge_ = std::make_shared<Function>(get_command_queue(), "channels_to_image4",
                                            get_wait_completed(), get_library_path());
    }
    merge_->set_wait_completed(get_wait_completed());
    const auto placeholder = pass.placeholder(get_command_queue(), placeholder_);
    // A plane smaller than the image is upsampled in two halves: its rows first
    // (once per plane row and destination column, kept between frames), then
    // four loads per texel in the merge.
    const auto width = destination->get_width();
    std::int32_t rows_mask = 0;
    std::array<std::shared_ptr<MemoryHolder>, 4> inputs = pass.planes;
    for (std::size_t i = 0; i < 4; ++i) {
        if (!pass.planes[i]) continue;
        const auto w = static_cast<std::size_t>(pass.widths[i]);
        const auto h = static_cast<std::size_t>(pass.heights[i]);
        // A plane of the image's size goes to the merge as it is. Any other size, larger ones
        // included, takes the row pass.
        if (w == width && h == destination->get_height()) continue;
        // The buffer has the destination's width but the plane's height plus four rows, matching
        // the dispatch below. For a 1920 x 1080 image and a 960 x 540 plane that is 1920 * 544 * 4
        // = 4177920 bytes.
        const std::size_t bytes = width * (h + 4) * sizeof(float);
        // Each channel has its own buffer because all of them are read together in the merge. The
        // reference makes the assignment below update the member, so a buffer that is large enough
        // is reused.
        auto& rows = rows_[i];
        if (!rows || rows->get_length() < bytes)
            rows = MemoryHolder::Make(get_command_queue(), nullptr, bytes,
                                      TextureDesc::MemFlags::device_only);
        if (!rows_pass_) {
            rows_pass_ = std::make_shared<Function>(get_command_queue(), "channel_rows_bicubic",
                                                    get_wait_completed(), get_library_path());
        }
        rows_pass_->set_wait_completed(get_wait_completed());
        rows_pass_->execute([&](CommandEncoder& encoder) {
            ArgBinder(encoder) << pass.planes[i] << pass.widths[i] << pass.heights[i] << rows
                               << static_cast<std::int32_t>(width);
            return CommandEncoder::Size{width, h + 4, 1};
        });
        // Replaces the plane for the merge only. Its bit in rows_mask marks the input as a row
        // buffer, and the plane's own height is still passed, since the vertical half remains to
        // be done.
        inputs[i] = rows;
        rows_mask |= 1 << i;
    }
    // Four texels of a row per work item: every plane has the destination's
    // size or its horizontal halves.
    const auto switches = pass.switches(transform_, transform_.output);
    // Must run after the row passes that fill its inputs. Widths are not passed per plane, because
    // by now each input is as wide as the destination.
    merge_->execute([&](CommandEncoder& encoder) {
        ArgBinder args(encoder);
        args << base << destination;
        for (const auto& input : inputs) args << (input ? input : placeholder);
        args << pass.heights << static_cast<std::int32_t>(width)
             << static_cast<std::int32_t>(destination->get_height()) << pass.mask << rows_mask;
        bind_channel_transform(args, transform_, switches);
        return CommandEncoder::Size{(width + 3) / 4, destination->get_height(), 1};
    });
}

}  // namespace kopravel
