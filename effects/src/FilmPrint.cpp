#include "kopravel/effects/FilmPrint.h"

#include "kopravel/effects/StageOptions.h"
#include "kopravel/gpu/CLut.h"

namespace kopravel {

namespace impl {

FilmPrintKernelProfile::FilmPrintKernelProfile(const void* command_queue, const State& state,
                                               bool wait_until_completed,
                                               const std::string& library_path)
    : StageKernel(command_queue, "kernel_film_print_lut", state, nullptr, nullptr,
                  wait_until_completed, library_path),
      identity_(std::make_shared<CLut3DIdentity>(command_queue, kLutSize, false, library_path)),
      output_(std::make_shared<CLut3DIdentity>(command_queue, kLutSize, false, library_path)) {}

FilmPrintKernelProfile::~FilmPrintKernelProfile() = default;

void FilmPrintKernelProfile::process() {
    set_source(identity_->get_texture());
    set_destination(output_->get_texture());
    Kernel::process();
}

void FilmPrintKernelProfile::process(const TexturePtr&, const TexturePtr&) { process(); }

TexturePtr FilmPrintKernelProfile::get_lut() const { return output_->get_texture(); }

void FilmPrintKernelProfile::bind(CommandEncoder& encoder) {
    const auto o = make_film_print_options(state_);
    encoder.set(o.effective_exposure, 2);
    encoder.set(o.print_film_emulation, 3);
    encoder.set(o.effective_contrast, 4);
    encoder.set(o.print_density, 5);
    encoder.set(o.color_density, 6);
    encoder.set(o.model, 7);
}

}  // namespace impl

FilmPrintKernel::FilmPrintKernel(const void* command_queue, const State& state,
                                 const TexturePtr& source, const TexturePtr& destination,
                                 bool wait_until_completed, const std::string& library_path)
    : StageKernel(command_queue, "kernel_film_print", state, source, destination,
                  wait_until_completed, library_path),
      profile_(std::make_shared<impl::FilmPrintKernelProfile>(
          command_queue, state, wait_until_completed, library_path)) {}

void FilmPrintKernel::set_state(const State& state) {
    StageKernel::set_state(state);
    profile_->set_state(state_);
    rebuild();
}

void FilmPrintKernel::rebuild() {
    const auto o = make_film_print_options(state_);
    if (built_ && built_->same_lut(o)) return;
    profile_->process();
    built_ = o;
    ++builds_;
}

void FilmPrintKernel::process() {
    rebuild();
    Kernel::process();
}

void FilmPrintKernel::bind(CommandEncoder& encoder) {
    encoder.set(profile_->get_lut(), 2);
    encoder.set(make_film_print_options(state_).opacity, 3);
}

}  // namespace kopravel
