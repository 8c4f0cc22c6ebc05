#pragma once
// The film print: printing the developed negative onto print stock with a
// printer exposure, contrast and colour density. The print model is baked into
// a 65-point 3D LUT whenever its settings change, and the LUT is applied to the
// picture. LUTs made for earlier frames are kept (by command queue and print
// settings) for the frames that follow.

#include <memory>
#include <optional>

#include "kopravel/effects/Stage.h"
#include "kopravel/framework/shaders/shared/FilmStageOptions.h"

namespace kopravel {

class CLut3DIdentity;

namespace impl {

// Runs the print model over the identity grid into an output LUT, a new one at every run (the
// LUTs made before may be kept for other frames). The identity grid is made once per queue.
class FilmPrintKernelProfile : public StageKernel {
public:
    static constexpr std::size_t kLutSize = 65;

    FilmPrintKernelProfile(const void* command_queue, const State& state, bool wait_until_completed,
                           const std::string& library_path);
    ~FilmPrintKernelProfile() override;

    // Always from the identity LUT into the output LUT; given textures are ignored.
    void process() override;
    void process(const TexturePtr& source, const TexturePtr& destination) override;

    // The LUT of the last run (none before the first).
    TexturePtr get_lut() const;

protected:
    void bind(ArgBinder& args) override;

private:
    std::shared_ptr<CLut3DIdentity> output_;
};

}  // namespace impl

namespace film_print {
// Gives back the print LUTs kept for later frames (and the identity grids they are made from);
// the next frame makes its LUT again.
void release_cached_luts();
// How many print LUTs are kept (tests).
std::size_t cached_luts();
}  // namespace film_print

class FilmPrintKernel : public StageKernel {
public:
    FilmPrintKernel(const void* command_queue, const State& state, const TexturePtr& source,
                    const TexturePtr& destination,
                    bool wait_until_completed = kDefaultWaitUntilCompleted,
                    const std::string& library_path = {});

    // Copies the state and brings the print LUT up to date with it (none is needed while the
    // stage skips, stage::skips: at opacity 0 it passes its source on).
    void set_state(const State& state) override;
    // Makes the LUT first when it is out of date, then applies it.
    void process() override;
    using Kernel::process;

    const std::shared_ptr<impl::FilmPrintKernelProfile>& get_profile() const { return profile_; }
    // The LUT of the print settings of the last set_state (none while the stage skips).
    const TexturePtr& get_lut() const { return lut_; }
    // How many times this stage made a LUT, not counting those taken from the kept ones (tests).
    int lut_builds() const { return builds_; }

protected:
    void bind(ArgBinder& args) override;

private:
    // Takes the LUT of the print settings from the kept ones, else makes it, unless it holds them.
    void rebuild();

    std::shared_ptr<impl::FilmPrintKernelProfile> profile_;
    TexturePtr lut_;
    std::optional<FilmPrintOptions> built_;  // the settings lut_ holds
    int builds_ = 0;
};

}  // namespace kopravel
