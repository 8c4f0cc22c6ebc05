#pragma once
// The built-in damage types (Dust, Hairs, Scratches) and the process-wide
// repository of their patch bundles.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "kopravel/assets/PatchBundle.h"
#include "kopravel/states/Records.h"

namespace kopravel {

struct PatchBundleDefinition {
    states::PatchState state;
    const ImageTable* images = nullptr;
    std::vector<std::int32_t> modes;
};

// Default settings of the three built-in damage types.
const states::PatchState& dust_patch_state();
const states::PatchState& hairs_patch_state();
const states::PatchState& scratches_patch_state();

// The built-in table: Dust, Hairs, Scratches, in that order.
const std::vector<PatchBundleDefinition>& patch_bundle_definitions();

namespace impl {
class patch_repo_impl;
}

class PatchRepository {
public:
    explicit PatchRepository(const std::vector<PatchBundleDefinition>& definitions);

    // The process-wide repository over the built-in table, built on first use.
    static const PatchRepository& instance();

    // With no modes: every key in table order. Otherwise, per bundle in table order and
    // per requested mode in order, the bundle's key once for every mode it supports.
    std::vector<std::uint64_t> get_ids(const std::vector<std::int32_t>& modes = {}) const;
    // The bundle of that key, or empty.
    std::shared_ptr<const PatchBundle> find(std::uint64_t key) const;

private:
    std::shared_ptr<impl::patch_repo_impl> impl_;
};

namespace impl {

class patch_repo_impl {
public:
    static const PatchRepository& instance();

    std::vector<std::uint64_t> keys;
    std::map<std::uint64_t, std::shared_ptr<const PatchBundle>> bundles;
};

}  // namespace impl

}  // namespace kopravel
