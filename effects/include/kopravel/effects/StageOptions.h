#pragma once
// The option record of each film stage, derived from the render state. The
// stage binds exactly these values; tests compute their references from them.

#include "kopravel/State.h"
#include "kopravel/framework/shaders/shared/FilmStageOptions.h"

namespace kopravel {

HalationOptions make_halation_options(const State& state);
BloomOptions make_bloom_options(const State& state);
SourceBoostOptions make_source_boost_options(const State& state);
WhiteBalanceOptions make_white_balance_options(const State& state);
CAReductionOptions make_ca_reduction_options(const State& state);
FilmExpandOptions make_film_expand_options(const State& state);
ColorHeadOptions make_color_head_options(const State& state);
FilmSaturationOptions make_film_saturation_options(const State& state);
OutputBlendOptions make_output_blend_options(const State& state);
GrainOptions make_grain_options(const State& state);
VignetteOptions make_vignette_options(const State& state);

namespace grain {
// (value - min) / (max - min) + min: value / 100 for the 0..100 strengths, 1..2 for the size.
// An empty range gives min.
float normalize_range(float value, float min, float max);
// 0.68 n + 0.12 n^2 + 0.2 of the normalised strength n.
float film_grain_curve(float value, float min, float max);
}  // namespace grain

}  // namespace kopravel
