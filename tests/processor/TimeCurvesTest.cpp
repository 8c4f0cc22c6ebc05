#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include "kopravel/processor/TimeCurves.h"

using kopravel::State;
using kopravel::TimeCurves;
using kopravel::states::PatchState;

namespace {

State breath_state(bool print_enabled, bool head_enabled) {
    State s;
    s.film_breath.include = true;
    s.film_breath.enabled = true;
    s.print_options.enabled = print_enabled;
    s.print_options.color_head.enabled = head_enabled;
    return s;
}

// Replaces the registry's damage types with n types of our own.
void add_damage_types(State& s, int n) {
    s.film_damage.damage_types.clear();
    for (int i = 0; i < n; ++i) {
        PatchState type;
        type.id = "type" + std::to_string(i);
        type.amount_factor = 0.5f;
        s.film_damage.set_damage_type(type);
    }
}

}  // namespace

TEST(TimeCurves, FilmBreathWithZeroImpact) {
    struct Case {
        bool print, head;
    };
    for (const auto c : {Case{false, false}, Case{true, true}}) {
        State s = breath_state(c.print, c.head);
        s.film_breath.impact.value = 0;  // maps to 0
        s.print_options.exposure = 0.3f;
        s.print_options.tonal_contrast.value = 7;
        s.print_options.color_head.yellow.value = 5;
        s.print_options.color_head.magenta.value = -5;
        s.print_options.color_head.cyan.value = 2;
        TimeCurves curves;
        curves.update(s);
        const auto& p = s.print_options;
        EXPECT_EQ(p.exposure, c.print ? 0.3f : 0.0f);
        EXPECT_EQ(p.tonal_contrast.value, c.print ? 7.0f : 0.0f);
        EXPECT_EQ(p.color_head.yellow.value, c.head ? 5.0f : 0.0f);
        EXPECT_EQ(p.color_head.magenta.value, c.head ? -5.0f : 0.0f);
        EXPECT_EQ(p.color_head.cyan.value, c.head ? 2.0f : 0.0f);
    }
}

TEST(TimeCurves, SequencesContinueAcrossUpdatesWithinTheirRanges) {
    State base = breath_state(false, false);
    base.film_breath.period = 4;
    base.film_breath.length = 3;
    const float m = base.film_breath.exposure.impact.map();
    TimeCurves curves;
    std::vector<float> values;
    for (int i = 0; i < 12; ++i) {
        State s = base;
        curves.update(s);
        values.push_back(s.print_options.exposure);
        EXPECT_LE(std::fabs(s.print_options.exposure), m);
        EXPECT_LE(std::fabs(s.print_options.color_head.yellow.value),
                  base.film_breath.color.impact.map());
    }
    EXPECT_EQ(values[0], 0.0f);  // a cycle starts at the initial value
    // A curve that restarted on every update would return its initial value each time.
    EXPECT_GE(std::count_if(values.begin(), values.end(), [](float v) { return v != 0.0f; }), 6);
    // Linear between keys every 4 calls: equal steps inside each segment.
    for (int segment = 0; segment < 3; ++segment) {
        const int k = segment * 4;
        const float step = values[k + 1] - values[k];
        EXPECT_NEAR(values[k + 2] - values[k + 1], step, 1e-6f) << segment;
        EXPECT_NEAR(values[k + 3] - values[k + 2], step, 1e-6f) << segment;
    }
}

