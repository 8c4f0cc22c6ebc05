#pragma once
// Camera profiles and film or print stocks as GPU lookup tables, and the two
// process-wide caches that load each profile file once per colour space, mode
// and command queue.

#include <array>
#include <memory>
#include <string>

#include "kopravel/Cipher.h"
#include "kopravel/LutXmpFile.h"
#include "kopravel/ProfileCacheCore.h"
#include "kopravel/gpu/CLut.h"
#include "kopravel/gpu/Command.h"
#include "kopravel/gpu/StreamSpace.h"

namespace kopravel {

class CameraProfile : public Command {
public:
    CameraProfile(const void* command_queue, const StreamSpace& space, int mode,
                  bool wait_until_completed);

    // The payload becomes a 3D LUT; on failure the decoder's error, and no LUT.
    Error load(const CLutXmpFile& file);
    std::shared_ptr<CLutTransform> get_clut() const { return clut_; }

private:
    StreamSpace space_;
    int mode_;
    std::shared_ptr<CLutTransform> clut_;
};

class FilmProfile : public Command {
public:
    static constexpr std::size_t kSlots = 4;

    FilmProfile(const void* command_queue, CLut::Type lut_type, const StreamSpace& space, int mode,
                bool wait_until_completed);

    // Payload i fills slot i; the first failure is returned at once.
    Error load(const MLutXmpFile& file);
    // Empty when the file had fewer LUTs or the index is out of range.
    std::shared_ptr<CLutTransform> get_clut(std::size_t index) const;

private:
    StreamSpace space_;
    int mode_;
    std::array<std::shared_ptr<CLutTransform>, kSlots> cluts_;
    CLut::Type lut_type_;
};

class CameraProfileCache {
public:
    static CameraProfileCache& instance();
    // Empty when the file is missing or unreadable; a profile whose LUT failed
    // to load is kept without a LUT until clear().
    std::shared_ptr<CameraProfile> get(const void* command_queue, const std::string& path,
                                       const std::string& cache_dir, const CipherKey& key,
                                       const StreamSpace& space, int mode);
    void clear() { core_.clear(); }

private:
    ProfileCacheCore<CameraProfile> core_;
};

class FilmProfileCache {
public:
    static FilmProfileCache& instance();
    // Empty when the file is missing, unreadable, gives no LUT (no cipher key) or a
    // LUT fails to load (then nothing is kept and the next request tries again).
    std::shared_ptr<FilmProfile> get(const void* command_queue, const std::string& path,
                                     const std::string& cache_dir, const CipherKey& key,
                                     const StreamSpace& space, int mode);
    void clear() { core_.clear(); }

private:
    ProfileCacheCore<FilmProfile> core_;
};

}  // namespace kopravel
