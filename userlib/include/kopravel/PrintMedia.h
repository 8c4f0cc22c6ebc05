#pragma once
// The print media offered by the print stage: three built in, then every
// print stock of the print profile store.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kopravel/platform/ProfileInfo.h"

namespace kopravel {

namespace platform::film {
class ProfileStorage;
}

struct PrintMedia {
    std::string id;
    std::string caption;
    // The stored profile's local path (relative to the user container); empty for a built-in.
    std::string path;
    std::uint64_t hash = 0;
    bool is_builtin = false;
    bool compensate_paper = false;
    bool normalize = false;
    bool iso_index_enabled = false;
    bool cineon_print_space = false;
    bool in_user_container = false;

    bool operator==(const PrintMedia&) const = default;
};

// The list is shared by every plug-in instance: readers take an immutable
// snapshot, writers build a new list and swap it in under the lock, so a
// rebuild never disturbs a render that is reading.
class PrintMediaList {
public:
    using Entries = std::vector<PrintMedia>;

    // Holds the three built-in media.
    PrintMediaList();

    // The process-wide list, made on first use.
    static PrintMediaList& instance();

    // Back to the three built-in media.
    void reload();
    // Inserts a stored stock before the last entry (appends to an empty list).
    void add(const platform::FilmProfileInfo& profile);
    // reload, then add every stock the print store lists and can fetch, all
    // published at once.
    void rebuild(platform::film::ProfileStorage& print_storage);
    // Empties the list (a fresh list is never empty; this serves tests and add's contract).
    void clear();

    // An immutable snapshot of the entries in order.
    std::shared_ptr<const Entries> entries() const;

    static Entries builtin_entries();
    static PrintMedia make_stored(const platform::FilmProfileInfo& profile);

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const Entries> entries_;
};

}  // namespace kopravel
