#pragma once
// Film grain and scan grain: the picture softened by a de-resolution blur, then
// grain laid over it with an overlay blend weighted by tonal zone. Film grain
// generates its grain on a virtual film canvas and resamples it onto the
// picture; scan grain computes the noise per output pixel.

#include <cstdint>
#include <optional>

#include "kopravel/effects/Stage.h"
#include "kopravel/framework/shaders/shared/FilmStageOptions.h"
#include "kopravel/gpu/Blur.h"
#include "kopravel/gpu/MemoryHolder.h"

namespace kopravel {

namespace grain {
// The time value of a grain frame: one uniform draw in [0, 1) from the process-wide engine,
// seeded once at load from the system's random device. Every grain kernel draws once per
// argument set-up; plug-in instances rendering at once share the engine, so draws are
// serialised.
float next_time();
// Reseeds the engine, for tests that want a reproducible sequence of time values.
void seed_time(std::uint32_t seed);

// Whether film grain, out of place, with a softening that is the one-pass tile blur (or a
// copy) into a picture of floats or half floats, softens as its resampler reads the source,
// the softened picture never stored: on by default, with the same bytes. Off, the softening
// runs as a pass of its own (tests compare the two). Scan grain softens in a pass of its own.
bool fused_softening();
void set_fused_softening(bool on);

// The softening a grain kernel runs as it reads its source: the tile blur's arguments and
// whether the destination stores half floats (the softened value is rounded as it would be).
struct Softening {
    TiledBlur blur;
    std::int32_t to_half = 0;
};

// The grain texture of the virtual film canvas: width x height texels of four half floats
// (red, green, blue and an alpha of 1; rounded to nearest, ties to even, as a texture of the
// intermediate format stores them), row after row in a device buffer. The generator writes
// it and the resampler reads it directly, not through the device's image functions.
struct Canvas {
    std::shared_ptr<MemoryHolder> texels;
    std::size_t width = 0;
    std::size_t height = 0;

    // Bytes of one texel.
    static constexpr std::size_t texel_size = 4 * 2;

    // A canvas of that size on the queue's device, its texels uninitialised or copied from
    // `bytes` (width x height x texel_size of them); the stage's own is device_only, one a
    // test reads back read_write. Throws texture::memory_exception when the device cannot
    // hold it.
    static Canvas Make(const void* command_queue, std::size_t width, std::size_t height,
                       TextureDesc::MemFlags flags = TextureDesc::device_only,
                       const void* bytes = nullptr);
};
}  // namespace grain

// The grain texture of the canvas: noise per texel, between two time layers by the picture's
// luminance (the source, resampled to the texture's size).
class FilmGrainGenerator : public Kernel {
public:
    FilmGrainGenerator(const void* command_queue, const GrainOptions& options,
                       const TexturePtr& source, const grain::Canvas& destination,
                       bool wait_until_completed = kDefaultWaitUntilCompleted,
                       const std::string& library_path = {});

    // Texels from the top left corner that are computed (the rest of the texture is not
    // written); 0 covers the whole destination.
    void set_extent(std::size_t width, std::size_t height);
    // The resampler that reads the texture: its output size and magnification. Texels its
    // 3 x 3 means never reach are not computed; without a reader every texel is.
    void set_reader(std::size_t width, std::size_t height, float magnification);

    void setup(CommandEncoder& encoder) override;
    void process() override;
    using Kernel::process;

private:
    GrainOptions options_;
    grain::Canvas canvas_;
    std::size_t extent_width_ = 0;
    std::size_t extent_height_ = 0;
    std::int32_t read_width_ = 0;
    std::int32_t read_height_ = 0;
    float read_scale_ = 1.0f;
};

namespace impl {
// The grain texture resampled onto the softened picture and blended, into the destination
// ("kernel_film_grain_resampler"): in place on it (the first form), or from the softened
// picture in the source (the second without a softening); or, given the softening, onto the
// source softened as it is read, into the destination ("kernel_film_grain_soften_resampler";
// the source must not be the destination).
class FilmGrainKernelImpl : public kopravel::Kernel {
public:
    FilmGrainKernelImpl(const void* command_queue, const GrainOptions& options,
                        const TexturePtr& destination, const grain::Canvas& grain,
                        const TexturePtr& overscan_mask,
                        bool wait_until_completed = kDefaultWaitUntilCompleted,
                        const std::string& library_path = {});
    FilmGrainKernelImpl(const void* command_queue, const GrainOptions& options,
                        const TexturePtr& source, const TexturePtr& destination,
                        std::optional<grain::Softening> softening, const grain::Canvas& grain,
                        const TexturePtr& overscan_mask,
                        bool wait_until_completed = kDefaultWaitUntilCompleted,
                        const std::string& library_path = {});

    void setup(CommandEncoder& encoder) override;

private:
    GrainOptions options_;
    grain::Canvas grain_;
    TexturePtr overscan_mask_;
    std::optional<grain::Softening> softening_;
};
}  // namespace impl

class FilmGrainKernel : public Kernel, public StageState, public OverscanMask {
public:
    FilmGrainKernel(const void* command_queue, const State& state, const TexturePtr& source,
                    const TexturePtr& destination,
                    bool wait_until_completed = kDefaultWaitUntilCompleted,
                    const std::string& library_path = {});

    void set_state(const State& state) override;
    void set_overscan_mask(const TexturePtr& mask) { overscan_mask_ = mask; }
    const GrainOptions& get_options() const { return options_; }

    // Canvas pixels one destination pixel covers (region size taken into account).
    float canvas_scale(const TextureHolder& destination) const;

    void setup(CommandEncoder&) override {}
    void process() override;
    using Kernel::process;

private:
    GrainOptions options_;
    TexturePtr overscan_mask_;
    TexturePtr placeholder_;
    // The softening of the resampler that reads the source at radius 0: a copy.
    std::optional<TiledBlur> copy_blur_;
};

class ScanGrainKernel : public Kernel, public StageState {
public:
    ScanGrainKernel(const void* command_queue, const State& state, const TexturePtr& source,
                    const TexturePtr& destination,
                    bool wait_until_completed = kDefaultWaitUntilCompleted,
                    const std::string& library_path = {});

    void set_state(const State& state) override;
    const GrainOptions& get_options() const { return options_; }

    void setup(CommandEncoder& encoder) override;
    void process() override;
    using Kernel::process;

private:
    GrainOptions options_;
};

}  // namespace kopravel
