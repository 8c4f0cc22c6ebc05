/*
 * Gives each new State its asset-based defaults and offers one shared, unchanging default State,
 * built on first use.
 */
#include "kopravel/State.h"

#include "StateAssets.h"

namespace kopravel {

namespace states {

bool Input::operator==(const Input& other) const {
    // Type and id alone identify a space here; a different name or transform does not make two
    // inputs unequal.
    const auto same_space = [](const StreamSpace& a, const StreamSpace& b) {
        return a.type == b.type && a.id == b.id;
    };
    return include == other.include && enabled == other.enabled &&
           precision_half == other.precision_half && space_active == other.space_active &&
           same_space(space, other.space) && same_space(default_space, other.default_space) &&
           camera == other.camera && wb == other.wb && ca_reduction == other.ca_reduction &&
           developer == other.developer;
}

}  // namespace states

State::State() { detail::apply_asset_defaults(*this); }

const State& default_state() {
    static const State state;
    return state;
}

}  // namespace kopravel
