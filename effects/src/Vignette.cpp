#include "kopravel/effects/Vignette.h"

#include "kopravel/effects/StageOptions.h"

namespace kopravel {

VignetteKernel::VignetteKernel(const void* command_queue, const State& state,
                               const TexturePtr& source, const TexturePtr& destination,
                               bool wait_until_completed, const std::string& library_path)
    : StageKernel(command_queue, "kernel_vignette", state, source, destination,
                  wait_until_completed, library_path) {}

void VignetteKernel::bind(CommandEncoder& encoder) {
    const auto o = make_vignette_options(state_);
    const TexturePtr source = get_source();
    encoder.set(math::float2{o.center_x, o.center_y}, 2);
    encoder.set(o.start, 3);
    encoder.set(o.end, 4);
    encoder.set(o.exposure, 5);
    encoder.set(o.ratio, 6);
    encoder.set(o.opacity, 7);
    // No gate here: the gate shift is zero.
    encoder.set(std::int32_t{0}, 8);
    encoder.set(std::int32_t{0}, 9);
    encoder.set(std::int32_t{0}, 10);
    encoder.set(std::int32_t{0}, 11);
    encoder.set(static_cast<std::int32_t>(source ? source->get_width() : 0), 12);
    math::float2 roi_min{0.0f, 0.0f};
    math::float2 roi_max{1.0f, 1.0f};
    if (const auto region = get_region()) {
        roi_min = math::float2{region->origin.x, region->origin.y};
        roi_max =
            math::float2{region->origin.x + region->size.x, region->origin.y + region->size.y};
    }
    encoder.set(roi_min, 13);
    encoder.set(roi_max, 14);
}

}  // namespace kopravel
