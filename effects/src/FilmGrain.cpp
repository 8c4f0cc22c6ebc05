#include "kopravel/effects/FilmGrain.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <random>
#include <utility>

#include "kopravel/effects/Analysis.h"
#include "kopravel/effects/StageOptions.h"
#include "kopravel/gpu/ArgBinder.h"
#include "kopravel/gpu/Blur.h"

namespace kopravel {

namespace grain {
namespace {

struct TimeSource {
    std::mutex mutex;
    std::mt19937 engine{std::random_device{}()};
    std::uniform_real_distribution<double> uniform{0.0, 1.0};
};

TimeSource& time_source() {
    static TimeSource source;
    return source;
}

}  // namespace

float next_time() {
    auto& s = time_source();
    std::lock_guard lock(s.mutex);
    return static_cast<float>(s.uniform(s.engine));
}

void seed_time(std::uint32_t seed) {
    auto& s = time_source();
    std::lock_guard lock(s.mutex);
    s.engine.seed(seed);
    s.uniform.reset();
}

namespace {

std::atomic<bool>& fused_softening_switch() {
    static std::atomic<bool> on{true};
    return on;
}

}  // namespace

bool fused_softening() { return fused_softening_switch().load(std::memory_order_relaxed); }

void set_fused_softening(bool on) { fused_softening_switch().store(on, std::memory_order_relaxed); }

Canvas Canvas::Make(const void* command_queue, std::size_t width, std::size_t height,
                    TextureDesc::MemFlags flags, const void* bytes) {
    Canvas c;
    c.width = width;
    c.height = height;
    try {
        c.texels = MemoryHolder::Make(command_queue, bytes, width * height * texel_size, flags);
    } catch (const std::runtime_error& e) {
        throw texture::memory_exception(e.what());
    }
    return c;
}

}  // namespace grain

namespace {

// Where film grain may soften as its resampler reads the source (out of place, with fused
// softening on, into a picture of floats or half floats): the rounding the fused kernel
// reproduces, half floats (1) or floats (0). None elsewhere.
std::optional<std::int32_t> fused_rounding(const TexturePtr& source,
                                           const TexturePtr& destination) {
    if (source == destination || !grain::fused_softening()) return std::nullopt;
    switch (destination->get_desc().pixel_format) {
        case TextureDesc::rgba16float:
            return 1;
        case TextureDesc::rgba32float:
            return 0;
        default:
            return std::nullopt;
    }
}

// Softens source into destination: the fast blur when the resolution type asks for it, else
// the optical de-resolution of red, green and blue with the neutral channel transform. Given
// the rounding of a fused kernel (fused_rounding) and a de-resolution that is the one-pass
// tile, nothing runs: the softening comes back for the stage's kernel to run as it reads the
// source.
std::optional<grain::Softening> soften(const Kernel& stage, const TexturePtr& source,
                                       const TexturePtr& destination, float radius,
                                       int resolution_type, std::optional<std::int32_t> to_half) {
    const void* queue = stage.get_command_queue();
    if (resolution_type != 0) {
        FastBlur(queue, source, destination, radius, 0, stage.get_wait_completed(),
                 stage.get_library_path())
            .process();
        return std::nullopt;
    }
    OpticalResolution blur(queue, source, destination, radius, ChannelsInput::Transform{}, 0,
                           stage.get_wait_completed(), stage.get_library_path());
    if (to_half) {
        if (auto tiled = blur.tiled_pass()) return grain::Softening{std::move(*tiled), *to_half};
    }
    blur.process();
    return std::nullopt;
}

}  // namespace

// ---- Generator ------------------------------------------------------------------------------

FilmGrainGenerator::FilmGrainGenerator(const void* command_queue, const GrainOptions& options,
                                       const TexturePtr& source, const grain::Canvas& destination,
                                       bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "kernel_film_grain_generator", source, nullptr, wait_until_completed,
             library_path),
      options_(options),
      canvas_(destination) {}

void FilmGrainGenerator::set_extent(std::size_t width, std::size_t height) {
    extent_width_ = width;
    extent_height_ = height;
}

void FilmGrainGenerator::set_reader(std::size_t width, std::size_t height, float magnification) {
    read_width_ = static_cast<std::int32_t>(width);
    read_height_ = static_cast<std::int32_t>(height);
    read_scale_ = magnification;
}

void FilmGrainGenerator::setup(CommandEncoder& encoder) {
    ArgBinder(encoder, 2) << options_.is_clustered << options_.cluster_size << options_.scale
                          << options_.colored << options_.color << options_.rotation
                          << grain::next_time() << read_width_ << read_height_ << read_scale_
                          << static_cast<std::int32_t>(canvas_.width)
                          << static_cast<std::int32_t>(canvas_.height);
    Kernel::setup(encoder);
}

void FilmGrainGenerator::process() {
    const TexturePtr source = get_source();
    if (!source || !canvas_.texels) return;
    execute([&](CommandEncoder& encoder) {
        ArgBinder(encoder) << source << canvas_.texels;
        setup(encoder);
        const std::size_t w = canvas_.width;
        const std::size_t h = canvas_.height;
        // A work item computes a row of the encoder's lanes.
        const std::size_t lanes = encoder.get_lanes();
        const std::size_t width = extent_width_ ? std::min(extent_width_, w) : w;
        return CommandEncoder::Size{(width + lanes - 1) / lanes,
                                    extent_height_ ? std::min(extent_height_, h) : h, 1};
    });
}

// ---- Resampler ------------------------------------------------------------------------------

namespace impl {

FilmGrainKernelImpl::FilmGrainKernelImpl(const void* command_queue, const GrainOptions& options,
                                         const TexturePtr& destination, const grain::Canvas& grain,
                                         const TexturePtr& overscan_mask, bool wait_until_completed,
                                         const std::string& library_path)
    : FilmGrainKernelImpl(command_queue, options, destination, destination, std::nullopt, grain,
                          overscan_mask, wait_until_completed, library_path) {}

FilmGrainKernelImpl::FilmGrainKernelImpl(const void* command_queue, const GrainOptions& options,
                                         const TexturePtr& source, const TexturePtr& destination,
                                         std::optional<grain::Softening> softening,
                                         const grain::Canvas& grain,
                                         const TexturePtr& overscan_mask, bool wait_until_completed,
                                         const std::string& library_path)
    : kopravel::Kernel(
          command_queue,
          softening ? "kernel_film_grain_soften_resampler" : "kernel_film_grain_resampler", source,
          destination, wait_until_completed, library_path),
      options_(options),
      grain_(grain),
      overscan_mask_(overscan_mask),
      softening_(std::move(softening)) {
    lane_rows = true;
}

void FilmGrainKernelImpl::setup(CommandEncoder& encoder) {
    ArgBinder args(encoder, 2);
    args << grain_.texels << options_.magnification << options_.amount << options_.shadows
         << options_.midtones << options_.highlights << overscan_mask_
         << static_cast<std::int32_t>(grain_.width) << static_cast<std::int32_t>(grain_.height);
    if (softening_) {
        args << softening_->to_half;
        softening_->blur.bind(args);
    }
    kopravel::Kernel::setup(encoder);
}

}  // namespace impl

// ---- Film grain -----------------------------------------------------------------------------

FilmGrainKernel::FilmGrainKernel(const void* command_queue, const State& state,
                                 const TexturePtr& source, const TexturePtr& destination,
                                 bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "kernel_kopravel_pass", source, destination, wait_until_completed,
             library_path),
      StageState(state),
      options_(make_grain_options(state)) {}

void FilmGrainKernel::set_state(const State& state) {
    StageState::set_state(state);
    options_ = make_grain_options(state_);
}

float FilmGrainKernel::canvas_scale(const TextureHolder& destination) const {
    float sx = 1.0f, sy = 1.0f;
    if (const auto region = get_region()) {
        sx = region->size.x;
        sy = region->size.y;
    }
    return options_.canvas_scale(static_cast<float>(destination.get_width()),
                                 static_cast<float>(destination.get_height()), sx, sy);
}

void FilmGrainKernel::process() {
    const TexturePtr source = get_source();
    const TexturePtr destination = get_destination();
    if (!source || !destination) return;
    const void* queue = get_command_queue();
    const bool wait = get_wait_completed();
    const std::string& path = get_library_path();

    const float k = canvas_scale(*destination);
    const float radius = options_.film_radius(k);
    // Out of place, the resampler softens as it reads the source where the softening is the
    // one-pass tile, or a copy of a picture of the destination's size. In place the generator
    // reads the softened picture: the softening runs first, into a picture of its own of the
    // destination's kind (a blur reads its neighbours, so in place it would write one and
    // copy it back), which the generator and the resampler read in place of the destination;
    // the resampler then writes the destination.
    const auto to_half = fused_rounding(source, destination);
    std::optional<grain::Softening> softening;
    TexturePtr softened = destination;
    if (radius > 0.0f) {
        if (source == destination) {
            TextureDesc desc = destination->get_desc();
            desc.mem_flags = TextureDesc::device_only;
            desc.label = "film grain softened picture";
            softened = TextureHolder::Make(queue, desc);
            soften(*this, source, softened, radius, options_.resolution_type, std::nullopt);
        } else {
            softening =
                soften(*this, source, destination, radius, options_.resolution_type, to_half);
        }
    } else if (to_half && tiled_blurs() && source->get_width() == destination->get_width() &&
               source->get_height() == destination->get_height()) {
        // The copy's tables are all zeros: uploaded once.
        if (!copy_blur_) copy_blur_ = TiledBlur::copy(queue);
        softening = grain::Softening{*copy_blur_, *to_half};
    } else if (source != destination) {
        PassKernel(queue, source, destination, wait, path).process();
    }

    // The canvas is held to the device's largest 2D texture, as a texture of it would be.
    const TextureInfo limits = get_texture_info(TextureDesc::i2d);
    const auto side = [](float length, std::size_t limit) {
        const float capped = std::fmin(length, static_cast<float>(limit));
        return std::max<std::size_t>(1, static_cast<std::size_t>(capped));
    };
    const grain::Canvas grain = grain::Canvas::Make(
        queue, side(static_cast<float>(destination->get_width()) * k, limits.width),
        side(static_cast<float>(destination->get_height()) * k, limits.height));

    // The resampler reads the texture up to its size divided by the magnification (and one
    // texel beyond, for the 3 x 3 mean): only that corner is generated. A texel of margin
    // covers the rounding of the division on the device.
    FilmGrainGenerator generator(queue, options_, source == destination ? softened : source, grain,
                                 wait, path);
    generator.set_reader(destination->get_width(), destination->get_height(),
                         options_.magnification);
    if (options_.magnification > 1.0f) {
        generator.set_extent(
            static_cast<std::size_t>(static_cast<float>(grain.width) / options_.magnification) + 3,
            static_cast<std::size_t>(static_cast<float>(grain.height) / options_.magnification) +
                3);
    }
    generator.process();
    const TexturePtr mask =
        overscan_mask_ ? overscan_mask_ : stage::mask_or_placeholder(queue, placeholder_, source);
    // Without the softening the resampler reads the softened picture (in place on the
    // destination out of place).
    impl::FilmGrainKernelImpl(queue, options_, softening ? source : softened, destination,
                              softening, grain, mask, wait, path)
        .process();
}

// ---- Scan grain -----------------------------------------------------------------------------

ScanGrainKernel::ScanGrainKernel(const void* command_queue, const State& state,
                                 const TexturePtr& source, const TexturePtr& destination,
                                 bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "kernel_scan_grain", source, destination, wait_until_completed,
             library_path),
      StageState(state),
      options_(make_grain_options(state)) {}

void ScanGrainKernel::set_state(const State& state) {
    StageState::set_state(state);
    options_ = make_grain_options(state_);
}

void ScanGrainKernel::setup(CommandEncoder& encoder) {
    const TexturePtr destination = get_destination();
    const float w = static_cast<float>(destination->get_width());
    const float h = static_cast<float>(destination->get_height());
    ArgBinder(encoder, 2) << options_.scan_scale(w, h) << options_.amount * 0.5f << options_.shadows
                          << options_.midtones << options_.highlights << options_.cluster_size
                          << options_.colored << options_.color << options_.rotation
                          << grain::next_time();
    Kernel::setup(encoder);
}

void ScanGrainKernel::process() {
    const TexturePtr source = get_source();
    const TexturePtr destination = get_destination();
    if (!source || !destination) return;
    const float w = static_cast<float>(destination->get_width());
    const float h = static_cast<float>(destination->get_height());
    soften(*this, source, destination, options_.scan_radius(options_.canvas_scale(w, h)),
           options_.resolution_type, std::nullopt);
    // In place on the softened picture; a work item computes a row of the encoder's lanes.
    execute([&](CommandEncoder& encoder) {
        ArgBinder(encoder) << destination << destination;
        setup(encoder);
        const std::size_t lanes = encoder.get_lanes();
        return CommandEncoder::Size{(destination->get_width() + lanes - 1) / lanes,
                                    destination->get_height(), 1};
    });
}

}  // namespace kopravel
