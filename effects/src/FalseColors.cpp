#include "kopravel/effects/FalseColors.h"

#include <list>
#include <mutex>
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

// Legend pictures fitted to frame sizes, shared by every stage: the chain is built anew for
// every render, and fitting resamples the whole picture. Keyed by the decoded picture (one per
// command queue and variant) and the fitted size; the ones used last are kept. A fitted picture
// is only read once made, so renders on one queue share it.
class FittedLegends {
public:
    static FittedLegends& instance() {
        static FittedLegends legends;
        return legends;
    }

    TexturePtr get(const TexturePtr& image, const TextureDesc& desc, int interpolation_mode,
                   bool wait_until_completed, const std::string& library_path) {
        std::lock_guard lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->image != image || it->fitted->get_desc() != desc) continue;
            entries_.splice(entries_.begin(), entries_, it);
            return it->fitted;
        }
        const void* queue = image->get_command_queue();
        auto fitted = TextureHolder::Make(queue, desc, nullptr);
        ResampleKernel(queue, image, fitted, interpolation_mode, wait_until_completed, library_path)
            .process();
        entries_.push_front({image, fitted});
        if (entries_.size() > FalseColorsKernel::kFittedKept) entries_.pop_back();
        return fitted;
    }

private:
    struct Entry {
        TexturePtr image;
        TexturePtr fitted;
    };
    std::mutex mutex_;
    std::list<Entry> entries_;  // most recent first
};

}  // namespace

// The scale pass, its fitted picture shared like the ramp bar's.
class FalseColorsKernel::Scale : public OverlayKernel {
public:
    using OverlayKernel::OverlayKernel;

protected:
    std::shared_ptr<TextureHolder> make_fitted(const TextureDesc& desc) override {
        return FittedLegends::instance().get(get_image(), desc, get_interpolation_mode(),
                                             get_wait_completed(), get_library_path());
    }
};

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
      scale_(std::make_shared<Scale>(command_queue, nullptr, nullptr, nullptr, legend_options(),
                                     KPRV_Bicubic, wait_until_completed, library_path)),
      scale_enabled_(options.scale_enabled) {
    set_destination(destination);
}

FalseColorsKernel::FalseColorsKernel(const void* command_queue, const TexturePtr& source,
                                     const TexturePtr& destination, bool wait_until_completed,
                                     const std::string& library_path)
    : FalseColorsKernel(command_queue, Options{}, source, destination, wait_until_completed,
                        library_path) {}

FalseColorsKernel::~FalseColorsKernel() = default;

std::shared_ptr<TextureHolder> FalseColorsKernel::make_fitted(const TextureDesc& desc) {
    return FittedLegends::instance().get(get_image(), desc, get_interpolation_mode(),
                                         get_wait_completed(), get_library_path());
}

const OverlayKernel& FalseColorsKernel::scale() const { return *scale_; }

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
