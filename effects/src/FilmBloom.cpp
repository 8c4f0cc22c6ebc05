/*
 * Adds a glow from the bright parts of a picture. The stage resamples the source to a working
 * size, finds its edges, and has an emitter threshold, blur and brighten the light. That light is
 * mixed into the working picture with the edges bound, blurred over a wider area, and blended with
 * the source into the destination. The setup handlers read members when their pass runs, not when
 * they are created, so each texture must be filled before the pass that binds it.
 */
#include "kopravel/effects/FilmBloom.h"

#include "kopravel/effects/Analysis.h"
#include "kopravel/effects/StageOptions.h"
#include "kopravel/gpu/Blur.h"

namespace kopravel {

FilmBloomInverseMask::FilmBloomInverseMask(const void* command_queue, float radius,
                                           const TexturePtr& source, const TexturePtr& destination)
    : Kernel(command_queue, "kernel_glowReveresedEdges", source, destination), radius_(radius) {}

void FilmBloomInverseMask::setup(CommandEncoder& encoder) {
    // Arguments 0 and 1 are the source and destination, so a kernel's own arguments start at index
    // 2.
    ArgBinder(encoder, 2) << static_cast<std::uint32_t>(1);
    Kernel::setup(encoder);
}

void FilmBloomInverseMask::process() {
    const TexturePtr destination = get_destination();
    if (!get_source() || !destination) return;
    Kernel::process();
    // The mask is softened in place, so this has to follow the pass that writes it.
    FastBlur(get_command_queue(), destination, destination, radius_, 0, get_wait_completed(),
             get_library_path())
        .process();
}

FilmBloomEmitterKernel::FilmBloomEmitterKernel(const void* command_queue, Options options,
                                               const TexturePtr& source,
                                               const TexturePtr& destination,
                                               bool wait_until_completed,
                                               const std::string& library_path)
    : Kernel(command_queue, "kernel_glowUpperThreshold", source, destination, wait_until_completed,
             library_path),
      options_(options),
      wait_(wait_until_completed),
      library_path_(library_path) {
    brightness_ = std::make_shared<Kernel>(command_queue, "kernel_glowBrightness", destination,
                                           destination, wait_until_completed, library_path);
    // The handler captures this and reads options_ when the pass is encoded, so the emitter must
    // stay at its address while the pass can still run.
    brightness_->setup_handler = [this](CommandEncoder& encoder) {
        // A level of 0.4 binds 1.0, and a level of 1 binds 2.5.
        ArgBinder(encoder, 2) << 2.5f * options_.level;
        return CommandEncoder::Size{};
    };
    blend_inverse_ =
        std::make_shared<Kernel>(command_queue, "kernel_glowBlendInverseMask", destination,
                                 destination, wait_until_completed, library_path);
    blend_inverse_->setup_handler = [this](CommandEncoder& encoder) {
        // inverse_ is still null when the constructor ends; process() allocates and fills it
        // before this pass runs.
        ArgBinder(encoder, 2) << inverse_;
        return CommandEncoder::Size{};
    };
}

void FilmBloomEmitterKernel::setup(CommandEncoder& encoder) {
    ArgBinder(encoder, 2) << options_.upper << options_.falloff;
    Kernel::setup(encoder);
}

void FilmBloomEmitterKernel::process() {
    const TexturePtr source = get_source();
    const TexturePtr light = get_destination();
    if (!source || !light) return;
    const void* queue = get_command_queue();
    if (!inverse_ || inverse_->get_desc() != source->get_desc()) {
        TextureDesc desc = source->get_desc();
        desc.mem_flags = TextureDesc::device_only;
        // The second comparison uses the device-only description, so a mask that already matches
        // it is kept instead of being allocated again.
        if (!inverse_ || inverse_->get_desc() != desc) inverse_ = TextureHolder::Make(queue, desc);
    }
    Kernel::process();
    // The inverse mask is taken from the thresholded light before the next step blurs that light
    // in place; swapping the two would build the mask from the blurred light.
    FilmBloomInverseMask(queue, options_.inverse_radius, light, inverse_).process();
    FastBlur(
        queue, light, light,
        options_.radius, 0,
        wait_, library_path_)
        .process();
    brightness_->process(light, light);
    blend_inverse_->process(light, light);
}

FilmBloomKernel::FilmBloomKernel(const void* command_queue, const State& state,
                                 const TexturePtr& source, const TexturePtr& destination,
                                 bool wait_until_completed, const std::string& library_path)
    : ScaledStage(command_queue, state, source, destination, KPRV_BoxAverage, wait_until_completed,
                  library_path) {
    mask_blender_ = std::make_shared<Kernel>(command_queue, "kernel_glowMaskBlender", nullptr,
                                             nullptr, wait_until_completed, library_path);
    mask_blender_->setup_handler = [this](CommandEncoder& encoder) {
        ArgBinder(encoder, 2) << edges_;
        return CommandEncoder::Size{};
    };
    blender_ = std::make_shared<Kernel>(command_queue, "kernel_glowBlender", nullptr, nullptr,
                                        wait_until_completed, library_path);
    blender_->setup_handler = [this](CommandEncoder& encoder) {
        const auto o = make_bloom_options(state_);
        const TexturePtr source = get_source();
        // The pass input is the wide glow; the full-size source and the emitter's light come in as
        // extra arguments, in the order the kernel expects them.
        ArgBinder(encoder, 2) << source << light_ << o.mask_mode << o.lights_mask_level << o.impact
                              << o.saturation
                              << stage::mask_or_placeholder(queue_, overscan_mask_, source);
        return CommandEncoder::Size{};
    };
}

void FilmBloomKernel::set_source(const TexturePtr& source) {
    ResampleKernel::set_source(source);
    // The state is applied again once the new source is in place.
    set_state(state_);
}

void FilmBloomKernel::process() {
    const TexturePtr source = get_source();
    if (!source) return;
    const auto o = make_bloom_options(state_);
    if (stage::skips(o)) {
        // The blending pass would give every texel its source value: no glow is made.
        pass_source(source);
        return;
    }

    TextureDesc desc = stage::scaled_desc(source->get_desc(), o.basic_size, "bloom");
    stage::ensure_texture(queue_, scaled_, desc);
    stage::ensure_texture(queue_, glow_, desc);
    stage::ensure_texture(queue_, edges_, desc);
    TextureDesc light_desc = desc;
    // Only the light gets the intermediate pixel format; the other three textures keep the format
    // of the scaled description.
    light_desc.pixel_format = kIntermediatePixelFormat;
    stage::ensure_texture(queue_, light_, light_desc);

    // The resampler is pointed at the working texture, which leaves destination_ for the final
    // blend.
    kernel_->destination = scaled_;
    resample(source);
    // The edge detector and the emitter both read scaled_, so they must finish with it before the
    // mask blender overwrites it.
    EdgesDetector(queue_, {o.edge_details, o.edge_radius, o.edge_width, o.edge_strength}, scaled_,
                  edges_, wait_, library_path_)
        .process();
    FilmBloomEmitterKernel(
        queue_, {o.threshold, o.diffusion_radius, o.brightness, o.inverse_radius, o.falloff},
        scaled_, light_, wait_, library_path_)
        .process();
    mask_blender_->process(light_, scaled_);
    FastBlur(queue_, scaled_, glow_,
             o.diffusion_area, 0, wait_,
             library_path_)
        .process();
    blender_->process(glow_, destination_);

    // The handlers bind edges_ and light_, so the textures are released only after both blending
    // passes; the next call obtains them again.
    scaled_.reset();
    glow_.reset();
    edges_.reset();
    light_.reset();
}

}  // namespace kopravel
