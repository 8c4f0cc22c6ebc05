#include "kopravel/gpu/Blur.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace kopravel {

namespace {

std::shared_ptr<MemoryHolder> upload_floats(const void* queue, const std::vector<float>& values) {
    return MemoryHolder::Make(queue, values.data(), values.size() * sizeof(float),
                              TextureDesc::MemFlags::read_write);
}

std::int32_t inverted(std::int32_t direction) {
    if (direction == KPRV_Forward) return KPRV_Inverse;
    if (direction == KPRV_Inverse) return KPRV_Forward;
    return direction;
}

}  // namespace

class UnaryKernelImpl {
public:
    struct Side {
        std::shared_ptr<MemoryHolder> weights;
        std::int32_t count = 0;
    };

    UnaryKernelImpl(const void* queue, const UnaryKernel::Options& options,
                    const ChannelsInput::Transform& transform, bool wait,
                    const std::string& library_path)
        : options(options),
          transform(transform),
          horizontal(queue, "kernel_convolve_horizontal4", wait, library_path),
          vertical(queue, "kernel_convolve_vertical4", wait, library_path) {}

    void rebuild(const void* queue) {
        dirty = false;
        if (!options.user_data.has_value()) return;
        std::vector<float> weights;
        for (int i = 0; i < 4; ++i) {
            if (options.row_weights) {
                const float s = options.row_weights(i, weights, options.user_data);
                row[i].count = static_cast<std::int32_t>(weights.size());
                if (weights.empty()) {
                    row[i].weights.reset();
                    scale[i].x = 1.0f;
                    active[i] = 0;
                } else {
                    row[i].weights = upload_floats(queue, weights);
                    scale[i].x = s;
                    active[i] = 1;
                }
            }
            if (options.column_weights) {
                const float s = options.column_weights(i, weights, options.user_data);
                column[i].count = static_cast<std::int32_t>(weights.size());
                if (weights.empty()) {
                    column[i].weights.reset();
                    scale[i].y = 1.0f;
                } else {
                    column[i].weights = upload_floats(queue, weights);
                    scale[i].y = s;
                }
            }
        }
    }

    UnaryKernel::Options options;
    ChannelsInput::Transform transform;
    std::array<Side, 4> row{};
    std::array<Side, 4> column{};
    ChannelScales scale{};
    ChannelActive active{0, 0, 0, 0};
    Function horizontal;
    Function vertical;
    // Set when the options were handed out for writing: the next run rebuilds.
    bool dirty = false;
    // Kept between runs while the sizes stay the same.
    std::shared_ptr<ChannelsInput> input;
    std::shared_ptr<ChannelsHolder> second;
    std::shared_ptr<ChannelsHolder> second_for;
    std::shared_ptr<ChannelsOutput> output;
    std::shared_ptr<PassKernel> copy;
    // Column passes and merge in one, for planes of the destination's size.
    std::shared_ptr<Function> columns_merge;
};

UnaryKernel::UnaryKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination, const Options& options,
                         const ChannelsInput::Transform& transform, bool wait_until_completed,
                         const std::string& library_path)
    : PassKernel(command_queue, source, destination, wait_until_completed, library_path),
      impl_(std::make_shared<UnaryKernelImpl>(command_queue, options, transform,
                                              wait_until_completed, library_path)) {
    impl_->rebuild(command_queue);
}

UnaryKernel::~UnaryKernel() = default;

void UnaryKernel::set_options(const Options& options) {
    impl_->options = options;
    impl_->rebuild(get_command_queue());
}

UnaryKernel::Options& UnaryKernel::get_options() {
    impl_->dirty = true;
    return impl_->options;
}
const UnaryKernel::Options& UnaryKernel::get_options() const { return impl_->options; }

void UnaryKernel::set_user_data(const std::any& user_data) {
    impl_->options.user_data = user_data;
    impl_->rebuild(get_command_queue());
}

void UnaryKernel::set_transform(const ChannelsInput::Transform& transform) {
    impl_->transform = transform;
}

