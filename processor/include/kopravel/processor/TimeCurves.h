#pragma once
// Per-instance animation: film breath, gate weave and film damage values that wander
// from render to render. update() writes this render's animated values into a State.

#include <array>
#include <memory>
#include <mutex>
#include <vector>

#include "kopravel/State.h"
#include "kopravel/gpu/RandomTimeCurve.h"

namespace kopravel {

class TimeCurves {
public:
    // Curve slots: film breath 0 exposure, 1 contrast, 2 yellow, 3 magenta, 4 cyan;
    // gate weave 5 horizontal, 6 vertical translation, 7 rotation.
    static constexpr std::size_t kSlots = 8;

    TimeCurves();

    // Advances every curve one step and writes the values into the state. Called once
    // per render after the tool contexts (lock order: instance mutex, then this one).
    void update(State& state);

private:
    using Curve = std::unique_ptr<RandomTimeCurveProtocol>;

    std::array<Curve, kSlots> curves_;
    std::vector<Curve> damage_curves_;
    const State reference_;  // the default State; never changed
    std::mutex mutex_;
};

}  // namespace kopravel
