#include "kopravel/gpu/Blur.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <optional>
#include <utility>

#include "kopravel/gpu/ArgBinder.h"

namespace kopravel {

namespace {

std::shared_ptr<MemoryHolder> upload_floats(const void* queue, const std::vector<float>& values) {
    return MemoryHolder::Make(queue, values.data(), values.size() * sizeof(float),
                              TextureDesc::MemFlags::read_write);
}

std::atomic<bool>& tiled_blurs_switch() {
    static std::atomic<bool> on{true};
    return on;
}

std::int32_t inverted(std::int32_t direction) {
    if (direction == KPRV_Forward) return KPRV_Inverse;
    if (direction == KPRV_Inverse) return KPRV_Forward;
    return direction;
}

}  // namespace

bool tiled_blurs() { return tiled_blurs_switch().load(std::memory_order_relaxed); }

void set_tiled_blurs(bool on) { tiled_blurs_switch().store(on, std::memory_order_relaxed); }

// The weight tables of one set of options and the plane layout they give.
struct BlurTables {
    struct Side {
        std::shared_ptr<MemoryHolder> weights;
        std::int32_t count = 0;
        std::vector<float> values;  // the weights as uploaded
    };

    // Options without user data leave the tables as they are.
    void fill(const void* queue, const UnaryKernel::Options& options) {
        if (!options.user_data.has_value()) return;
        std::vector<float> weights;
        for (int i = 0; i < 4; ++i) {
            if (options.row_weights) {
                const float s = options.row_weights(i, weights, options.user_data);
                row[i].count = static_cast<std::int32_t>(weights.size());
                row[i].values = weights;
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
                column[i].values = weights;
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

    std::array<Side, 4> row{};
    std::array<Side, 4> column{};
    ChannelScales scale{};
    ChannelActive active{0, 0, 0, 0};
};

// The arguments of "kernel_convolve_tile" for a blur that it can run: every plane of the
// picture's size with both tables, whose non-zero weights lie within CONVOLVE_TILE_REACH of
// the centre, no transfer on a planed channel and no border mode.
struct TilePlan {
    // The reach of the kernel's tables; kept in step with CONVOLVE_TILE_REACH.
    static constexpr int kReach = 8;
    static constexpr std::size_t kTaps = 2 * kReach + 1;

    // The kernel's arguments but its tables, which `taps` holds until they are uploaded.
    TiledBlur args;
    // Table t (rows of channel t, then columns of channel t - 4) from t * kTaps: its weights
    // first ... last. Then the weights of the four channels at each offset -kReach ... kReach
    // from the centre (0 outside a table's span), four floats an offset, rows then columns.
    std::vector<float> taps = std::vector<float>(8 * kTaps + 2 * 4 * kTaps, 0.0f);

    // Fills the span of one table into slot `table`; false when it reaches too far. `identity`
    // is set when its one non-zero weight is a 1 at the centre.
    bool add(std::size_t table, const std::vector<float>& weights, std::int32_t& size,
             std::int32_t& first, std::int32_t& last, bool& identity) {
        const auto n = static_cast<std::int32_t>(weights.size());
        const std::int32_t centre = n / 2;
        size = n;
        first = 0;
        last = -1;  // no non-zero weight: every sum is 0
        for (std::int32_t k = 0; k < n; ++k) {
            if (weights[static_cast<std::size_t>(k)] == 0.0f) continue;
            if (last < first) first = k;
            last = k;
        }
        if (last < first) return true;
        if (first == last && first == centre && weights[static_cast<std::size_t>(first)] == 1.0f)
            identity = true;
        const std::int32_t far = std::max(centre - first, last - centre);
        if (far > kReach) return false;
        args.reach = std::max(args.reach, far);
        std::copy(weights.begin() + first, weights.begin() + last + 1,
                  taps.begin() + static_cast<std::ptrdiff_t>(table * kTaps));
        // The offsets' weights: rows or columns, channel table % 4.
        const std::size_t by_offset = 8 * kTaps + (table / 4) * 4 * kTaps;
        for (std::int32_t k = first; k <= last; ++k)
            taps[by_offset + 4 * static_cast<std::size_t>(k - centre + kReach) + table % 4] =
                weights[static_cast<std::size_t>(k)];
        return true;
    }

    static std::optional<TilePlan> make(const BlurTables& tables, std::int32_t edge_mode,
                                        const ChannelsInput::Transform& transform) {
        if (edge_mode == KPRV_ADDRESS_BORDER) return std::nullopt;
        TilePlan plan;
        plan.args.edge_mode = edge_mode;
        TiledBlur& a = plan.args;
        bool planes = false;
        for (std::size_t i = 0; i < 4; ++i) {
            if (tables.active[i] != 1) continue;
            const bool transfer =
                transform.enabled[i] != 0 && (transform.input || transform.output);
            if (!tables.row[i].weights || !tables.column[i].weights || transfer ||
                tables.scale[i].x != 1.0f || tables.scale[i].y != 1.0f)
                return std::nullopt;
            bool row_identity = false, column_identity = false;
            if (!plan.add(i, tables.row[i].values, a.row_sizes[i], a.row_first[i], a.row_last[i],
                          row_identity) ||
                !plan.add(4 + i, tables.column[i].values, a.column_sizes[i], a.column_first[i],
                          a.column_last[i], column_identity))
                return std::nullopt;
            // A channel whose tables are both a centre weight of 1 and zeros comes back as it
            // is: it is taken from the source.
            if (!row_identity || !column_identity) a.mask |= 1 << i;
            planes = true;
        }
        if (!planes) return std::nullopt;
        return plan;
    }
};

class UnaryKernelImpl : public BlurTables {
public:
    // The blur that follows in place (UnaryKernel::process_twice).
    struct Next {
        const UnaryKernel::Options& options;
        const ChannelsInput::Transform& transform;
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
        fill(queue, options);
    }

    // One blur from the kernel's source to its destination; with `next`, the
    // next blur of the destination in place after it. True when the two ran
    // with the column path of the first feeding the planes of the second.
    bool run(UnaryKernel& k, const Next* next);
    // The arguments of "kernel_convolve_tile" when it can run the whole blur in one pass.
    std::optional<TiledBlur> tiled(const void* queue, const TextureHolder& source,
                                   const TextureHolder& destination);

    UnaryKernel::Options options;
    ChannelsInput::Transform transform;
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
    // Column passes, merge and the next blur's split in one (two blurs in place).
    std::shared_ptr<Function> columns_resplit;
    // Small blurs in one pass: the kernel, its tables as last uploaded, and the picture it
    // writes when blurring in place (then copied back).
    std::shared_ptr<Function> tile;
    std::vector<float> tile_taps_values;
    std::shared_ptr<MemoryHolder> tile_taps;
    std::shared_ptr<TextureHolder> tile_target;

private:
    std::shared_ptr<ChannelsHolder> split(UnaryKernel& k,
                                          const std::shared_ptr<TextureHolder>& source);
    bool straight_for(ChannelsHolder& holder, const TextureHolder& destination) const;
    ChannelsInput::Transform output_transform() const;
    // The column passes' arguments from index `first` on (18 of them): this blur's row-pass
    // planes and column tables for the planes of `holder` (channels without a plane bind another
    // plane and table; the kernels never touch them), their tap counts, the planes' size, the
    // mask of planes, the edge mode and the transfer after the columns. Returns the mask.
    std::int32_t bind_columns(ArgBinder& args, const ChannelsHolder& holder, std::size_t width,
                              std::size_t height) const;
    ChannelsInput::Transform rows(UnaryKernel& k, ChannelsHolder& holder,
                                  const TextureHolder& destination, bool straight);
    void merge(UnaryKernel& k, const std::shared_ptr<TextureHolder>& source,
               const std::shared_ptr<TextureHolder>& destination,
               const std::shared_ptr<ChannelsHolder>& holder, bool straight,
               const ChannelsInput::Transform& merge_transform);
    bool joins(const BlurTables& next, ChannelsHolder& holder, const TextureHolder& texture) const;
    void resplit(UnaryKernel& k, ChannelsHolder& holder, const TextureHolder& texture,
                 const ChannelsInput::Transform& next);
    // Copies (or resamples) `from` into `to` with the kept pass kernel.
    void copy_picture(UnaryKernel& k, const std::shared_ptr<TextureHolder>& from,
                      const std::shared_ptr<TextureHolder>& to);
    // The whole blur in one pass when "kernel_convolve_tile" can run it; false otherwise.
    bool run_tiled(UnaryKernel& k, const std::shared_ptr<TextureHolder>& source,
                   const std::shared_ptr<TextureHolder>& destination);
};

TiledBlur TiledBlur::copy(const void* command_queue) {
    TiledBlur blur;
    blur.taps = upload_floats(command_queue, TilePlan{}.taps);
    return blur;
}

void TiledBlur::bind(ArgBinder& args) const {
    args << taps << row_sizes << row_first << row_last << column_sizes << column_first
         << column_last << mask << reach << edge_mode;
}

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

void UnaryKernel::process() { impl_->run(*this, nullptr); }

std::optional<TiledBlur> UnaryKernel::tiled_pass() {
    const auto source = get_source();
    const auto destination = get_destination();
    if (!source || !destination) return std::nullopt;
    if (impl_->dirty) impl_->rebuild(get_command_queue());
    return impl_->tiled(get_command_queue(), *source, *destination);
}

bool UnaryKernel::process_twice(const std::shared_ptr<TextureHolder>& texture,
                                const Options& second_options,
                                const ChannelsInput::Transform& second_transform) {
    set_source(texture);
    set_destination(texture);
    const UnaryKernelImpl::Next next{second_options, second_transform};
    return impl_->run(*this, &next);
}

std::shared_ptr<ChannelsHolder> UnaryKernelImpl::split(
    UnaryKernel& k, const std::shared_ptr<TextureHolder>& source) {
    const void* queue = k.get_command_queue();
    // The input keeps its planes while the source size and the channel layout stay the same.
    if (!input) {
        input = std::make_shared<ChannelsInput>(queue, source, transform, scale, active,
                                                k.get_wait_completed(), k.get_library_path());
    } else {
        input->set_source(source);
        input->set_transform(transform);
    }
    auto holder = input->get_channels();
    if (holder) {
        const auto& desc = holder->get_desc();
        bool same = true;
        for (std::size_t i = 0; i < 4; ++i)
            same = same && desc.scale[i].x == scale[i].x && desc.scale[i].y == scale[i].y &&
                   static_cast<bool>(holder->get_memory(i)) ==
                       (active[i] == 1 && holder->get_width(i) * holder->get_height(i) != 0);
        if (!same) {
            input = std::make_shared<ChannelsInput>(queue, source, transform, scale, active,
                                                    k.get_wait_completed(), k.get_library_path());
        }
    }
    input->process();
    holder = input->get_channels();

    // The second set of planes matches the input's planes one for one.
    if (!second || second_for != holder) {
        second = ChannelsHolder::Make(queue, holder->get_desc(), active);
        second_for = holder;
    }
    return holder;
}

// When every plane has the destination's size and both tables, the column
// passes and the merge run as one pass: the column sums go straight into the
// picture.
bool UnaryKernelImpl::straight_for(ChannelsHolder& holder, const TextureHolder& destination) const {
    bool straight = false;
    for (std::size_t i = 0; i < 4; ++i) {
        if (!holder.get_memory(i)) continue;
        straight = true;
        if (!row[i].weights || !column[i].weights || !second->get_memory(i) ||
            holder.get_width(i) != destination.get_width() ||
            holder.get_height(i) != destination.get_height())
            return false;
    }
    return straight;
}

ChannelsInput::Transform UnaryKernelImpl::output_transform() const {
    auto out = transform;
    out.direction = inverted(transform.direction);
    return out;
}

std::int32_t UnaryKernelImpl::bind_columns(ArgBinder& args, const ChannelsHolder& holder,
                                           std::size_t width, std::size_t height) const {
    const auto out = output_transform();
    std::int32_t mask = 0;
    std::array<std::int32_t, 4> sizes{}, switches{};
    for (std::size_t i = 0; i < 4; ++i) {
        if (!holder.get_memory(i)) continue;
        mask |= 1 << i;
        sizes[i] = column[i].count;
        switches[i] = out.output ? out.enabled[i] : 0;
    }
    const auto first = static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
    auto plane = [&](std::size_t i) { return (mask >> i) & 1 ? i : first; };
    for (std::size_t i = 0; i < 4; ++i) args << second->get_memory(plane(i));
    for (std::size_t i = 0; i < 4; ++i) args << column[plane(i)].weights;
    args << sizes << static_cast<std::int32_t>(width) << static_cast<std::int32_t>(height) << mask
         << options.edge_mode;
    bind_channel_transform(args, out, switches);
    return mask;
}

// The row passes of every plane and, off the straight path, the column passes.
// Returns the merge's transform.
ChannelsInput::Transform UnaryKernelImpl::rows(UnaryKernel& k, ChannelsHolder& holder,
                                               const TextureHolder& destination, bool straight) {
    const auto output_transform = this->output_transform();
    // Off the straight path a plane of the destination's size leaves its column
    // pass through the merge's transfer (four elements per vector call instead
    // of one texel's channels per call); the merge then passes that channel as it is.
    auto merge_transform = output_transform;
    for (std::size_t i = 0; i < 4; ++i) {
        auto plane = holder.get_memory(i);
        auto temp = second->get_memory(i);
        if (!row[i].weights || !plane || !temp) continue;
        const auto w = static_cast<std::int32_t>(holder.get_width(i));
        const auto h = static_cast<std::int32_t>(holder.get_height(i));
        // Four elements of a row per work item.
        const CommandEncoder::Size size{static_cast<std::size_t>(w + 3) / 4,
                                        static_cast<std::size_t>(h), 1};
        const bool fused = column[i].weights && output_transform.output &&
                           output_transform.enabled[i] != 0 &&
                           holder.get_width(i) == destination.get_width() &&
                           holder.get_height(i) == destination.get_height();
        if (fused) merge_transform.enabled[i] = 0;
        auto pass = [&](Function& function, const std::shared_ptr<MemoryHolder>& from,
                        const std::shared_ptr<MemoryHolder>& to, const Side& side, bool transfer) {
            function.execute([&](CommandEncoder& encoder) {
                ArgBinder(encoder) << from << to << w << h << side.weights << side.count
                                   << options.edge_mode << static_cast<std::int32_t>(transfer)
                                   << output_transform.slope[i] << output_transform.offset[i]
                                   << output_transform.direction << output_transform.type;
                return size;
            });
        };
        pass(horizontal, plane, temp, row[i], false);
        if (column[i].weights && !straight) pass(vertical, temp, plane, column[i], fused);
    }
    return merge_transform;
}

void UnaryKernelImpl::merge(UnaryKernel& k, const std::shared_ptr<TextureHolder>& source,
                            const std::shared_ptr<TextureHolder>& destination,
                            const std::shared_ptr<ChannelsHolder>& holder, bool straight,
                            const ChannelsInput::Transform& merge_transform) {
    const void* queue = k.get_command_queue();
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
        } else if (!std::all_of(active.begin(), active.end(), [](auto a) { return a == 1; })) {
            copy_picture(k, source, destination);
        }
    }

    if (straight) {
        if (!columns_merge)
            columns_merge =
                std::make_shared<Function>(queue, "kernel_convolve_columns_merge4",
                                           k.get_wait_completed(), k.get_library_path());
        columns_merge->set_wait_completed(k.get_wait_completed());
        columns_merge->execute([&](CommandEncoder& encoder) {
            ArgBinder args(encoder);
            args << (base ? base : destination) << destination;
            bind_columns(args, *holder, destination->get_width(), destination->get_height());
            return CommandEncoder::Size{(destination->get_width() + 3) / 4,
                                        destination->get_height(), 1};
        });
        return;
    }

    if (!output) {
        output = std::make_shared<ChannelsOutput>(queue, destination, holder, merge_transform,
                                                  k.get_wait_completed(), k.get_library_path());
    } else {
        output->set_destination(destination);
        output->set_channels(holder);
        output->set_transform(merge_transform);
    }
    output->set_base(base);
    output->process();
}

// The next blur can take its planes from this one's column path: this blur is
// straight, the next one has the same planes (so the same holder serves it)
// with both tables each, and the picture holds floats or half floats (the
// rounding the column path repeats).
bool UnaryKernelImpl::joins(const BlurTables& next, ChannelsHolder& holder,
                            const TextureHolder& texture) const {
    const auto format = texture.get_desc().pixel_format;
    if (format != TextureDesc::rgba32float && format != TextureDesc::rgba16float) return false;
    for (std::size_t i = 0; i < 4; ++i) {
        if (next.active[i] != active[i] || next.scale[i].x != scale[i].x ||
            next.scale[i].y != scale[i].y)
            return false;
        if (holder.get_memory(i) && (!next.row[i].weights || !next.column[i].weights)) return false;
    }
    return true;
}

// This blur's column passes and merge transfer, the picture's rounding and the
// next split's transfer, from this blur's row passes (`second`) into the planes
// (`holder`) the next blur's row passes read.
void UnaryKernelImpl::resplit(UnaryKernel& k, ChannelsHolder& holder, const TextureHolder& texture,
                              const ChannelsInput::Transform& next) {
    const void* queue = k.get_command_queue();
    if (!columns_resplit)
        columns_resplit = std::make_shared<Function>(queue, "kernel_convolve_columns_resplit4",
                                                     k.get_wait_completed(), k.get_library_path());
    columns_resplit->set_wait_completed(k.get_wait_completed());
    std::array<std::int32_t, 4> next_switches{};
    for (std::size_t i = 0; i < 4; ++i) next_switches[i] = next.input ? next.enabled[i] : 0;
    const auto to_half =
        static_cast<std::int32_t>(texture.get_desc().pixel_format == TextureDesc::rgba16float);
    columns_resplit->execute([&](CommandEncoder& encoder) {
        ArgBinder args(encoder);
        const auto mask = bind_columns(args, holder, texture.get_width(), texture.get_height());
        args << to_half;
        // The next blur's planes (channels without a plane bind another, never written).
        const auto first = static_cast<unsigned>(std::countr_zero(static_cast<unsigned>(mask)));
        for (unsigned i = 0; i < 4; ++i) args << holder.get_memory((mask >> i) & 1 ? i : first);
        bind_channel_transform(args, next, next_switches);
        return CommandEncoder::Size{(texture.get_width() + 3) / 4, texture.get_height(), 1};
    });
}

void UnaryKernelImpl::copy_picture(UnaryKernel& k, const std::shared_ptr<TextureHolder>& from,
                                   const std::shared_ptr<TextureHolder>& to) {
    if (!copy)
        copy = std::make_shared<PassKernel>(k.get_command_queue(), from, to,
                                            k.get_wait_completed(), k.get_library_path());
    copy->set_wait_completed(k.get_wait_completed());
    copy->process(from, to);
}

std::optional<TiledBlur> UnaryKernelImpl::tiled(const void* queue, const TextureHolder& source,
                                                const TextureHolder& destination) {
    if (!tiled_blurs() || source.get_width() != destination.get_width() ||
        source.get_height() != destination.get_height())
        return std::nullopt;
    const auto plan = TilePlan::make(*this, options.edge_mode, transform);
    if (!plan) return std::nullopt;
    if (!tile_taps || tile_taps_values != plan->taps) {
        tile_taps = upload_floats(queue, plan->taps);
        tile_taps_values = plan->taps;
    }
    TiledBlur blur = plan->args;
    blur.taps = tile_taps;
    return blur;
}

bool UnaryKernelImpl::run_tiled(UnaryKernel& k, const std::shared_ptr<TextureHolder>& source,
                                const std::shared_ptr<TextureHolder>& destination) {
    const void* queue = k.get_command_queue();
    const auto blur = tiled(queue, *source, *destination);
    if (!blur) return false;
    const bool wait = k.get_wait_completed();
    if (blur->mask == 0) {
        // Nothing to blur: the picture is copied (or stays).
        if (source != destination) copy_picture(k, source, destination);
        return true;
    }
    if (!tile)
        tile =
            std::make_shared<Function>(queue, "kernel_convolve_tile", wait, k.get_library_path());
    tile->set_wait_completed(wait);
    // The tile reads its neighbours' texels: in place it writes a picture of its own.
    auto target = destination;
    if (source == destination) {
        TextureDesc desc = destination->get_desc();
        desc.mem_flags = TextureDesc::device_only;
        desc.label = "blur tile target";
        if (!tile_target || tile_target->get_desc() != desc)
            tile_target = TextureHolder::Make(queue, desc, nullptr);
        target = tile_target;
    } else {
        tile_target.reset();
    }
    tile->execute([&](CommandEncoder& encoder) {
        ArgBinder args(encoder);
        args << source << target;
        blur->bind(args);
        // A work item computes a row of the encoder's lanes.
        const std::size_t lanes = encoder.get_lanes();
        return CommandEncoder::Size{(target->get_width() + lanes - 1) / lanes, target->get_height(),
                                    1};
    });
    if (target != destination) copy_picture(k, target, destination);
    return true;
}

bool UnaryKernelImpl::run(UnaryKernel& k, const Next* next) {
    auto source = k.get_source();
    auto destination = k.get_destination();
    const void* queue = k.get_command_queue();
    if (!source || !destination) {
        // Nothing to blur; the next blur's options still hold from here on.
        if (next) {
            options = next->options;
            transform = next->transform;
            rebuild(queue);
        }
        return false;
    }
    // Setters rebuild the weights at once; only options changed in place
    // through get_options() are rebuilt here, so a frame uploads nothing.
    if (dirty) rebuild(queue);
    if (!next && run_tiled(k, source, destination)) return false;

    auto holder = split(k, source);
    const bool straight = straight_for(*holder, *destination);

    // The next blur, in place on the destination.
    BlurTables next_tables;
    bool joined = false;
    if (next) {
        next_tables = static_cast<const BlurTables&>(*this);
        next_tables.fill(queue, next->options);
        joined = straight && source == destination && joins(next_tables, *holder, *destination);
    }

    const auto merge_transform = rows(k, *holder, *destination, straight);
    if (joined) {
        resplit(k, *holder, *destination, next->transform);
    } else {
        merge(k, source, destination, holder, straight, merge_transform);
        if (!next) return false;
    }

    // The next blur's options from here on.
    options = next->options;
    transform = next->transform;
    static_cast<BlurTables&>(*this) = std::move(next_tables);
    dirty = false;
    if (!joined) {
        run(k, nullptr);
        return false;
    }
    input->set_transform(transform);
    const auto next_merge = rows(k, *holder, *destination, true);
    merge(k, source, destination, holder, true, next_merge);
    return true;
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

UnaryKernel::Options GaussianBlur::options_for(const std::array<float, 4>& radius) const {
    float accuracy = 0.001f;
    const auto& current_options = get_options();
    if (const auto* current = std::any_cast<GaussianBlurOptions>(&current_options.user_data))
        accuracy = current->accuracy;
    auto options = current_options;
    options.user_data = GaussianBlurOptions{radius, accuracy};
    return options;
}

void GaussianBlur::set_radius(const std::array<float, 4>& radius) {
    set_options(options_for(radius));
}

bool GaussianBlur::process_twice(const std::shared_ptr<TextureHolder>& texture,
                                 const ChannelsInput::Transform& second_transform,
                                 const std::array<float, 4>& second_radius) {
    return UnaryKernel::process_twice(texture, options_for(second_radius), second_transform);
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
            ArgBinder(encoder) << from << staging_ << w << h << static_cast<std::int32_t>(rows);
            return CommandEncoder::Size{static_cast<std::size_t>(w), static_cast<std::size_t>(h), 1};
        });
        line_->execute([&](CommandEncoder& encoder) {
            ArgBinder(encoder) << staging_ << w << h << to << options_.weights << options_.offsets
                               << options_.samples << static_cast<std::int32_t>(rows);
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
