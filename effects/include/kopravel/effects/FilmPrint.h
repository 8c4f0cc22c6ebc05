#pragma once
// The film print: printing the developed negative onto print stock with a
// printer exposure, contrast and colour density. The print model is baked into
// a 65-point 3D LUT whenever its settings change, and the LUT is applied to the
// picture.

#include <memory>
#include <optional>

#include "kopravel/effects/Stage.h"
#include "kopravel/framework/shaders/shared/FilmStageOptions.h"

namespace kopravel {

class CLut3DIdentity;

namespace impl {

// Runs the print model over the identity grid into the output LUT.
class FilmPrintKernelProfile : public StageKernel {
public:
    static constexpr std::size_t kLutSize = 65;

    FilmPrintKernelProfile(const void* command_queue, const State& state, bool wait_until_completed,
                           const std::string& library_path);
    ~FilmPrintKernelProfile() override;

    // Always from the identity LUT into the output LUT; given textures are ignored.
    void process() override;
    void process(const TexturePtr& source, const TexturePtr& destination) override;

    TexturePtr get_lut() const;

protected:
    void bind(ArgBinder& args) override;

private:
    std::shared_ptr<CLut3DIdentity> identity_;
    std::shared_ptr<CLut3DIdentity> output_;
};

}  // namespace impl

class FilmPrintKernel : public StageKernel {
public:
    FilmPrintKernel(const void* command_queue, const State& state, const TexturePtr& source,
                    const TexturePtr& destination,
                    bool wait_until_completed = kDefaultWaitUntilCompleted,
                    const std::string& library_path = {});

    // Copies the state and brings the print LUT up to date with it.
    void set_state(const State& state) override;
    // Makes the LUT first when it is out of date, then applies it.
    void process() override;
    using Kernel::process;

    const std::shared_ptr<impl::FilmPrintKernelProfile>& get_profile() const { return profile_; }
    // How many times the LUT was made (tests).
    int lut_builds() const { return builds_; }

protected:
    void bind(ArgBinder& args) override;

private:
    // Makes the LUT unless it was made from the same print settings.
    void rebuild();

    std::shared_ptr<impl::FilmPrintKernelProfile> profile_;
    std::optional<FilmPrintOptions> built_;  // the settings the LUT holds
    int builds_ = 0;
};

}  // namespace kopravel
