/*
 * Renders halation and bloom from the same source into separate intermediate textures, then mixes
 * them in one final kernel. process() makes a texture for each enabled effect, runs that effect's
 * kernel into it and lets the mixing pass bind the results. The intermediates live only for that
 * call.
 */
#include "kopravel/effects/HalationBloomMixer.h"

#include "kopravel/effects/FilmBloom.h"
#include "kopravel/effects/FilmHalation.h"

namespace kopravel {

HalationBloomMixer::HalationBloomMixer(const void* command_queue, const State& state,
                                       const TexturePtr& source, const TexturePtr& destination,
                                       bool wait_until_completed, const std::string& library_path)
    : StageKernel(command_queue, "kernel_halation_bloom_mixer", default_state(), source,
                  destination, wait_until_completed, library_path) {
    // The base starts from the default state, and this call then splits the real one; the
    // qualified name shows that no further override can run during construction.
    HalationBloomMixer::set_state(state);
}

// The caller's mask modes are saved for the mixing shader before state_ gets fixed ones. The bloom
// and halation kernels are given state_, so they see true and false here whatever the caller
// chose.
void HalationBloomMixer::set_state(const State& state) {
    bloom_mask_mode_ = state.bloom_options.mask_view.mode;
    halation_mask_mode_ = state.halation_options.mask_view.mode;
    state_ = state;
    state_.bloom_options.mask_view.mode = true;
    state_.halation_options.mask_view.mode = false;
}

void HalationBloomMixer::bind(ArgBinder& args) {
    // A disabled effect's input is never read: the source stands in for it.
    args << (bloom_source_ ? bloom_source_ : get_source())
         << (halation_source_ ? halation_source_ : get_source()) << state_.bloom_options.enabled
         << state_.halation_options.enabled << bloom_mask_mode_ << halation_mask_mode_;
}

void HalationBloomMixer::process() {
    const TexturePtr source = get_source();
    if (!source) return;
    TextureDesc desc = source->get_desc();
    desc.pixel_format = kIntermediatePixelFormat;
    desc.mem_flags = TextureDesc::device_only;
    if (state_.bloom_options.enabled) bloom_source_ = TextureHolder::Make(queue_, desc);
    if (state_.halation_options.enabled) halation_source_ = TextureHolder::Make(queue_, desc);

    if (state_.halation_options.enabled) {
        HalationKernel halation(queue_, state_, nullptr, nullptr, wait_, library_path_);
        halation.set_region(get_region());
        halation.set_overscan_mask(overscan_mask_);
        halation.process(source, halation_source_);
    }
    if (state_.bloom_options.enabled) {
        FilmBloomKernel bloom(queue_, state_, nullptr, nullptr, wait_, library_path_);
        bloom.set_region(get_region());
        bloom.set_overscan_mask(overscan_mask_);
        bloom.process(source, bloom_source_);
    }
    // Must follow both effects, because bind() hands their finished textures to the mixer.
    Kernel::process();

    bloom_source_.reset();
    halation_source_.reset();
}

}  // namespace kopravel
