#pragma once
// Overscan: the picture shown through a film gate. The picture is moved and scaled
// inside the full film frame, the gate's edges and perforations (built-in frames
// from the gate cache) are composed over it, and the perforation mask is published
// to the stages that must keep their light out of the perforations.

#include <memory>
#include <optional>
#include <string>

#include "kopravel/assets/Gates.h"
#include "kopravel/effects/GateCache.h"
#include "kopravel/effects/Stage.h"
#include "kopravel/framework/shaders/shared/FilmStageOptions.h"
#include "kopravel/framework/shaders/shared/OverscanParams.h"
#include "kopravel/gpu/MemoryHolder.h"
#include "kopravel/gpu/math/Vector.h"

namespace kopravel {

// The part of a gate frame laid over a picture: the frame cropped to the picture's size where
// it is larger (the same margins on both sides, whole texels), and where that part's top-left
// corner lies in the picture (the overlay's centring offset). Empty when the crop leaves nothing.
struct GateWindow {
    std::size_t left = 0, top = 0;      // the crop's first column and row in the frame
    std::size_t width = 0, height = 0;  // the part laid over the picture
    math::float2 offset{0.0f, 0.0f};    // its corner in the picture, in texels
    bool empty() const { return width == 0 || height == 0; }
};

// What the gate cache delivers for one frame: the gate pieces, the two perforation strips and
// the assembly's parameters for them.
struct GatePieces {
    std::shared_ptr<OverscanSplit> split;
    std::shared_ptr<PerfSplit> perforation_left, perforation_right;
    overscan_params_t params;
};

// One pass that assembles the gate frame from the four edge pieces and the two
// perforation strips; it also writes the perforation mask (`get_damage_mask`).
class OverscanAssembleKernel : public Kernel {
public:
    OverscanAssembleKernel(const void* command_queue, const TexturePtr& source,
                           const TexturePtr& destination, const TexturePtr& gate_left,
                           const TexturePtr& gate_right, const TexturePtr& gate_top,
                           const TexturePtr& gate_bottom, const TexturePtr& perforation_left,
                           const TexturePtr& perforation_right, const overscan_params_t& params,
                           bool wait_until_completed = kDefaultWaitUntilCompleted,
                           const std::string& library_path = {});

    void process() override;
    using Kernel::process;
    void setup(CommandEncoder& encoder) override;

    const TexturePtr& get_damage_mask() const { return damage_mask_; }
    const overscan_params_t& get_params() const { return params_; }

private:
    const void* queue_;
    overscan_params_t params_;
    TexturePtr gate_left_, gate_right_, gate_top_, gate_bottom_;
    TexturePtr perforation_left_, perforation_right_;
    TexturePtr damage_mask_;
    std::shared_ptr<MemoryHolder> params_buffer_;
};

// Lays an image over the picture, centred (the offset is computed from the sizes).
class OverscanOverlayKernel : public Kernel {
public:
    struct Options {
        float opacity = 1.0f;
        bool is_h_flipped = false;
        bool is_v_flipped = false;
    };

    OverscanOverlayKernel(const void* command_queue, const TexturePtr& source,
                          const TexturePtr& destination, const TexturePtr& overlay,
                          const Options& options,
                          bool wait_until_completed = kDefaultWaitUntilCompleted,
                          const std::string& library_path = {});

    void set_overlay(const TexturePtr& overlay) { overlay_ = overlay; }
    void setup(CommandEncoder& encoder) override;
    // The overlay's top-left corner in the destination: half the difference of the sizes.
    math::float2 centring_offset() const;
    static math::float2 centring_offset(std::size_t destination_width,
                                        std::size_t destination_height, std::size_t overlay_width,
                                        std::size_t overlay_height);

private:
    TexturePtr overlay_;
    Options options_;
};

// Composes one gate frame for a picture from the process-wide gate cache.
class OverscanAssembler {
public:
    struct GateLayer {
        TexturePtr gate;  // the gate frame, transparent where the picture shows
        TexturePtr mask;  // the perforation mask: 0 under an opaque strip, else 1
    };

    OverscanAssembler(const TexturePtr& picture,
                      std::shared_ptr<const OverscanBundleDefinition> definition,
                      const states::Overscan& overscan);

    // Empty when the cache cannot deliver the gate pieces or the perforation strips.
    std::shared_ptr<GateLayer> assemble();
    // The pieces for a picture of this descriptor on the queue, from the process-wide gate
    // cache (which takes the gate and the settings first); empty as for assemble.
    static std::shared_ptr<GatePieces> gather(
        const void* command_queue, const TextureDesc& picture,
        const std::shared_ptr<const OverscanBundleDefinition>& definition,
        const states::Overscan& overscan);

