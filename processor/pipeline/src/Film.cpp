/*
 * Builds the film filter's stage chain from a render State and decides on each update which stages
 * run. The constructors of `Base` and `Post` create stages from the include flags and add them in
 * running order; the update methods then set the enabled flags on that list. Neighbouring
 * per-pixel stages are merged by handing one stage to another and switching off its own pass.
 * `Film::update` ties the two halves together: it updates `Base` first, because the output blend
 * in `Post` depends on which `Base` stages are still enabled, and then lists `Post` only if
 * something in it runs.
 */
#include "kopravel/processor/Film.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>

#include "kopravel/assets/Luts.h"
#include "kopravel/effects/FilmBloom.h"
#include "kopravel/effects/FilmCompression.h"
#include "kopravel/effects/FilmDamage.h"
#include "kopravel/effects/FilmGrain.h"
#include "kopravel/effects/FilmHalation.h"
#include "kopravel/effects/FilmPrint.h"
#include "kopravel/effects/FilmProfile.h"
#include "kopravel/effects/FinishStages.h"
#include "kopravel/effects/HalationBloomMixer.h"
#include "kopravel/effects/InputStages.h"
#include "kopravel/effects/Overscan.h"
#include "kopravel/effects/SourceBoost.h"
#include "kopravel/effects/StageLog.h"
#include "kopravel/effects/StageOptions.h"
#include "kopravel/effects/Vignette.h"
#include "kopravel/gpu/StreamTransform.h"

