/*
 * Turns the render state into the plain records that the film stages bind to their kernels. Each
 * builder reads its own part of the state, mostly through a control's map(), and returns a fresh
 * record by value, so a changed state shows up only when the builder is called again. The small
 * predicates then tell from a finished record whether a stage would change anything. The radius
 * and scale methods finish the values that depend on the size of the picture being processed.
 */
#include "kopravel/effects/StageOptions.h"

#include <algorithm>
#include <cmath>

namespace kopravel {

int HalationOptions::dilate_size() const {
    // Lower values of high widen the dilation in whole steps: 1.0 gives 0 + 4 = 4, and 0.5 gives
    // floor(1.5) + 4 = 5.
    return static_cast<int>(std::floor((1.0f - high) * 3.0f)) + 4;
}

float HalationOptions::red_radius(float processing_height) const {
    const float s = processing_height / basic_size;
    // Only the local term follows the processing height. With basic_size 1080, height 540 and
    // smoothness 1.5 it is local_diffusion * 1.5 * 0.5.
    return local_diffusion * (smoothness / 3.0f + 1.0f) * s + global_diffusion * 0.7734f;
}

int CAReductionOptions::average_size() const {
    // The slider's whole range gives 1..4; the cap keeps a radius the stage was never meant to
    // see (and a non-finite one) from converting out of int's range or growing the average
    // without bound.
    constexpr float kMaxHalfSize = 63.0f;
    const float half =
        std::isfinite(details) ? std::clamp(details * 0.5f, 0.0f, kMaxHalfSize) : 0.0f;
    // The + 1 keeps the size at 1 or more, even for zero, negative or non-finite details. Details
    // of 3 give half = 1.5, rounded up to 2, so a size of 3.
    return static_cast<int>(std::ceil(half)) + 1;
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
    // scattering_amp() subtracts this from power, so the lowest power gives an amplitude of
    // exactly 1.
    o.power_out_min = h.power.out_min;
    o.smoothness = h.smoothness.map();
    o.blue_compensation = h.blue_compensation.map();
    o.global_diffusion = h.global_diffusion.map();
    o.opacity = h.opacity.map();
    return o;
}

// Zero opacity is not enough here: the mask view still has to be drawn, so it keeps the stage
// active.
bool is_identity(const HalationOptions& o) { return o.opacity == 0.0f && !o.mask_mode; }

bool is_identity(const BloomOptions& o) { return o.impact == 0.0f && !o.mask_mode; }

// The mask view and the drag force opacity 1, so they never count.
bool is_identity(const VignetteOptions& o) { return o.opacity == 0.0f; }

bool is_identity(const FilmPrintOptions& o) { return o.opacity == 0.0f; }

bool clamps_only(const SourceBoostOptions& o) { return o.exposure == 0.0f && !o.developer_enabled; }

// A NaN opacity fails this comparison and so does not count as fully processed.
bool keeps_processed(const OutputBlendOptions& o) { return o.opacity >= 1.0f; }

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
    // Maps the slider backwards onto 1.0 to 0.5, so a higher upper_value lets more light through.
    // With min 0.2, max 1.0 and upper_value 0.6 the fraction is 0.5 and the threshold 0.75.
    o.threshold = 1.0f - 0.5f * fraction;
    o.diffusion_radius = b.bloom.get_diffusion_radius();
    o.brightness = b.bloom.brightness_amplify.map();
    // Needs diffusion_radius from the lines above: the inverse mask's blur is a multiple of it.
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
    // The state holds both points as percentages; the record takes fractions, so 5 becomes 0.05.
    o.black_point = e.blacks.value / 100.0f;
    o.white_point = e.whites.value / 100.0f;
    o.impact = e.value.impact;
    o.mode = e.value.mode == 1 ? 1 : 0;  // "Luma" is KPRV_Luminosity, everything else KPRV_Normal
    return o;
}