    // The kernel's parameters for a gate and overscan record, with the right strip's width
    // and the gate frame's width.
    static overscan_params_t make_params(const OverscanBundleDefinition& definition,
                                         const states::Overscan& overscan,
                                         std::size_t perforation_width, std::size_t frame_width);

private:
    TexturePtr picture_;
    std::shared_ptr<const OverscanBundleDefinition> definition_;
    states::Overscan overscan_;
};

// Moves, turns and scales the picture about its centre ("kernel_transformation").
class TransformKernel : public Kernel {
public:
    struct Options {
        float x = 0.0f;
        float y = 0.0f;
        float angle = 0.0f;  // radians
        float scale_x = 1.0f;
        float scale_y = 1.0f;
    };

    TransformKernel(const void* command_queue, const Options& options, const TexturePtr& source,
                    const TexturePtr& destination,
                    bool wait_until_completed = kDefaultWaitUntilCompleted,
                    const std::string& library_path = {});

    // Source and destination may be the same texture.
    void process() override;
    using Kernel::process;
    void setup(CommandEncoder& encoder) override;

private:
    const void* queue_;
    Options options_;
};

// Pastes a picture at an offset (pixels) into a frame that is red elsewhere.
class ViewportOverlayKernel : public Kernel {
public:
    ViewportOverlayKernel(const void* command_queue, const TexturePtr& source,
                          const TexturePtr& destination, const TexturePtr& overlay,
                          math::float2 offset,
                          bool wait_until_completed = kDefaultWaitUntilCompleted,
                          const std::string& library_path = {});

    void setup(CommandEncoder& encoder) override;

private:
    TexturePtr overlay_;
    math::float2 offset_;
};

// The gate pass of the overscan stage in one kernel ("kernel_overscan_frame"): the picture moved
// and scaled into the gate, the vignette inside the gate (when given), and the gate frame's
// window assembled where it is laid over the picture; the destination and `mask` (the
// perforation mask laid over the picture the same way) have the source's size.
class OverscanFrameKernel : public Kernel {
public:
    OverscanFrameKernel(const void* command_queue, const TexturePtr& source,
                        const TexturePtr& destination, const TexturePtr& mask,
                        const GatePieces& pieces, const GateWindow& window,
                        const TransformKernel::Options& transform,
                        const std::optional<VignetteOptions>& vignette,
                        bool wait_until_completed = kDefaultWaitUntilCompleted,
                        const std::string& library_path = {});

    void process() override;
    using Kernel::process;
    void setup(CommandEncoder& encoder) override;

private:
    const void* queue_;
    TexturePtr mask_;
    GatePieces pieces_;
    GateWindow window_;
    TransformKernel::Options transform_;
    std::optional<VignetteOptions> vignette_;
    std::shared_ptr<MemoryHolder> params_buffer_;
};

// The overscan stage of the film chain.
class OverscanKernel : public PassKernel, public StageState, public OverscanMask {
public:
    OverscanKernel(const void* command_queue, const State& state, const TexturePtr& source,
                   const TexturePtr& destination,
                   bool wait_until_completed = kDefaultWaitUntilCompleted,
                   const std::string& library_path = {});

    void process() override;
    using PassKernel::process;

    // Where the picture sits in the gate (frame units about the centre) and how it is
    // scaled, for a picture descriptor and gate: the values of the transform pass.
    struct Placement {
        float cover_zoom = 1.0f;
        float lens_zoom = 1.0f;
        float frame_scale = 1.0f;
        float ox = 0.0f;  // the picture's own offset (exchanged for horizontal film)
        float oy = 0.0f;
        float tx = 0.0f;
        float ty = 0.0f;
    };
    static Placement place(const OverscanBundleDefinition& definition,
                           const states::Overscan& overscan, const TextureDesc& picture);
    using GateWindow = kopravel::GateWindow;
    static GateWindow gate_window(std::size_t frame_width, std::size_t frame_height,
                                  std::size_t picture_width, std::size_t picture_height);
    // The State the vignette inside the gate runs with: its falloff scaled by the frame scale,
    // its centre moved by the gate's centre shift and, on horizontal film (the picture turned),
    // its ellipse turned too.
    static State vignette_in_gate(const State& state, const Placement& place, bool turned);

private:
    // Gate drawn: true; nothing to draw: false (the caller copies the picture).
    bool draw_gate(const TexturePtr& source, const TexturePtr& destination,
                   const std::shared_ptr<Region>& region);
    void publish(const TexturePtr& mask);

    const void* queue_;
    bool wait_;
    std::string library_path_;
};

}  // namespace kopravel
