/*
 * Keeps the process-wide list of print media: three built-in entries plus entries made from stored
 * profiles. The vector sits behind a shared pointer to const, and a change builds a new vector and
 * swaps the pointer under mutex_, so a reader holding the previous vector is not disturbed.
 * rebuild() brings the profile store into the list, while reload() returns to the built-ins.
 */
#include "kopravel/PrintMedia.h"

#include "kopravel/Hash.h"
#include "kopravel/platform/ProfileStorage.h"

namespace kopravel {
namespace {

PrintMedia builtin(const char* id, const char* caption, bool compensate_paper, bool normalize,
                   bool cineon) {
    PrintMedia m;
    m.id = id;
    m.caption = caption;
    m.hash = fnv1a64(m.id);
    m.is_builtin = true;
    m.compensate_paper = compensate_paper;
    m.normalize = normalize;
    m.iso_index_enabled = false;
    m.cineon_print_space = cineon;
    m.in_user_container = true;
    return m;
}

// Stored media go before the last entry, which keeps the built-in paper at the end: adding A and
// then B to linear, film-log, paper gives linear, film-log, A, B, paper. An empty list has no last
// entry to step back from, hence the separate branch.
void insert_stored(PrintMediaList::Entries& entries, const platform::FilmProfileInfo& profile) {
    PrintMedia m = PrintMediaList::make_stored(profile);
    if (entries.empty()) {
        entries.push_back(std::move(m));
    } else {
        entries.insert(entries.end() - 1, std::move(m));
    }
}

}  // namespace

PrintMediaList::PrintMediaList() : entries_(std::make_shared<const Entries>(builtin_entries())) {}

PrintMediaList& PrintMediaList::instance() {
    static PrintMediaList list;
    return list;
}

PrintMediaList::Entries PrintMediaList::builtin_entries() {
    return {
        builtin("linear", "Linear", false, true, false),
        builtin("cineon:film-log", "Cineon Film Log", true, false, true),
        builtin("kodak:endura-glossy:paper", "Kodak Endura Glossy Paper", false, false, false),
    };
}

PrintMedia PrintMediaList::make_stored(const platform::FilmProfileInfo& profile) {
    PrintMedia m;
    m.id = profile.id;
    m.caption = profile.caption;
    m.path = profile.local_path;
    m.hash = fnv1a64(m.id);
    m.is_builtin = false;
    m.compensate_paper = true;
    m.normalize = false;
    m.iso_index_enabled = true;
    m.cineon_print_space = false;
    m.in_user_container = true;
    return m;
}

void PrintMediaList::reload() {
    auto fresh = std::make_shared<const Entries>(builtin_entries());
    std::lock_guard lock(mutex_);
    entries_ = std::move(fresh);
}

void PrintMediaList::clear() {
    std::lock_guard lock(mutex_);
    entries_ = std::make_shared<const Entries>();
}

void PrintMediaList::add(const platform::FilmProfileInfo& profile) {
    std::lock_guard lock(mutex_);
    // Copies the current vector instead of changing it, because callers of entries() may still be
    // reading it.
    auto next = std::make_shared<Entries>(*entries_);
    insert_stored(*next, profile);
    entries_ = std::move(next);
}

void PrintMediaList::rebuild(platform::film::ProfileStorage& print_storage) {
    // The store is read outside the list's lock; only the swap is guarded.
    auto next = std::make_shared<Entries>(builtin_entries());
    for (const auto& info : print_storage.get_profiles()) insert_stored(*next, info);
    std::lock_guard lock(mutex_);
    entries_ = std::move(next);
}

// The lock covers just the pointer copy. The returned snapshot stays valid and unchanged however
// often the list is swapped afterwards.
std::shared_ptr<const PrintMediaList::Entries> PrintMediaList::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

}  // namespace kopravel
