/*
 * Provides the common base for effect stages and the helpers they share. StageKernel lets a stage
 * supply only its arguments, while ScaledStage supports stages that work at a reduced size and
 * write to their real destination separately. The stage functions choose the working size, reuse
 * textures and hold a process-wide switch for identity skipping.
 */
#include "kopravel/effects/Stage.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <stdexcept>

#include "kopravel/gpu/BlurWeights.h"

namespace kopravel {

StageKernel::StageKernel(const void* command_queue, const std::string& kernel_name,
                         const State& state, const TexturePtr& source,
                         const TexturePtr& destination, bool wait_until_completed,
                         const std::string& library_path)
    : Kernel(command_queue, kernel_name, source, destination, wait_until_completed, library_path),
      StageState(state),
      queue_(command_queue),
      wait_(wait_until_completed),
      library_path_(library_path) {}

void StageKernel::setup(CommandEncoder& encoder) {
    ArgBinder args(encoder, 2);
    // The subclass adds its arguments from index 2 onwards, before the base class completes the
    // setup.
    bind(args);
    Kernel::setup(encoder);
}

void StageKernel::pass_source() {
    const TexturePtr source = get_source();
    const TexturePtr destination = get_destination();
    // In place, the destination already holds the source, so no copy is needed.
    if (source && destination && source != destination)
        PassKernel(queue_, source, destination, wait_, library_path_).process();
}

ScaledStage::ScaledStage(const void* command_queue, const State& state, const TexturePtr& source,
                         const TexturePtr& destination, int interpolation_mode,
                         bool wait_until_completed, const std::string& library_path)
    : ResampleKernel(command_queue, source, nullptr, interpolation_mode, wait_until_completed,
                     library_path),
      StageState(state),
      queue_(command_queue),
      wait_(wait_until_completed),
      library_path_(library_path),
      destination_(destination) {}

void ScaledStage::pass_source(const TexturePtr& source) {
    if (!destination_ || source == destination_) return;
    PassKernel(queue_, source, destination_, wait_, library_path_).process();
}

void ScaledStage::resample(const TexturePtr& source) {
    // The target must be set before this call, as its size decides how many texels the kernel
    // covers.
    const TexturePtr target = kernel_->destination;
    execute([&](CommandEncoder& encoder) {
        ArgBinder(encoder) << source << target;
        return CommandEncoder::Size{target->get_width(), target->get_height(), 1};
    });
}

namespace stage {

namespace {
std::atomic<bool>& identity_skip_switch() {
    static std::atomic<bool> on{true};
    return on;
}
}  // namespace

// Relaxed order is enough because the flag guards no other data.
bool identity_skip() { return identity_skip_switch().load(std::memory_order_relaxed); }

void set_identity_skip(bool on) { identity_skip_switch().store(on, std::memory_order_relaxed); }

TextureDesc scaled_desc(const TextureDesc& source, float basic_size, const char* stage_name) {
    // Writing the test as a negated comparison also rejects NaN, for which every comparison is
    // false.
    if (!(basic_size > 0.0f) || !std::isfinite(basic_size)) {
        throw std::invalid_argument(std::string("The ") + stage_name +
                                    " processing size must be a positive number of rows, got " +
                                    std::to_string(basic_size) + ".");
    }
    TextureDesc desc = source;
    const float height = static_cast<float>(source.height);
    // The factor is capped at 1, so a stage never enlarges: 2160 rows at a size of 1080 give 0.5
    // and turn 3840 columns into 1920, while 720 rows stay as they are.
    const float k = source.height > 0 ? std::fmin(basic_size / height, 1.0f) : 1.0f;
    desc.width = static_cast<std::size_t>(static_cast<float>(source.width) * k);
    desc.height = static_cast<std::size_t>(k * height);
    // Truncation can reach zero for very narrow pictures: 3 columns at a factor of 0.25 give 0,
    // which is raised to 1.
    if (desc.width < 1) desc.width = 1;
    if (desc.height < 1) desc.height = 1;
    desc.mem_flags = TextureDesc::device_only;
    return desc;
}

void ensure_texture(const void* command_queue, TexturePtr& slot, const TextureDesc& desc) {
    if (!slot || slot->get_width() != desc.width || slot->get_height() != desc.height ||
        slot->get_pixel_format() != desc.pixel_format) {
        // A replaced texture starts anew; the old contents are not carried over.
        slot = TextureHolder::Make(command_queue, desc);
    }
}

// Gives a kernel something to bind when no mask exists: a single texel in the source's format,
// kept in the slot for later calls. The source must not be null while the slot is empty, and the
// returned reference is the slot itself.
const TexturePtr& mask_or_placeholder(const void* command_queue, TexturePtr& slot,
                                      const TexturePtr& source) {
    if (!slot) {
        TextureDesc desc = source->get_desc();
        desc.width = 1;
        desc.height = 1;
        desc.depth = 1;
        slot = TextureHolder::Make(command_queue, desc);
    }
    return slot;
}

}  // namespace stage
}  // namespace kopravel
