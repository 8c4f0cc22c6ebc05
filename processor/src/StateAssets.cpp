/*
 * Copies the built-in damage types and the default gate id from their registries into a State.
 */
#include "StateAssets.h"

#include "kopravel/State.h"
#include "kopravel/assets/Gates.h"
#include "kopravel/assets/PatchRepository.h"

namespace kopravel::detail {

void apply_asset_defaults(State& state) {
    const auto& patches = PatchRepository::instance();
    for (const auto key : patches.get_ids({})) {
        // Ids without a bundle are skipped, and a repeated damage-type id replaces the earlier
        // entry.
        if (const auto bundle = patches.find(key))
            state.film_damage.set_damage_type(bundle->get_state());
    }
    // If the default gate is not found, the overscan id keeps its earlier value.
    if (const auto gate = GateRepository::instance().find(GateRepository::default_gate_id()))
        state.overscan.id = gate->id;
}

}  // namespace kopravel::detail
