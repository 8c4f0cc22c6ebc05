#pragma once
// Film bloom: the highlights of a downscaled copy, shaped into a light layer
// strongest around the edges of bright areas, spread by a wide blur and added
// back to the image.

#include <memory>

#include "kopravel/effects/Stage.h"

namespace kopravel {

// The blurred inverse of the light, used to thin out the inside of large bright areas.
class FilmBloomInverseMask : public Kernel {
public:
    FilmBloomInverseMask(const void* command_queue, float radius, const TexturePtr& source,
                         const TexturePtr& destination);

    void setup(CommandEncoder& encoder) override;
    void process() override;
    using Kernel::process;

private:
    float radius_;
};

// Extracts the light of the highlights and shapes it.
class FilmBloomEmitterKernel : public Kernel {
public:
    struct Options {
        float upper = 1.0f;           // luminance threshold
        float radius = 0.0f;          // blur radius of the light
        float level = 0.0f;           // brightness
        float inverse_radius = 0.0f;  // blur radius of the inverse mask
        float falloff = 0.0f;
    };

    FilmBloomEmitterKernel(const void* command_queue, Options options, const TexturePtr& source,
                           const TexturePtr& destination,
                           bool wait_until_completed = kDefaultWaitUntilCompleted,
                           const std::string& library_path = {});

    void setup(CommandEncoder& encoder) override;
    void process() override;
    using Kernel::process;

private:
    Options options_;
    bool wait_;
    std::string library_path_;
    TexturePtr inverse_;
    std::shared_ptr<Kernel> brightness_;
    std::shared_ptr<Kernel> blend_inverse_;
};

class FilmBloomKernel : public ScaledStage, public OverscanMask {
public:
    FilmBloomKernel(const void* command_queue, const State& state, const TexturePtr& source,
                    const TexturePtr& destination,
                    bool wait_until_completed = kDefaultWaitUntilCompleted,
                    const std::string& library_path = {});

    void set_overscan_mask(const TexturePtr& mask) { overscan_mask_ = mask; }
    void set_source(const TexturePtr& source) override;

    void process() override;
    using Kernel::process;

private:
    TexturePtr scaled_;
    TexturePtr glow_;
    TexturePtr edges_;
    TexturePtr light_;
    TexturePtr overscan_mask_;
    std::shared_ptr<Kernel> mask_blender_;
    std::shared_ptr<Kernel> blender_;
};

}  // namespace kopravel
