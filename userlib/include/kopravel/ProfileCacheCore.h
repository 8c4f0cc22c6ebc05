#pragma once
// The process-wide profile caches load each profile file once per colour
// space, mode and command queue. This is their GPU-free core: the key, the
// map and its lock, the file test and the rules of what is kept.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "kopravel/Hash.h"
#include "kopravel/platform/Platform.h"

namespace kopravel {

// hash(path) + hash(space id) + mode + 10 * queue handle + 100000 * space type,
// in unsigned 64-bit arithmetic with wrap-around. The cipher key and the cache
// folder do not enter it.
inline std::uint64_t profile_cache_key(const std::string& path, const std::string& space_id,
                                       int mode, const void* command_queue, int space_type) {
    return fnv1a64(path) + fnv1a64(space_id) +
           static_cast<std::uint64_t>(static_cast<std::int64_t>(mode)) +
           10ull * static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(command_queue)) +
           100000ull * static_cast<std::uint64_t>(static_cast<std::int64_t>(space_type));
}

template <typename Profile>
class ProfileCacheCore {
public:
    // Gives the cached profile of the key, or reads and makes it:
    //   read() -> Expected<record>; make(record) -> {shared profile, keep}.
    // An empty or missing path gives nothing without taking the lock; a failed
    // read gives nothing and keeps nothing; a profile is kept when make says so.
    // The lock is held through the whole read and upload, so a profile is made
    // once even when several renders ask at the same time.
    template <typename Read, typename Make>
    std::shared_ptr<Profile> get(std::uint64_t key, const std::string& path, Read&& read,
                                 Make&& make) {
        if (path.empty()) return nullptr;
        if (platform::check_access(path, platform::kAccessExists)) return nullptr;
        std::lock_guard lock(mutex_);
        if (auto it = profiles_.find(key); it != profiles_.end()) return it->second;
        auto record = read();
        if (!record) return nullptr;
        auto [profile, keep] = make(*record);
        if (profile && keep) profiles_[key] = profile;
        return profile;
    }

    // Drops every cached profile; profiles still held elsewhere stay alive.
    void clear() {
        std::lock_guard lock(mutex_);
        profiles_.clear();
    }

    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return profiles_.size();
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::uint64_t, std::shared_ptr<Profile>> profiles_;
};

// The film profile a new profile choice defaults to when the film store holds it.
namespace platform {
inline const std::string default_film_profile_id = "kodak-vision3-250d";
}

}  // namespace kopravel
