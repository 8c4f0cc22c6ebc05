/*
 * Defines the built-in dust, hairs and scratches patches and serves their bundles by key. The
 * definition table feeds one shared repository, whose constructor makes a bundle per row and files
 * it under the hash of its state's id. Callers get keys from get_ids, in table order, and pass
 * them to find.
 */
#include "kopravel/assets/PatchRepository.h"

#include <algorithm>

namespace kopravel {

namespace {

states::PatchState make_state(const char* name, const char* id, bool warp_and_rotate, float amount,
                              float size_balance, states::MappedRange scale) {
    states::PatchState s;
    s.enabled = true;
    s.name = name;
    s.id = id;
    s.random_warp = warp_and_rotate;
    s.random_angle = warp_and_rotate;
    s.amount = {amount, 0.0f, 128.0f, 0.0f, 128.0f};
    s.size_balance = {size_balance, 0.0f, 100.0f, 0.0f, 1.0f};
    s.scale = scale;
    return s;
}

}  // namespace

const states::PatchState& dust_patch_state() {
    static const states::PatchState state =
        make_state("Dust", "dust", true, 4.0f, 50.0f, {50.0f, 0.0f, 100.0f, 0.0f, 2.0f});
    return state;
}

const states::PatchState& hairs_patch_state() {
    static const states::PatchState state =
        make_state("Hairs", "hairs", true, 4.0f, 50.0f, {50.0f, 0.0f, 100.0f, 0.0f, 2.0f});
    return state;
}

const states::PatchState& scratches_patch_state() {
    static const states::PatchState state =
        make_state("Scratches", "scratches", false, 2.0f, 25.0f, {20.0f, 0.0f, 100.0f, 0.0f, 1.0f});
    return state;
}

const std::vector<PatchBundleDefinition>& patch_bundle_definitions() {
    static const std::vector<PatchBundleDefinition> table{
        {dust_patch_state(), &dust_images(), {0, 1}},
        {hairs_patch_state(), &hairs_images(), {0, 1}},
        {scratches_patch_state(), &scratches_images(), {0, 1}},
    };
    return table;
}

PatchRepository::PatchRepository(const std::vector<PatchBundleDefinition>& definitions)
    : impl_(std::make_shared<impl::patch_repo_impl>()) {
    for (const PatchBundleDefinition& def : definitions) {
        // A definition with a null image table still gets a bundle, one that reports no sizes and
        // returns null images.
        static const ImageTable no_images;
        auto bundle = std::make_shared<const PatchBundle>(
            def.state, def.images ? *def.images : no_images, def.modes);
        // The bundle stamps this same key on its images as bundle_key, so find can lead from an
        // image back to its bundle. If two definitions share an id, the later bundle replaces the
        // earlier one in the map.
        const std::uint64_t key = def.state.get_key();
        impl_->bundles[key] = std::move(bundle);
        impl_->keys.push_back(key);
    }
}

const PatchRepository& PatchRepository::instance() { return impl::patch_repo_impl::instance(); }

const PatchRepository& impl::patch_repo_impl::instance() {
    static const PatchRepository repository(patch_bundle_definitions());
    return repository;
}

std::vector<std::uint64_t> PatchRepository::get_ids(const std::vector<std::int32_t>& modes) const {
    // No modes means no filter, so the full key list is returned.
    if (modes.empty()) return impl_->keys;
    std::vector<std::uint64_t> ids;
    for (const std::uint64_t key : impl_->keys) {
        const auto it = impl_->bundles.find(key);
        if (it == impl_->bundles.end()) continue;
        const std::vector<std::int32_t> supported = it->second->get_modes();
        // A key is added once for each requested mode it supports, so asking for {0, 1} lists each
        // built-in key twice.
        for (const std::int32_t mode : modes) {
            if (std::find(supported.begin(), supported.end(), mode) != supported.end())
                ids.push_back(key);
        }
    }
    return ids;
}

std::shared_ptr<const PatchBundle> PatchRepository::find(std::uint64_t key) const {
    const auto it = impl_->bundles.find(key);
    // An unknown key yields null, so callers must check the result.
    return it == impl_->bundles.end() ? nullptr : it->second;
}

}  // namespace kopravel
