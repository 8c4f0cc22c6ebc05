#pragma once
// The parts of the default State that come from the built-in asset registries.

namespace kopravel {
class State;
namespace detail {
// Fills the damage types from the damage-type registry and takes the overscan gate id
// from the gate registry.
void apply_asset_defaults(State& state);
}  // namespace detail
}  // namespace kopravel
