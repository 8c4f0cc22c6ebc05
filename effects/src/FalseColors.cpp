#include "kopravel/effects/FalseColors.h"

#include <vector>

#include "kopravel/assets/ColorCharts.h"
#include "kopravel/effects/OverlayImageCache.h"
#include "kopravel/gpu/MemoryHolder.h"
#include "kopravel/gpu/kernels/types.h"
#include "kopravel/ofx/Identity.h"

namespace kopravel {

namespace {

const std::vector<float>& palette() {
    static const std::vector<float> map = get_false_colors_map();
    return map;
}

// The plug-in's load sets the overlay type: 1000 mirrors the legends top to bottom (its frames
// run bottom row first), 999 left to right.
OverlayKernel::Options legend_options() {
    const auto type = ofx::settings::false_color_overlay_type.load();
    return {1.0f, type == 999, type == 1000};
}

}  // namespace

// "kernel_falseColor": the palette as a device buffer of red, green, blue per colour.
class FalseColorsKernel::Recolor : public Kernel {
public:
    Recolor(const void* command_queue, bool wait_until_completed, const std::string& library_path)
        : Kernel(command_queue, "kernel_falseColor", nullptr, nullptr, wait_until_completed,
                 library_path),
          color_map_(MemoryHolder::Make(command_queue, palette().data(),
                                        palette().size() * sizeof(float), TextureDesc::read_only)),
          levels_(static_cast<int>(palette().size() / 3)) {}

    void setup(CommandEncoder& encoder) override {
        ArgBinder(encoder, 2) << color_map_ << levels_;
        Kernel::setup(encoder);
    }

    int levels() const { return levels_; }

private:
    std::shared_ptr<MemoryHolder> color_map_;
    int levels_;
};

FalseColorsKernel::FalseColorsKernel(const void* command_queue, const Options& options,
                                     const TexturePtr& source, const TexturePtr& destination,
                                     bool wait_until_completed, const std::string& library_path)
    : OverlayKernel(command_queue, source, nullptr, nullptr, legend_options(), KPRV_Bicubic,
                    wait_until_completed, library_path),
      recolor_(std::make_shared<Recolor>(command_queue, wait_until_completed, library_path)),
      scale_(std::make_shared<OverlayKernel>(command_queue, nullptr, nullptr, nullptr,
                                             legend_options(), KPRV_Bicubic, wait_until_completed,
                                             library_path)),
      scale_enabled_(options.scale_enabled) {
    set_destination(destination);
}

FalseColorsKernel::FalseColorsKernel(const void* command_queue, const TexturePtr& source,
                                     const TexturePtr& destination, bool wait_until_completed,
                                     const std::string& library_path)
    : FalseColorsKernel(command_queue, Options{}, source, destination, wait_until_completed,
                        library_path) {}

FalseColorsKernel::~FalseColorsKernel() = default;

int FalseColorsKernel::levels() const { return recolor_->levels(); }

void FalseColorsKernel::set_destination(const TexturePtr& destination) {
    OverlayKernel::set_destination(destination);
    scale_->set_source(destination);
    scale_->set_destination(destination);
    if (!destination) return;
    const void* queue = get_command_queue();
    const int index = overlay::resolution_index(destination->get_width());
    // The caches hand out the same texture for a queue and variant: a new one is fitted anew.
    auto gradient = overlay::false_color_gradient_image::instance().get_texture(queue, index);
    if (gradient != get_image()) set_image(gradient);
    auto scale = overlay::false_color_scale_image::instance().get_texture(queue, index);
    if (scale != scale_->get_image()) scale_->set_image(scale);
}

void FalseColorsKernel::process() {
    const auto destination = get_destination();
    if (!destination) return;
    const auto source = get_source() ? get_source() : destination;
    // A legend picture that failed to load, or a frame too small to hold a pixel of it, is
    // left out; the picture is recoloured all the same.
    if (scale_enabled_ && get_fitted()) {
        Kernel::set_source(source);
        OverlayKernel::process();
        recolor_->process(destination, destination);
    } else {
        recolor_->process(source, destination);
    }
    if (scale_enabled_ && scale_->get_fitted()) scale_->process();
}

}  // namespace kopravel
