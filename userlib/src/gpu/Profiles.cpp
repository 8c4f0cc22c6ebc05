/*
 * Turns LUT payloads read from XMP profile files into GPU transforms and shares the loaded
 * profiles through two process-wide caches. A cache's get gives its core a key, the path, a reader
 * for the file and a builder. The builder makes a profile for one queue, stream space and mode,
 * and the profile's load passes its payloads through make_lut. The builder returns the profile
 * with a flag that tells whether to keep it.
 */
#include "kopravel/Profiles.h"

namespace kopravel {
namespace {

// A failure comes back as a null pointer with error set, so callers test error before they use the
// result.
std::shared_ptr<CLutTransform> make_lut(const void* queue, const Bytes& payload, CLut::Type type,
                                        const StreamSpace& space, int mode, Error& error) {
    // A table of one point, or one larger than the stages use, is refused (with its sizes).
    auto square = std::make_shared<CLutSquareInput>(queue, kMaxProfileLutSize);
    error = square->load(payload);
    if (error) return nullptr;
    return std::make_shared<CLutTransform>(queue, square, type, 0, space, mode, false,
                                           std::string());
}

}  // namespace

CameraProfile::CameraProfile(const void* command_queue, const StreamSpace& space, int mode,
                             bool wait_until_completed)
    : Command(command_queue, wait_until_completed), space_(space), mode_(mode) {}

Error CameraProfile::load(const CLutXmpFile& file) {
    Error error;
    // The new transform is held in a local until it is known to be good, so a failed load leaves
    // clut_ as it was.
    auto lut = make_lut(get_command_queue(), file.payload, CLut::lut_3d, space_, mode_, error);
    if (error) return error;
    clut_ = std::move(lut);
    return {};
}

FilmProfile::FilmProfile(const void* command_queue, CLut::Type lut_type, const StreamSpace& space,
                         int mode, bool wait_until_completed)
    : Command(command_queue, wait_until_completed),
      space_(space),
      mode_(mode),
      lut_type_(lut_type) {}

Error FilmProfile::load(const MLutXmpFile& file) {
    // Payload i goes to slot i, and payloads past kSlots are ignored. A failure at index 1 returns
    // with slot 0 already replaced and the later slots untouched, so the caller has to drop the
    // profile or accept a mix.
    for (std::size_t i = 0; i < file.payloads.size() && i < kSlots; ++i) {
        Error error;
        auto lut = make_lut(get_command_queue(), file.payloads[i], lut_type_, space_, mode_, error);
        if (error) return error;
        cluts_[i] = std::move(lut);
    }
    return {};
}

std::shared_ptr<CLutTransform> FilmProfile::get_clut(std::size_t index) const {
    return index < kSlots ? cluts_[index] : nullptr;
}

CameraProfileCache& CameraProfileCache::instance() {
    // Built on the first call, which C++ makes thread-safe for a local static.
    static CameraProfileCache cache;
    return cache;
}

std::shared_ptr<CameraProfile> CameraProfileCache::get(const void* command_queue,
                                                       const std::string& path,
                                                       const std::string& cache_dir,
                                                       const CipherKey& key,
                                                       const StreamSpace& space, int mode) {
    // The transforms are built for one queue, space and mode, so all of these go into the key
    // beside the path; the same file asked for with another mode must not get this profile.
    return core_.get(
        profile_cache_key(path, space.id, mode, command_queue, space.type), path,
        [&] { return CLutXmpFile::read(path, key, cache_dir); },
        [&](const CLutXmpFile& file) {
            auto profile = std::make_shared<CameraProfile>(command_queue, space, mode, false);
            (void)profile->load(file);  // kept either way: a broken profile passes images through
            return std::make_pair(profile, true);
        });
}

FilmProfileCache& FilmProfileCache::instance() {
    static FilmProfileCache cache;
    return cache;
}

std::shared_ptr<FilmProfile> FilmProfileCache::get(const void* command_queue,
                                                   const std::string& path,
                                                   const std::string& cache_dir,
                                                   const CipherKey& key, const StreamSpace& space,
                                                   int mode) {
    return core_.get(
        profile_cache_key(path, space.id, mode, command_queue, space.type), path,
        [&] { return MLutXmpFile::read(path, key, cache_dir); },
        [&](const MLutXmpFile& file) {
            // A file that gave no LUT (read without a cipher key) is not kept either: it loads
            // once a key is there.
            if (file.payloads.empty()) return std::make_pair(std::shared_ptr<FilmProfile>(), false);
            auto profile =
                std::make_shared<FilmProfile>(command_queue, CLut::lut_3d, space, mode, false);
            // Unlike a camera profile, a film profile is dropped whole when one of its LUTs fails,
            // so callers get null and not a partly filled set.
            if (profile->load(file)) return std::make_pair(std::shared_ptr<FilmProfile>(), false);
            return std::make_pair(profile, true);
        });
}

}  // namespace kopravel
