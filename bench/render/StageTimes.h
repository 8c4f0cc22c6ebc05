/*
 * Times a film filter stage by stage: a Film is built from a render state, the kernels of its base
 * and post chains are listed in order, and each enabled one is run repeatedly from the same source
 * texture into the same target. The result is a list of name and median milliseconds, from which a
 * caller can work out shares. Presence flags have to be applied to the state before the timing
 * call, because the Film is built from the state there and later changes to the flags come too
 * late.
 */
#pragma once
// The film filter's stages one by one, for the benchmarks that show where a frame's time goes:
// the base and post chains built from a render state, each enabled stage run on its own
// (texture to texture) and named, and the presence flags that a render-state dump carries.

#include <CL/cl.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "kopravel/State.h"
#include "kopravel/effects/FilmBloom.h"
#include "kopravel/effects/FilmCompression.h"
#include "kopravel/effects/FilmDamage.h"
#include "kopravel/effects/FilmGrain.h"
#include "kopravel/effects/FilmHalation.h"
#include "kopravel/effects/FilmPrint.h"
#include "kopravel/effects/FilmProfile.h"
#include "kopravel/effects/FinishStages.h"
#include "kopravel/effects/GateWeave.h"
#include "kopravel/effects/HalationBloomMixer.h"
#include "kopravel/effects/InputStages.h"
#include "kopravel/effects/Overscan.h"
#include "kopravel/effects/Vignette.h"
#include "kopravel/gpu/StreamTransform.h"
#include "kopravel/processor/Film.h"

