#pragma once
// The camera profile stage: the 3D LUT of the state's camera profile applied
// to the picture, or a copy when there is none.

#include <memory>

#include "kopravel/effects/Stage.h"

namespace kopravel {

// What the camera stage needs of a camera profile: the 3D LUT texture of the
// profile the state names, for the input colour space, on a command queue; empty
// when there is none. The profile cache stands behind it in the plug-in; tests
// supply a synthetic one.
class CameraLutSource {
public:
    virtual ~CameraLutSource() = default;
    virtual TexturePtr get_camera_lut(const void* command_queue, const State& state) = 0;
};

// The process-wide source of camera LUTs: the profile cache over the user's
// camera profiles unless another source is installed (null restores it).
void set_camera_lut_source(std::shared_ptr<CameraLutSource> source);
std::shared_ptr<CameraLutSource> get_camera_lut_source();

class CameraProfileKernel : public StageKernel {
public:
    CameraProfileKernel(const void* command_queue, const State& state, const TexturePtr& source,
                        const TexturePtr& destination,
                        bool wait_until_completed = kDefaultWaitUntilCompleted,
                        const std::string& library_path = {});

    // Copies the state and asks the camera LUT source for the state's profile.
    void set_state(const State& state) override;
    const TexturePtr& get_camera_lut() const { return camera_lut_; }

    // Applies the LUT, or copies the source unchanged when there is none.
    void process() override;
    using Kernel::process;

protected:
    void bind(ArgBinder& args) override;

private:
    TexturePtr camera_lut_;
    std::shared_ptr<PassKernel> pass_;
};

}  // namespace kopravel