TEST(TimeCurves, GateWeave) {
    struct Case {
        const char* what;
        bool enabled, auto_zoom;
        float opacity;
        bool moves;
    };
    const Case cases[] = {
        {"disabled", false, true, 100, false},
        {"zero output opacity", true, true, 0, false},
        {"enabled", true, true, 100, true},
        {"enabled without auto zoom", true, false, 100, true},
    };
    for (const auto& c : cases) {
        TimeCurves curves;
        bool moved = false;
        for (int i = 0; i < 6; ++i) {
            State s;
            s.gate_weave.include = true;
            s.gate_weave.enabled = c.enabled;
            s.gate_weave.auto_zoom = c.auto_zoom;
            s.gate_weave.period = 1;
            s.output.opacity.value = c.opacity;
            curves.update(s);
            const auto& g = s.gate_weave;
            const float mx = g.translate_curve_x.impact.map();
            const float mr = g.rotate.impact.map();
            EXPECT_LE(std::fabs(g.translate_x), mx) << c.what;
            EXPECT_LE(std::fabs(g.translate_y), mx) << c.what;
            EXPECT_LE(std::fabs(g.angle), mr) << c.what;
            moved |= g.translate_x != 0 || g.translate_y != 0 || g.angle != 0;
            if (c.moves && c.auto_zoom) {
                const float expected =
                    1.0f / (std::max(std::sqrt(mx), std::fabs(std::tan(mr))) + 1.0f);
                EXPECT_NEAR(g.scale, expected, 1e-6f) << c.what;
            } else {
                EXPECT_EQ(g.scale, 1.0f) << c.what;
            }
        }
        EXPECT_EQ(moved, c.moves) << c.what;
    }
}

TEST(TimeCurves, FilmDamageFactors) {
    struct Case {
        const char* what;
        bool freeze, amount_jitter;
        int period;
    };
    const Case cases[] = {
        {"frozen", true, true, 4},
        {"period 1", false, true, 1},
        {"no jitter", false, false, 4},
        {"jitter", false, true, 2},
    };
    for (const auto& c : cases) {
        TimeCurves curves;
        for (int i = 0; i < 20; ++i) {
            State s;
            add_damage_types(s, i < 10 ? 3 : 4);  // a fourth type later reuses curve 0
            s.film_damage.enabled = true;
            s.film_damage.freeze = c.freeze;
            s.film_damage.amount_jitter = c.amount_jitter;
            s.film_damage.period = c.period;
            curves.update(s);
            for (const auto& type : s.film_damage.get_damage_types()) {
                if (c.freeze) {
                    EXPECT_EQ(type.amount_factor, 0.5f) << c.what;
                } else if (!c.amount_jitter || c.period < 2) {
                    EXPECT_EQ(type.amount_factor, 1.0f) << c.what;
                } else {
                    EXPECT_GE(type.amount_factor, 0.01f) << c.what;
                    EXPECT_LE(type.amount_factor, 1.0f) << c.what;
                }
            }
        }
    }
}

TEST(TimeCurves, ColourHeadResetKeepsIncludeFlag) {
    for (bool include : {false, true}) {
        State s;
        s.print_options.enabled = false;
        s.print_options.color_head.include = include;
        s.print_options.color_head.yellow.value = 9;
        s.print_options.exposure = 2;
        TimeCurves curves;
        curves.update(s);
        const auto& reference = kopravel::default_state().print_options;
        EXPECT_EQ(s.print_options.color_head.include, include);
        EXPECT_EQ(s.print_options.color_head.yellow, reference.color_head.yellow);
        EXPECT_EQ(s.print_options.exposure, reference.exposure);
    }
}

// Instances render at once: each has its own curves, all draw from the one shared engine, and
// two render threads may update the same instance's curves. Run under ThreadSanitizer too.
TEST(TimeCurves, InstancesUpdatingAtOnceShareTheEngineSafely) {
    State s = breath_state(false, false);
    s.gate_weave.include = s.gate_weave.enabled = true;
    s.film_damage.enabled = true;
    s.film_damage.amount_jitter = true;
    s.film_damage.period = 3;
    add_damage_types(s, 2);
    TimeCurves shared;
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&s, &shared, t] {
            TimeCurves own;
            for (int i = 0; i < 50; ++i) {
                State frame = s;
                (t % 2 ? own : shared).update(frame);
                const float m = frame.gate_weave.translate_curve_x.impact.map();
                EXPECT_LE(std::fabs(frame.gate_weave.translate_x), m);
                EXPECT_TRUE(std::isfinite(frame.print_options.exposure));
            }
        });
    for (auto& t : threads) t.join();
}
