/*
 * Reduces chromatic aberration by working out a mask and averaged colours at a reduced size, then
 * applying both to the full-size source. Each frame resamples the source, blurs a copy for the
 * highlights, finds edges, merges them in the overlay pass, and averages the small picture before
 * the final pass. The three intermediates are members, shared between process() and the handlers
 * that bind them.
 */
#include "kopravel/effects/CAReduction.h"

#include <array>

#include "kopravel/effects/Analysis.h"
#include "kopravel/effects/StageOptions.h"
#include "kopravel/gpu/Blur.h"
#include "kopravel/gpu/ImageOps.h"

namespace kopravel {

CAReductionKernel::CAReductionKernel(const void* command_queue, const State& state,
                                     const TexturePtr& source, const TexturePtr& destination,
                                     bool wait_until_completed, const std::string& library_path)
    : ScaledStage(command_queue, state, source, destination, KPRV_Bilinear, wait_until_completed,
                  library_path) {
    overlay_ = std::make_shared<Kernel>(command_queue, "kernel_ca_reduction_overlay", source,
                                        nullptr, wait_until_completed, library_path);
    // The handlers capture this and look up the textures and options when a pass runs, so they see
    // the intermediates made for the current frame and the latest state.
    overlay_->setup_handler = [this](CommandEncoder& encoder) {
        const auto o = make_ca_reduction_options(state_);
        ArgBinder(encoder, 2) << paths_ << highlights_ << o.amount << o.overlay_details();
        return CommandEncoder::Size{};
    };
    reduction_ = std::make_shared<Kernel>(command_queue, "kernel_ca_reduction", source, destination,
                                          wait_until_completed, library_path);
    reduction_->setup_handler = [this](CommandEncoder& encoder) {
        ArgBinder(encoder, 2) << paths_ << scaled_;
        return CommandEncoder::Size{};
    };
}

void CAReductionKernel::process() {
    const TexturePtr source = get_source();
    if (!source) return;
    const auto o = make_ca_reduction_options(state_);

    // Writable intermediates whatever the source's memory flags.
    const TextureDesc desc =
        stage::scaled_desc(source->get_desc(), o.basic_size, "chromatic aberration reduction");
    // A 4000 x 3000 source with a basic size of 1500 is processed at 2000 x 1500; a source no
    // higher than the basic size keeps its dimensions.
    stage::ensure_texture(queue_, scaled_, desc);
    stage::ensure_texture(queue_, paths_, desc);
    stage::ensure_texture(queue_, highlights_, desc);

    kernel_->destination = scaled_;
    resample(source);

    ChannelsInput::Transform highlights;
    highlights.type = KPRV_log_linear;
    highlights.slope = math::float4{12.75f, 12.75f, 12.75f, 0.0f};
    highlights.offset = math::float4{1.0f, 1.0f, 1.0f, 0.0f};
    // The fourth channel is left out of the transfer, and its radius of 0 below leaves it out of
    // the blur too.
    highlights.enabled = {1, 1, 1, 0};
    highlights.direction = KPRV_Forward;
    if (o.details > 0.0f) {
        GaussianBlur(queue_, scaled_, highlights_,
                     std::array<float, 4>{o.details, o.details, o.details, 0.0f}, highlights,
                     KPRV_ADDRESS_CLAMP, 0.001f, wait_, library_path_)
            .process();
    } else {
        // No radius: the blur (and its transfer there and back) is the identity.
        PassKernel(queue_, scaled_, highlights_, wait_, library_path_).process();
    }

    // Edges have to be taken before the saturation average below, which overwrites the small
    // picture in place.
    EdgesDetector(queue_, {1.0f, 2.0f, 3.0f, 4.0f}, scaled_, paths_, wait_, library_path_)
        .process();
    // The paths texture is bound as argument 2 and is also the destination, so the edges are
    // replaced by the merged result.
    overlay_->process(scaled_, paths_);
    DilateKernel(queue_, paths_, paths_, 1, 1, kDefaultWaitUntilCompleted, {}).process();
    SaturationAverage(queue_, scaled_, scaled_, static_cast<std::size_t>(o.average_size()), 1,
                      wait_, library_path_)
        .process();
    // Reads the untouched full-size source, with the dilated paths and the averaged small picture
    // as further arguments.
    reduction_->process(source, destination_);

    scaled_.reset();
    paths_.reset();
    highlights_.reset();
}

}  // namespace kopravel
