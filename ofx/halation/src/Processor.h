#pragma once
// The render processor: binds the host's source and output images to GPU textures, finds a
// command queue (the host's OpenCL queue or CUDA stream, or one borrowed from the process-wide
// device cache), runs
// the film filter over the textures and writes the result into the output image.

#include <ofxs/ImageProcessor.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kopravel/State.h"
#include "kopravel/gpu/TextureHolder.h"

namespace kopravel {
class gpu_device_cache;
class Rgba2Texture;
}  // namespace kopravel

namespace kopravel::ofx {

class Interaction;

// The process-wide device cache, made on first use.
gpu_device_cache& get_device_cache();

// One host image: the image, its bounds, its pixel format as the image states it and its
// memory (host memory, or an OpenCL buffer or CUDA memory when the host renders on its device).
// Rows may be padded or run downwards (negative row bytes: the data is the first row's address).
struct ImageHolder {
    std::unique_ptr<OFX::Image> image;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int width = 0, height = 0;  // 0 for bounds that hold no pixels
    int row_bytes = 0;
    OFX::BitDepthEnum depth = OFX::eBitDepthNone;
    OFX::PixelComponentEnum components = OFX::ePixelComponentNone;
    void* data = nullptr;

    explicit ImageHolder(OFX::Image* from = nullptr);
    bool packed() const { return row_bytes == std::int64_t(width) * 16; }
};

class Processor : public OFX::ImageProcessor {
public:
    Processor(Interaction& instance, const State& state);
    ~Processor() override;

    // Fetches the images at the render time and finds the command queue. Never throws.
    void setup(OFX::Clip* source_clip, OFX::Clip* output_clip, const OFX::RenderArguments& args);

    void preProcess() override;
#ifdef KOPRAVEL_BACKEND_CUDA
    void processImagesCUDA() override;
#else
    void processImagesOpenCL() override;
#endif
    void postProcess() override;
    void process() override;

    // True once the output image holds a whole frame (processed or the source).
    bool output_written() const { return written_; }
    bool processed() const { return processed_; }
    const void* command_queue() const { return queue_; }
    bool borrowed() const { return borrowed_; }

private:
    // Throws when there is no queue or the images cannot hold the frame (`image_fault`).
    void check_images() const;
    // The GPU body: the film filter from the source texture into the destination.
    void run_film();
    void write_output(const std::shared_ptr<TextureHolder>& texture);
    void release_queue();

    Interaction& instance_;
    bool wait_for_output_copy_ = false;
    State state_;
    OFX::Clip* source_clip_ = nullptr;
    ImageHolder source_;
    ImageHolder output_;
    std::shared_ptr<TextureHolder> source_texture_;
    std::shared_ptr<TextureHolder> destination_;
    const void* queue_ = nullptr;
    bool borrowed_ = false;
    bool processed_ = false;
    bool written_ = false;
    std::vector<float> staging_;  // packed copy of a padded or offset host image
    std::string upload_kernel_ = "kernel_buffer_to_texture";
    std::string download_kernel_ = "kernel_texture_to_buffer";
};

// A seam for tests: when set, changes each processor's copy of the render state before the
// film filter is built (e.g. to switch the master switch off or to make a stage fail), and the
// state an is-identity answer is decided from; what it throws takes the film filter's failure
// road.
void set_render_state_hook(std::function<void(State&)> hook);

// The number of frame textures kept from earlier renders for later ones on the same queue.
std::size_t kept_frame_textures();

// Shows a GPU memory warning unless one was shown less than six seconds ago; true when shown.
bool show_memory_warning(Interaction& instance, const std::string& text);

}  // namespace kopravel::ofx
