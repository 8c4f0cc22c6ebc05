#pragma once
// The film stock stages: the normalisation of the tone curve the stock LUTs
// expect, and the film and print profiles, each three 3D LUTs (under, normal,
// over) of a profile file from the user's data, loaded through the process-wide
// film profile cache.

#include <memory>
#include <string>

#include "kopravel/effects/Stage.h"
#include "kopravel/gpu/StreamSpace.h"

namespace kopravel {

class FilmProfile;

// Rec.709 gamma to sRGB (direction 0) or back.
class FilmNormalizeKernel : public Kernel {
public:
    FilmNormalizeKernel(const void* command_queue, const TexturePtr& source,
                        const TexturePtr& destination, int direction,
                        bool wait_until_completed = kDefaultWaitUntilCompleted,
                        const std::string& library_path = {});

    void setup(CommandEncoder& encoder) override;
    int get_direction() const { return direction_; }

private:
    int direction_;
};

class FilmBaseProfileKernel : public Kernel {
public:
    // `stage_name` names the stage in its error lines.
    FilmBaseProfileKernel(const void* command_queue, const states::FilmProfile& record,
                          const StreamSpace& space, int mode, const TexturePtr& source,
                          const TexturePtr& destination, bool wait_until_completed,
                          const std::string& library_path, const char* stage_name);
    ~FilmBaseProfileKernel() override;

    // Takes the record, space and mode and asks the profile cache for the record's
    // profile file. A file that is named but gives no usable profile (missing,
    // unreadable, no cipher key, fewer than three LUTs) is logged once.
    void update(const states::FilmProfile& record, const StreamSpace& space, int mode);

    const std::shared_ptr<FilmProfile>& get_profile() const { return profile_; }
    const states::FilmProfile& get_record() const { return record_; }
    // Whether the profile and its under, normal and over LUTs are there.
    bool has_luts() const;

    // Applies the LUTs, or copies the source unchanged without them.
    void process() override;
    using Kernel::process;
    void setup(CommandEncoder& encoder) override;

private:
    void report_unusable(const std::string& path) const;

    const void* queue_;
    std::string stage_name_;
    states::FilmProfile record_;
    StreamSpace space_;
    int mode_ = 2;
    std::shared_ptr<FilmProfile> profile_;
    std::shared_ptr<PassKernel> pass_;
};

// The film stock of the state (`film`) in the input colour space.
class FilmProfileKernel : public FilmBaseProfileKernel {
public:
    FilmProfileKernel(const void* command_queue, const State& state, const TexturePtr& source,
                      const TexturePtr& destination,
                      bool wait_until_completed = kDefaultWaitUntilCompleted,
                      const std::string& library_path = {});
    void set_state(const State& state);
};

// The print medium of the state (`print_options.print_media`), never with the
// compression squeeze.
class FilmPrintProfileKernel : public FilmBaseProfileKernel {
public:
    FilmPrintProfileKernel(const void* command_queue, const State& state, const TexturePtr& source,
                           const TexturePtr& destination,
                           bool wait_until_completed = kDefaultWaitUntilCompleted,
                           const std::string& library_path = {});
    void set_state(const State& state);

    static states::FilmProfile print_record(const State& state);
};

}  // namespace kopravel
