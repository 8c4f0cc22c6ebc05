/*
 * Detects edges, averages saturation and blurs each channel by its own radius. The edge detector
 * runs a chain: a blur of the source into a float temporary, the derivative kernel, a second blur
 * in place, and a resample into the destination. The saturation average is a morphology pass under
 * its own kernel name. The optical resolution stores its radii as user data of the unary kernel,
 * and one callback turns them into both row and column weights.
 */
#include "kopravel/effects/Analysis.h"

#include <stdexcept>

#include "kopravel/gpu/BlurWeights.h"

namespace kopravel {

EdgesDetector::EdgesDetector(const void* command_queue, const Options& options,
                             const TexturePtr& source, const TexturePtr& destination,
                             bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "kernel_derivative_edges", source, destination, wait_until_completed,
             library_path),
      options_(options),
      wait_(wait_until_completed),
      library_path_(library_path) {}

// Radius and strength become arguments 2 and 3, behind the two textures. process() calls this from
// its own encoder block, so the order must match the kernel's parameters.
void EdgesDetector::setup(CommandEncoder& encoder) {
    ArgBinder(encoder, 2) << options_.radius << options_.strength;
    Kernel::setup(encoder);
}

// Without a source or a destination this returns quietly and writes nothing. Details and smoothing
// never reach the shader: they set the radii of the blurs before and after it.
void EdgesDetector::process() {
    const TexturePtr source = get_source();
    const TexturePtr destination = get_destination();
    if (!source || !destination) return;
    const void* queue = get_command_queue();
    // More details mean less blur before the derivative: 0 gives a radius of 16, 0.5 gives 8.5 and
    // 1 gives 1.
    const float pre_radius = (1.0f - options_.details) * 15.0f + 1.0f;

    // The intermediates keep the source's size but take their own pixel format and device-only
    // memory, whatever the source was made with.
    TextureDesc edges_desc = source->get_desc();
    edges_desc.pixel_format = kIntermediatePixelFormat;
    edges_desc.mem_flags = TextureDesc::device_only;
    const TexturePtr edges = TextureHolder::Make(queue, edges_desc);
    // A 2D float copy even for one-row pictures.
    TextureDesc blurred_desc = edges_desc;
    blurred_desc.pixel_format = TextureDesc::rgba32float;
    TexturePtr blurred = TextureHolder::Make(queue, blurred_desc);

    FastBlur blur(queue, source, blurred, pre_radius, 0, wait_, library_path_);
    blur.process();
    // Textures are bound by hand because this pass reads the blurred temporary and writes the
    // edges, not the kernel's own source and destination; setup() then adds the rest.
    execute([&](CommandEncoder& encoder) {
        ArgBinder(encoder) << blurred << edges;
        setup(encoder);
        return CommandEncoder::Size{edges->get_width(), edges->get_height(), 1};
    });
    blurred.reset();
    // The blur object is reused with a new radius, this time reading and writing the edges.
    blur.set_radius(options_.smoothing);
    blur.process(edges, edges);
    // The edges have the source's size, so the last step is a bilinear resample that also fits a
    // destination of another size.
    ResampleKernel(queue, edges, destination, KPRV_Bilinear, wait_, library_path_).process();
}

SaturationAverage::SaturationAverage(const void* command_queue, const TexturePtr& source,
                                     const TexturePtr& destination, std::size_t size,
                                     std::size_t iterations, bool wait_until_completed,
                                     const std::string& library_path)
    : MorphKernel(command_queue, "kernel_saturation_average", source, destination, size, iterations,
                  wait_until_completed, library_path) {}

UnaryKernel::Options OpticalResolution::make_options(const std::array<float, 4>& radius,
                                                      int option) {
    UnaryKernel::Options options;
    // The callback captures nothing and reads the radii from the user data, so replacing that
    // record is enough to change the blur. User data of another type leaves the list empty.
    auto weights = [](int channel, std::vector<float>& list, const std::any& user_data) -> float {
        list.clear();
        if (const auto* o = std::any_cast<DeresolutionOptions>(&user_data)) {
            if (channel < 0 || channel >= 4) {
                throw std::out_of_range("Optical resolution has no channel " +
                                        std::to_string(channel) + ".");
            }
            // A radius of 0 or below is a single weight of 1: the channel is copied.
            make_quadratic_weights(o->radius[channel] > 0.0f ? o->radius[channel] : 0.0f, list);
        }
        return 1.0f;
    };
    options.row_weights = weights;
    options.column_weights = weights;
    DeresolutionOptions d;
    for (int i = 0; i < 4; ++i) d.radius[i] = radius[static_cast<std::size_t>(i)];
    options.user_data = d;
    options.float_value = 1.0f;
    options.int_value = option;
    return options;
}

OpticalResolution::OpticalResolution(const void* command_queue, const TexturePtr& source,
                                     const TexturePtr& destination,
                                     const std::array<float, 4>& radius,
                                     const ChannelsInput::Transform& transform, int option,
                                     bool wait_until_completed, const std::string& library_path)
    : UnaryKernel(command_queue, source, destination, make_options(radius, option), transform,
                  wait_until_completed, library_path) {}

OpticalResolution::OpticalResolution(const void* command_queue, const std::array<float, 4>& radius,
                                     const ChannelsInput::Transform& transform, int option,
                                     bool wait_until_completed, const std::string& library_path)
    : OpticalResolution(command_queue, nullptr, nullptr, radius, transform, option,
                        wait_until_completed, library_path) {}

// One radius serves the first three channels. The fourth gets 0, hence a single weight of 1, and
// is copied: a radius of 2 becomes {2, 2, 2, 0}.
OpticalResolution::OpticalResolution(const void* command_queue, const TexturePtr& source,
                                     const TexturePtr& destination, float radius,
                                     const ChannelsInput::Transform& transform, int option,
                                     bool wait_until_completed, const std::string& library_path)
    : OpticalResolution(command_queue, source, destination,
                        std::array<float, 4>{radius, radius, radius, 0.0f}, transform, option,
                        wait_until_completed, library_path) {}

// Must store the same record type as make_options(), since the weights callback looks for exactly
// that type.
void OpticalResolution::set_radius(const std::array<float, 4>& radius) {
    DeresolutionOptions d;
    for (int i = 0; i < 4; ++i) d.radius[i] = radius[static_cast<std::size_t>(i)];
    set_user_data(d);
}

}  // namespace kopravel
