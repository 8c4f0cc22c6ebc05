#include "StateAssets.h"

#include "kopravel/State.h"

namespace kopravel::detail {

// The asset registries are not linked yet: the damage-type list stays empty and the
// overscan record keeps the built-in default gate id.
void apply_asset_defaults(State& /*state*/) {}

}  // namespace kopravel::detail