namespace kopravel::bench {

// Blocks until the device has run everything queued so far. Enqueuing returns early, so timed work
// has to end with this call, or the clock would measure little more than the submission.
inline void finish(const void* queue) {
    clFinish(static_cast<cl_command_queue>(const_cast<void*>(queue)));
}

// The median of `runs` timings of `work` after one run that builds and caches what it needs.
inline double median_ms(int runs, const std::function<void()>& work) {
    // This run stays outside the clock, so `work` is called runs + 1 times in all.
    work();
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(times.begin(), times.end());
    // With an even count this is the upper of the two middle values, not their mean: 4 runs give
    // index 2, the third smallest, and 5 runs also give index 2, the true middle. `runs` must be
    // at least 1, since an empty list has no element to read.
    return times[times.size() / 2];
}

// Finds the label by pointer identity, so it depends on which member of the chains holds the
// kernel and not on the kernel's class. `k` must not be null.
inline std::string stage_name(const processor::Base& b, const processor::Post& p,
                              const std::shared_ptr<Kernel>& k) {
    // The whole table is built before the search starts, including rows whose kernel is null. That
    // is why each label that asks its kernel about joined passes tests the pointer first. For
    // white balance the case with both joined passes comes first; otherwise the stream-in test
    // would catch it and drop the source boost from the label.
    const std::pair<std::shared_ptr<Kernel>, const char*> named[] = {
        {b.stream_in, "stream in"},
        {b.source_boost, "source boost"},
        {b.camera_profile, "camera profile"},
        {b.ca_reduction, "CA reduction"},
        {b.white_balance, !b.white_balance                    ? ""
                          : b.white_balance->get_stream_in() &&
                                  b.white_balance->get_source_boost()
                              ? "stream in + source boost + white balance"
                          : b.white_balance->get_stream_in() ? "stream in + white balance"
                          : b.white_balance->get_source_boost() ? "source boost + white balance"
                                                                : "white balance"},
        {b.film_compression, "film compression"},
        {b.mixer, "halation+bloom mixer"},
        {b.halation,
         b.halation && b.halation->get_stream_out() ? "halation + stream out" : "halation"},
        {b.bloom, "bloom"},
        {b.vignette, "vignette"},
        {b.overscan, "overscan"},
        {b.film_grain, "film grain"},
        {b.scan_grain, "scan grain"},
        {b.film_print, "film print"},
        {b.film_normalize, "film normalisation"},
        {b.film_profile, "film profile"},
        {b.print_profile, "print profile"},
        {b.cineon_stream, "Cineon print log"},
        {b.film_expand, "film expand"},
        {b.color_head, "colour head"},
        {b.film_damage, "film damage"},
        {b.film_saturation, "film saturation"},
        {b.stream_out, "stream out"},
        {p.output_blend, p.output_blend && p.output_blend->joins()
                             ? "output blend with the chain's tail"
                             : "output blend"},
        {p.gate_weave, "gate weave"},
        {p.display_in, "display in"},
        {p.display_out, "display out"},
        {p.false_colors, "false colours"},
        {p.clipping_colors, "clipping colours"},
    };
    for (const auto& [kernel, name] : named)
        if (kernel && kernel == k) return name;
    // A kernel held by none of the members above still gets a label, its own name.
    return k->get_name();
}

// Each stage that runs in the state's film filter (as Film::update leaves its chains: stages
// that change nothing left out, joined passes joined) on its own, source to `into`, in chain
// order.
inline std::vector<std::pair<std::string, double>> time_stages(
    const void* queue, const State& state, const std::shared_ptr<TextureHolder>& source,
    const std::shared_ptr<TextureHolder>& into, int runs) {
    // The film stays alive for the whole function, as the chains read below belong to it.
    processor::Film film(queue, state, nullptr, nullptr, std::make_shared<Region>(), false, {});
    film.set_source(source);  // the output blend's untouched frame
    const auto& base = *film.base();
    const auto& post = *film.post();
    // This order is the order of the report. A stage missing here is not timed at all, while one
    // missing only from the name table is still timed and shows its kernel's own name.
    const std::shared_ptr<Kernel> chain[] = {
        base.stream_in,     base.source_boost,  base.camera_profile,  base.ca_reduction,
        base.white_balance, base.film_compression, base.mixer,        base.halation,
        base.bloom,         base.vignette,      base.overscan,        base.film_grain,
        base.scan_grain,    base.film_print,    base.film_normalize,  base.film_profile,
        base.print_profile, base.cineon_stream, base.film_expand,     base.color_head,
        base.film_damage,   base.film_saturation, base.stream_out,    post.output_blend,
        post.gate_weave,    post.display_in,    post.false_colors,    post.clipping_colors,
        post.display_out};
    std::vector<std::pair<std::string, double>> stages;
    for (const auto& stage : chain) {
        // The null test has to come first; a kernel then counts if either chain has it enabled.
        if (!stage || !(base.is_enabled(stage) || post.is_enabled(stage))) continue;
        const double ms = median_ms(runs, [&] {
            // Each stage reads the original source, not the result of the stage before, so `into`
            // can be overwritten freely and no timing depends on an earlier stage's output.
            stage->process(source, into);
            finish(queue);
        });
        stages.emplace_back(stage_name(base, post, stage), ms);
    }
    return stages;
}

// The presence flags of a render-state dump (its "present" object; the state's JSON form
// leaves them out) applied to the state read from it.
inline void apply_presence(State& s, const nlohmann::json& present) {
    // A key that is absent leaves the field as it was, so a partial dump changes only what it
    // names. The check also has to precede the lookup, because indexing a const object with a
    // missing key is not allowed. A value that is not a boolean makes get throw.
    const auto flag = [&](const char* key, bool& field) {
        if (present.contains(key)) field = present[key].get<bool>();
    };
    flag("input", s.input.include);
    // The dotted names are single flat keys, not paths into nested objects. Parent and child are
    // set independently: "input" being false does not clear "input.camera".
    flag("input.camera", s.input.camera.include);
    flag("input.ca_reduction", s.input.ca_reduction.include);
    flag("input.developer", s.input.developer.include);
    flag("film", s.film.include);
    flag("film_compression", s.film_compression.include);
    flag("expand", s.expand.include);
    flag("print_options", s.print_options.include);
    flag("print_options.color_head", s.print_options.color_head.include);
    flag("print_options.print_media", s.print_options.print_media.include);
    flag("grain_options", s.grain_options.include);
    flag("halation_options", s.halation_options.include);
    flag("bloom_options", s.bloom_options.include);
    flag("vignette_options", s.vignette_options.include);
    flag("film_breath", s.film_breath.include);
    flag("gate_weave", s.gate_weave.include);
    flag("film_damage", s.film_damage.include);
    flag("overscan", s.overscan.include);
    flag("output", s.output.include);
    flag("output.false_colors", s.output.false_colors.include);
    flag("output.clipping_colors", s.output.clipping_colors.include);
    flag("blur", s.blur.include);
    flag("color_checker", s.color_checker.include);
}

}  // namespace kopravel::bench