void UnaryKernel::process() {
    auto source = get_source();
    auto destination = get_destination();
    if (!source || !destination) return;
    auto& d = *impl_;
    const void* queue = get_command_queue();
    // Setters rebuild the weights at once; only options changed in place
    // through get_options() are rebuilt here, so a frame uploads nothing.
    if (d.dirty) d.rebuild(queue);

    // Split (the input keeps its planes while the source size and the channel
    // layout stay the same).
    if (!d.input) {
        d.input = std::make_shared<ChannelsInput>(queue, source, d.transform, d.scale, d.active,
                                                  get_wait_completed(), get_library_path());
    } else {
        d.input->set_source(source);
        d.input->set_transform(d.transform);
    }
    auto holder = d.input->get_channels();
    if (holder) {
        const auto& desc = holder->get_desc();
        bool same = true;
        for (std::size_t i = 0; i < 4; ++i)
            same = same && desc.scale[i].x == d.scale[i].x && desc.scale[i].y == d.scale[i].y &&
                   static_cast<bool>(holder->get_memory(i)) ==
                       (d.active[i] == 1 && holder->get_width(i) * holder->get_height(i) != 0);
        if (!same) {
            d.input = std::make_shared<ChannelsInput>(queue, source, d.transform, d.scale, d.active,
                                                      get_wait_completed(), get_library_path());
        }
    }
    d.input->process();
    holder = d.input->get_channels();

    // The second set of planes matches the input's planes one for one.
    if (!d.second || d.second_for != holder) {
        d.second = ChannelsHolder::Make(queue, holder->get_desc(), d.active);
        d.second_for = holder;
    }
    auto output_transform = d.transform;
    output_transform.direction = inverted(d.transform.direction);

    // When every plane has the destination's size and both tables, the
    // column passes and the merge run as one pass: the column sums go
    // straight into the picture.
    bool straight = false;
    for (std::size_t i = 0; i < 4; ++i) {
        if (!holder->get_memory(i)) continue;
        straight = true;
        if (!d.row[i].weights || !d.column[i].weights || !d.second->get_memory(i) ||
            holder->get_width(i) != destination->get_width() ||
            holder->get_height(i) != destination->get_height()) {
            straight = false;
            break;
        }
    }

    // Otherwise a plane of the destination's size leaves its column pass
    // through the merge's transfer (four elements per vector call instead of
    // one texel's channels per call); the merge then passes that channel as it is.
    auto merge_transform = output_transform;
    for (std::size_t i = 0; i < 4; ++i) {
        auto plane = holder->get_memory(i);
        auto temp = d.second->get_memory(i);
        if (!d.row[i].weights || !plane || !temp) continue;
        const auto w = static_cast<std::int32_t>(holder->get_width(i));
        const auto h = static_cast<std::int32_t>(holder->get_height(i));
        // Four elements of a row per work item.
        const CommandEncoder::Size size{static_cast<std::size_t>(w + 3) / 4,
                                        static_cast<std::size_t>(h), 1};
        const bool fused = d.column[i].weights && output_transform.output &&
                           output_transform.enabled[i] != 0 &&
                           holder->get_width(i) == destination->get_width() &&
                           holder->get_height(i) == destination->get_height();
        if (fused) merge_transform.enabled[i] = 0;
        auto pass = [&](Function& function, const std::shared_ptr<MemoryHolder>& from,
                        const std::shared_ptr<MemoryHolder>& to,
                        const UnaryKernelImpl::Side& side, bool transfer) {
            function.execute([&](CommandEncoder& encoder) {
                encoder.set(from, 0);
                encoder.set(to, 1);
                encoder.set(w, 2);
                encoder.set(h, 3);
                encoder.set(side.weights, 4);
                encoder.set(side.count, 5);
                encoder.set(d.options.edge_mode, 6);
                encoder.set(static_cast<std::int32_t>(transfer), 7);
                encoder.set(output_transform.slope[i], 8);
                encoder.set(output_transform.offset[i], 9);
                encoder.set(output_transform.direction, 10);
                encoder.set(output_transform.type, 11);
                return size;
            });
        };
        pass(d.horizontal, plane, temp, d.row[i], false);
        if (d.column[i].weights && !straight) pass(d.vertical, temp, plane, d.column[i], fused);
    }

    // Out of place, the channels that are not blurred (no weights, or no
    // radius at all) take the source's values, so the result never depends on
    // what the destination held before. The merge reads them from the source
    // in the same pass; a source of another size is first resampled into the
    // destination.
    std::shared_ptr<TextureHolder> base;
    if (source != destination) {
        if (source->get_width() == destination->get_width() &&
            source->get_height() == destination->get_height()) {
            base = source;
        } else if (!std::all_of(d.active.begin(), d.active.end(), [](auto a) { return a == 1; })) {
            if (!d.copy)
                d.copy = std::make_shared<PassKernel>(queue, source, destination,
                                                      get_wait_completed(), get_library_path());
            d.copy->process(source, destination);
        }
    }

    if (straight) {
        if (!d.columns_merge)
            d.columns_merge = std::make_shared<Function>(queue, "kernel_convolve_columns_merge4",
                                                         get_wait_completed(), get_library_path());
        d.columns_merge->set_wait_completed(get_wait_completed());
        std::int32_t mask = 0;
        std::array<std::int32_t, 4> sizes{}, switches{};
        for (std::size_t i = 0; i < 4; ++i) {
            if (!holder->get_memory(i)) continue;
            mask |= 1 << i;
            sizes[i] = d.column[i].count;
            switches[i] = output_transform.output ? output_transform.enabled[i] : 0;
        }
        const auto w = static_cast<std::int32_t>(destination->get_width());
        const auto h = static_cast<std::int32_t>(destination->get_height());
        d.columns_merge->execute([&](CommandEncoder& encoder) {
            encoder.set(base ? base : destination, 0);
            encoder.set(destination, 1);
            // Channels without a plane bind another plane and table; the
            // kernel never reads them.
            const auto first = static_cast<std::size_t>(std::countr_zero(
                static_cast<unsigned>(mask)));
            for (unsigned i = 0; i < 4; ++i) {
                const auto k = (mask >> i) & 1 ? i : first;
                encoder.set(d.second->get_memory(k), 2 + i);
                encoder.set(d.column[k].weights, 6 + i);
            }
            encoder.set(sizes.data(), sizeof sizes, 10);
            encoder.set(w, 11);
            encoder.set(h, 12);
            encoder.set(mask, 13);
            encoder.set(d.options.edge_mode, 14);
            encoder.set(output_transform.slope, 15);
            encoder.set(output_transform.offset, 16);
            encoder.set(switches.data(), sizeof switches, 17);
            encoder.set(output_transform.direction, 18);
            encoder.set(output_transform.type, 19);
            return CommandEncoder::Size{(destination->get_width() + 3) / 4,
                                        destination->get_height(), 1};
        });
        return;
    }

    if (!d.output) {
        d.output = std::make_shared<ChannelsOutput>(queue, destination, holder, merge_transform,
                                                    get_wait_completed(), get_library_path());
    } else {
        d.output->set_destination(destination);
        d.output->set_channels(holder);
        d.output->set_transform(merge_transform);
    }
    d.output->set_base(base);
    d.output->process();
}

