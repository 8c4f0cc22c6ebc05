/*
 * Draws a picture as seen through a film gate, with frame, perforations and an optional vignette,
 * and publishes a mask beside it. OverscanKernel::process is the way in: it rebuilds the full
 * frame when only a region was supplied, then draw_gate works out the placement, gathers the gate
 * textures and runs a single OverscanFrameKernel pass. OverscanAssembler::gather feeds both that
 * pass and the separate assemble route, which renders the gate alone. When no gate can be drawn,
 * process falls back to the vignette stage or to a plain pass.
 */
#include "kopravel/effects/Overscan.h"

#include <array>
#include <cmath>
#include <utility>

#include "kopravel/Hash.h"
#include "kopravel/effects/GateCache.h"
#include "kopravel/effects/StageOptions.h"
#include "kopravel/effects/Vignette.h"
#include "kopravel/gpu/ArgBinder.h"

namespace kopravel {

namespace {

// Keeps the size and format of the given description and changes only the memory flags, for
// textures that are not read back by the host.
TextureDesc intermediate(TextureDesc desc) {
    desc.mem_flags = TextureDesc::device_only;
    return desc;
}

}  // namespace

// ---- gate assembly ----------------------------------------------------------------------

OverscanAssembleKernel::OverscanAssembleKernel(
    const void* command_queue, const TexturePtr& source, const TexturePtr& destination,
    const TexturePtr& gate_left, const TexturePtr& gate_right, const TexturePtr& gate_top,
    const TexturePtr& gate_bottom, const TexturePtr& perforation_left,
    const TexturePtr& perforation_right, const overscan_params_t& params, bool wait_until_completed,
    const std::string& library_path)
    : Kernel(command_queue, "kernel_kopravel_overscan", source, destination, wait_until_completed,
             library_path),
      queue_(command_queue),
      params_(params),
      gate_left_(gate_left),
      gate_right_(gate_right),
      gate_top_(gate_top),
      gate_bottom_(gate_bottom),
      perforation_left_(perforation_left),
      perforation_right_(perforation_right) {}

void OverscanAssembleKernel::process() {
    // The whole record, tail included: the device reads sizeof(overscan_params_t) bytes.
    params_buffer_ = MemoryHolder::Make(queue_, &params_, sizeof params_);
    // Made on the first run at the destination's size and format, then reused by later runs of the
    // same kernel. Without a destination it stays null.
    if (!damage_mask_ && get_destination())
        damage_mask_ = TextureHolder::Make(queue_, intermediate(get_destination()->get_desc()));
    // The parameter buffer and the mask have to exist by now, because setup binds both.
    Kernel::process();
}

void OverscanAssembleKernel::setup(CommandEncoder& encoder) {
    ArgBinder args(encoder, 2);
    // Arguments go in from index 2 in the order streamed, so this order must agree with the device
    // kernel's parameter list.
    args << gate_left_ << gate_right_ << gate_top_ << gate_bottom_ << perforation_left_
         << perforation_right_ << damage_mask_ << params_buffer_;
    Kernel::setup(encoder);
}

OverscanOverlayKernel::OverscanOverlayKernel(const void* command_queue, const TexturePtr& source,
                                             const TexturePtr& destination,
                                             const TexturePtr& overlay, const Options& options,
                                             bool wait_until_completed,
                                             const std::string& library_path)
    : Kernel(command_queue, "kernel_kopravel_overscan_overlay", source, destination,
             wait_until_completed, library_path),
      overlay_(overlay),
      options_(options) {}

math::float2 OverscanOverlayKernel::centring_offset(std::size_t destination_width,
                                                    std::size_t destination_height,
                                                    std::size_t overlay_width,
                                                    std::size_t overlay_height) {
    // Both sizes become floats before the subtraction, since unsigned values would wrap when the
    // overlay is the larger one. A destination of 1920 with an overlay of 1000 gives 460, and the
    // reverse gives -460. An odd difference leaves a half texel: 1001 and 1000 give 0.5.
    const auto half_difference = [](std::size_t d, std::size_t o) {
        return 0.5f * (static_cast<float>(d) - static_cast<float>(o));
    };
    return {half_difference(destination_width, overlay_width),
            half_difference(destination_height, overlay_height)};
}

math::float2 OverscanOverlayKernel::centring_offset() const {
    const auto destination = get_destination();
    // With either texture absent there is nothing to centre, and the offset is zero rather than an
    // error.
    if (!destination || !overlay_) return {0.0f, 0.0f};
    return centring_offset(destination->get_width(), destination->get_height(),
                           overlay_->get_width(), overlay_->get_height());
}

void OverscanOverlayKernel::setup(CommandEncoder& encoder) {
    ArgBinder args(encoder, 2);
    args << overlay_ << options_.opacity << static_cast<std::uint32_t>(options_.is_h_flipped)
         << static_cast<std::uint32_t>(options_.is_v_flipped) << centring_offset();
    Kernel::setup(encoder);
}

OverscanAssembler::OverscanAssembler(const TexturePtr& picture,
                                     std::shared_ptr<const OverscanBundleDefinition> definition,
                                     const states::Overscan& overscan)
    : picture_(picture), definition_(std::move(definition)), overscan_(overscan) {}

// Turns the gate definition and the user's settings into the record the device reads. It starts
// from the defaults, so fields not set here keep their default values.
overscan_params_t OverscanAssembler::make_params(const OverscanBundleDefinition& definition,
                                                 const states::Overscan& overscan,
                                                 std::size_t perforation_width,
                                                 std::size_t frame_width) {
    overscan_params_t p = default_overscan_params();
    // The offset is the share of the frame to the left of a strip that ends at the right edge: a
    // strip 200 wide in a frame of 2000 gives 1 - 0.1 = 0.9. A frame of zero width keeps the
    // default and avoids the division.
    if (frame_width > 0)
        p.perforation.r_offset.x =
            1.0f - static_cast<float>(perforation_width) / static_cast<float>(frame_width);
    // A flipped gate carries its perforations on the other sides.
    bool left = definition.negative_perforation.left;
    bool right = definition.negative_perforation.right;
    // Mode 1 takes the sides from the positive perforation; other modes keep the negative one.
    // Mode 2 also keeps those sides but gets zero opacity below, which hides both strips.
    if (overscan.perforation_mode == 1) {
        left = definition.positive_perforation.left;
        right = definition.positive_perforation.right;
    }
    if (overscan.flip) std::swap(left, right);
    const float shown = overscan.perforation_mode == 2 ? 0.0f : 1.0f;
    p.perforation.left_opacity = left ? shown : 0.0f;
    p.perforation.right_opacity = right ? shown : 0.0f;
    // The user's exposure is added to the definition's own perforation exposure, so a setting of 0
    // leaves the definition's value as it is.
    p.perforation.exposure = overscan.exposure + definition.perforation_exposure;
    return p;
}

// Collects the four gate sides, two perforation strips and parameters for one picture, or returns
// null if any of them is absent. Callers can therefore use the pieces without testing each texture
// again.
std::shared_ptr<GatePieces> OverscanAssembler::gather(
    const void* queue, const TextureDesc& picture,
    const std::shared_ptr<const OverscanBundleDefinition>& definition,
    const states::Overscan& overscan) {
    if (!definition) return nullptr;
    GateCache& cache = GateCache::instance();
    // The cache is one shared instance, so it is told the definition and the settings before it is
    // asked for textures.
    cache.set_source(definition);
    cache.set_state(overscan);
    const auto split = cache.get_gate(queue, picture, false);
    if (!split || !split->left || !split->right || !split->top || !split->bottom) return nullptr;
    // Each strip is requested with the description of the gate side it belongs to, which is why
    // the split gate has to be fetched first.
    const auto left = cache.get_perforation(queue, split->left->get_desc(), true);
    const auto right = cache.get_perforation(queue, split->right->get_desc(), true);
    if (!left || !left->texture || !right || !right->texture) return nullptr;
    // The parameters use the width of the strip actually returned and that of the whole split
    // frame, not of a side piece.
    return std::make_shared<GatePieces>(GatePieces{
        split, left, right,
        make_params(*definition, overscan, right->texture->get_width(), split->desc.width)});
}

// Renders the gate by itself, without the picture, into a new texture of the split frame's size.
// The picture only supplies the command queue and the description that the pieces are gathered
// for. Returns null without a picture or when gather fails.
std::shared_ptr<OverscanAssembler::GateLayer> OverscanAssembler::assemble() {
    if (!picture_) return nullptr;
    const void* queue = picture_->get_command_queue();
    const auto pieces = gather(queue, picture_->get_desc(), definition_, overscan_);
    if (!pieces) return nullptr;
    const auto& split = *pieces->split;
    auto out = TextureHolder::Make(queue, intermediate(split.desc));
    // The new texture stands as both source and destination, as there is no picture to read in
    // this pass.
    OverscanAssembleKernel kernel(queue, out, out, split.left, split.right, split.top, split.bottom,
                                  pieces->perforation_left->texture,
                                  pieces->perforation_right->texture, pieces->params);
    kernel.process();
    // The damage mask is created inside process, so it is fetched only after the kernel has run.
    return std::make_shared<GateLayer>(GateLayer{out, kernel.get_damage_mask()});
}

OverscanFrameKernel::OverscanFrameKernel(const void* command_queue, const TexturePtr& source,
                                         const TexturePtr& destination, const TexturePtr& mask,
                                         const GatePieces& pieces, const GateWindow& window,
                                         const TransformKernel::Options& transform,
                                         const std::optional<VignetteOptions>& vignette,
                                         bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "kernel_overscan_frame", source, destination, wait_until_completed,
             library_path),
      queue_(command_queue),
      mask_(mask),
      pieces_(pieces),
      window_(window),
      transform_(transform),
      vignette_(vignette) {}

void OverscanFrameKernel::process() {
    // The whole record, tail included: the device reads sizeof(overscan_params_t) bytes.
    params_buffer_ = MemoryHolder::Make(queue_, &pieces_.params, sizeof pieces_.params);
    Kernel::process();
}

void OverscanFrameKernel::setup(CommandEncoder& encoder) {
    const auto& split = *pieces_.split;
    // Sizes and positions go to the device as pairs of 32-bit integers, not as the host's size_t,
    // whose width depends on the platform.
    const auto size = [](std::size_t x, std::size_t y) {
        return std::array<std::int32_t, 2>{static_cast<std::int32_t>(x),
                                           static_cast<std::int32_t>(y)};
    };
    ArgBinder args(encoder, 2);
    // The order has to match the device kernel's parameters. The last value is a flag, 1 when a
    // vignette is to be applied and 0 otherwise.
    args << mask_ << split.left << split.right << split.top << split.bottom
         << pieces_.perforation_left->texture << pieces_.perforation_right->texture
         << params_buffer_ << size(split.desc.width, split.desc.height)
         << size(window_.left, window_.top) << size(window_.width, window_.height) << window_.offset
         << transform_.scale_x << transform_.scale_y << transform_.x << transform_.y
         << transform_.angle << static_cast<std::uint32_t>(vignette_ ? 1 : 0);
    const auto source = get_source();
    // Vignette arguments are bound even when there is no vignette, with default options, so that
    // the argument list keeps the same length; the flag above tells the two cases apart.
    bind_vignette(args, vignette_.value_or(VignetteOptions{}),
                  static_cast<std::int32_t>(source ? source->get_width() : 0), nullptr);
    Kernel::setup(encoder);
}

// ---- transform and viewport ---------------------------------------------------------------

TransformKernel::TransformKernel(const void* command_queue, const Options& options,
                                 const TexturePtr& source, const TexturePtr& destination,
                                 bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "kernel_transformation", source, destination, wait_until_completed,
             library_path),
      queue_(command_queue),
      options_(options) {}

void TransformKernel::process() {
    const auto source = get_source();
    const auto destination = get_destination();
    // Separate textures can be processed directly. The comparison is between texture pointers, so
    // it detects the same holder being used on both sides.
    if (!destination || source != destination) {
        Kernel::process();
        return;
    }
    // In place: through a texture of its own, then copied back.
    auto temporary = TextureHolder::Make(queue_, intermediate(destination->get_desc()));
    Kernel::process(source, temporary);
    // The two-argument call ran with the temporary as its output; this points the kernel at the
    // caller's destination again before the copy.
    set_destination(destination);
    PassKernel(queue_, temporary, destination).process();
}

void TransformKernel::setup(CommandEncoder& encoder) {
    ArgBinder args(encoder, 2);
    args << options_.scale_x << options_.scale_y << options_.x << options_.y << options_.angle;
    Kernel::setup(encoder);
}

ViewportOverlayKernel::ViewportOverlayKernel(const void* command_queue, const TexturePtr& source,
                                             const TexturePtr& destination,
                                             const TexturePtr& overlay, math::float2 offset,
                                             bool wait_until_completed,
                                             const std::string& library_path)
    : Kernel(command_queue, "kernel_kopravel_viewport_overlay", source, destination,
             wait_until_completed, library_path),
      overlay_(overlay),
      offset_(offset) {}

void ViewportOverlayKernel::setup(CommandEncoder& encoder) {
    ArgBinder args(encoder, 2);
    args << overlay_ << offset_;
    Kernel::setup(encoder);
}

// ---- the stage ----------------------------------------------------------------------------

OverscanKernel::OverscanKernel(const void* command_queue, const State& state,
                               const TexturePtr& source, const TexturePtr& destination,
                               bool wait_until_completed, const std::string& library_path)
    : PassKernel(command_queue, source, destination, wait_until_completed, library_path),
      StageState(state),
      queue_(command_queue),
      wait_(wait_until_completed),
      library_path_(library_path) {}

// Works out how the picture sits behind the gate opening: the zooms, the scale, the user's offset
// and the total shift. The picture description must already be the turned one when the film is
// turned, as draw_gate passes it.
OverscanKernel::Placement OverscanKernel::place(const OverscanBundleDefinition& definition,
                                                const states::Overscan& overscan,
                                                const TextureDesc& picture) {
    TextureDesc opening = picture;
    const assets::float2 size = definition.geometry.get_size();
    // The opening borrows the picture's format and other fields; only its size comes from the
    // geometry, with fractions cut off.
    opening.width = static_cast<std::size_t>(size.x);
    opening.height = static_cast<std::size_t>(size.y);
    Placement p;
    p.cover_zoom = definition.get_cover_zoom(picture, opening);
    p.lens_zoom = definition.get_lens_zoom(overscan, picture, opening);
    p.frame_scale = definition.get_frame_scale(overscan, opening, picture);
    const assets::float2 centre = definition.geometry.get_center();
    float ox = overscan.offset_x.map();
    float oy = overscan.offset_y.map();
    // For turned film the picture has been rotated by a quarter turn, so the user's horizontal
    // offset acts on the vertical axis and the other way round.
    if (overscan.film_orientation == 1) std::swap(ox, oy);
    // The centre shift fades out as the gate zoom reaches the cover zoom; a gate that
    // covers at zoom 1 (an opening centred in its frame) has no shift to fade.
    const float z = p.cover_zoom;
    // With a cover zoom of 1.5, a lens zoom of 1 gives a fade of 1, 1.25 gives 0.5 and 1.5 gives
    // 0. The test against 1 keeps the divisor away from zero.
    const float fade = std::fabs(z - 1.0f) > 1e-6f ? (z - p.lens_zoom) / (z - 1.0f) : 0.0f;
    // The user's offset is also kept by itself so that vignette_in_gate can take it out of the
    // total shift.
    p.ox = ox;
    p.oy = oy;
    // A flip mirrors the gate's centre shift but not the user's offset, which is added afterwards.
    // With a centre at 0.52, a flip, a fade of 0.5 and an offset of 0.1, the result is -0.02 * 0.5
    // + 0.1 = 0.09.
    p.tx = (centre.x - 0.5f) * (overscan.flip ? -1.0f : 1.0f) * fade + ox;
    p.ty = (centre.y - 0.5f) + oy;
    return p;
}

// Finds the part of the gate frame that covers the picture, cutting equal margins where the frame
// is larger. A frame 2048 wide over a picture of 1536 gives a fraction of 0.125, a left margin of
// 256 and a window of 1536 with offset 0. If the frame is the smaller one, as with 1024 against
// 1536, nothing is cut and the offset is 256.
OverscanKernel::GateWindow OverscanKernel::gate_window(std::size_t frame_width,
                                                       std::size_t frame_height,
                                                       std::size_t picture_width,
                                                       std::size_t picture_height) {
    const float rw = static_cast<float>(picture_width);
    const float rh = static_cast<float>(picture_height);
    const float lw = static_cast<float>(frame_width);
    const float lh = static_cast<float>(frame_height);
    // The margins as fractions of the frame, cut as TextureHolder::Crop cuts them.
    const float b = lh > rh ? (lh - rh) / lh * 0.5f : 0.0f;
    const float a = lw > rw ? (lw - rw) / lw * 0.5f : 0.0f;
    const auto cut = [](float size, float fraction) {
        return static_cast<long long>(std::floor(size * fraction));
    };
    const long long l = cut(lw, a), t = cut(lh, b);
    GateWindow w;
    // When the two margins would use up the frame, or the frame has no size, the window is
    // returned as constructed. This also keeps the unsigned subtractions below from wrapping.
    if (2 * l >= static_cast<long long>(frame_width) ||
        2 * t >= static_cast<long long>(frame_height))
        return w;
    w.left = static_cast<std::size_t>(l);
    w.top = static_cast<std::size_t>(t);
    // The same floored margin comes off both sides, so an odd difference leaves one extra texel: a
    // frame of 5 over a picture of 4 has margin 0, width 5 and offset -0.5.
    w.width = frame_width - 2 * w.left;
    w.height = frame_height - 2 * w.top;
    w.offset =
        OverscanOverlayKernel::centring_offset(picture_width, picture_height, w.width, w.height);
    return w;
}

// Returns an adjusted copy of the state, leaving the stage's own settings as they were for the
// fallback path and for later runs.
State OverscanKernel::vignette_in_gate(const State& state, const Placement& place, bool turned) {
    State s = state;
    auto& v = s.vignette_options;
    // The falloff keeps its place on the picture: it scales with the picture and follows the
    // gate's centre shift (the picture's own offset moves the picture, not the falloff).
    v.gradient[0].value *= place.frame_scale;
    // Subtracting the user's offset leaves only the gate's centre shift. A total of 0.12 with an
    // offset of 0.1 moves the position by 2 * 0.02 = 0.04.
    v.position.coord[0] += 2.0f * (place.tx - place.ox);
    v.position.coord[1] += 2.0f * (place.ty - place.oy);
    // A quarter turn exchanges width and height, so the ratio changes sign to keep the same shape
    // on the picture.
    if (turned) v.ratio.value = -v.ratio.value;
    return s;
}

void OverscanKernel::publish(const TexturePtr& mask) {
    // The mask is stored before the callbacks run, so a callback that reads it gets the new one.
    set_mask(mask);
    for (const auto& callback : get_mask_callbacks()) callback();
}

// Draws the gated picture and returns true, or returns false to let process fall back. Each false
// return comes before anything is written to the destination, so the fallback starts from
// untouched textures even when source and destination are the same.
bool OverscanKernel::draw_gate(const TexturePtr& picture, const TexturePtr& destination,
                               const std::shared_ptr<Region>& region) {
    const states::Overscan overscan = state_.overscan;
    const auto definition = GateRepository::instance().find(fnv1a64(overscan.id));
    if (!definition) return false;
    const bool turned = overscan.film_orientation == 1;

    TexturePtr s = picture;
    // From here on everything is computed in the turned frame, including the size in d2; the
    // result and the mask are turned back clockwise after the pass.
    if (turned) s = TextureHolder::Rotate90(s, rotate_counter_clockwise);
    const TextureDesc d2 = s->get_desc();
    const Placement place = OverscanKernel::place(*definition, overscan, d2);
    TransformKernel::Options transform;
    // The transform takes the shift with its sign reversed. Both axes share one scale, which keeps
    // the picture's proportions.
    transform.x = -place.tx;
    transform.y = -place.ty;
    transform.scale_x = place.frame_scale;
    transform.scale_y = place.frame_scale;
    std::optional<VignetteOptions> vignette;
    if (state_.vignette_options.include && state_.vignette_options.enabled) {
        const auto o = make_vignette_options(vignette_in_gate(state_, place, turned));
        // Options that the stage would skip leave the optional empty, and the frame pass then runs
        // with its vignette flag at 0.
        if (!stage::skips(o)) vignette = o;
    }

    const auto pieces = OverscanAssembler::gather(queue_, intermediate(d2), definition, overscan);
    if (!pieces) return false;
    const GateWindow window =
        gate_window(pieces->split->desc.width, pieces->split->desc.height, d2.width, d2.height);
    if (window.empty()) return false;

    // Placed picture, vignette, gate frame and mask in one pass at the picture's size. The pass
    // reads texels about each one it writes: in place (the film chain's way) it writes a texture
    // of its own, copied into the destination.
    const bool own = turned || region || s == destination;
    TexturePtr dst = own ? TextureHolder::Make(queue_, intermediate(d2)) : destination;
    // The mask has the same size as the output so that the later rotation and crop can be applied
    // to both alike.
    auto m = TextureHolder::Make(queue_, intermediate(dst->get_desc()));
    OverscanFrameKernel(queue_, s, dst, m, *pieces, window, transform, vignette, wait_).process();
    // Turned film and regions still need a rotation or a crop, so in those cases the copy into the
    // destination happens further down.
    if (own && !turned && !region) PassKernel(queue_, dst, destination).process();

    if (turned) {
        dst = TextureHolder::Rotate90(dst, rotate_clockwise);
        m = TextureHolder::Rotate90(m, rotate_clockwise);
        if (!region) PassKernel(queue_, dst, destination).process();
    }
    if (region) {
        // Crop takes margins as fractions of the full frame, while the region holds an origin and
        // a size. An origin of 0.25 with a size of 0.5 leaves 1 - 0.5 - 0.25 = 0.25 on the far
        // side.
        const float left = region->origin.x;
        const float top = region->origin.y;
        const float right = 1.0f - region->size.x - left;
        const float bottom = 1.0f - region->size.y - top;
        dst = TextureHolder::Crop(dst, left, right, top, bottom);
        m = TextureHolder::Crop(m, left, right, top, bottom);
        if (!dst || !m) return false;
        PassKernel(queue_, dst, destination).process();
    }
    // Reached only once the picture is complete, so a failed crop does not announce a mask.
    publish(m);
    return true;
}

void OverscanKernel::process() {
    const auto source = get_source();
    const auto destination = get_destination();
    if (!source || !destination) {
        PassKernel::process();
        return;
    }
    TexturePtr picture = source;
    const auto region = get_region();
    // A region with zero or negative size is treated as no region, which also protects the
    // divisions below.
    if (region && region->size.x > 0.0f && region->size.y > 0.0f) {
        // The region pasted into the full frame, which is red elsewhere.
        const float fw = static_cast<float>(source->get_width()) / region->size.x;
        const float fh = static_cast<float>(source->get_height()) / region->size.y;
        TextureDesc full = intermediate(source->get_desc());
        full.width = static_cast<std::size_t>(fw);
        full.height = static_cast<std::size_t>(fh);
        picture = TextureHolder::Make(queue_, full);
        ViewportOverlayKernel(queue_, source, picture, source,
                              {fw * region->origin.x, fh * region->origin.y})
            .process();
    }
    const bool drawn = state_.overscan.enabled &&
                       draw_gate(picture, destination, picture != source ? region : nullptr);
    if (drawn) return;
    // No gate: the picture as the vignette stage leaves it, or unchanged.
    if (state_.vignette_options.enabled) {
        // The fallback starts from the original source and passes the region along, not the pasted
        // full frame.
        VignetteKernel vignette(queue_, state_, source, destination, wait_, library_path_);
        vignette.set_region(get_region());
        vignette.process();
        return;
    }
    Kernel::process();
}

}  // namespace kopravel
