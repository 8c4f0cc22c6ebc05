#pragma once
// Film damage: dust, hairs and scratches from the built-in sprite libraries, scattered
// over the picture anew on every frame (or kept in place when frozen). Each damage type
// draws its sprites in passes of up to six ("kernel_kopravel_patch0N_overlay"); later
// types draw over earlier ones. The overscan stage's perforation mask keeps the damage
// out of the perforation holes.

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kopravel/assets/PatchBundle.h"
#include "kopravel/effects/Stage.h"
#include "kopravel/framework/shaders/shared/PatchParams.h"
#include "kopravel/gpu/MemoryHolder.h"

namespace kopravel {

namespace film_damage {

// Where the stage reports what it could not draw and why (default: standard error).
using LogSink = std::function<void(const std::string& line)>;
void set_log_sink(LogSink sink);
void log_line(const std::string& line);

// The two random engines every instance of the unit shares: E1 for sprite choice and
// drawing parameters, E2 for the count jitter. Seeded once from the system's random
// device; every draw takes the unit's mutex.
void seed(std::uint64_t e1, std::uint64_t e2);
// Uniform real in [lo, hi) from the top 24 bits of one E1 output.
float uniform(float lo, float hi);
// Normal N(mean, sigma) from E1.
float normal(float mean, float sigma);
// Uniform integers in [lo, hi] from E1, resp. E2.
int uniform_int(int lo, int hi);
int jitter_int(int lo, int hi);

// The picture-size reference of the sprites: the first value given in the process is kept.
float reference_size(std::uint64_t proposed);
// Forgets the kept reference, so the next value given is kept (tests).
void reset_reference_size();

// The perspective transform (OpenCV's getPerspectiveTransform: 8 x 8 LU solve in double
// precision, h22 = 1) mapping the four source points to the four destination points,
// row-major, as 32-bit floats.
void perspective_transform(const double src[4][2], const double dst[4][2], float out[9]);

}  // namespace film_damage

// What every damage type of a frame shares.
struct PatchOptions {
    bool amount_jitter = true;
    bool freeze = false;
    TexturePtr mask;  // the damage mask; empty: none
};

namespace impl {

class PatchKernelImpl {
public:
    PatchKernelImpl(const states::PatchState& state, std::shared_ptr<const PatchBundle> bundle,
                    const PatchOptions& options);

    // The number of sprites C of the type.
    int sprite_count() const;
    // Gathers sprite textures until C are held (from the bundle, on the queue).
    void gather(const void* command_queue);
    // One sprite's random drawing parameters (E1), before normalisation.
    patch_params_t random_params();
    // The parameters of sprite slot `slot` for a source of W x H and a region: random,
    // frozen when asked, then normalised for the picture.
    patch_params_t params_for(std::uint64_t slot, std::size_t width, std::size_t height,
                              const std::shared_ptr<Region>& region);
    const TexturePtr& placeholder(const void* command_queue);

    states::PatchState state;
    std::shared_ptr<const PatchBundle> bundle;
    PatchOptions options;
    std::vector<TexturePtr> textures;
    std::vector<std::shared_ptr<MemoryHolder>> buffers;
    TexturePtr placeholder_texture;
    int negative_left = 0;
};

// One pass of N (1..6) sprites, "kernel_kopravel_patch0N_overlay".
class PatchNxKernel : public kopravel::Kernel {
public:
    PatchNxKernel(const void* command_queue, const std::string& kernel_name, int first_index,
                  int count, const std::shared_ptr<PatchKernelImpl>& impl, const TexturePtr& source,
                  const TexturePtr& destination,
                  bool wait_until_completed = kDefaultWaitUntilCompleted,
                  const std::string& library_path = {});

    void setup(CommandEncoder& encoder) override;

    // The kernel of a pass of n sprites.
    static std::string kernel_name(int n);

private:
    const void* queue_;
    int first_;
    int count_;
    std::shared_ptr<PatchKernelImpl> impl_;
};

}  // namespace impl

// Draws one damage type.
class PatchKernel : public PassKernel {
public:
    PatchKernel(const void* command_queue, const states::PatchState& state,
                const std::shared_ptr<const PatchBundle>& bundle, const PatchOptions& options,
                const TexturePtr& source, const TexturePtr& destination,
                bool wait_until_completed = kDefaultWaitUntilCompleted,
                const std::string& library_path = {});

    void process() override;
    using PassKernel::process;

    // The sprites drawn by the last process(), and the passes that ran (for tests).
    int drawn() const { return drawn_; }
    const std::vector<int>& passes() const { return passes_; }
    const std::shared_ptr<impl::PatchKernelImpl>& get_impl() const { return impl_; }

private:
    const void* queue_;
    bool wait_;
    std::string library_path_;
    std::shared_ptr<impl::PatchKernelImpl> impl_;
    int drawn_ = 0;
    std::vector<int> passes_;
};

// The film-damage stage of the base chain.
class FilmDamageKernel : public PassKernel, public StageState {
public:
    FilmDamageKernel(const void* command_queue, const State& state, const TexturePtr& source,
                     const TexturePtr& destination,
                     bool wait_until_completed = kDefaultWaitUntilCompleted,
                     const std::string& library_path = {});

    void set_damage_mask(const TexturePtr& mask) { mask_ = mask; }
    const TexturePtr& get_damage_mask() const { return mask_; }

    void process() override;
    using PassKernel::process;

private:
    const void* queue_;
    bool wait_;
    std::string library_path_;
    TexturePtr mask_;
};

}  // namespace kopravel
