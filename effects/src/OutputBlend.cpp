/*
 * Blends the processed image with the untouched input by the output opacity. Alone it runs as an
 * ordinary stage, but set_joined can fold film print, film saturation and the outgoing stream
 * transform into the same pass. process() picks between the two forms by joins().
 */
#include "kopravel/effects/OutputBlend.h"

#include <stdexcept>

#include "kopravel/effects/FilmPrint.h"
#include "kopravel/effects/FilmSaturation.h"
#include "kopravel/effects/StageOptions.h"
#include "kopravel/gpu/StreamTransform.h"

namespace kopravel {

OutputBlendKernel::OutputBlendKernel(const void* command_queue, const State& state,
                                     const TexturePtr& original_source, const TexturePtr& source,
                                     const TexturePtr& destination, bool wait_until_completed,
                                     const std::string& library_path)
    : StageKernel(command_queue, "kernel_kopravel_output_blend", state, source, destination,
                  wait_until_completed, library_path),
      original_(original_source) {}

void OutputBlendKernel::bind(ArgBinder& args) {
    if (!original_) throw std::runtime_error("Output blend has no untouched input to blend with.");
    args << original_ << make_output_blend_options(state_).opacity;
}

void OutputBlendKernel::set_joined(std::shared_ptr<const FilmPrintKernel> print,
                                   std::shared_ptr<const FilmSaturationKernel> saturation,
                                   std::shared_ptr<const StreamTransform> stream_out) {
    print_ = std::move(print);
    saturation_ = std::move(saturation);
    stream_out_ = std::move(stream_out);
    // The joined kernel is made once. Its handler reads the members when it encodes, so later
    // calls can swap or drop stages without building it again.
    if (!joins() || joined_) return;
    joined_ = std::make_shared<Kernel>(queue_, "kernel_finish_colour", nullptr, nullptr, wait_,
                                       library_path_);
    joined_->setup_handler = [this](CommandEncoder& encoder) {
        if (!original_)
            throw std::runtime_error("Output blend has no untouched input to blend with.");
        ArgBinder args(encoder, 2);
        // The arguments of a stage left out are bound all the same and not read.
        const TexturePtr lut = print_ ? print_->get_lut() : placeholder_lut(queue_);
        // Reached with a print whose LUT is not there, or when no placeholder could be had;
        // throwing stops the pass before anything is drawn.
        if (!lut) throw std::runtime_error("The film print has no LUT to apply.");
        const float print_opacity =
            print_ ? make_film_print_options(print_->get_state()).opacity : 0.0f;
        // Without a saturation stage the options come from this kernel's own state, only to fill
        // the slots; the false flag tells the shader to skip them.
        const auto saturation =
            make_film_saturation_options(saturation_ ? saturation_->get_state() : state_);
        args << (print_ != nullptr) << lut << print_opacity << (saturation_ != nullptr)
             << saturation.level << saturation.saturation << (stream_out_ != nullptr);
        // Both branches must bind the same number of arguments, or the original texture and
        // opacity after them would land in the wrong slots.
        if (stream_out_)
            bind_stream_transform(args, queue_, stream_out_->get_space(),
                                  stream_out_->get_direction(), stream_out_->get_impact());
        else
            bind_stream_transform(args, queue_, StreamSpace{}, KPRV_Forward, 1.0f);
        args << original_ << make_output_blend_options(state_).opacity;
        return CommandEncoder::Size{};
    };
}

void OutputBlendKernel::process() {
    if (!joins()) {
        StageKernel::process();
        return;
    }
    joined_->process(get_source(), get_destination());
}

}  // namespace kopravel
