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

void FilmPrintKernelProfile::bind(ArgBinder& args) {
    const auto o = make_film_print_options(state_);
    args << o.effective_exposure << o.print_film_emulation << o.effective_contrast
         << o.print_density << o.color_density << o.model;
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

void FilmPrintKernel::bind(ArgBinder& args) {
    args << profile_->get_lut() << make_film_print_options(state_).opacity;
}

}  // namespace kopravel
