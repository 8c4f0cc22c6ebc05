#include "kopravel/effects/GateWeave.h"

#include <stdexcept>

#include "kopravel/effects/StageOptions.h"

namespace kopravel {

namespace {

// Whether the pass may read `source` as it stands: another texture of the destination's size
// and format (the copy would be the same texels).
bool readable_as_is(const TexturePtr& source, const TexturePtr& destination) {
    const TextureDesc s = source->get_desc();
    const TextureDesc d = destination->get_desc();
    return source != destination && s.width == d.width && s.height == d.height &&
           s.pixel_format == d.pixel_format && s.type == d.type;
}

}  // namespace

GateWeaveKernel::GateWeaveKernel(const void* command_queue, const State& state,
                                 const TexturePtr& source, const TexturePtr& destination,
                                 bool wait_until_completed, const std::string& library_path)
    : StageKernel(command_queue, "kernel_gate_weave", state, source, destination,
                  wait_until_completed, library_path) {}

void GateWeaveKernel::process() {
    const TexturePtr source = get_source();
    const TexturePtr destination = get_destination();
    if (!source || !destination)
        throw std::runtime_error("Gate weave needs a source and a destination.");
    if (readable_as_is(source, destination)) return Kernel::process();

    // In place, or a source of another size or format: the pass reads a copy made at the
    // destination's size and format.
    TextureDesc d = destination->get_desc();
    d.mem_flags = TextureDesc::device_only;
    d.label = "gate weave source";
    const TexturePtr copy = TextureHolder::Make(queue_, d, nullptr);
    PassKernel(queue_, source, copy).process();
    set_source(copy);
    try {
        Kernel::process();
    } catch (...) {
        set_source(source);
        throw;
    }
    set_source(source);
}

void GateWeaveKernel::bind(ArgBinder& args) {
    const GateWeaveOptions o = make_gate_weave_options(state_);
    args << o.scale << o.x << o.y << o.angle;
}

}  // namespace kopravel
