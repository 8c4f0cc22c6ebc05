/*
 * Applies the camera profile's lookup table to the picture, or copies the picture when there is
 * none. A process-wide source supplies the table: one set from outside, else the profile cache.
 * set_state() fetches the table and process() uses what it fetched, so a newly set source takes
 * effect at the next set_state().
 */
#include "kopravel/effects/CameraProfile.h"

#include <mutex>

#include "kopravel/Cipher.h"
#include "kopravel/Profiles.h"

namespace kopravel {

namespace {
std::mutex& camera_lut_mutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<CameraLutSource>& camera_lut_slot() {
    static std::shared_ptr<CameraLutSource> slot;
    return slot;
}

// The camera profiles of the user's data, through the process-wide profile cache.
class ProfileCacheLutSource : public CameraLutSource {
public:
    TexturePtr get_camera_lut(const void* command_queue, const State& state) override {
        const auto& file = state.input.camera.profile;
        const std::string path = file.get_path();
        if (path.empty()) return nullptr;  // no profile chosen
        const auto profile =
            CameraProfileCache::instance().get(command_queue, path, file.get_cache_dir_path(),
                                               profile_lut_key(), state.input.space, 2);
        // A profile that did not load or carries no table gives null, which makes the stage a
        // plain copy.
        if (!profile || !profile->get_clut()) return nullptr;
        return profile->get_clut()->get_texture();
    }
};
}  // namespace

// Passing nullptr brings the profile cache back.
void set_camera_lut_source(std::shared_ptr<CameraLutSource> source) {
    std::lock_guard lock(camera_lut_mutex());
    camera_lut_slot() = std::move(source);
}

// Returns an owning pointer, so the caller's source stays alive if another thread replaces the
// slot after the lock is released.
std::shared_ptr<CameraLutSource> get_camera_lut_source() {
    static const auto profiles = std::make_shared<ProfileCacheLutSource>();
    std::lock_guard lock(camera_lut_mutex());
    return camera_lut_slot() ? camera_lut_slot() : profiles;
}

CameraProfileKernel::CameraProfileKernel(const void* command_queue, const State& state,
                                         const TexturePtr& source, const TexturePtr& destination,
                                         bool wait_until_completed, const std::string& library_path)
    : StageKernel(command_queue, "kernel_kopravel_camera_profile", default_state(), source,
                  destination, wait_until_completed, library_path),
      pass_(std::make_shared<PassKernel>(command_queue, nullptr, nullptr, wait_until_completed,
                                         library_path)) {
    // The base starts from a default state; this call stores the real one and fetches the table.
    // It has to come last, as it needs the queue the base holds.
    CameraProfileKernel::set_state(state);
}

void CameraProfileKernel::set_state(const State& state) {
    state_ = state;
    const auto lut_source = get_camera_lut_source();
    camera_lut_ = lut_source ? lut_source->get_camera_lut(queue_, state_) : nullptr;
}

void CameraProfileKernel::bind(ArgBinder& args) { args << camera_lut_; }

// The choice is made per run, because the kernel takes the table as an argument and is not run
// without one.
void CameraProfileKernel::process() {
    if (camera_lut_) {
        Kernel::process();
    } else {
        pass_->process(get_source(), get_destination());
    }
}

}  // namespace kopravel
