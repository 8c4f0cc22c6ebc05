#include "kopravel/effects/StageOptions.h"

#include <cmath>

namespace kopravel {

int HalationOptions::dilate_size() const {
    return static_cast<int>(std::floor((1.0f - high) * 3.0f)) + 4;
}

float HalationOptions::red_radius(float processing_height) const {
    const float s = processing_height / basic_size;
    return local_diffusion * (smoothness / 3.0f + 1.0f) * s + global_diffusion * 0.7734f;
}

int CAReductionOptions::average_size() const {
    return static_cast<int>(std::ceil(details * 0.5f)) + 1;
}

HalationOptions make_halation_options(const State& state) {
    const auto& h = state.halation_options;
    HalationOptions o;
    o.basic_size = h.basic_size;
    o.mask_mode = h.mask_view.mode;
    o.threshold = h.exposure.threshold.map();
    o.low = h.exposure.low.map();
    o.high = h.exposure.high.map();
    o.local_diffusion_value = h.local_diffusion.value;
    o.local_diffusion = h.local_diffusion.map();
    o.hue = h.hue.map();
    o.power = h.power.map();
    o.power_out_min = h.power.out_min;
    o.smoothness = h.smoothness.map();
    o.blue_compensation = h.blue_compensation.map();
    o.global_diffusion = h.global_diffusion.map();
    o.opacity = h.opacity.map();
    return o;
}

bool is_identity(const HalationOptions& o) { return o.opacity == 0.0f && !o.mask_mode; }

bool is_identity(const BloomOptions& o) { return o.impact == 0.0f && !o.mask_mode; }

BloomOptions make_bloom_options(const State& state) {
    const auto& b = state.bloom_options;
    BloomOptions o;
    o.basic_size = b.basic_size;
    o.mask_mode = b.mask_view.mode;
    o.lights_mask_level = b.lights_mask_level.map();
    o.edge_details = b.edges_mask.details_radius.map();
    o.edge_radius = b.edges_mask.edge_radius;
    o.edge_width = b.edges_mask.edge_width;
    o.edge_strength = b.edges_mask.edge_strength;
    const auto& t = b.bloom.thresholds;
    // An empty threshold range means "no highlights above the minimum".
    const float span = t.max - t.min;
    const float fraction = span != 0.0f ? (t.upper_value - t.min) / span : 0.0f;
    o.threshold = 1.0f - 0.5f * fraction;
    o.diffusion_radius = b.bloom.get_diffusion_radius();
    o.brightness = b.bloom.brightness_amplify.map();
    o.inverse_radius = b.bloom.inverse_mask.edge_radius * o.diffusion_radius;
    o.falloff = b.falloff.map();
    o.diffusion_area = b.get_diffusion_area();
    o.saturation = b.saturation.map();
    o.impact = b.impact.map();
    return o;
}

SourceBoostOptions make_source_boost_options(const State& state) {
    const auto& in = state.input;
    SourceBoostOptions o;
    o.exposure = in.camera.exposure.compensation;
    o.gain = in.developer.contrast.map();
    o.base_line_in = in.developer.midtone_point.map();
    o.gain_color = in.developer.color_contrast.map();
    o.color_boost = in.developer.color_boost.map();
    o.developer_enabled = in.developer.enabled;
    return o;
}

WhiteBalanceOptions make_white_balance_options(const State& state) {
    return {state.input.wb.temperature.map(), state.input.wb.tint.map()};
}

CAReductionOptions make_ca_reduction_options(const State& state) {
    const auto& ca = state.input.ca_reduction;
    return {ca.basic_size, ca.amount.map(), ca.details.map()};
}

FilmExpandOptions make_film_expand_options(const State& state) {
    const auto& e = state.expand;
    FilmExpandOptions o;
    o.black_point = e.blacks.value / 100.0f;
    o.white_point = e.whites.value / 100.0f;
    o.impact = e.value.impact;
    o.mode = e.value.mode == 1 ? 1 : 0;  // "Luma" is KPRV_Luminosity, everything else KPRV_Normal
    return o;
}

ColorHeadOptions make_color_head_options(const State& state) {
    const auto& head = state.print_options.color_head;
    const auto& toning = state.print_options.toning;
    const float toned = toning.enabled ? 1.0f : 0.0f;
    ColorHeadOptions o;
    o.yellow = head.yellow.map();
    o.magenta = head.magenta.map();
    o.cyan = head.cyan.map();
    o.compensation = 1.0f;
    o.preserve_exposure = head.preserve_exposure.map();
    o.shadows_tone = toning.shadows.map() * toned;
    o.midtones_tone = toning.midtones.map() * toned;
    o.highlights_tone = toning.highlights.map() * toned;
    o.opacity = head.blending.opacity.map();
    o.blending = head.preserve_density ? 2 : 0;
    return o;
}

FilmSaturationOptions make_film_saturation_options(const State& state) {
    return {0.0f, state.print_options.saturation.map()};
}

OutputBlendOptions make_output_blend_options(const State& state) {
    return {state.output.opacity.map()};
}

}  // namespace kopravel
