#pragma once
// The local catalogues of installed profiles: one SQLite file per kind in the
// user container. The plug-in opens them read-only; the writable mode (schema
// creation, the start-up pass and the re-write of records) serves the
// profile-download application's side of the same files.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "kopravel/Error.h"
#include "kopravel/platform/ProfileInfo.h"

namespace kopravel::platform {

// 64-bit FNV-1a of the id's bytes: the key of every lookup by id.
std::uint64_t profile_id_hash(const std::string& id);

namespace film {

class ProfileStorage {
public:
    ProfileStorage(const std::string& container_dir, bool read_only);
    virtual ~ProfileStorage() = default;
    ProfileStorage(const ProfileStorage&) = delete;
    ProfileStorage& operator=(const ProfileStorage&) = delete;

    // Ids of the actual, video-enabled profiles (published ones only unless the
    // environment variable KOPRAVEL_TEST_MODE_PROFILES exists), by id; an id
    // stored in several revisions is listed once. Empty when the query fails.
    std::vector<std::string> get_profile_ids();
    // The records of the listed profiles, in list order, as `get_profile` (id, -1) gives each
    // (a record that does not decode is left out), read over one opening of the file: a
    // listing of ten thousand profiles opened the file ten thousand times. Empty when the
    // listing fails.
    std::vector<FilmProfileInfo> get_profiles();
    // The highest actual revision of the id: 602 "Film profile has not been
    // found..." when there is none, 400 on a database or decoding failure.
    Expected<FilmProfileInfo> get_profile(const std::string& id, std::int32_t db_version = -1);
    // The stored position of the record's profile, or -1.
    std::int32_t find_index(const FilmProfileInfo& record);
    std::int32_t find_index(const std::string& id);

    // Writable stores only (604 "Profile db is read only" otherwise).
    Error put_profile(const FilmProfileInfo& record, bool force);

    bool is_read_only() const { return read_only_; }
    const std::string& get_database_path() const { return database_path_; }

protected:
    ProfileStorage(const std::string& container_dir, const std::string& database_name,
                   bool read_only);

private:
    void sync_profiles();

    bool read_only_;
    std::string container_dir_;
    std::string database_name_;
    std::string database_path_;
    std::mutex mutex_;
};

}  // namespace film

namespace print {

class ProfileStorage : public film::ProfileStorage {
public:
    ProfileStorage(const std::string& container_dir, bool read_only);
};

}  // namespace print

namespace camera {

class ProfileStorage {
public:
    // The test-mode switch (KOPRAVEL_TEST_MODE_PROFILES exists) is read here, once.
    ProfileStorage(const std::string& container_dir, bool read_only);
    ProfileStorage(const ProfileStorage&) = delete;
    ProfileStorage& operator=(const ProfileStorage&) = delete;

    // Listings: empty when the query fails or any selected record does not decode.
    std::vector<CameraVendor> get_vendors();
    std::vector<CameraModel> get_models(const std::string& vendor_id);
    std::vector<CameraProfileInfo> get_profiles(const std::string& vendor_id,
                                                const std::string& model_id,
                                                std::int32_t db_version = -1);
    // 602 "Camera profile has not been found..." when absent, 400 on failure.
    Expected<CameraProfileInfo> get_profile(const std::string& id, std::int32_t db_version = -1);

    bool is_read_only() const { return read_only_; }
    const std::string& get_database_path() const { return database_path_; }

private:
    bool read_only_;
    std::string container_dir_;
    std::string database_path_;
    bool test_mode_;
    std::mutex mutex_;
};

}  // namespace camera

}  // namespace kopravel::platform
