#pragma once
// The final mix of the processed picture with the untouched input of the chain.

#include <memory>

#include "kopravel/effects/Stage.h"

namespace kopravel {

class FilmPrintKernel;
class FilmSaturationKernel;
class StreamTransform;

class OutputBlendKernel : public StageKernel {
public:
    OutputBlendKernel(const void* command_queue, const State& state,
                      const TexturePtr& original_source, const TexturePtr& source,
                      const TexturePtr& destination,
                      bool wait_until_completed = kDefaultWaitUntilCompleted,
                      const std::string& library_path = {});

    // The untouched input of the whole chain.
    void set_original_source(const TexturePtr& texture) { original_ = texture; }

    // Per-pixel stages that run just before the blend, taken into its pass
    // ("kernel_finish_colour") in place of their own: the print, the print saturation and the
    // forward stream transform, in that order, each as it stands at each run. All null: the
    // blend alone.
    void set_joined(std::shared_ptr<const FilmPrintKernel> print,
                    std::shared_ptr<const FilmSaturationKernel> saturation,
                    std::shared_ptr<const StreamTransform> stream_out);
    bool joins() const { return print_ || saturation_ || stream_out_; }

    using StageKernel::process;
    void process() override;

protected:
    void bind(ArgBinder& args) override;

private:
    TexturePtr original_;
    std::shared_ptr<const FilmPrintKernel> print_;
    std::shared_ptr<const FilmSaturationKernel> saturation_;
    std::shared_ptr<const StreamTransform> stream_out_;
    std::shared_ptr<Kernel> joined_;  // made on first use
};

}  // namespace kopravel
