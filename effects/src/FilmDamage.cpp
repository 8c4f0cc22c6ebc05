/*
 * Draws random damage sprites over a picture, one damage type after another. The stage scales each
 * enabled type by the overall settings and runs a patch kernel for it, which splits the sprites
 * into passes of up to six. The passes of one type share an implementation object that holds the
 * gathered textures and the parameter buffers. The first pass reads the source and later ones
 * build on the destination, so their order matters. Random draws, the log sink and the reference
 * size are shared by the whole process and guarded by mutexes or an atomic.
 */
#include "kopravel/effects/FilmDamage.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "kopravel/assets/PatchRepository.h"
#include "kopravel/effects/PatchCache.h"
#include "kopravel/gpu/ArgBinder.h"

namespace kopravel {

namespace film_damage {

namespace {

std::mutex& log_mutex() {
    static std::mutex mutex;
    return mutex;
}

LogSink& log_sink() {
    // Until a sink is set, lines go to standard error. The reference returned here is only used
    // with log_mutex held.
    static LogSink sink = [](const std::string& line) {
        std::fprintf(stderr, "%s\n", line.c_str());
    };
    return sink;
}

// The unit's random sources. Every draw, from any instance on any thread, holds the mutex.
struct Engines {
    std::mutex mutex;
    std::mt19937_64 e1{seed_value()};
    std::mt19937_64 e2{seed_value()};
    std::normal_distribution<float> normal;