ColorHeadOptions make_color_head_options(const State& state) {
    const auto& head = state.print_options.color_head;
    const auto& toning = state.print_options.toning;
    // Used as a factor on the three tones below, so switching toning off zeroes them while the
    // colour head's own values stay in force.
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

FilmCompressionOptions make_film_compression_options(const State& state) {
    const auto& c = state.film_compression;
    FilmCompressionOptions o;
    o.highlights_tone = c.impact.map();
    o.highlights_threshold = c.range.map();
    o.white_point = c.white_point.value / 100.0f;
    o.preserve_saturation = c.color_density.map();
    return o;
}

FilmProfileOptions make_film_profile_options(const states::FilmProfile& record) {
    FilmProfileOptions o;
    o.opacity = record.opacity.map();
    o.iso_index = record.iso_index;
    const float spread = 2.0f * record.iso_index;
    // A bell curve around index 0, where the weight is 1. An index of 0.5 either way gives spread
    // 1 and exp(-0.5), about 0.61; an index of 1 gives exp(-2), about 0.14.
    o.mixing_opacity = std::exp(-0.5f * spread * spread);
    o.compression_enabled = record.compression_enabled;
    o.compression_impact = record.compression_impact.map();
    o.compensate_paper = record.compensate_paper;
    return o;
}

FilmPrintOptions make_film_print_options(const State& state) {
    const auto& p = state.print_options;
    FilmPrintOptions o;
    // The print model's tables reach from -3 to 3 stops; a non-finite exposure counts as 0.
    o.effective_exposure = std::isfinite(p.exposure) ? std::clamp(p.exposure, -3.0f, 3.0f) : 0.0f;
    o.print_film_emulation = p.print_film_emulation;
    o.effective_contrast = p.tonal_contrast.map();
    o.print_density = p.print_density;
    o.color_density = p.color_density.map();
    o.model = p.print_model;
    if (o.print_film_emulation) {
        // Emulation alters the picture even with all sliders at rest, so the print LUT always gets
        // full weight.
        o.opacity = 1.0f;
    } else {
        const float v = std::fabs(o.effective_exposure / 3.0f) + std::fabs(o.effective_contrast) +
                        std::fabs(o.color_density);
        // Neutral settings give log(1) = 0, which is_identity() recognises. The weight then climbs
        // steeply: v = 0.001 gives log(1.5), about 0.41, and it is held at 1 from about v =
        // 0.0034, so the print fades in without a jump.
        o.opacity = std::min(std::log(500.0f * v + 1.0f), 1.0f);
    }
    return o;
}

GateWeaveOptions make_gate_weave_options(const State& state) {
    const auto& g = state.gate_weave;
    // Each field falls back to its resting value, 1 for the scale and 0 for the rest, so one bad
    // number leaves the other parts of the movement intact.
    const auto finite_or = [](float v, float still) { return std::isfinite(v) ? v : still; };
    return {finite_or(g.scale, 1.0f), finite_or(g.translate_x, 0.0f),
            finite_or(g.translate_y, 0.0f), finite_or(g.angle, 0.0f)};
}

namespace grain {

float normalize_range(float value, float min, float max) {
    const float span = max - min;
    // The result starts at min and spans one unit, not 0 to 1: value 3 in the range 1 to 5 gives
    // 0.5 + 1 = 1.5. An empty range returns min instead of dividing by zero.
    return (span != 0.0f ? (value - min) / span : 0.0f) + min;
}

float film_grain_curve(float value, float min, float max) {
    const float n = normalize_range(value, min, max);
    // For a range starting at 0 this runs from 0.2 to 1.0, with the middle at 0.34 + 0.03 + 0.2 =
    // 0.57, so the lowest setting still has some strength.
    return 0.68f * n + 0.12f * n * n + 0.2f;
}

}  // namespace grain

float GrainOptions::canvas_scale(float w, float h, float sx, float sy) const {
    // The larger ratio wins. A full 1920 x 1080 output on the 5200 x 3100 canvas has ratios of
    // about 2.71 and 2.87, so the result is 2.87. Width and height must not be zero.
    return std::max(sx * canvas_width / w, sy * canvas_height / h);
}

float GrainOptions::film_radius(float k) const {
    const float a = strength;
    // The quadratic runs from 0.05 at strength 0 to 1.05 at strength 1, so some softening remains
    // at the weakest grain. k must not be zero, and a negative size or resolution ends at radius
    // 0.
    return std::max(0.0f, size * resolution / k) * (resolution_type == 1 ? 1.2f : 1.6f) *
           (0.3f * a * a + 0.7f * a + 0.05f);
}

float GrainOptions::scan_radius(float k) const {
    // film_grain_curve of the amount is the resampler's amount.
    return std::max(0.0f, size * resolution / k) * 1.87f * amount;
}

float GrainOptions::scan_scale(float w, float h) const {
    // Relative to a 1920 x 1080 output: size 1 gives 2.4 there and 4.8 at 3840 x 2160.
    return std::max(w / 1920.0f, h / 1080.0f) * size * 2.4f;
}

GrainOptions make_grain_options(const State& state) {
    const auto& g = state.grain_options;
    const auto curve = [](const states::Range& r) {
        return grain::film_grain_curve(r.value, r.min, r.max);
    };
    GrainOptions o;
    o.is_clustered = 1;
    o.colored = 1;
    // The noise divides by the cell size: a preset or profile with none, a negative one or a
    // non-finite one takes the default cell instead of turning the grain into NaN.
    o.cluster_size = std::isfinite(g.cluster_size) && g.cluster_size > 0.0f
                         ? g.cluster_size
                         : states::Grain{}.cluster_size;
    // One slider feeds three fields: its raw value, limited here, its mapped value in
    // magnification, and its normalised value in size. Changing its range therefore affects all
    // three differently.
    o.scale = std::clamp(g.scale.value, 0.5f, 1.4f);
    // Off, the G and B noise are fully independent of R.
    o.color = g.is_colored ? grain::normalize_range(g.color.value, g.color.min, g.color.max) : 1.0f;
    o.rotation = g.rotation;
    o.magnification = g.scale.map();
    o.amount = curve(g.amount);
    o.shadows = curve(g.shadows);
    o.midtones = curve(g.midtones);
    o.highlights = curve(g.highlights);
    o.canvas_width = g.canvas_size.width;
    o.canvas_height = g.canvas_size.height;
    o.size = grain::normalize_range(g.scale.value, g.scale.min, g.scale.max);
    o.strength = grain::normalize_range(g.amount.value, g.amount.min, g.amount.max);
    o.resolution = g.resolution_factor.map();
    o.resolution_type = g.resolution_type;
    return o;
}

VignetteOptions make_vignette_options(const State& state) {
    // A copy on purpose, because the preview branch below overwrites a gradient value that must
    // not reach the caller's state.
    auto v = state.vignette_options;
    VignetteOptions o;
    // While the centre is dragged or the mask is shown, the falloff shows at -3 stops.
    if (v.mask_view.mode || v.position.in_progress) {
        // Has to happen before gradient[1] is mapped below, or the preview would keep the user's
        // own falloff width.
        v.gradient[1].value = v.gradient[1].min;
        o.exposure = -3.0f;
        o.opacity = 1.0f;
    } else {
        o.exposure = v.exposure.value;
        o.opacity = v.opacity.map();
    }
    const float c = v.gradient[0].map();
    const float w = v.gradient[1].map();
    constexpr float kEpsilon = 1.1920929e-7f;
    // A width of practically zero is replaced so that start and end never meet: with c = 0.5 they
    // become 0.4999 and 0.501.
    o.start = c - (std::fabs(w) > kEpsilon ? w : 0.0001f);
    o.end = c + (std::fabs(w) > kEpsilon ? w : 0.001f);
    // Moves the centre from -1..1 to 0..1, so coordinate 0 lands in the middle at 0.5.
    o.center_x = (v.position.coord[0] + 1.0f) * 0.5f;
    o.center_y = (v.position.coord[1] + 1.0f) * 0.5f;
    o.ratio = (v.ratio.map() - 0.5f) * 2.0f;
    return o;
}

}  // namespace kopravel
