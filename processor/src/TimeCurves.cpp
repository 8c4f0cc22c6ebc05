/*
 * Animates a State by drawing from random curves: film breath moves exposure, contrast and the
 * colour head, gate weave moves the picture, and film damage varies its amounts. Each update first
 * fits the curves to the current settings, then works out the strengths, then draws values and
 * writes them into the State. The curves live on between calls and are shared under one mutex, so
 * each result depends on the calls before it.
 */
#include "kopravel/processor/TimeCurves.h"

#include <algorithm>
#include <cmath>

namespace kopravel {

namespace {

// These numbers index both range_m and curves_, and the order carries meaning: slots up to kCyan
// belong to breath, the rest to weave.
enum Slot : std::size_t {
    kExposure = 0,
    kContrast = 1,
    kYellow = 2,
    kMagenta = 3,
    kCyan = 4,
    kTranslateX = 5,
    kTranslateY = 6,
    kRotate = 7,
};

constexpr float kDamageMin = -0.5f;
constexpr float kDamageMax = 1.3f;

}  // namespace

TimeCurves::TimeCurves() : reference_(default_state()) {}

// Values of an enabled print stage or colour head are added to, not replaced, so the caller should
// pass a State with its base values; passing the same one again piles up the offsets.
void TimeCurves::update(State& state) {
    std::lock_guard lock(mutex_);

    auto& breath = state.film_breath;
    auto& weave = state.gate_weave;
    auto& damage = state.film_damage;
    auto& print = state.print_options;
    auto& head = print.color_head;

    // 1. Ranges (-m, m) of the six animated quantities.
    const float exposure_m = breath.exposure.impact.map();
    const float contrast_m = breath.contrast.impact.map();
    const float color_m = breath.color.impact.map();
    // The three colours share one range but have separate curves, so they drift independently.
    const float range_m[kSlots] = {exposure_m,
                                   contrast_m,
                                   color_m,
                                   color_m,
                                   color_m,
                                   weave.translate_curve_x.impact.map(),
                                   weave.translate_curve_y.impact.map(),
                                   weave.rotate.impact.map()};

    // 2. and 3. Create or re-parameterise: slot 0, the damage curves, slots 1 to 7.
    const auto prepare = [&](std::size_t slot) {
        const bool is_breath = slot <= kCyan;
        const int period = is_breath ? breath.period : weave.period;
        const int count = is_breath ? breath.length : weave.length;
        const float m = range_m[slot];
        // An existing curve is given new parameters instead of being replaced, so the object lives
        // on when settings change.
        if (curves_[slot])
            curves_[slot]->update(-m, m, period, count);
        else
            curves_[slot] = std::make_unique<RandomTimeCurve>(-m, m, 0.0f, period, count, false);
    };
    prepare(kExposure);
    if (damage_curves_.empty()) {
        // At least one curve is made, so the modulo in step 8 does not divide by zero. The number
        // is fixed here: with two curves, a sixth damage type (k = 5) uses curve 1.
        const std::size_t n = std::max<std::size_t>(damage.get_damage_types().size(), 1);
        for (std::size_t i = 0; i < n; ++i) {
            damage_curves_.push_back(std::make_unique<RandomTimeCurve>(
                kDamageMin, kDamageMax, 1.0f, damage.period, damage.length, damage.period_jitter));
        }
    } else {
        for (auto& curve : damage_curves_)
            curve->update(kDamageMin, kDamageMax, damage.period, damage.length,
                          damage.period_jitter);
    }
    for (std::size_t slot = kContrast; slot < kSlots; ++slot) prepare(slot);

    // 4. Strengths.
    const float b = breath.enabled ? breath.impact.map() : 0.0f;
    const float w = weave.enabled ? weave.impact.map() * state.output.opacity.map() : 0.0f;
    const float d = damage.enabled ? state.output.opacity.map() : 0.0f;

    // 5. Print exposure and contrast.
    if (print.enabled) {
        print.exposure += curves_[kExposure]->next() * b;
        print.tonal_contrast.value += curves_[kContrast]->next() * b;
    } else if (breath.enabled) {
        print.exposure = curves_[kExposure]->next() * b;
        print.tonal_contrast.value = curves_[kContrast]->next() * b;
    } else {
        print.exposure = reference_.print_options.exposure;
        print.tonal_contrast = reference_.print_options.tonal_contrast;
    }

    // 6. Colour head. The reset keeps the record's include flag: whether the stage
    // exists is the tool set's decision, not the animation's.
    if (head.enabled) {
        head.yellow.value += curves_[kYellow]->next() * b;
        head.magenta.value += curves_[kMagenta]->next() * b;
        head.cyan.value += curves_[kCyan]->next() * b;
    } else if (breath.enabled) {
        head.yellow.value = curves_[kYellow]->next() * b;
        head.magenta.value = curves_[kMagenta]->next() * b;
        head.cyan.value = curves_[kCyan]->next() * b;
    } else {
        const bool include = head.include;
        head = reference_.print_options.color_head;
        head.include = include;
    }

    // 7. Gate weave.
    weave.translate_x = curves_[kTranslateX]->next() * w;
    weave.translate_y = curves_[kTranslateY]->next() * w;
    weave.angle = curves_[kRotate]->next() * w;
    // Based on the curves' maxima, not on the current draw, so the zoom does not follow each
    // frame's movement.
    const float t = std::sqrt(std::max(std::fabs(curves_[kTranslateX]->get_max()),
                                       std::fabs(curves_[kTranslateY]->get_max())));
    const float a = std::fabs(std::tan(std::fabs(curves_[kRotate]->get_max())));
    // Shrinks the scale as the possible movement grows. With w = 1, translation maxima 0.0625 and
    // 0.01 and no rotation, t is 0.25 and the scale is 1 / 1.25 = 0.8.
    weave.scale = (weave.auto_zoom && weave.enabled) ? 1.0f / (w * std::max(t, a) + 1.0f) : 1.0f;
    // w is 0 here already, but a negative draw times 0 gives -0; this leaves plain zeros.
    if (!weave.enabled) {
        weave.translate_x = 0.0f;
        weave.translate_y = 0.0f;
        weave.angle = 0.0f;
    }

    // 8. Film damage: the per-frame amount factor of every damage type.
    if (damage.enabled && !damage.freeze) {
        // Works on a copy and writes each entry back by id, because the accessors hold the
        // record's lock only for the length of one call.
        auto types = damage.get_damage_types();
        for (std::size_t k = 0; k < types.size(); ++k) {
            float factor = 1.0f;
            if (damage.amount_jitter) {
                // A period below 2 gives the full amount without drawing from the curve or
                // applying opacity.
                const float x = damage.period < 2
                                    ? 1.0f
                                    : damage_curves_[k % damage_curves_.size()]->next() * d;
                // The curve's range is wider than this one, so draws are cut at both ends: with d
                // = 1, 1.3 becomes 1 and -0.5 becomes 0.01. The factor therefore does not reach 0.
                factor = std::clamp(x, 0.01f, 1.0f);
            }
            types[k].amount_factor = factor;
            damage.set_damage_type(types[k]);
        }
    }
}

}  // namespace kopravel
