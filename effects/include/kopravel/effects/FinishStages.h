#pragma once
// Per-pixel stages late in the chain: black and white point expansion, the
// printer's colour head with split toning, print saturation, and the final mix
// of the processed image with the untouched input.

#include "kopravel/effects/Stage.h"

namespace kopravel {

class FilmExpandKernel : public StageKernel {
public:
    FilmExpandKernel(const void* command_queue, const State& state, const TexturePtr& source,
                     const TexturePtr& destination,
                     bool wait_until_completed = kDefaultWaitUntilCompleted,
                     const std::string& library_path = {});

protected:
    void bind(CommandEncoder& encoder) override;
};

class ColorHeadKernel : public StageKernel {
public:
    ColorHeadKernel(const void* command_queue, const State& state, const TexturePtr& source,
                    const TexturePtr& destination,
                    bool wait_until_completed = kDefaultWaitUntilCompleted,
                    const std::string& library_path = {});

    void set_overscan_mask(const TexturePtr& mask) { overscan_mask_ = mask; }

protected:
    void bind(CommandEncoder& encoder) override;

private:
    TexturePtr overscan_mask_;
};

class FilmSaturationKernel : public StageKernel {
public:
    FilmSaturationKernel(const void* command_queue, const State& state, const TexturePtr& source,
                         const TexturePtr& destination,
                         bool wait_until_completed = kDefaultWaitUntilCompleted,
                         const std::string& library_path = {});

protected:
    void bind(CommandEncoder& encoder) override;
};

class OutputBlendKernel : public StageKernel {
public:
    OutputBlendKernel(const void* command_queue, const State& state,
                      const TexturePtr& original_source, const TexturePtr& source,
                      const TexturePtr& destination,
                      bool wait_until_completed = kDefaultWaitUntilCompleted,
                      const std::string& library_path = {});

    // The untouched input of the whole chain.
    void set_original_source(const TexturePtr& texture) { original_ = texture; }

protected:
    void bind(CommandEncoder& encoder) override;

private:
    TexturePtr original_;
};

}  // namespace kopravel
