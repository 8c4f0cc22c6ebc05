/*
 * Runs a named GPU kernel over a source and a destination texture. Both textures sit in a shared
 * state object and are read when process() encodes the work: those that are set are bound first,
 * setup() adds further arguments, and the callback returns the grid size to dispatch. Derived
 * kernels supply a function name and may extend setup(), as long as their argument indices follow
 * the textures.
 */
#include "kopravel/gpu/Kernel.h"

#include <array>
#include <stdexcept>

namespace kopravel {

Kernel::Kernel(const void* command_queue, const std::string& kernel_name,
               const std::shared_ptr<TextureHolder>& source,
               const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
               const std::string& library_path)
    : Function(command_queue, kernel_name, wait_until_completed, library_path),
      kernel_(std::make_shared<impl::Kernel>()) {
    kernel_->source = source;
    kernel_->destination = destination;
}

Kernel::~Kernel() = default;

void Kernel::process(const std::shared_ptr<TextureHolder>& source,
                     const std::shared_ptr<TextureHolder>& destination) {
    set_source(source);
    set_destination(destination);
    process();
}

namespace {
CommandEncoder::Size extent(const std::shared_ptr<TextureHolder>& t) {
    if (!t) return {0, 0, 0};
    return {t->get_width(), t->get_height(), t->get_depth()};
}
}  // namespace

void Kernel::process() {
    execute([this](CommandEncoder& encoder) {
        // Local shared pointers hold both textures while their arguments are bound and the grid is
        // worked out.
        const auto source = get_source();
        const auto destination = get_destination();
        ArgBinder args(encoder);
        // An unset texture is skipped, not bound as an empty argument, so a lone destination is
        // the first one the binder receives.
        if (source) args << source;
        if (destination) args << destination;
        setup(encoder);
        // The destination decides the grid, then the source. With neither set, get_encoder_size()
        // is asked, and the base version throws.
        auto size = destination ? extent(destination) : source ? extent(source) : get_encoder_size();
        if (lane_rows) {
            const std::size_t lanes = encoder.get_lanes();
            // Rounds up so that a partly filled last group still gets a grid position: 1921
            // columns with 4 lanes give (1921 + 3) / 4 = 481. The lane count must not be zero.
            size.width = (size.width + lanes - 1) / lanes;
        }
        return size;
    });
}

void Kernel::setup(CommandEncoder& encoder) {
    // The handler is optional. An override that still wants it to run has to call Kernel::setup(),
    // as StreamTransform does.
    if (setup_handler) setup_handler(encoder);
}

std::shared_ptr<TextureHolder> Kernel::get_source() const { return kernel_->source; }

std::shared_ptr<TextureHolder> Kernel::get_destination() const { return kernel_->destination; }

void Kernel::set_source(const std::shared_ptr<TextureHolder>& source) { kernel_->source = source; }

void Kernel::set_destination(const std::shared_ptr<TextureHolder>& destination) {
    kernel_->destination = destination;
}

std::shared_ptr<Region> Kernel::get_region() const { return kernel_->region; }

void Kernel::set_region(const std::shared_ptr<Region>& region) { kernel_->region = region; }

CommandEncoder::Size Kernel::get_encoder_size() const {
    throw std::runtime_error("get_encoder_size must be defined for kernel: " + get_name());
}

PassKernel::PassKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                       const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                       const std::string& library_path)
    : Kernel(command_queue, "kernel_kopravel_pass", source, destination, wait_until_completed,
             library_path) {}

const std::string& ResampleKernel::kernel_name(int mode) {
    static const std::array<std::string, 4> names = {"kernel_bilinear", "kernel_bicubic",
                                                     "kernel_smooth_bicubic", "kernel_box_average"};
    // Modes 0 to 3 index the table. The constructor calls this while preparing the base class
    // arguments, so an unknown mode throws before a kernel is built.
    if (mode < 0 || mode >= static_cast<int>(names.size())) {
        throw std::out_of_range("Unknown resample mode: " + std::to_string(mode));
    }
    return names[static_cast<std::size_t>(mode)];
}

ResampleKernel::ResampleKernel(const void* command_queue,
                               const std::shared_ptr<TextureHolder>& source,
                               const std::shared_ptr<TextureHolder>& destination, int mode,
                               bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, kernel_name(mode), source, destination, wait_until_completed,
             library_path) {}

}  // namespace kopravel
