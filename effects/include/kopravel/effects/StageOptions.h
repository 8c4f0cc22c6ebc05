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
FilmCompressionOptions make_film_compression_options(const State& state);
// The record is the state's film stock or its print medium.
FilmProfileOptions make_film_profile_options(const states::FilmProfile& record);
FilmPrintOptions make_film_print_options(const State& state);
// The animated values the per-instance curves wrote; a value that is not finite binds as the
// still frame's (scale 1, no shift, no turn).
GateWeaveOptions make_gate_weave_options(const State& state);
GrainOptions make_grain_options(const State& state);
VignetteOptions make_vignette_options(const State& state);

namespace grain {
// (value - min) / (max - min) + min: value / 100 for the 0..100 strengths, 1..2 for the size.
// An empty range gives min.
float normalize_range(float value, float min, float max);
// 0.68 n + 0.12 n^2 + 0.2 of the normalised strength n.
float film_grain_curve(float value, float min, float max);
}  // namespace grain

// Whether a stage's options leave the picture as it is, so that the stage may skip its work and
// pass its source on (stage::skips). Only where the stage's last pass provably writes each
// texel's own value: it mixes the source with the effect by the impact and, at impact 0 and
// without the mask view, adds nothing to any finite texel. Halation and bloom at impact 0 (the
// mask views show the effect alone, never an identity). The vignette at opacity 0: its blend
// moves each colour towards the darkened one by the opacity and keeps the source's alpha, which it
// clamps to 0..1 (the skip keeps an alpha outside 0..1 as the stage switched off does).
bool is_identity(const HalationOptions& options);
bool is_identity(const BloomOptions& options);
bool is_identity(const VignetteOptions& options);
// The film print at opacity 0 (neutral settings without the analogue range limiter): it mixes each
// colour with the print LUT's by the opacity, which at 0 returns every finite texel's own colour,
// and keeps the alpha.
bool is_identity(const FilmPrintOptions& options);

// Source boost with the exposure at 0 and the developer off only clamps the colour to 0..1 (a
// power of two of 0 stops multiplies by exactly 1) and keeps the alpha: a stage whose output is
// already in 0..1 before it makes it an identity.
bool clamps_only(const SourceBoostOptions& options);
// The output blend at opacity 1 or more writes the processed colour with the untouched frame's
// alpha: an identity wherever the chain before it kept the frame's alpha.
bool keeps_processed(const OutputBlendOptions& options);

}  // namespace kopravel
