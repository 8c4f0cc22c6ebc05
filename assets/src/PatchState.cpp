/*
 * Hashes a patch state's id, and no other field, into its key.
 */
#include "kopravel/states/PatchState.h"

#include "kopravel/Hash.h"

namespace kopravel::states {

std::uint64_t PatchState::get_key() const { return fnv1a64(id); }

}  // namespace kopravel::states