namespace kopravel::processor {

namespace {

// The direction argument of a StreamTransform. The chains convert into the working space with the
// inverse direction and back out with the forward one, so a swapped pair would still build but
// convert the wrong way.
constexpr std::int32_t kForward = 0;  // KPRV_Forward
constexpr std::int32_t kInverse = 1;  // KPRV_Inverse

// Guards the sink and the set of reported stages. Being a local static, it is made on first use,
// so it is ready even if another static initialiser logs.
std::mutex& log_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Callers hold `log_mutex` while they read or replace the sink; the reference itself gives no
// protection.
LogSink& log_sink() {
    static LogSink sink = [](const std::string& line) {
        std::fprintf(stderr, "%s\n", line.c_str());
    };
    return sink;
}

// Logs every missing stage once per process: a state keeps including a stage frame after
// frame, and one line says all there is to say.
void report_missing(const char* filter, const std::vector<std::string>& stages) {
    // Keyed by the stage name alone, so a second filter that lacks the same stage adds no further
    // line, whatever its own name is.
    static std::set<std::string> reported;
    // Held while the sink is called below, which keeps lines from different threads apart. A sink
    // must therefore not call `set_log_sink`, which would wait for the same non-recursive mutex.
    std::lock_guard lock(log_mutex());
    for (const auto& stage : stages) {
        if (!reported.insert(stage).second) continue;
        const std::string line = std::string(" **** ") + filter +
                                 " error: the render state includes the " + stage +
                                 " stage, which this build does not carry; frames are "
                                 "rendered without it.";
        // An empty sink silences the line, but the stage has already been recorded above, so a
        // sink installed later does not get it either.
        if (log_sink()) log_sink()(line);
    }
}

// Read when a filter is updated, not while it renders, so a change shows at the next update.
// Relaxed order is enough because the flag publishes no other data.
std::atomic<bool> g_joined_passes{true};

// Stages that the include flags left out are null pointers, so update can call this without
// checking each one.
template <class Stage>
void give_state(const std::shared_ptr<Stage>& stage, const State& state) {
    if (stage) stage->set_state(state);
}

// Whether the chain converts into the working space and back: an effect that works there is on,
// or the input space is not the default one.
bool needs_conversions(const State& state) {
    // Reads enabled flags, not include flags. Source boost, white balance, film compression,
    // overscan and film damage are not listed: with one of them on alone and the default input
    // space, the frame is processed without conversions.
    const auto& input = state.input;
    const auto& print = state.print_options;
    return input.ca_reduction.enabled || state.expand.enabled || print.enabled ||
           print.color_head.enabled || state.film.enabled || state.grain_options.enabled ||
           state.bloom_options.enabled || state.halation_options.enabled ||
           state.vignette_options.enabled || state.film_breath.enabled ||
           input.space.id != input.default_space.id;
}

}  // namespace

void set_log_sink(LogSink sink) {
    // Passes a copy to the stages' log before the original is moved from below; in the other order
    // the stages would be given a moved-from function.
    set_stage_log_sink(sink);
    std::lock_guard lock(log_mutex());
    log_sink() = std::move(sink);
}

void set_joined_passes(bool on) { g_joined_passes.store(on, std::memory_order_relaxed); }

bool joined_passes() { return g_joined_passes.load(std::memory_order_relaxed); }

void release_kept_gpu_memory() { film_print::release_cached_luts(); }

const StreamSpace& cineon_print_space() {
    // Built once, under the language's thread-safe initialisation of local statics, and kept until
    // the process ends, so callers may hold the reference.
    static const StreamSpace space = [] {
        const auto table = [](const luts::LutParameters& lut) {
            return StreamSpace::Lut(lut.enabled, lut.size, lut.channels, lut.data);
        };
        StreamSpace s;
        s.type = KPRV_ColorSpace;
        s.expandable = 0;
        s.transform_lut.is_identity = 0;
        s.transform_lut.forward = table(luts::cineon_film_log_forward);
        s.transform_lut.inverse = table(luts::cineon_film_log_inverse);
        s.id = "cineon_print_log";
        s.name = "Cineon Film Log";
        return s;
    }();
    return space;
}

// ---- Base -----------------------------------------------------------------------------------

Base::Base(const void* queue, const State& state, const std::shared_ptr<TextureHolder>& source,
           const std::shared_ptr<TextureHolder>& destination, bool wait, const std::string& path)
    : Filter(queue, source, destination, wait, path) {
    // The order of the `add` calls below is the order in which the stages run, and the joining
    // code relies on it. Stages are made without textures of their own; the frame's source and
    // destination belong to the filter.
    set_name("Base Filter");
    const TexturePtr none;
    const auto& input = state.input;
    const bool camera = input.camera.include;

    // Both conversions use the input space, so the way out undoes the way in. `stream_out` is made
    // here but added at the very end of the constructor, after the stages that work between the
    // two.
    if (camera || input.include) {
        stream_in = std::make_shared<StreamTransform>(queue, none, none, input.space, kInverse,
                                                      1.0f, wait, path);
        stream_out = std::make_shared<StreamTransform>(queue, none, none, input.space, kForward,
                                                       1.0f, wait, path);
        add(stream_in, input.space_active, true);
    }
    if (input.include) {
        source_boost = std::make_shared<SourceBoost>(queue, state, none, none, wait, path);
        // Without the camera part the boost is built but stays out of the chain: its
        // controls belong to the camera part of the Input tool.
        if (camera) {
            camera_profile =
                std::make_shared<CameraProfileKernel>(queue, state, none, none, wait, path);
            add(source_boost, true, true);
            add(camera_profile, true, true);
        }
        if (input.ca_reduction.include) {
            ca_reduction =
                std::make_shared<CAReductionKernel>(queue, state, none, none, wait, path);
            add(ca_reduction, true, false);
        }
        white_balance = std::make_shared<WBKernel>(queue, state, none, none, wait, path);
        add(white_balance, true, true);
    }
    if (state.film_compression.include) {
        film_compression = std::make_shared<FilmCompression>(queue, state, none, none, wait, path);
        add(film_compression, true, true);
    }
    // Made ahead of the overscan stage so that the mask callback can be attached to it, although
    // it joins the chain much later, after the colour head.
    if (state.film_damage.include)
        film_damage = std::make_shared<FilmDamageKernel>(queue, state, none, none, wait, path);
    if (state.overscan.include) {
        overscan = std::make_shared<OverscanKernel>(queue, state, none, none, wait, path);
        // The perforation mask keeps the damage out of the perforation holes.
        if (film_damage) {
            // The callback is stored in the overscan stage. A shared pointer to that same stage
            // would form a cycle and keep it alive for good, so both ends are weak and locked only
            // for the call.
            const std::weak_ptr<OverscanKernel> producer = overscan;
            const std::weak_ptr<FilmDamageKernel> consumer = film_damage;
            overscan->add_mask_callback([producer, consumer] {
                const auto p = producer.lock();
                const auto c = consumer.lock();
                if (p && c) c->set_damage_mask(p->get_mask());
            });
        }
    }

    // One stage at most comes out of this choice: the mixer when both effects are included,
    // otherwise the single stage for the one that is. The other pointers stay null, and later code
    // tests for that.
    const bool halation_present = state.halation_options.include;
    const bool bloom_present = state.bloom_options.include;
    if (halation_present && bloom_present) {
        mixer = std::make_shared<HalationBloomMixer>(queue, state, none, none, wait, path);
        add(mixer, true, false);
    } else if (halation_present) {
        halation = std::make_shared<HalationKernel>(queue, state, none, none, wait, path);
        add(halation, true, false);
    } else if (bloom_present) {
        bloom = std::make_shared<FilmBloomKernel>(queue, state, none, none, wait, path);
        add(bloom, true, false);
    }
    // Placed before the overscan stage, these get the mask of an earlier run of this chain.
    take_overscan_mask(mixer);
    take_overscan_mask(halation);
    take_overscan_mask(bloom);

    if (state.vignette_options.include) {
        vignette = std::make_shared<VignetteKernel>(queue, state, none, none, wait, path);
        add(vignette, true, true);
        take_overscan_mask(vignette);
    }
    if (overscan) add(overscan, true, true);
    const auto& grain = state.grain_options;
    if (grain.include) {
        film_grain = std::make_shared<FilmGrainKernel>(queue, state, none, none, wait, path);
        scan_grain = std::make_shared<ScanGrainKernel>(queue, state, none, none, wait, path);
        // Both grain stages are built whichever type is set now, so a later update can change the
        // type without a rebuild. At most one runs: type 0 picks the film grain, type 1 the scan
        // grain, another value neither.
        add(film_grain, grain.type == 0, false);
        add(scan_grain, grain.type == 1, false);
        // After the overscan stage: the film grain stops at the gate of this very frame.
        take_overscan_mask(film_grain);
    }
    const auto& print = state.print_options;
    if (print.include) {
        film_print = std::make_shared<FilmPrintKernel>(queue, state, none, none, wait, path);
        add(film_print, true, true);
    }
    if (state.film.include) {
        film_profile = std::make_shared<FilmProfileKernel>(queue, state, none, none, wait, path);
        film_normalize = std::make_shared<FilmNormalizeKernel>(queue, none, none, 0, wait, path);
        add(film_normalize, true, true);
        add(film_profile, true, true);
    }
    if (print.include && print.print_media.include) {
        print_profile =
            std::make_shared<FilmPrintProfileKernel>(queue, state, none, none, wait, path);
        add(print_profile, true, true);
        // Goes straight after the print profile, whose output it converts. It is added switched
        // off; update turns it on when the print medium asks for this space and the print is on.
        cineon_stream = std::make_shared<StreamTransform>(queue, none, none, cineon_print_space(),
                                                          kInverse, 1.0f, wait, path);
        add(cineon_stream, false, true);
    }

    if (state.expand.include) {
        film_expand = std::make_shared<FilmExpandKernel>(queue, state, none, none, wait, path);
        add(film_expand, true, true);
    }
    // Film breath needs the colour head and, below, the saturation stage even in a state without
    // the print, so either include flag is enough to build them.
    if (print.color_head.include || state.film_breath.include) {
        color_head = std::make_shared<ColorHeadKernel>(queue, state, none, none, wait, path);
        take_overscan_mask(color_head);
        add(color_head, false, true);
    }
    if (film_damage) add(film_damage, true, true);
    if (print.include || state.film_breath.include) {
        film_saturation =
            std::make_shared<FilmSaturationKernel>(queue, state, none, none, wait, path);
        add(film_saturation, true, true);
    }
    // Last in the chain. `fuse_stream_out` and `hand_over_tail` both look for it behind the stages
    // they merge it with.
    if (stream_out) add(stream_out, state.output.space_active, true);
}

Base::~Base() = default;

// Works only once `overscan` exists, so the constructor calls it after creating that stage;
// without one it does nothing. The callback holds weak pointers for the same reason as the damage
// mask's.
template <class Stage>
void Base::take_overscan_mask(const std::shared_ptr<Stage>& stage) {
    if (!overscan || !stage) return;
    const std::weak_ptr<OverscanKernel> producer = overscan;
    const std::weak_ptr<Stage> consumer = stage;
    overscan->add_mask_callback([producer, consumer] {
        const auto p = producer.lock();
        const auto c = consumer.lock();
        if (p && c) c->set_overscan_mask(p->get_mask());
    });
}

// While overscan is on, the stage's region is left as it was, since the overscan mask then limits
// it. `region` must be set before update runs.
template <class Stage>
void Base::scale_rule(const State& state, const std::shared_ptr<Stage>& stage) {
    if (stage && !state.overscan.enabled) stage->set_region(region);
}

// Sets the enabled flag of every stage in the chain anew from the state. That is what brings back
// stages which an earlier update switched off by joining them to another one, so a new stage needs
// its own line here too.
void Base::update(const State& state) {
    const auto enable = [this](const auto& stage, bool flag) {
        if (stage) set_enabled(stage, flag);
    };
    const auto& input = state.input;
    const auto& print = state.print_options;

    const bool needs = needs_conversions(state);
    enable(stream_in, needs && input.space_active);

    give_state(film_compression, state);
    enable(film_compression, state.film_compression.enabled);

    const bool camera_on = input.space.type == 30 && input.camera.enabled;
    give_state(source_boost, state);
    // The camera profile takes a new state only while it is going to run; otherwise it keeps its
    // last one.
    if (camera_on) give_state(camera_profile, state);
    // At its neutral settings source boost only clamps the colour to 0..1: right after a
    // conversion that clamps it already, it would change nothing and stays out of the run.
    const bool clamped_before = stream_in && is_enabled(stream_in) && clamps_only(input.space);
    enable(source_boost,
           input.enabled && !(clamped_before && stage::identity_skip() &&
                              clamps_only(make_source_boost_options(state))));
    enable(camera_profile, camera_on);

    give_state(ca_reduction, state);
    enable(ca_reduction, input.ca_reduction.enabled);
    give_state(white_balance, state);
    enable(white_balance, input.enabled);
    // Needs the final flags of all the stages up to white balance, so it comes after they are set.
    join_input();

    // The mixer exists only when both effects are included, but it runs as soon as one of them is
    // on. In the usual single-effect build it is null and the two stages below are used instead.
    if (state.halation_options.enabled || state.bloom_options.enabled) {
        if (mixer) {
            scale_rule(state, mixer);
            mixer->set_state(state);
            enable(mixer, true);
        }
    } else {
        // With neither effect on the mixer would copy the picture: it stays out of the run.
        enable(mixer, !stage::identity_skip());
    }
    scale_rule(state, halation);
    give_state(halation, state);
    // A stage whose options leave the picture as it is stays out of the run (the conversions
    // around it still run, so the frame gets the bytes the stage would have passed on).
    enable(halation, state.halation_options.enabled && !stage::skips(make_halation_options(state)));
    scale_rule(state, bloom);
    give_state(bloom, state);
    enable(bloom, state.bloom_options.enabled && !stage::skips(make_bloom_options(state)));

    scale_rule(state, vignette);
    give_state(vignette, state);
    // Also stays off whenever overscan is on, whatever its own switch says.
    enable(vignette, state.vignette_options.enabled && !state.overscan.enabled &&
                         !stage::skips(make_vignette_options(state)));
    give_state(overscan, state);
    enable(overscan, state.overscan.enabled);

    const auto& grain = state.grain_options;
    scale_rule(state, film_grain);
    give_state(film_grain, state);
    enable(film_grain, grain.type == 0 && grain.enabled);
    give_state(scan_grain, state);
    enable(scan_grain, grain.type == 1 && grain.enabled);

    give_state(film_print, state);
    // Film breath alone is enough to run the print and its saturation, with the print's own switch
    // off.
    enable(film_print, (state.film_breath.enabled || print.enabled) &&
                           !stage::skips(make_film_print_options(state)));
    give_state(film_saturation, state);
    enable(film_saturation, state.film_breath.enabled || print.enabled);

    // With the linear print profile, normalising follows the film switch alone. Otherwise it needs
    // the film profile's `normalize` flag and also runs for a print without film: film off, print
    // on and `normalize` set gives a normalise pass with no film profile pass after it.
    if (print.print_media.profile.id == "linear") {
        enable(film_normalize, state.film.enabled);
    } else {
        enable(film_normalize,
               state.film.profile.normalize && (state.film.enabled || print.enabled));
    }
    // The two are built together, so this tests in effect whether the film part is included.
    if (film_profile && film_normalize) {
        film_profile->set_state(state);
        enable(film_profile, state.film.enabled);
    }
    give_state(print_profile, state);
    enable(print_profile, print.print_media.profile.is_exist && print.enabled);
    enable(cineon_stream, print.cineon_print_space && print.enabled);

    give_state(color_head, state);
    enable(color_head, state.film_breath.enabled || print.color_head.enabled);

    scale_rule(state, film_damage);
    give_state(film_damage, state);
    enable(film_damage, state.film_damage.enabled);

    give_state(film_expand, state);
    enable(film_expand, state.expand.enabled);

    // Uses the same `needs` as `stream_in`, but the output's own active flag, so one conversion
    // can run without the other.
    enable(stream_out, needs && state.output.space_active);
    // Comes last because it checks that no stage between halation and the conversion is enabled;
    // an earlier call would see flags from the previous update.
    fuse_stream_out();
}

bool Base::runs() const {
    // Counts flags as they stand after joining. A stage merged into another one's pass is off
    // here, but the stage that took it in is on.
    for (const auto& item : impl_->items)
        if (item->enabled) return true;
    return false;
}

bool Base::keeps_alpha() const {
    // The stages whose every pass writes each texel's alpha as they read it (or copies it).
    const std::shared_ptr<Kernel> keepers[] = {
        stream_in,   stream_out,     cineon_stream, source_boost, camera_profile,
        ca_reduction, white_balance, film_print,    film_normalize, film_profile,
        print_profile, film_expand,  color_head};
    // Stages switched off are passed over, so an idle chain keeps alpha. An entry that holds a
    // filter instead of a kernel counts as changing it.
    for (const auto& item : impl_->items) {
        if (!item->enabled) continue;
        if (!item->kernel ||
            std::find(std::begin(keepers), std::end(keepers), item->kernel) == std::end(keepers))
            return false;
    }
    return true;
}

bool Base::run_back_to_back(const std::shared_ptr<Kernel>& first,
                            const std::shared_ptr<Kernel>& second) const {
    const int a = get_index(first);
    const int b = get_index(second);
    const auto& items = impl_->items;
    // A stage that is not in the list has a negative index. The test `b <= a` covers a missing
    // `second` as well as a reversed order.
    if (a < 0 || b <= a || !items[std::size_t(a)]->enabled || !items[std::size_t(b)]->enabled)
        return false;
    // With `first` at 5 and `second` at 9, entries 6 to 8 must all be off; neighbours at 5 and 6
    // leave nothing to check.
    for (int i = a + 1; i < b; ++i)
        if (items[std::size_t(i)]->enabled) return false;
    return true;
}

void Base::join_input() {
    if (!white_balance) return;
    std::shared_ptr<StreamTransform> stream;
    std::shared_ptr<SourceBoost> boost;
    if (joined_passes() && is_enabled(white_balance)) {
        // The stages that run straight before the balance: source boost, and the conversion
        // before it (or straight before the balance).
        for (int i = get_index(white_balance) - 1; i >= 0; --i) {
            // Walks backwards over idle stages. With the camera profile and CA reduction off, it
            // takes the boost, goes on, takes the conversion and stops. With the camera profile on
            // it stops there at once and joins nothing, because the merged pass would skip over
            // that stage.
            const auto& item = impl_->items[std::size_t(i)];
            if (!item->enabled) continue;
            if (!boost && item->kernel == source_boost) {
                boost = source_boost;
                continue;
            }
            if (item->kernel == stream_in) stream = stream_in;
            break;
        }
    }
    // Set even when null, so that a pairing from an earlier update ends; otherwise white balance
    // would apply a stage that also runs by itself.
    white_balance->set_stream_in(stream);
    white_balance->set_source_boost(boost);
    if (stream) set_enabled(stream_in, false);
    if (boost) set_enabled(source_boost, false);
}

void Base::hand_over_tail(std::shared_ptr<FilmPrintKernel>& print,
                          std::shared_ptr<FilmSaturationKernel>& saturation,
                          std::shared_ptr<StreamTransform>& stream) {
    // Cleared first, so the caller gets null for whatever is not handed over.
    print.reset();
    saturation.reset();
    stream.reset();
    // Back from the last stage that runs, in chain order: the print, the saturation and the
    // output conversion, each only after those that follow it.
    for (auto it = impl_->items.rbegin(); it != impl_->items.rend(); ++it) {
        // With print, film profile, saturation and output conversion on, the walk takes the
        // conversion and the saturation, then stops at the film profile, so the print keeps its
        // own pass. If halation already took the conversion in, that stage is met first and
        // nothing is handed over.
        const auto& item = **it;
        if (!item.enabled) continue;
        if (!stream && !saturation && !print && item.kernel == stream_out) {
            stream = stream_out;
            continue;
        }
        if (!saturation && !print && item.kernel == film_saturation) {
            saturation = film_saturation;
            continue;
        }
        if (!print && item.kernel == film_print) print = film_print;
        break;
    }
    // Switched off after the walk, since the walk depends on the flags. The caller must now run
    // these stages itself, or the frame loses them; the next `Base::update` turns them on again.
    for (const std::shared_ptr<Kernel>& stage : {std::shared_ptr<Kernel>(print),
                                                std::shared_ptr<Kernel>(saturation),
                                                std::shared_ptr<Kernel>(stream)})
        if (stage) set_enabled(stage, false);
}

void Base::fuse_stream_out() {
    if (!stream_out || !halation) return;
    const bool fuse = joined_passes() && run_back_to_back(halation, stream_out);
    // Passing null undoes a fusion from an earlier update, in which case the conversion runs as
    // its own pass.
    halation->set_stream_out(fuse ? stream_out : nullptr);
    if (fuse) set_enabled(stream_out, false);
}

// ---- Post -----------------------------------------------------------------------------------

Post::Post(const void* queue, const State& state, const std::shared_ptr<TextureHolder>& source,
           const std::shared_ptr<TextureHolder>& unprocessed,
           const std::shared_ptr<TextureHolder>& destination, bool wait, const std::string& path)
    : Filter(queue, source, destination, wait, path) {
    set_name("Post Filter");
    const TexturePtr none;
    if (state.output.include) {
        // Takes the unprocessed frame besides the chain's own input, as the blend mixes the
        // processed picture with it.
        output_blend =
            std::make_shared<OutputBlendKernel>(queue, state, unprocessed, none, none, wait, path);
        add(output_blend, true, true);
    }
    if (state.gate_weave.include) {
        gate_weave = std::make_shared<GateWeaveKernel>(queue, state, none, none, wait, path);
        add(gate_weave, true, false);
    }
    const auto& output = state.output;
    if (output.false_colors.include || output.clipping_colors.include) {
        const auto& input = state.input;
        // The monitoring displays get a conversion pair of their own around them, built from the
        // input space. Without an input part there is none and they read the picture as it is.
        if (input.camera.include || input.include) {
            display_in = std::make_shared<StreamTransform>(queue, none, none, input.space, kInverse,
                                                           1.0f, wait, path);
            display_out = std::make_shared<StreamTransform>(queue, none, none, input.space,
                                                            kForward, 1.0f, wait, path);
            add(display_in, true, true);
        }
        if (output.false_colors.include) {
            false_colors = std::make_shared<FalseColorsKernel>(queue, none, none, wait, path);
            add(false_colors, true, false);
        }
        if (output.clipping_colors.include) {
            clipping_colors = std::make_shared<ClippingColorsKernel>(queue, none, none, wait, path);
            add(clipping_colors, true, true);
        }
        if (display_out) add(display_out, true, true);
    }
}

Post::~Post() = default;

void Post::update(const State& state) {
    // Gives the blend its options but not its enabled flag: `Film::update` sets that, as it
    // depends on what ran in `Base`.
    give_state(output_blend, state);
    // The frame's animated transform comes with the state it is updated with.
    give_state(gate_weave, state);
    if (gate_weave) set_enabled(gate_weave, state.gate_weave.enabled);
    if (false_colors) {
        false_colors->set_scale_enabled(state.output.false_colors.scale_enabled);
        set_enabled(false_colors, state.output.false_colors.enabled);
    }
    const auto& clipping = state.output.clipping_colors;
    if (clipping_colors) {
        clipping_colors->set_options({clipping.low, clipping.high});
        set_enabled(clipping_colors, clipping.enabled);
    }
    // One flag drives both conversions, so a picture converted for the displays is converted back
    // after them.
    const bool displays = state.output.false_colors.enabled || state.output.clipping_colors.enabled;
    if (display_in) set_enabled(display_in, displays);
    if (display_out) set_enabled(display_out, displays);
}

bool Post::runs() const {
    for (const auto& item : impl_->items)
        if (item->enabled) return true;
    return false;
}

// ---- Film -----------------------------------------------------------------------------------

Film::Film(const void* queue, const State& state, const std::shared_ptr<TextureHolder>& source,
           const std::shared_ptr<TextureHolder>& destination, const std::shared_ptr<Region>& region,
           bool wait, const std::string& path)
    : Filter(queue, source, destination, wait, path) {
    base_ = std::make_shared<Base>(queue, state, source, destination, wait, path);
    // The frame's source is passed twice: as the chain's input and as the unprocessed picture for
    // the blend. `Post` is not added to the list here; update does that when it has something to
    // run.
    post_ = std::make_shared<Post>(queue, state, source, source, destination, wait, path);
    set_name("Film Filter");
    add(std::static_pointer_cast<Filter>(base_), true, true);
    // Must be set before the update below, which hands the region to the masked stages.
    base_->region = region;
    update(state);
    report_missing("Film Filter", missing_stages());
}

Film::~Film() = default;

void Film::update(const State& state) {
    // `Base` goes first: the blend's flag and the handed-over stages are read from its enabled
    // flags.
    base_->update(state);
    post_->update(state);
    // At opacity 1 the output blend writes the processed colour with the frame's own alpha:
    // where every stage that runs kept the alpha, that is the processed frame as it stands.
    if (const auto& blend = post_->output_blend) {
        // Must be asked before `hand_over_tail` switches stages off. With print saturation on, for
        // example, `keeps_alpha` is false and the blend runs even at opacity 1 to restore the
        // frame's alpha; after the hand-over that stage would look idle.
        post_->set_enabled(blend, !(stage::identity_skip() &&
                                    keeps_processed(make_output_blend_options(state)) &&
                                    base_->keeps_alpha()));
        // Running, it takes the per-pixel stages that run straight before it into its pass.
        std::shared_ptr<FilmPrintKernel> print;
        std::shared_ptr<FilmSaturationKernel> saturation;
        std::shared_ptr<StreamTransform> stream;
        // Stages are handed over only when the blend runs to apply them. Otherwise the pointers
        // stay null, the stages keep their own passes in `Base`, and the call below clears what
        // the blend held before.
        if (joined_passes() && post_->is_enabled(blend)) base_->hand_over_tail(print, saturation, stream);
        blend->set_joined(print, saturation, stream);
    }
    // A post chain none of whose stages runs (the halation build's monitoring stages stay
    // off) would only copy the frame once more: it is left out of the list, so the base
    // chain writes straight into the destination.
    auto& items = impl_->items;
    const auto post = std::static_pointer_cast<Filter>(post_);
    const auto it = std::find_if(items.begin(), items.end(),
                                 [&](const auto& item) { return item->filter == post; });
    // Adding and erasing exclude each other, so `it` is not used after `add` may have changed the
    // list. Erasing drops only the entry: `post_` still owns the filter, and a later update can
    // list it again.
    const bool listed = it != items.end();
    if (post_->runs() && !listed) add(post, true, true);
    if (!post_->runs() && listed) items.erase(it);
}

void Film::set_source(const std::shared_ptr<TextureHolder>& source) {
    Filter::set_source(source);
    // The blend keeps its own reference to the unprocessed frame, so a new source has to reach it
    // too, or it would mix with the previous frame.
    if (post_->output_blend) post_->output_blend->set_original_source(source);
}

bool Film::changes_nothing(const State& state) {
    if (!state.enabled) return true;
    const auto off = [](bool include, bool enabled) { return !include || !enabled; };
    const auto& input = state.input;
    const auto& print = state.print_options;
    const auto& output = state.output;
    // The input stages and the conversions: absent, or none of them switched on.
    const bool conversions = input.include || input.camera.include;
    // Asks whether conversions are wanted without looking at the spaces' active flags, so it may
    // answer false for a frame that nothing touches. That costs a render but does not drop one.
    if (conversions && (needs_conversions(state) || (input.include && input.enabled) ||
                        (input.ca_reduction.include && input.ca_reduction.enabled)))
        return false;
    // The film stock stages read the print's switch as well as the film's.
    if (state.film.include && (state.film.enabled || print.enabled)) return false;
    const bool breath = state.film_breath.enabled;
    if ((print.include || state.film_breath.include) && (print.enabled || breath)) return false;
    if ((print.color_head.include || state.film_breath.include) &&
        (print.color_head.enabled || breath))
        return false;
    // The output blend at opacity 1 after nothing gives the frame back (see update).
    if (output.include && !(stage::identity_skip() &&
                            keeps_processed(make_output_blend_options(state))))
        return false;
    return off(state.film_compression.include, state.film_compression.enabled) &&
           off(state.halation_options.include, state.halation_options.enabled) &&
           off(state.bloom_options.include, state.bloom_options.enabled) &&
           off(state.vignette_options.include, state.vignette_options.enabled) &&
           off(state.overscan.include, state.overscan.enabled) &&
           off(state.grain_options.include, state.grain_options.enabled) &&
           off(state.expand.include, state.expand.enabled) &&
           off(state.film_damage.include, state.film_damage.enabled) &&
           off(state.gate_weave.include, state.gate_weave.enabled) &&
           off(output.false_colors.include, output.false_colors.enabled) &&
           off(output.clipping_colors.include, output.clipping_colors.enabled);
}

// Both halves have to be asked: when the blend takes over the last running stages of `Base`,
// `Base` has nothing enabled although the frame still changes.
bool Film::runs_nothing() const { return !base_->runs() && !post_->runs(); }

std::vector<std::string> Film::missing_stages() const {
    std::vector<std::string> all = base_->missing_stages();
    all.insert(all.end(), post_->missing_stages().begin(), post_->missing_stages().end());
    return all;
}

}  // namespace kopravel::processor