    static std::uint64_t seed_value() {
        std::random_device device;
        // Two draws are joined, one in the high 32 bits and one in the low, to fill the 64-bit
        // seed.
        return (static_cast<std::uint64_t>(device()) << 32) ^ device();
    }
};

Engines& engines() {
    static Engines instance;
    return instance;
}

// With the mutex held.
float unit_real(std::mt19937_64& engine) {
    // The shift keeps the top 24 bits, which a float holds exactly, and the factor is 2 to the
    // power -24. The result runs from 0 up to just below 1: top bits of 8388608 give 0.5.
    return static_cast<float>(engine() >> 40) * (1.0f / 16777216.0f);
}

}  // namespace

// An empty sink turns logging off, since log_line tests it before the call.
void set_log_sink(LogSink sink) {
    std::lock_guard lock(log_mutex());
    log_sink() = std::move(sink);
}

void log_line(const std::string& line) {
    std::lock_guard lock(log_mutex());
    // The sink runs with the mutex held, so it must not call log_line or set_log_sink itself.
    if (log_sink()) log_sink()(line);
}

void seed(std::uint64_t e1, std::uint64_t e2) {
    Engines& e = engines();
    std::lock_guard lock(e.mutex);
    e.e1.seed(e1);
    e.e2.seed(e2);
    // A normal distribution may keep a spare value from its last draw. Without the reset, the
    // first normal after seeding could depend on draws made before it.
    e.normal.reset();
}

float uniform(float lo, float hi) {
    Engines& e = engines();
    std::lock_guard lock(e.mutex);
    return lo + (hi - lo) * unit_real(e.e1);
}

float normal(float mean, float sigma) {
    Engines& e = engines();
    std::lock_guard lock(e.mutex);
    // The mean and sigma are passed with the call, so one shared distribution serves every caller.
    return e.normal(e.e1, std::normal_distribution<float>::param_type(mean, sigma));
}

int uniform_int(int lo, int hi) {
    Engines& e = engines();
    std::lock_guard lock(e.mutex);
    // Both bounds can come up, and lo must not exceed hi.
    return std::uniform_int_distribution<int>(lo, hi)(e.e1);
}

int jitter_int(int lo, int hi) {
    Engines& e = engines();
    std::lock_guard lock(e.mutex);
    // This draws from the second engine, so choosing how many sprites to draw does not shift the
    // sequence that places them.
    return std::uniform_int_distribution<int>(lo, hi)(e.e2);
}

namespace {
std::atomic<float>& kept_reference() {
    static std::atomic<float> kept{0.0f};
    return kept;
}
}  // namespace

// The first positive size proposed becomes the reference for the whole process until it is reset:
// after 1080, a proposal of 2160 still returns 1080.
float reference_size(std::uint64_t proposed) {
    if (const float kept = kept_reference().load(); kept > 0.0f) return kept;
    // A size of 0 is no reference: it is not kept, and the call gives 1.
    const float value = static_cast<float>(proposed);
    if (!(value > 0.0f)) return 1.0f;
    float expected = 0.0f;
    // If two threads propose at once, one exchange wins; the loser finds the winner's value in
    // expected, so both return the same size.
    if (kept_reference().compare_exchange_strong(expected, value)) return value;
    return expected;
}

void reset_reference_size() { kept_reference().store(0.0f); }

// Finds the 3 x 3 matrix, stored row by row, that carries the four src corners to the dst corners.
// Equal corner sets that form a proper quadrilateral give the identity.
void perspective_transform(const double src[4][2], const double dst[4][2], float out[9]) {
    // a x = b for the eight unknowns h00..h21 (h22 = 1).
    double a[8][9] = {};
    for (int i = 0; i < 4; ++i) {
        const double x = src[i][0], y = src[i][1], u = dst[i][0], v = dst[i][1];
        double* r = a[i];
        // Each corner gives two equations, from u = (h00 x + h01 y + h02) / (h20 x + h21 y + 1)
        // and the same form for v, multiplied out. Column 8 is the right-hand side.
        r[0] = x, r[1] = y, r[2] = 1.0, r[6] = -x * u, r[7] = -y * u, r[8] = u;
        double* s = a[i + 4];
        s[3] = x, s[4] = y, s[5] = 1.0, s[6] = -x * v, s[7] = -y * v, s[8] = v;
    }
    // LU by Gaussian elimination with partial pivoting.
    for (int c = 0; c < 8; ++c) {
        // Taking the largest entry as pivot is needed even for ordinary corners: a first corner at
        // x = 0 puts a zero at a[0][0], which the elimination would otherwise divide by.
        int pivot = c;
        for (int r = c + 1; r < 8; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
        if (std::fabs(a[pivot][c]) < 1e-300) {
            // Degenerate corners: no transform; all zeros, as the solver reports failure.
            for (int k = 0; k < 9; ++k) out[k] = 0.0f;
            return;
        }
        if (pivot != c) std::swap(a[pivot], a[c]);
        for (int r = c + 1; r < 8; ++r) {
            const double f = a[r][c] / a[c][c];
            for (int k = c; k < 9; ++k) a[r][k] -= f * a[c][k];
        }
    }
    double h[9];
    h[8] = 1.0;
    // Back substitution runs from the last unknown upwards, as each row needs the values already
    // solved to its right.
    for (int r = 7; r >= 0; --r) {
        double sum = a[r][8];
        for (int k = r + 1; k < 8; ++k) sum -= a[r][k] * h[k];
        h[r] = sum / a[r][r];
    }
    for (int k = 0; k < 9; ++k) out[k] = static_cast<float>(h[k]);
}

}  // namespace film_damage

namespace impl {

namespace {

// A count no picture needs: values from a damaged project stop here.
constexpr int kMaxSprites = 1024;

}  // namespace

PatchKernelImpl::PatchKernelImpl(const states::PatchState& state_,
                                 std::shared_ptr<const PatchBundle> bundle_,
                                 const PatchOptions& options_)
    : state(state_), bundle(std::move(bundle_)), options(options_) {
    const float share = state.negative_balance.map() * static_cast<float>(sprite_count());
    // The share is checked and clamped before the cast, because converting NaN or an out-of-range
    // float to int is undefined.
    negative_left = std::isfinite(share) ? static_cast<int>(std::clamp(share, -1.0f, 1e6f)) : 0;
}

int PatchKernelImpl::sprite_count() const {
    // Freezing leaves out amount_factor. An amount of 12.5 with a factor of 0.5 gives 6 sprites,
    // or 12 when frozen. The cap is applied before the cast, so an infinite amount is also held.
    const float c = state.amount.value * (options.freeze ? 1.0f : state.amount_factor);
    if (!(c > 0.0f)) return 0;  // also NaN
    return static_cast<int>(std::floor(std::min(c, static_cast<float>(kMaxSprites))));
}

void PatchKernelImpl::gather(const void* command_queue) {
    const int wanted = sprite_count();
    // Each pass calls this from its constructor. Once enough textures are held the call returns at
    // once; after a short gathering it tries to top them up.
    if (static_cast<int>(textures.size()) >= wanted || !bundle) return;
    try {
        const float sb = state.size_balance.map();
        const std::vector<std::uint64_t> sizes = bundle->get_sizes();
        std::vector<double> weight(sizes.size());
        long long total = 0;
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            // Each further size loses 1 - sb of weight, down to 0. With sb = 0.75 the weights are
            // 1, 0.75, 0.5, 0.25 and 0; for 10 wanted sprites the floored total is 10 + 7 + 5 + 2
            // = 24.
            weight[i] = std::max(0.0, 1.0 - (1.0 - sb) * static_cast<double>(i));
            total += static_cast<long long>(std::floor(weight[i] * wanted));
        }
        // An empty list of sizes leaves the total at 0, which must not reach the division below.
        if (total == 0) return;
        const bool jitter = options.amount_jitter && !options.freeze;
        const auto params_cache = patch_params_cache::instance();
        const auto texture_cache = patch_cache::instance();
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            const int h = jitter ? film_damage::uniform_int(wanted / 2, wanted) : wanted;
            const std::uint64_t count = bundle->get_count(sizes[i]);
            // The wanted sprites are shared out by weight. In the example above, without jitter,
            // the sizes get 4, 3, 2 and 1 sprites. The cap by count also means a size without
            // images gives n = 0, so the index draw below never sees an upper bound of -1.
            const auto n = static_cast<std::uint64_t>(
                std::min(std::floor(weight[i] * h * wanted / static_cast<double>(total)),
                         static_cast<double>(count)));
            for (std::uint64_t k = 0; k < n && static_cast<int>(textures.size()) < wanted; ++k) {
                std::uint64_t j = static_cast<std::uint64_t>(
                    film_damage::uniform_int(0, static_cast<int>(count) - 1));
                // When frozen, the drawn index is only offered to the cache, with the sprite's
                // position in the list, and the returned index is used.
                if (options.freeze) j = params_cache->get_seed(j, state, textures.size());
                const auto image = bundle->get_image(sizes[i], j);
                if (auto texture = texture_cache->get_texture(command_queue, image, j))
                    textures.push_back(std::move(texture));
            }
            if (static_cast<int>(textures.size()) >= wanted) break;
        }
    } catch (const std::exception& e) {
        // A failure here is logged and not passed on: the textures gathered before it stay in the
        // list and drawing continues with them.
        film_damage::log_line(" **** Film Damage: gathering the " + state.name +
                              " sprites stopped (" + e.what() + "); " +
                              std::to_string(textures.size()) + " of " + std::to_string(wanted) +
                              " are drawn.");
    }
}

patch_params_t PatchKernelImpl::random_params() {
    using film_damage::normal;
    using film_damage::uniform;
    patch_params_t p{};
    negative_left -= 1;
    p.inverse = negative_left > 0 ? 1u : 0u;
    p.position.x = uniform(0.0f, 1.0f);
    p.position.y = uniform(0.0f, 1.0f);
    const float o = uniform(0.7f, 1.0f);
    // The scale and corner values are drawn even when the state ignores them, so turning off
    // random scale or warp leaves the later draws of a seeded run in step. The angle is drawn only
    // when it is used.
    const float sx = uniform(0.4f, 1.0f);
    const float sy = uniform(0.4f, 1.0f);
    double e[8];
    for (double& v : e) v = normal(-0.2f, 0.2f);
    const float scale = state.scale.map();
    p.scale.x = state.random_scale_x ? sx * scale : 1.0f;
    p.scale.y = state.random_scale_y ? sy * scale : 1.0f;
    p.viewport_scale = 0.0f;
    p.angle = state.random_angle ? normal(0.0f, 1.0f) : 0.0f;
    const double corners[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    // The offsets have a mean of -0.2, so the corners tend to move outwards: with every offset at
    // -0.2 the unit square grows to run from -0.2 to 1.2 on both axes.
    const double moved[4][2] = {
        {e[0], 1 - e[1]}, {1 - e[2], 1 - e[3]}, {1 - e[4], e[5]}, {e[6], e[7]}};
    film_damage::perspective_transform(corners, state.random_warp ? moved : corners, p.warp);
    p.opacity = o * state.opacity.map();
    p.chromaticity = state.chromaticity.map();
    // One draw from 0 to 3 holds both flips as bits: 1 is horizontal, 2 vertical and 3 both.
    const int flips = film_damage::uniform_int(0, 3);
    p.flip_horizontal = (flips & 1) ? 1u : 0u;
    p.flip_vertical = (flips & 2) ? 1u : 0u;
    p.overlay = 0;
    p.mask_mode = 0;
    return p;
}

patch_params_t PatchKernelImpl::params_for(std::uint64_t slot, std::size_t width,
                                           std::size_t height,
                                           const std::shared_ptr<Region>& region) {
    patch_params_t p = random_params();
    if (options.freeze) {
        p = patch_params_cache::instance()->get_params(p, state, slot);
        // Opacity and chromaticity come from the current state after the cache lookup, so a frozen
        // sprite follows these settings, without the random opacity factor.
        p.opacity = state.opacity.map();
        p.chromaticity = state.chromaticity.map();
    }
    Region r;
    // A region with a zero or negative side is ignored, because its size is a divisor below.
    if (region && region->size.x > 0.0f && region->size.y > 0.0f) r = *region;
    // Positions are drawn over the whole picture and moved into the region's own coordinates: with
    // origin 0.5 and size 0.5, 0.75 becomes 0.5.
    p.position.x = (p.position.x - r.origin.x) / r.size.x;
    p.position.y = (p.position.y - r.origin.y) / r.size.y;
    const float ref = film_damage::reference_size(state.reference_size);
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    // This divides the larger ratio by the smaller region side, while k below divides each axis by
    // its own side. For 2000 x 1000 pixels, a reference of 1000 and a region of 1 x 0.5, this
    // gives 4 and k gives 2.
    p.viewport_scale = std::max(w / ref, h / ref) / std::min(r.size.x, r.size.y);
    const float k = std::max(w / (r.size.x * ref), h / (r.size.y * ref));
    p.scale.x *= k;
    p.scale.y *= k;
    return p;
}

const TexturePtr& PatchKernelImpl::placeholder(const void* command_queue) {
    // Made on first use and then kept for the later passes.
    if (!placeholder_texture) {
        TextureDesc desc;
        desc.width = 1;
        desc.height = 1;
        desc.pixel_format = TextureDesc::rgba32float;
        desc.mem_flags = TextureDesc::read_write;
        placeholder_texture = TextureHolder::Make(command_queue, desc);
    }
    return placeholder_texture;
}

PatchNxKernel::PatchNxKernel(const void* command_queue, const std::string& kernel_name,
                             int first_index, int count,
                             const std::shared_ptr<PatchKernelImpl>& impl, const TexturePtr& source,
                             const TexturePtr& destination, bool wait_until_completed,
                             const std::string& library_path)
    : kopravel::Kernel(command_queue, kernel_name, source, destination, wait_until_completed,
                       library_path),
      queue_(command_queue),
      first_(first_index),
      count_(count),
      impl_(impl) {
    // Gathering happens here so that setup() finds the textures ready.
    impl_->gather(command_queue);
}

std::string PatchNxKernel::kernel_name(int n) {
    return "kernel_kopravel_patch0" + std::to_string(n) + "_overlay";
}

void PatchNxKernel::setup(CommandEncoder& encoder) {
    const auto source = get_source();
    ArgBinder args(encoder, 2);
    const std::size_t held = impl_->textures.size();
    for (int k = 0; k < count_; ++k) {
        const auto index = static_cast<std::size_t>(first_ + k);
        // When fewer textures are held than sprites are drawn, the slots wrap round: with 4 held,
        // index 5 uses slot 1. With none held, slot 0 falls through to the placeholder.
        const std::size_t slot = (held == 0 || index == 0) ? 0 : index % held;
        const TexturePtr& texture =
            slot < held ? impl_->textures[slot] : impl_->placeholder(queue_);
        const patch_params_t params =
            impl_->params_for(slot, source->get_width(), source->get_height(), get_region());
        auto buffer = MemoryHolder::Make(queue_, &params, sizeof params);
        // The shared object keeps the buffer alive after setup() returns, as the pass reads it
        // when it runs.
        impl_->buffers.push_back(buffer);
        args << texture << buffer;
    }
    // The mask follows the texture and buffer pairs, so its position depends on the sprite count:
    // index 4 for one sprite, 14 for six.
    args << stage::mask_or_placeholder(queue_, impl_->options.mask, source);
    kopravel::Kernel::setup(encoder);
}

}  // namespace impl

// ---- one damage type ----------------------------------------------------------------------

PatchKernel::PatchKernel(const void* command_queue, const states::PatchState& state,
                         const std::shared_ptr<const PatchBundle>& bundle,
                         const PatchOptions& options, const TexturePtr& source,
                         const TexturePtr& destination, bool wait_until_completed,
                         const std::string& library_path)
    : PassKernel(command_queue, source, destination, wait_until_completed, library_path),
      queue_(command_queue),
      wait_(wait_until_completed),
      library_path_(library_path),
      impl_(std::make_shared<impl::PatchKernelImpl>(state, bundle, options)) {}

void PatchKernel::process() {
    drawn_ = 0;
    passes_.clear();
    const auto source = get_source();
    const auto destination = get_destination();
    const int c = impl_->sprite_count();
    int d = c;
    // Jitter takes off up to ten sprites: a count of 30 draws 20 to 30, and a count of 4 may draw
    // none.
    if (impl_->options.amount_jitter && !impl_->options.freeze && c > 0)
        d = film_damage::jitter_int(std::max(0, c - 10), c);

    bool written = false;
    if (d > 0 && source && destination && impl_->bundle && !impl_->bundle->get_sizes().empty()) {
        TexturePtr from = source;
        int first = 0;
        const auto pass = [&](int n) {
            impl::PatchNxKernel kernel(queue_, impl::PatchNxKernel::kernel_name(n), first, n, impl_,
                                       from, destination, wait_, library_path_);
            kernel.set_region(get_region());
            kernel.process();
            passes_.push_back(n);
            drawn_ += n;
            // Set only after the pass returns, so a pass that throws does not count as having
            // written the picture.
            written = true;
        };
        const auto failed = [&](int n, const std::exception& e) {
            film_damage::log_line(" **** Film Damage: a pass of " + std::to_string(n) + " " +
                                  impl_->state.name + " sprites failed (" + e.what() +
                                  "); it is skipped.");
        };
        // A count of 20 runs three passes of six here and a last one of two below.
        for (int i = 0; i < d / 6; ++i) {
            try {
                pass(6);
                // These advance only after success: after a failed pass the next one takes the
                // same sprite positions and reads the same input.
                first += 6;
                from = destination;
            } catch (const texture::memory_exception&) {
                // A memory failure goes to the caller, while other runtime errors cost only the
                // pass they occur in.
                throw;
            } catch (const std::runtime_error& e) {
                failed(6, e);
            }
        }
        if (d % 6 > 0) {
            try {
                pass(d % 6);
            } catch (const texture::memory_exception&) {
                throw;
            } catch (const std::runtime_error& e) {
                failed(d % 6, e);
            }
        }
    }
    // Nothing drawn (or every pass failed): the destination must still hold the picture.
    if (!written) PassKernel::process();
}

// ---- the stage ----------------------------------------------------------------------------

FilmDamageKernel::FilmDamageKernel(const void* command_queue, const State& state,
                                   const TexturePtr& source, const TexturePtr& destination,
                                   bool wait_until_completed, const std::string& library_path)
    : PassKernel(command_queue, source, destination, wait_until_completed, library_path),
      StageState(state),
      queue_(command_queue),
      wait_(wait_until_completed),
      library_path_(library_path) {}

void FilmDamageKernel::process() {
    const auto source = get_source();
    const auto destination = get_destination();
    const states::FilmDamage& damage = state_.film_damage;
    const std::vector<states::PatchState> types = damage.get_damage_types();
    // With nothing to draw, the picture still has to reach the destination, so the plain copy
    // runs.
    if (!source || !destination || !damage.enabled || types.empty()) {
        PassKernel::process();
        return;
    }
    PatchOptions options{damage.amount_jitter, damage.freeze, mask_};
    TexturePtr placeholder;
    // The placeholder mask is made once here and shared by all damage types.
    if (!options.mask) options.mask = stage::mask_or_placeholder(queue_, placeholder, source);

    const PatchRepository& repository = PatchRepository::instance();
    TexturePtr from = source;
    bool drawn = false;
    // Each entry is a copy, so the overall factors multiplied in below do not build up in state_
    // from one call to the next.
    for (states::PatchState entry : types) {
        if (!entry.enabled) continue;
        const auto bundle = repository.find(entry.get_key());
        if (!bundle) continue;
        entry.opacity.value *= damage.opacity.map();
        entry.chromaticity.value *= damage.chromaticity.map();
        entry.amount.value *= damage.total_amount.map();
        PatchKernel kernel(queue_, entry, bundle, options, from, destination, wait_, library_path_);
        kernel.set_region(get_region());
        kernel.process();
        // The next type draws over this result instead of the untouched source, which stacks the
        // types in list order.
        from = destination;
        // This holds even if no sprite was drawn, because the patch kernel then copies its input
        // to the destination itself.
        drawn = true;
    }
    if (!drawn) PassKernel::process();
}

}  // namespace kopravel