namespace {

UnaryKernel::Options gaussian_options(const std::array<float, 4>& radius, std::int32_t edge_mode,
                                      float accuracy) {
    UnaryKernel::Options options;
    options.row_weights = gaussian_blur_weights;
    options.column_weights = gaussian_blur_weights;
    options.user_data = GaussianBlurOptions{radius, accuracy};
    options.edge_mode = edge_mode;
    return options;
}

}  // namespace

GaussianBlur::GaussianBlur(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                           const std::shared_ptr<TextureHolder>& destination,
                           const std::array<float, 4>& radius,
                           const ChannelsInput::Transform& transform, std::int32_t edge_mode,
                           float accuracy, bool wait_until_completed,
                           const std::string& library_path)
    : UnaryKernel(command_queue, source, destination, gaussian_options(radius, edge_mode, accuracy),
                  transform, wait_until_completed, library_path) {}

GaussianBlur::GaussianBlur(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                           const std::shared_ptr<TextureHolder>& destination, float radius,
                           const ChannelsInput::Transform& transform, std::int32_t edge_mode,
                           float accuracy, bool wait_until_completed,
                           const std::string& library_path)
    : GaussianBlur(command_queue, source, destination,
                   std::array<float, 4>{radius, radius, radius, 0.0f}, transform, edge_mode,
                   accuracy, wait_until_completed, library_path) {}

void GaussianBlur::set_radius(const std::array<float, 4>& radius) {
    float accuracy = 0.001f;
    const auto& current_options = std::as_const(*this).get_options();
    if (const auto* current = std::any_cast<GaussianBlurOptions>(&current_options.user_data))
        accuracy = current->accuracy;
    auto options = current_options;
    options.user_data = GaussianBlurOptions{radius, accuracy};
    set_options(options);
}

FastBlur::FastBlur(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                   const std::shared_ptr<TextureHolder>& destination, float radius, int mode,
                   bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "kernel_convolve2_line", source, destination, wait_until_completed,
             library_path),
      mode_(mode) {
    set_radius(radius);
}

FastBlur::FastBlur(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                   const std::shared_ptr<TextureHolder>& destination, float radius,
                   bool wait_until_completed, const std::string& library_path)
    : FastBlur(command_queue, source, destination, radius, 0, wait_until_completed, library_path) {}

void FastBlur::set_radius(float radius) {
    // The same radius gives the same tables: nothing to upload again.
    if (options_.weights && radius_[0] == radius && radius_[1] == radius &&
        radius_[2] == radius && radius_[3] == radius)
        return;
    radius_ = {radius, radius, radius, radius};
    const auto table = make_fast_blur_weights(radius, mode_);
    options_.samples = table.samples;
    options_.resample = table.resample;
    // An unknown mode has no taps: a one-float placeholder keeps the kernel
    // arguments valid and the blur writes zeros.
    static const std::vector<float> placeholder{0.0f};
    const void* queue = get_command_queue();
    options_.weights = upload_floats(queue, table.samples > 0 ? table.weights : placeholder);
    options_.offsets = upload_floats(queue, table.samples > 0 ? table.offsets : placeholder);
}

