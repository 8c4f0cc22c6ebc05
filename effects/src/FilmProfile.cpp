/*
 * Applies the LUTs of a film or print profile to the picture. The base kernel fetches the profile
 * from a shared cache whenever its record is updated, and at each frame either runs the LUT pass
 * or, lacking a full set, copies the source. The film and print stages differ in the record they
 * take from the state and in the name they log under. A separate small kernel handles
 * normalization in either direction.
 */
#include "kopravel/effects/FilmProfile.h"

#include "kopravel/Cipher.h"
#include "kopravel/Profiles.h"
#include "kopravel/effects/StageLog.h"
#include "kopravel/effects/StageOptions.h"
#include "kopravel/platform/Platform.h"

namespace kopravel {

namespace {
// The profile requests of the stock stages: LUTs addressed by the colour itself.
constexpr int kProfileMode = 2;
}  // namespace

FilmNormalizeKernel::FilmNormalizeKernel(const void* command_queue, const TexturePtr& source,
                                         const TexturePtr& destination, int direction,
                                         bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "kernel_kopravel_clut_normalize", source, destination,
             wait_until_completed, library_path),
      direction_(direction) {}

void FilmNormalizeKernel::setup(CommandEncoder& encoder) {
    // Any nonzero direction becomes true: 1 and -1 bind the same flag, and only 0 gives false.
    ArgBinder(encoder, 2) << (direction_ != 0);
    Kernel::setup(encoder);
}

FilmBaseProfileKernel::FilmBaseProfileKernel(
    const void* command_queue, const states::FilmProfile& record, const StreamSpace& space,
    int mode, const TexturePtr& source, const TexturePtr& destination, bool wait_until_completed,
    const std::string& library_path, const char* stage_name)
    : Kernel(command_queue, "kernel_kopravel_film_profile", source, destination,
             wait_until_completed, library_path),
      queue_(command_queue),
      stage_name_(stage_name),
      pass_(std::make_shared<PassKernel>(command_queue, nullptr, nullptr, wait_until_completed,
                                         library_path)) {
    // Loading starts in the constructor, so a profile that can't be used is reported before the
    // first frame. It runs in the body because it needs the queue and stage name already set.
    update(record, space, mode);
}

FilmBaseProfileKernel::~FilmBaseProfileKernel() = default;

void FilmBaseProfileKernel::update(const states::FilmProfile& record, const StreamSpace& space,
                                   int mode) {
    record_ = record;
    space_ = space;
    mode_ = mode;
    // No file named (no stock chosen, or a built-in print medium): nothing to load.
    const std::string path = record_.profile.get_path();
    if (path.empty()) {
        // Drops the profile of an earlier record, so that process() copies from now on. Nothing is
        // logged, since naming no file is a valid choice.
        profile_.reset();
        return;
    }
    profile_ = FilmProfileCache::instance().get(queue_, path, record_.profile.get_cache_dir_path(),
                                                profile_lut_key(), space_, mode_);
    if (!has_luts()) report_unusable(path);
}

// All three LUTs or none: a profile object can exist and still lack some, and setup() dereferences
// each one unchecked.
bool FilmBaseProfileKernel::has_luts() const {
    return profile_ && profile_->get_clut(0) && profile_->get_clut(1) && profile_->get_clut(2);
}

// Finds the reason by elimination, so the order matters: a missing file would also fail the read
// check, and a missing key has to be ruled out before the file's contents are blamed. A nonzero
// result from check_access() counts as failure.
void FilmBaseProfileKernel::report_unusable(const std::string& path) const {
    std::string reason;
    if (platform::check_access(path, platform::kAccessExists)) {
        reason = "its file is missing";
    } else if (platform::check_access(path, platform::kAccessRead)) {
        reason = "its file cannot be read";
    } else if (profile_lut_key().empty()) {
        reason =
            "no profile key is set to decipher it (KOPRAVEL_PROFILE_LUT_KEY or the user's "
            "profile_lut.key)";
    } else if (profile_) {
        reason = "it holds fewer than its three LUTs (under, normal, over)";
    } else {
        reason = "its file cannot be read or deciphered";
    }
    // The key joins stage, path and reason, so the same file failing later for another reason has
    // a key of its own.
    log_stage_once(stage_name_ + "\n" + path + "\n" + reason,
                   " **** " + stage_name_ + " error: the profile \"" + record_.profile.id + "\" (" +
                       path + ") is not applied: " + reason + "; frames are rendered without it.");
}

void FilmBaseProfileKernel::setup(CommandEncoder& encoder) {
    // Only launched with the three LUTs there (process() copies without them).
    ArgBinder args(encoder, 2);
    // The order is fixed as under, normal, over, and these textures take the slots ahead of the
    // options.
    for (std::size_t i = 0; i < 3; ++i) args << profile_->get_clut(i)->get_texture();
    const auto o = make_film_profile_options(record_);
    args << o.opacity << o.iso_index << o.mixing_opacity << o.compression_enabled
         << o.compression_impact << o.compensate_paper;
    Kernel::setup(encoder);
}

void FilmBaseProfileKernel::process() {
    if (has_luts()) {
        Kernel::process();
    } else {
        // The copy pass was built without textures and is handed the current ones here, so it
        // follows any change of source or destination.
        pass_->process(get_source(), get_destination());
    }
}

FilmProfileKernel::FilmProfileKernel(const void* command_queue, const State& state,
                                     const TexturePtr& source, const TexturePtr& destination,
                                     bool wait_until_completed, const std::string& library_path)
    : FilmBaseProfileKernel(command_queue, state.film, state.input.space, kProfileMode, source,
                            destination, wait_until_completed, library_path, "Film Profile") {}

void FilmProfileKernel::set_state(const State& state) {
    update(state.film, state.input.space, kProfileMode);
}

// Works on a copy with compression switched off, so the print stage binds it as disabled whatever
// the state says, and the caller's state stays untouched. The constructor calls this before the
// base class exists, so it may depend on its argument alone.
states::FilmProfile FilmPrintProfileKernel::print_record(const State& state) {
    states::FilmProfile record = state.print_options.print_media;
    record.compression_enabled = false;
    return record;
}

FilmPrintProfileKernel::FilmPrintProfileKernel(const void* command_queue, const State& state,
                                               const TexturePtr& source,
                                               const TexturePtr& destination,
                                               bool wait_until_completed,
                                               const std::string& library_path)
    : FilmBaseProfileKernel(command_queue, print_record(state), state.input.space, kProfileMode,
                            source, destination, wait_until_completed, library_path,
                            "Print Profile") {}

void FilmPrintProfileKernel::set_state(const State& state) {
    update(print_record(state), state.input.space, kProfileMode);
}

}  // namespace kopravel
