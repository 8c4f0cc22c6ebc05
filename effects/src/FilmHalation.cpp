#include "kopravel/effects/FilmHalation.h"

#include "kopravel/effects/StageOptions.h"
#include "kopravel/gpu/Blur.h"
#include "kopravel/gpu/ImageOps.h"
#include "kopravel/gpu/StreamTransform.h"

namespace kopravel {

void bind_halation_layer(ArgBinder& args, const HalationOptions& o, const TexturePtr& resampled,
                         const TexturePtr& halation, const TexturePtr& halation_mask,
                         const TexturePtr& overscan_mask) {
    args << resampled << halation << halation_mask << o.mask_mode << o.opacity << o.threshold
         << o.low << o.high << o.global_diffusion << o.scattering_amp() << o.blue_compensation
         << o.power << overscan_mask;
}

namespace {

ChannelsInput::Transform glow_transform(float slope_red, float slope_green, float slope_blue) {
    ChannelsInput::Transform t;
    t.type = KPRV_log_linear;
    t.slope = math::float4{slope_red, slope_green, slope_blue, 0.0f};
    t.offset = math::float4{1.0f, 1.0f, 1.0f, 0.0f};
    t.enabled = {1, 1, 0, 0};
    t.direction = KPRV_Forward;
    return t;
}

}  // namespace

HalationKernel::HalationKernel(const void* command_queue, const State& state,
                               const TexturePtr& source, const TexturePtr& destination,
                               bool wait_until_completed, const std::string& library_path)
    : ScaledStage(command_queue, state, source, destination, KPRV_Bilinear, wait_until_completed,
                  library_path) {
    layer_ = std::make_shared<Kernel>(command_queue, "kernel_halation_layer", nullptr, nullptr,
                                      wait_until_completed, library_path);
    layer_->lane_rows = true;
    mask_ = std::make_shared<Kernel>(command_queue, "kernel_halation_mask", nullptr, nullptr,
                                     wait_until_completed, library_path);
    contrast_ = std::make_shared<Kernel>(command_queue, "kernel_halation_contrast", nullptr,
                                         nullptr, wait_until_completed, library_path);
    smooth_ = std::make_shared<Kernel>(command_queue, "kernel_halation_smooth", nullptr, nullptr,
                                       wait_until_completed, library_path);
    smooth_->setup_handler = [this](CommandEncoder& encoder) {
        ArgBinder(encoder, 2) << smooth_eroded_ << make_halation_options(state_).smoothness;
        return CommandEncoder::Size{};
    };

    auto thresholds = [this](CommandEncoder& encoder) {
        const auto o = make_halation_options(state_);
        ArgBinder(encoder, 2) << o.low << o.high;
        return CommandEncoder::Size{};
    };
    mask_->setup_handler = thresholds;
    contrast_->setup_handler = thresholds;

    prepare_ = std::make_shared<Kernel>(command_queue, "kernel_halation_prepare", nullptr, nullptr,
                                        wait_until_completed, library_path);
    prepare_mask_ = std::make_shared<Kernel>(command_queue, "kernel_halation_prepare_mask", nullptr,
                                             nullptr, wait_until_completed, library_path);
    // The mask holds what the mask texture would: rounded to half floats for a half-float one.
    auto mask_half = [this] {
        return static_cast<std::int32_t>(halation_mask_->get_desc().pixel_format ==
                                         TextureDesc::rgba16float);
    };
    prepare_->setup_handler = [this, mask_half](CommandEncoder& encoder) {
        const auto o = make_halation_options(state_);
        ArgBinder(encoder, 2) << mask_staging_ << o.low << o.high << base_ << mask_half();
        return CommandEncoder::Size{};
    };
    prepare_mask_->setup_handler = [this, mask_half](CommandEncoder& encoder) {
        const auto o = make_halation_options(state_);
        ArgBinder(encoder, 2) << mask_staging_ << o.low << o.high << mask_half();
        return CommandEncoder::Size{};
    };
    layer_->setup_handler = [this](CommandEncoder& encoder) {
        ArgBinder args(encoder, 2);
        bind_layer(args, layer_->get_source());
        return CommandEncoder::Size{};
    };
}

HalationKernel::~HalationKernel() = default;

void HalationKernel::bind_layer(ArgBinder& args, const TexturePtr& source) {
    bind_halation_layer(args, make_halation_options(state_), layer_resampled_, halation_,
                        halation_mask_, stage::mask_or_placeholder(queue_, overscan_mask_, source));
}

void HalationKernel::set_stream_out(std::shared_ptr<const StreamTransform> stream) {
    stream_out_ = std::move(stream);
    if (!stream_out_ || layer_stream_) return;
    layer_stream_ = std::make_shared<Kernel>(queue_, "kernel_halation_layer_stream", nullptr,
                                             nullptr, wait_, library_path_);
    layer_stream_->lane_rows = true;
    layer_stream_->setup_handler = [this](CommandEncoder& encoder) {
        ArgBinder args(encoder, 2);
        bind_layer(args, layer_stream_->get_source());
        bind_stream_out(args);
        return CommandEncoder::Size{};
    };
}

void HalationKernel::bind_stream_out(ArgBinder& args) {
    const auto& stream = *stream_out_;
    bind_stream_transform(args, queue_, stream.get_space(), stream.get_direction(),
                          stream.get_impact());
}

const std::shared_ptr<Kernel>& HalationKernel::stream_pass() {
    if (!stream_pass_) {
        stream_pass_ = std::make_shared<Kernel>(queue_, "kernel_stream_transform_ext", nullptr,
                                                nullptr, wait_, library_path_);
        stream_pass_->setup_handler = [this](CommandEncoder& encoder) {
            ArgBinder args(encoder, 2);
            bind_stream_out(args);
            return CommandEncoder::Size{};
        };
    }
    return stream_pass_;
}

void HalationKernel::set_source(const TexturePtr& source) {
    ResampleKernel::set_source(source);
    set_state(state_);
}

void HalationKernel::process() {
    const TexturePtr source = get_source();
    if (!source) {
        resampled_.reset();
        halation_mask_.reset();
        halation_.reset();
        base_.reset();
        smooth_eroded_.reset();
        layer_resampled_.reset();
        mask_staging_.reset();
        return;
    }
    const auto o = make_halation_options(state_);
    if (stage::skips(o)) {
        // The final pass would give every texel its source value: no glow is made, and the
        // source goes on as it is, or through the joined stream transform.
        if (stream_out_) {
            stream_pass()->process(source, destination_);
        } else {
            pass_source(source);
        }
        return;
    }

    TextureDesc desc = stage::scaled_desc(source->get_desc(), o.basic_size, "halation");
    stage::ensure_texture(queue_, resampled_, desc);
    stage::ensure_texture(queue_, halation_, desc);
    TextureDesc mask_desc = desc;
    mask_desc.pixel_format = kIntermediatePixelFormat;
    stage::ensure_texture(queue_, halation_mask_, mask_desc);
    const bool same_size = desc.width == source->get_width() && desc.height == source->get_height();

    // The source at the processing size, its shadow mask and, when smoothing is off and the
    // size reduced, the bicubic picture the glow is measured against. At a reduced size one
    // pass reads the source once for all of them; the mask is taken from the bilinear sample
    // before it is rounded to the texture's format, and without smoothing (where only the
    // contrast pass would read the plain resample) so are the highlights. At the source's size the resample (a
    // sampled copy) and the mask run as separate passes. With smoothing the plain resample
    // waits in `halation` (until the contrast pass overwrites it) for the smoothing pass, which
    // erodes it and blends the eroded copy over it into `resampled` in one pass.
    const bool smooth = o.smoothness > 0.0f;
    const TexturePtr& plain = smooth ? halation_ : resampled_;
    // The widening of the mask, made for this frame like the stage's other helpers.
    DilateKernel dilate(queue_, halation_mask_, halation_mask_,
                        static_cast<std::size_t>(o.dilate_size()), 1, wait_, library_path_);
    if (!same_size) mask_staging_ = dilate.staging(desc.width, desc.height);
    if (same_size) {
        kernel_->destination = plain;
        resample(source);
        mask_->process(source, halation_mask_);
    } else if (smooth) {
        prepare_mask_->process(source, plain);
    } else {
        // The highlights straight into `halation`: the contrast pass below is not needed.
        stage::ensure_texture(queue_, base_, desc);
        prepare_->process(source, halation_);
    }
    const bool highlights_made = !same_size && !smooth;
    if (smooth) {
        smooth_->set_source(halation_);
        smooth_->set_destination(resampled_);
        smooth_eroded_ = halation_;
        smooth_->process();
    }

    // The shadow mask, widened.
    if (same_size)
        dilate.process();
    else
        dilate.process_staged();

    // Red and green glow, blurred in the exponential domain so bright areas dominate.
    const float p1 = o.power + 1.0f;
    const float red = o.red_radius(static_cast<float>(resampled_->get_height()));
    const float green = red * o.hue;
    GaussianBlur blur(queue_, resampled_, halation_,
                      std::array<float, 4>{o.local_diffusion_value, 0.0f, 0.0f, 0.0f},
                      ChannelsInput::Transform{}, KPRV_ADDRESS_CLAMP, 1e-8f, wait_, library_path_);
    blur.set_transform(glow_transform(6.35f * p1, 4.35f * p1, 4.0f));
    blur.set_radius({red, green, 0.0f, 0.0f});
    blur.Kernel::process(halation_mask_, halation_mask_);
    if (!highlights_made) contrast_->process(resampled_, halation_);
    // Both glow blurs of `halation` back to back: the first one's column passes feed the
    // second one's planes without writing and reading the texture between them.
    blur.process_twice(halation_, glow_transform(3.35f, 2.35f, 1.0f),
                       {red * p1, green * p1, 0.0f, 0.0f});

    // The picture the glow is measured against: the source at the processing
    // size (bicubic, written above without smoothing), smoothed like above.
    if (smooth) {
        // Erosion of `resampled` and the blend over the bicubic source in one pass; it reads
        // the neighbours of `resampled`, so it writes a texture of its own.
        stage::ensure_texture(queue_, base_, desc);
        smooth_->set_source(source);
        smooth_->set_destination(base_);
        smooth_eroded_ = resampled_;
        smooth_->process();
        layer_resampled_ = base_;
    } else {
        layer_resampled_ = same_size ? source : base_;
    }

    (stream_out_ ? layer_stream_ : layer_)->process(source, destination_);

    resampled_.reset();
    halation_mask_.reset();
    halation_.reset();
    base_.reset();
    smooth_eroded_.reset();
    layer_resampled_.reset();
    mask_staging_.reset();
}

}  // namespace kopravel
