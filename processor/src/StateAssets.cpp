#include "StateAssets.h"

#include "kopravel/State.h"

#if KOPRAVEL_STATE_WITH_REGISTRIES
#include "kopravel/assets/Gates.h"
#include "kopravel/assets/PatchRepository.h"
#endif

namespace kopravel::detail {

#if KOPRAVEL_STATE_WITH_REGISTRIES

void apply_asset_defaults(State& state) {
    const auto& patches = PatchRepository::instance();
    for (const auto key : patches.get_ids({})) {
        if (const auto bundle = patches.find(key))
            state.film_damage.set_damage_type(bundle->get_state());
    }
    if (const auto gate = GateRepository::instance().find(GateRepository::default_gate_id()))
        state.overscan.id = gate->id;
}

#else

// Built without the asset registries: no damage types, and the overscan record keeps
// the default gate's id.
void apply_asset_defaults(State& /*state*/) {}

#endif

}  // namespace kopravel::detail
