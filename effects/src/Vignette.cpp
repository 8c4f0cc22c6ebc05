/*
 * Draws the vignette, or passes the source on untouched when stage::skips accepts the options. The
 * record is rebuilt from state_ both for that decision and for binding, so nothing is cached
 * between them. bind_vignette() is a free function that needs only the options, a width and an
 * optional region.
 */
#include "kopravel/effects/Vignette.h"

#include "kopravel/effects/StageOptions.h"
#include "kopravel/gpu/ArgBinder.h"

namespace kopravel {

VignetteKernel::VignetteKernel(const void* command_queue, const State& state,
                               const TexturePtr& source, const TexturePtr& destination,
                               bool wait_until_completed, const std::string& library_path)
    : StageKernel(command_queue, "kernel_vignette", state, source, destination,
                  wait_until_completed, library_path) {}

void VignetteKernel::process() {
    if (stage::skips(make_vignette_options(state_))) {
        pass_source();
        return;
    }
    StageKernel::process();
}

void bind_vignette(ArgBinder& args, const VignetteOptions& o, std::int32_t width,
                   const std::shared_ptr<Region>& region) {
    math::float2 roi_min{0.0f, 0.0f};
    math::float2 roi_max{1.0f, 1.0f};
    // Without a region the whole picture, 0 to 1, is used. The kernel takes two corners, so the
    // size is added to the origin.
    if (region) {
        roi_min = math::float2{region->origin.x, region->origin.y};
        roi_max =
            math::float2{region->origin.x + region->size.x, region->origin.y + region->size.y};
    }
    // No gate here: height, offset, border and left edge 0, right edge the picture's width, so
    // the gate shift is zero.
    const std::int32_t none = 0;
    // The order must match the kernel's parameter list, since arguments are told apart by position
    // alone.
    args << math::float2{o.center_x, o.center_y} << o.start << o.end << o.exposure << o.ratio
         << o.opacity << none << none << none << none << width << roi_min << roi_max;
}

void VignetteKernel::bind(ArgBinder& args) {
    const TexturePtr source = get_source();
    bind_vignette(args, make_vignette_options(state_),
                  static_cast<std::int32_t>(source ? source->get_width() : 0), get_region());
}

}  // namespace kopravel