std::shared_ptr<TextureHolder> FastBlur::intermediate(std::shared_ptr<TextureHolder>& slot,
                                                      const TextureDesc& desc) {
    if (!slot || slot->get_desc() != desc)
        slot = TextureHolder::Make(get_command_queue(), desc, nullptr);
    return slot;
}

void FastBlur::process(const std::shared_ptr<TextureHolder>& source,
                       const std::shared_ptr<TextureHolder>& destination) {
    set_source(source);
    set_destination(destination);
    process();
}

void FastBlur::blur(const std::shared_ptr<TextureHolder>& in,
                    const std::shared_ptr<TextureHolder>& out) {
    const void* queue = get_command_queue();
    const bool wait = get_wait_completed();
    if (!prepare_)
        prepare_ = std::make_shared<Function>(queue, "kernel_convolve2_prepare", wait, get_library_path());
    if (!line_)
        line_ = std::make_shared<Function>(queue, "kernel_convolve2_line_buffer", wait, get_library_path());
    prepare_->set_wait_completed(wait);
    line_->set_wait_completed(wait);
    // Each pass first blends the two lines its taps read across the pass into
    // a float4 buffer (kept between frames), then sums two loads per tap.
    const std::size_t needed = std::max(in->get_width() * ping_->get_height(),
                                        ping_->get_width() * ping_->get_height()) *
                               16;
    if (!staging_ || staging_bytes_ < needed) {
        staging_ = MemoryHolder::Make(queue, nullptr, needed, TextureDesc::MemFlags::device_only);
        staging_bytes_ = needed;
    }
    auto run = [&](const std::shared_ptr<TextureHolder>& from,
                   const std::shared_ptr<TextureHolder>& to, bool rows) {
        const auto w = static_cast<std::int32_t>(rows ? from->get_width() : to->get_width());
        const auto h = static_cast<std::int32_t>(rows ? to->get_height() : from->get_height());
        prepare_->execute([&](CommandEncoder& encoder) {
            encoder.set(from, 0);
            encoder.set(staging_, 1);
            encoder.set(w, 2);
            encoder.set(h, 3);
            encoder.set(static_cast<std::int32_t>(rows), 4);
            return CommandEncoder::Size{static_cast<std::size_t>(w), static_cast<std::size_t>(h), 1};
        });
        line_->execute([&](CommandEncoder& encoder) {
            encoder.set(staging_, 0);
            encoder.set(w, 1);
            encoder.set(h, 2);
            encoder.set(to, 3);
            encoder.set(options_.weights, 4);
            encoder.set(options_.offsets, 5);
            encoder.set(options_.samples, 6);
            encoder.set(static_cast<std::int32_t>(rows), 7);
            return CommandEncoder::Size{to->get_width(), to->get_height(), 1};
        });
    };
    run(in, ping_, true);
    run(ping_, out, false);
}

void FastBlur::process() {
    auto source = get_source();
    auto destination = get_destination();
    if (!source || !destination) return;
    const void* queue = get_command_queue();
    const bool wait = get_wait_completed();
    // The copy and resampling kernels are made once and reused frame after frame.
    auto pass = [&]() -> PassKernel& {
        if (!copy_) copy_ = std::make_shared<PassKernel>(queue, nullptr, nullptr, wait, get_library_path());
        copy_->set_wait_completed(wait);
        return *copy_;
    };
    auto resample = [&]() -> ResampleKernel& {
        if (!resample_)
            resample_ = std::make_shared<ResampleKernel>(queue, nullptr, nullptr, KPRV_Bilinear, wait,
                                                         get_library_path());
        resample_->set_wait_completed(wait);
        return *resample_;
    };
    if (radius_[0] == 0.0f && radius_[1] == 0.0f && radius_[2] == 0.0f && radius_[3] == 0.0f) {
        pass().process(source, destination);
        return;
    }
    TextureDesc desc = destination->get_desc();
    // A picture smaller than the reduction still blurs at one texel at least
    // (a texture of no texels cannot be made).
    desc.width = std::max<std::size_t>(
        1, static_cast<std::size_t>(static_cast<float>(desc.width) / options_.resample));
    desc.height = std::max<std::size_t>(
        1, static_cast<std::size_t>(static_cast<float>(desc.height) / options_.resample));
    desc.pixel_format = kIntermediatePixelFormat;
    desc.mem_flags = TextureDesc::MemFlags::device_only;
    desc.label = "fast blur ping";
    intermediate(ping_, desc);
    if (options_.resample > 1.0f) {
        desc.label = "fast blur small";
        intermediate(small_, desc);
        if (options_.resample > 2.0f)
            resample().process(source, small_);
        else
            pass().process(source, small_);
        blur(small_, small_);
        resample().process(small_, destination);
    } else {
        small_.reset();
        blur(source, destination);
    }
}

}  // namespace kopravel
