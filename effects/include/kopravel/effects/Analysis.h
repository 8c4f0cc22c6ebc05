#pragma once
// Image-analysis kernels the film stages build on: a soft edge map, the
// average colour along a line, and the lens de-resolution blur.

#include <array>
#include <memory>

#include "kopravel/effects/Stage.h"
#include "kopravel/gpu/Blur.h"
#include "kopravel/gpu/ImageOps.h"

namespace kopravel {

// Horizontal and vertical luminance derivatives of a pre-blurred copy, blurred
// again: red horizontal edges, green vertical ones.
class EdgesDetector : public Kernel {
public:
    struct Options {
        float details = 1.0f;    // 0..1: 1 keeps fine detail (pre-blur radius 1), 0 blurs by 16
        float smoothing = 0.0f;  // blur radius of the edge map
        float radius = 1.0f;     // sampling distance of the derivative, in pixels
        float strength = 1.0f;   // edge gain
    };

    EdgesDetector(const void* command_queue, const Options& options, const TexturePtr& source,
                  const TexturePtr& destination,
                  bool wait_until_completed = kDefaultWaitUntilCompleted,
                  const std::string& library_path = {});

    void process() override;
    using Kernel::process;
    void setup(CommandEncoder& encoder) override;

private:
    Options options_;
    bool wait_;
    std::string library_path_;
};

// Each pixel keeps its L* and takes the mean a* and b* along a line of
// 2 size + 1 pixels, horizontally then vertically.
class SaturationAverage : public MorphKernel {
public:
    SaturationAverage(const void* command_queue, const TexturePtr& source,
                      const TexturePtr& destination, std::size_t size, std::size_t iterations,
                      bool wait_until_completed = kDefaultWaitUntilCompleted,
                      const std::string& library_path = {});
};

// Per-channel de-resolution radii (R, G, B, A).
struct DeresolutionOptions {
    float radius[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

// A separable blur with piecewise-quadratic weights of one radius per channel.
class OpticalResolution : public UnaryKernel {
public:
    OpticalResolution(const void* command_queue, const TexturePtr& source,
                      const TexturePtr& destination, const std::array<float, 4>& radius,
                      const ChannelsInput::Transform& transform, int option,
                      bool wait_until_completed = kDefaultWaitUntilCompleted,
                      const std::string& library_path = {});
    OpticalResolution(const void* command_queue, const std::array<float, 4>& radius,
                      const ChannelsInput::Transform& transform, int option,
                      bool wait_until_completed = kDefaultWaitUntilCompleted,
                      const std::string& library_path = {});
    // Radius r for red, green and blue; alpha is never blurred.
    OpticalResolution(const void* command_queue, const TexturePtr& source,
                      const TexturePtr& destination, float radius,
                      const ChannelsInput::Transform& transform, int option,
                      bool wait_until_completed = kDefaultWaitUntilCompleted,
                      const std::string& library_path = {});

    void set_radius(const std::array<float, 4>& radius);

    static UnaryKernel::Options make_options(const std::array<float, 4>& radius, int option = 0);
};

}  // namespace kopravel
