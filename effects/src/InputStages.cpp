/*
 * Holds the stages that work on the input image: exposure and colour boost, white balance, the
 * camera profile LUT and the reduction of chromatic aberration. The first two only turn the state
 * into shader arguments. The camera stage fetches its LUT from a replaceable process-wide source
 * whenever its state is set, and copies the image when there is none. The aberration stage chains
 * several passes over scaled-down intermediates before it writes the full destination.
 */
#include "kopravel/effects/InputStages.h"

#include <cmath>
#include <mutex>

#include "kopravel/Cipher.h"
#include "kopravel/Profiles.h"
#include "kopravel/effects/Analysis.h"
#include "kopravel/effects/StageOptions.h"
#include "kopravel/gpu/Blur.h"
#include "kopravel/gpu/ImageOps.h"

namespace kopravel {

SourceBoost::SourceBoost(const void* command_queue, const State& state, const TexturePtr& source,
                         const TexturePtr& destination, bool wait_until_completed,
                         const std::string& library_path)
    : StageKernel(command_queue, "kernel_kopravel_source_boost", state, source, destination,
                  wait_until_completed, library_path) {}

// Arguments are bound by number, starting at 2, so a change of order here needs the same change in
// the shader's parameter list.
void SourceBoost::bind(CommandEncoder& encoder) {
    const auto o = make_source_boost_options(state_);
    encoder.set(o.exposure, 2);
    encoder.set(o.gain, 3);
    encoder.set(o.base_line_in, 4);
    encoder.set(o.gain_color, 5);
    encoder.set(o.color_boost, 6);
    encoder.set(o.developer_enabled, 7);
}

WBKernel::WBKernel(const void* command_queue, const State& state, const TexturePtr& source,
                   const TexturePtr& destination, bool wait_until_completed,
                   const std::string& library_path)
    : StageKernel(command_queue, "kernel_white_balance", state, source, destination,
                  wait_until_completed, library_path) {}

void WBKernel::bind(CommandEncoder& encoder) {
    const auto o = make_white_balance_options(state_);
    encoder.set(o.temperature, 2);
    encoder.set(o.tint, 3);
}

namespace {
std::mutex& camera_lut_mutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<CameraLutSource>& camera_lut_slot() {
    static std::shared_ptr<CameraLutSource> slot;
    return slot;
}

// The camera profiles of the user's data, through the process-wide profile cache.
class ProfileCacheLutSource : public CameraLutSource {
public:
    // Gives null when no profile is chosen, when the cache returns none or when the profile has no
    // colour table; CameraProfileKernel then passes the image through.
    TexturePtr get_camera_lut(const void* command_queue, const State& state) override {
        const auto& file = state.input.camera.profile;
        const std::string path = file.get_path();
        if (path.empty()) return nullptr;  // no profile chosen
        const auto profile =
            CameraProfileCache::instance().get(command_queue, path, file.get_cache_dir_path(),
                                               profile_lut_key(), state.input.space, 2);
        if (!profile || !profile->get_clut()) return nullptr;
        return profile->get_clut()->get_texture();
    }
};
}  // namespace

// Passing null brings back the profile cache as the source. Kernels that already exist keep their
// LUT until their next set_state.
void set_camera_lut_source(std::shared_ptr<CameraLutSource> source) {
    std::lock_guard lock(camera_lut_mutex());
    camera_lut_slot() = std::move(source);
}

std::shared_ptr<CameraLutSource> get_camera_lut_source() {
    // The fallback is built once and shared. The pointer is returned by value, so the caller's
    // source stays alive even if another thread replaces the slot.
    static const auto profiles = std::make_shared<ProfileCacheLutSource>();
    std::lock_guard lock(camera_lut_mutex());
    return camera_lut_slot() ? camera_lut_slot() : profiles;
}

CameraProfileKernel::CameraProfileKernel(const void* command_queue, const State& state,
                                         const TexturePtr& source, const TexturePtr& destination,
                                         bool wait_until_completed, const std::string& library_path)
    : StageKernel(command_queue, "kernel_kopravel_camera_profile", default_state(), source,
                  destination, wait_until_completed, library_path),
      pass_(std::make_shared<PassKernel>(command_queue, nullptr, nullptr, wait_until_completed,
                                         library_path)) {
    CameraProfileKernel::set_state(state);
}

// The LUT is looked up here and not in process(), so repeated frames with one state cost no
// lookup. state_ is assigned first because the lookup reads it.
void CameraProfileKernel::set_state(const State& state) {
    state_ = state;
    const auto lut_source = get_camera_lut_source();
    camera_lut_ = lut_source ? lut_source->get_camera_lut(queue_, state_) : nullptr;
}

void CameraProfileKernel::bind(CommandEncoder& encoder) { encoder.set(camera_lut_, 2); }

// bind() is reached only with a LUT present; otherwise the plain pass still fills the destination,
// which later stages may read.
void CameraProfileKernel::process() {
    if (camera_lut_) {
        Kernel::process();
    } else {
        pass_->process(get_source(), get_destination());
    }
}

CAReductionKernel::CAReductionKernel(const void* command_queue, const State& state,
                                     const TexturePtr& source, const TexturePtr& destination,
                                     bool wait_until_completed, const std::string& library_path)
    : ScaledStage(command_queue, state, source, destination, KPRV_Bilinear, wait_until_completed,
                  library_path) {
    overlay_ = std::make_shared<Kernel>(command_queue, "kernel_ca_reduction_overlay", source,
                                        nullptr, wait_until_completed, library_path);
    // The handlers capture this and read the members at the moment of encoding, so the
    // intermediates must exist before either kernel runs, and this object must not move while they
    // are in use.
    overlay_->setup_handler = [this](CommandEncoder& encoder) {
        const auto o = make_ca_reduction_options(state_);
        encoder.set(paths_, 2);
        encoder.set(highlights_, 3);
        encoder.set(o.amount, 4);
        encoder.set(o.overlay_details(), 5);
        return CommandEncoder::Size{};
    };
    reduction_ = std::make_shared<Kernel>(command_queue, "kernel_ca_reduction", source, destination,
                                          wait_until_completed, library_path);
    reduction_->setup_handler = [this](CommandEncoder& encoder) {
        encoder.set(paths_, 2);
        encoder.set(scaled_, 3);
        return CommandEncoder::Size{};
    };
}

// The order matters because textures are reused: scaled_ feeds the highlights, the edges and the
// overlay before the saturation average overwrites it, and paths_ is refined in place before the
// last pass reads it.
void CAReductionKernel::process() {
    const TexturePtr source = get_source();
    if (!source) return;
    const auto o = make_ca_reduction_options(state_);

    // Writable intermediates whatever the source's memory flags.
    const TextureDesc desc =
        stage::scaled_desc(source->get_desc(), o.basic_size, "chromatic aberration reduction");
    stage::ensure_texture(queue_, scaled_, desc);
    stage::ensure_texture(queue_, paths_, desc);
    stage::ensure_texture(queue_, highlights_, desc);

    // The inherited resampling kernel is pointed at the small texture, so the stage's real
    // destination stays untouched until the final pass.
    kernel_->destination = scaled_;
    resample(source);

    ChannelsInput::Transform highlights;
    highlights.type = KPRV_log_linear;
    highlights.slope = math::float4{12.75f, 12.75f, 12.75f, 0.0f};
    highlights.offset = math::float4{1.0f, 1.0f, 1.0f, 0.0f};
    // Only the three colour channels go through the log transfer; the fourth is left out and also
    // has a blur radius of 0.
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

    EdgesDetector(queue_, {1.0f, 2.0f, 3.0f, 4.0f}, scaled_, paths_, wait_, library_path_)
        .process();
    // paths_ is both the destination and an argument bound by the handler, so the overlay builds
    // on the edges found just before.
    overlay_->process(scaled_, paths_);
    DilateKernel(queue_, paths_, paths_, 1, 1, kDefaultWaitUntilCompleted, {}).process();
    SaturationAverage(queue_, scaled_, scaled_, static_cast<std::size_t>(o.average_size()), 1,
                      wait_, library_path_)
        .process();
    // Reads the full-size source again, with the small textures as guides, so the scaling does not
    // limit the output's resolution.
    reduction_->process(source, destination_);

    // Drops the references so that the intermediates are not held between frames; the next
    // process() makes them again.
    scaled_.reset();
    paths_.reset();
    highlights_.reset();
}

}  // namespace kopravel
