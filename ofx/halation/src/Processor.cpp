#include "Processor.h"

#ifndef KOPRAVEL_BACKEND_CUDA
#include <CL/cl.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>

#include "kopravel/gpu/DeviceCache.h"
#include "kopravel/gpu/Rgba.h"
#include "kopravel/ofx/Interaction.h"
#include "kopravel/processor/Film.h"
#include "kopravel/processor/HalfUpload.h"
#include "plugin/RenderHook.h"

namespace kopravel::ofx {

namespace {

constexpr int kPixelBytes = 16;  // 32-bit float RGBA
constexpr const char* kBadAllocation = "bad allocation";
#ifdef KOPRAVEL_BACKEND_CUDA
constexpr const char* kNoDevice =
    "Unable to get CUDA the device: no CUDA driver or CUDA device was found on this machine";
#else
constexpr const char* kNoDevice = "Unable to get OpenCL the device";
#endif

std::atomic<std::int64_t> g_last_memory_warning{0};
std::atomic<std::uint32_t> g_device_counter{0};

// Render devices (the GPUs, else every OpenCL device), taken once.
const std::vector<const void*>& render_devices() {
    static const std::vector<const void*> devices = get_device_cache().get_render_devices();
    return devices;
}

std::mutex g_hook_mutex;
std::function<void(State&)> g_state_hook;

void send_error(Interaction& instance, const std::string& text) {
    try {
        instance.sendMessage(OFX::Message::eMessageError, text, text);
    } catch (...) {
    }
}

// A render that failed: the user reads "Processing error: " and what failed. The out-of-memory
// status after its warning keeps its own text.
void send_processing_error(Interaction& instance, const std::string& text) {
    send_error(instance, text == kBadAllocation ? text : "Processing error: " + text);
}

#ifndef KOPRAVEL_BACKEND_CUDA
// A packed device buffer in the queue's context.
cl_mem make_device_buffer(const void* queue, std::size_t bytes) {
    cl_context context = nullptr;
    cl_int err = clGetCommandQueueInfo(static_cast<cl_command_queue>(const_cast<void*>(queue)),
                                       CL_QUEUE_CONTEXT, sizeof(context), &context, nullptr);
    if (err != CL_SUCCESS)
        throw std::runtime_error("Unable to get the context of the OpenCL queue");
    cl_mem buffer = clCreateBuffer(context, CL_MEM_READ_WRITE, bytes, nullptr, &err);
    if (err != CL_SUCCESS || !buffer)
        throw texture::memory_exception("Unable to allocate a device buffer of " +
                                        std::to_string(bytes) + " bytes");
    return buffer;
}

struct DeviceBuffer {
    cl_mem memory = nullptr;
    ~DeviceBuffer() {
        if (memory) clReleaseMemObject(memory);
    }
};

// Copies `rows` rows of `row` bytes between device buffers with their own row pitches.
void copy_rows(const void* queue, cl_mem from, std::size_t from_pitch, cl_mem to,
               std::size_t to_pitch, std::size_t row, std::size_t rows) {
    const std::size_t origin[3] = {0, 0, 0};
    const std::size_t region[3] = {row, rows, 1};
    const cl_int err = clEnqueueCopyBufferRect(
        static_cast<cl_command_queue>(const_cast<void*>(queue)), from, to, origin, origin, region,
        from_pitch, 0, to_pitch, 0, 0, nullptr, nullptr);
    if (err != CL_SUCCESS)
        throw std::runtime_error("Unable to copy image rows on the device: " + std::to_string(err));
}

#endif  // !KOPRAVEL_BACKEND_CUDA

bool same_bounds(const ImageHolder& a, const ImageHolder& b) {
    return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
}

bool skipped_window(const OfxRectI& w) {
    const int width = w.x2 - w.x1, height = w.y2 - w.y1;
    return (width == 200 && height == 180) || (width == 550 && height == 500);
}

#ifndef KOPRAVEL_BACKEND_CUDA
cl_command_queue cl_queue(const void* queue) {
    return static_cast<cl_command_queue>(const_cast<void*>(queue));
}
#endif

// Frame textures (source and destination) kept from the last renders, per command queue, and
// handed out to one render at a time. A fresh frame-sized texture costs its page faults on the
// first write (about 25 ms for a 3840 x 2160 half-float frame on a CPU device) and the same
// allocation again on a GPU; a texture of the same queue and description is reused instead.
class FrameTextures {
public:
    std::shared_ptr<TextureHolder> take(const void* queue, const TextureDesc& desc) {
        {
            std::lock_guard lock(mutex_);
            for (auto it = kept_.begin(); it != kept_.end(); ++it) {
                if ((*it)->get_command_queue() != queue || (*it)->get_desc() != desc) continue;
                auto texture = std::move(*it);
                kept_.erase(it);
                // A queue made at the address of a released one may belong to another context.
                if (same_context(queue, texture)) return texture;
                break;
            }
        }
        return TextureHolder::Make(queue, desc, nullptr);
    }

    // Keeps a texture nothing else refers to; the oldest one goes beyond the limit.
    void keep(std::shared_ptr<TextureHolder> texture) {
        if (!texture || texture.use_count() != 1) return;
        std::lock_guard lock(mutex_);
        kept_.push_back(std::move(texture));
        if (kept_.size() > kLimit) kept_.erase(kept_.begin());
    }

    std::size_t size() {
        std::lock_guard lock(mutex_);
        return kept_.size();
    }

    void clear() {
        std::vector<std::shared_ptr<TextureHolder>> dropped;
        std::lock_guard lock(mutex_);
        dropped.swap(kept_);
    }

private:
    static constexpr std::size_t kLimit = 4;  // two frames: source and destination each

#ifdef KOPRAVEL_BACKEND_CUDA
    // A CUDA stream belongs to one context for its life; the device cache's streams live
    // as long as the process.
    static bool same_context(const void*, const std::shared_ptr<TextureHolder>&) { return true; }
#else
    static bool same_context(const void* queue, const std::shared_ptr<TextureHolder>& texture) {
        cl_context queue_context = nullptr, texture_context = nullptr;
        return clGetCommandQueueInfo(cl_queue(queue), CL_QUEUE_CONTEXT, sizeof queue_context,
                                     &queue_context, nullptr) == CL_SUCCESS &&
               clGetMemObjectInfo(static_cast<cl_mem>(const_cast<void*>(texture->get_memory())),
                                  CL_MEM_CONTEXT, sizeof texture_context, &texture_context,
                                  nullptr) == CL_SUCCESS &&
               queue_context == texture_context;
    }
#endif

    std::mutex mutex_;
    std::vector<std::shared_ptr<TextureHolder>> kept_;  // oldest first
};

// Set once the store exists: giving memory back must not make the device cache.
std::atomic<bool> g_frame_textures_made{false};

FrameTextures& frame_textures() {
    // Made after the device cache, so it is released before the cache's queues and contexts.
    (void)get_device_cache();
    static FrameTextures textures;
    g_frame_textures_made.store(true, std::memory_order_release);
    return textures;
}

#ifndef KOPRAVEL_BACKEND_CUDA
// Whether the host's OpenCL memory object is a buffer (not an image).
bool is_buffer(const void* memory) {
    cl_mem_object_type type = 0;
    return clGetMemObjectInfo(static_cast<cl_mem>(const_cast<void*>(memory)), CL_MEM_TYPE,
                              sizeof type, &type, nullptr) == CL_SUCCESS &&
           type == CL_MEM_OBJECT_BUFFER;
}

// A host OpenCL buffer mapped for the host while it lives; empty when the buffer cannot be
// mapped (e.g. made without host access), and the caller takes the device road instead.
class MappedBuffer {
public:
    MappedBuffer(const void* queue, void* buffer, std::size_t bytes, cl_map_flags flags)
        : queue_(cl_queue(queue)), buffer_(static_cast<cl_mem>(buffer)) {
        cl_int err = CL_SUCCESS;
        pointer_ = clEnqueueMapBuffer(queue_, buffer_, CL_TRUE, flags, 0, bytes, 0, nullptr,
                                      nullptr, &err);
        if (err != CL_SUCCESS) pointer_ = nullptr;
    }
    ~MappedBuffer() {
        if (pointer_) clEnqueueUnmapMemObject(queue_, buffer_, pointer_, 0, nullptr, nullptr);
    }
    MappedBuffer(const MappedBuffer&) = delete;
    MappedBuffer& operator=(const MappedBuffer&) = delete;
    MappedBuffer() = default;
    explicit operator bool() const { return pointer_ != nullptr; }
    float* pixels() const { return static_cast<float*>(pointer_); }

private:
    cl_command_queue queue_ = nullptr;
    cl_mem buffer_ = nullptr;
    void* pointer_ = nullptr;
};

// Whether host rows `row_bytes` apart go straight into a frame texture (half floats from any
// whole-float rows, 32-bit floats from upward ones) without a packed copy first.
bool direct_rows(int row_bytes, std::size_t width, bool half) {
    const std::size_t span = std::size_t(row_bytes < 0 ? -std::int64_t(row_bytes) : row_bytes);
    return row_bytes % 4 == 0 && span >= width * kPixelBytes && (half || row_bytes > 0);
}

// Host RGBA float rows `row_bytes` apart (see direct_rows) into a frame texture of their size.
void upload_host_frame(const std::shared_ptr<TextureHolder>& texture, const float* pixels,
                       int row_bytes) {
    if (texture->get_pixel_format() == TextureDesc::rgba16float) {
        processor::upload_rgba_half(texture, pixels, row_bytes);
        return;
    }
    const std::size_t origin[3] = {0, 0, 0};
    const std::size_t region[3] = {texture->get_width(), texture->get_height(), 1};
    const cl_int err =
        clEnqueueWriteImage(cl_queue(texture->get_command_queue()),
                            static_cast<cl_mem>(const_cast<void*>(texture->get_memory())), CL_TRUE,
                            origin, region, std::size_t(row_bytes), 0, pixels, 0, nullptr, nullptr);
    if (err != CL_SUCCESS)
        throw std::runtime_error("Unable to upload the frame: " + std::to_string(err));
}
#endif  // !KOPRAVEL_BACKEND_CUDA

// A host image that cannot hold the frame: its message goes to the host.
struct ImageFault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

const char* depth_name(OFX::BitDepthEnum depth) {
    switch (depth) {
        case OFX::eBitDepthUByte:
            return "8-bit";
        case OFX::eBitDepthUShort:
            return "16-bit";
        case OFX::eBitDepthHalf:
            return "16-bit float";
        case OFX::eBitDepthFloat:
            return "32-bit float";
        case OFX::eBitDepthNone:
            return "depthless";
        default:
            return "custom-depth";
    }
}

const char* components_name(OFX::PixelComponentEnum components) {
    switch (components) {
        case OFX::ePixelComponentRGBA:
            return "RGBA";
        case OFX::ePixelComponentRGB:
            return "RGB";
        case OFX::ePixelComponentAlpha:
            return "alpha";
        case OFX::ePixelComponentNone:
            return "componentless";
        default:
            return "custom";
    }
}

// Why the host's image cannot be used for the frame, empty when it can. `name` names the image
// in the message; the output passes the render window it must cover. The image holds 32-bit
// float RGBA pixels as it states them (whatever its clip announced), bounds with pixels and
// rows of at least its width, `row_bytes` apart upwards or downwards (the data is the first
// row's address). Device images (the host's OpenCL buffers or CUDA memory) run upwards, and an
// OpenCL buffer is a buffer large enough for every row. Nothing of the image's memory is read.
std::string image_fault(const ImageHolder& image, const std::string& name, const OfxRectI* window,
                        bool device) {
    const std::string the = "The " + name + " image ";
    if (!image.data) return "The host delivered no " + name + " image.";
    if (image.depth != OFX::eBitDepthFloat || image.components != OFX::ePixelComponentRGBA)
        return the + "is " + depth_name(image.depth) + " " + components_name(image.components) +
               ", not 32-bit float RGBA.";
    if (image.width <= 0 || image.height <= 0) return the + "is empty.";
    if (window && (window->x1 < image.x1 || window->y1 < image.y1 || window->x2 > image.x2 ||
                   window->y2 > image.y2))
        return the + "does not cover the render window.";
    const std::int64_t row = std::int64_t(image.width) * kPixelBytes;
    const std::int64_t stride = image.row_bytes;
    if (std::abs(stride) < row)
        return the + "has rows of " + std::to_string(std::abs(stride)) + " bytes, fewer than its " +
               std::to_string(image.width) + " pixels take (" + std::to_string(row) + ").";
    if (!device) return {};
    if (stride < 0) return the + "on the device has downward rows (negative row bytes).";
#ifndef KOPRAVEL_BACKEND_CUDA
    cl_mem_object_type type = 0;
    std::size_t size = 0;
    auto* memory = static_cast<cl_mem>(image.data);
    if (clGetMemObjectInfo(memory, CL_MEM_TYPE, sizeof type, &type, nullptr) != CL_SUCCESS ||
        type != CL_MEM_OBJECT_BUFFER ||
        clGetMemObjectInfo(memory, CL_MEM_SIZE, sizeof size, &size, nullptr) != CL_SUCCESS)
        return the + "is no OpenCL buffer.";
    const std::int64_t needed = stride * (image.height - 1) + row;
    if (std::int64_t(size) < needed)
        return the + "is an OpenCL buffer of " + std::to_string(size) + " bytes, fewer than its " +
               std::to_string(image.height) + " rows take (" + std::to_string(needed) + ").";
#endif
    return {};
}

// The output's area of host source rows, packed, black where the source has no pixels.
void pack_source(const ImageHolder& source, const ImageHolder& output, std::vector<float>& into) {
    const auto w = static_cast<std::size_t>(output.width);
    const auto h = static_cast<std::size_t>(output.height);
    into.assign(w * h * 4, 0.0f);
    const int x1 = std::max(output.x1, source.x1), x2 = std::min(output.x2, source.x2);
    const int y1 = std::max(output.y1, source.y1), y2 = std::min(output.y2, source.y2);
    const auto* base = static_cast<const unsigned char*>(source.data);
    for (int y = y1; x1 < x2 && y < y2; ++y) {
        const unsigned char* from = base + std::ptrdiff_t(y - source.y1) * source.row_bytes +
                                    std::ptrdiff_t(x1 - source.x1) * kPixelBytes;
        std::memcpy(&into[(std::size_t(y - output.y1) * w + std::size_t(x1 - output.x1)) * 4], from,
                    std::size_t(x2 - x1) * kPixelBytes);
    }
}

// Packed RGBA float rows into host rows `row_bytes` apart, the bytes after each row untouched.
void unpack_rows(const std::vector<float>& packed, const ImageHolder& output) {
    const auto w = static_cast<std::size_t>(output.width);
    auto* base = static_cast<unsigned char*>(output.data);
    for (std::size_t y = 0; y < std::size_t(output.height); ++y)
        std::memcpy(base + std::ptrdiff_t(y) * output.row_bytes, &packed[y * w * 4],
                    w * kPixelBytes);
}

}  // namespace

gpu_device_cache& get_device_cache() {
    static gpu_device_cache cache;
    return cache;
}

std::size_t kept_frame_textures() { return frame_textures().size(); }

void release_idle_gpu_memory() {
    // The textures' memory goes to the pool, emptied next.
    if (g_frame_textures_made.load(std::memory_order_acquire)) frame_textures().clear();
    processor::release_kept_gpu_memory();
    release_pooled_gpu_memory();
}

bool show_memory_warning(Interaction& instance, const std::string& text) {
    const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    std::int64_t last = g_last_memory_warning.load();
    do {
        if (now - last < 6) return false;
    } while (!g_last_memory_warning.compare_exchange_weak(last, now));
    try {
        instance.sendMessage(OFX::Message::eMessageWarning, text, text);
    } catch (...) {
    }
    return true;
}

// ---- image holder ---------------------------------------------------------------------------

ImageHolder::ImageHolder(OFX::Image* from) : image(from) {
    if (!image) return;
    const OfxRectI b = image->getBounds();
    x1 = b.x1;
    y1 = b.y1;
    x2 = b.x2;
    y2 = b.y2;
    // Bounds too wide for an int have no rows an int's row bytes could hold: empty.
    const auto extent = [](int from, int to) {
        const std::int64_t e = std::int64_t(to) - from;
        return e > 0 && e <= std::numeric_limits<int>::max() ? int(e) : 0;
    };
    width = extent(x1, x2);
    height = extent(y1, y2);
    row_bytes = image->getRowBytes();
    depth = image->getPixelDepth();
    components = image->getPixelComponents();
    data = image->getPixelData();
}

// ---- processor ------------------------------------------------------------------------------

void set_render_state_hook(std::function<void(State&)> hook) {
    std::lock_guard lock(g_hook_mutex);
    g_state_hook = std::move(hook);
}

Processor::Processor(Interaction& instance, const State& state)
    : OFX::ImageProcessor(instance), instance_(instance), state_(state) {}

Processor::~Processor() {
    source_texture_.reset();
    destination_.reset();
    release_queue();
}

void Processor::release_queue() {
    if (borrowed_ && queue_) (void)get_device_cache().return_command_queue(queue_);
    borrowed_ = false;
    queue_ = nullptr;
}

void Processor::setup(OFX::Clip* source_clip, OFX::Clip* output_clip,
                      const OFX::RenderArguments& args) {
    try {
        source_clip_ = source_clip;
        if (source_clip) source_ = ImageHolder(source_clip->fetchImage(args.time));
        if (output_clip) output_ = ImageHolder(output_clip->fetchImage(args.time));
        setGPURenderArgs(args);
        setRenderWindow(args.renderWindow);
        if (!source_clip || !output_clip ||
            output_clip->getPixelDepth() != source_clip->getPixelDepth() ||
            output_clip->getPixelComponents() != source_clip->getPixelComponents())
            return;
        setDstImg(output_.image.get());

#ifdef KOPRAVEL_BACKEND_CUDA
        if (args.isEnabledCudaRender) {
            // The images are device memory of the host's context: the render runs on the
            // host's stream (without one the processor stays without a queue and reports it).
            queue_ = args.pCudaStream;
            borrowed_ = false;
            return;
        }
#else
        if (args.isEnabledOpenCLRender) {
            // The images are OpenCL buffers of the host's context: only its queue can reach
            // them (without one the processor stays without a queue and reports it).
            queue_ = args.pOpenCLCmdQ;
            borrowed_ = false;
            return;
        }
#endif
        const auto& devices = render_devices();
        if (!devices.empty()) {
            const std::size_t i = g_device_counter.fetch_add(1) % devices.size();
            queue_ =
                get_device_cache().get_command_queue(gpu_device_cache::get_device_id(devices[i]));
            borrowed_ = queue_ != nullptr;
        }
    } catch (...) {
        release_queue();
    }
}

void Processor::check_images() const {
    if (!queue_) throw std::runtime_error(kNoDevice);
    const bool device = !borrowed_;  // the host's queue comes with device images
    for (const std::string& fault : {image_fault(source_, "source", nullptr, device),
                                     image_fault(output_, "output", &_renderWindow, device)})
        if (!fault.empty()) throw ImageFault(fault);
    check_image_extent(queue_, std::size_t(output_.width), std::size_t(output_.height),
                       "The frame");
}

#ifdef KOPRAVEL_BACKEND_CUDA
void Processor::preProcess() {
    check_images();
    const bool device = !borrowed_;  // the host's stream comes with device images
    const bool half = state_.input.precision_half;
    const auto w = static_cast<std::size_t>(output_.width);
    const auto h = static_cast<std::size_t>(output_.height);
    const bool packed = same_bounds(source_, output_) && source_.packed();
    if (device && !packed)
        throw std::runtime_error(
            "The source and output CUDA images differ in bounds or row layout.");
    if (packed) {
        source_texture_ = Rgba2Texture(queue_, static_cast<const float*>(source_.data), w, h,
                                       device, half, upload_kernel_, false)
                              .get_texture();
    } else {
        pack_source(source_, output_, staging_);
        source_texture_ =
            Rgba2Texture(queue_, staging_.data(), w, h, false, half, upload_kernel_, false)
                .get_texture();
        staging_.clear();
        staging_.shrink_to_fit();
    }
    destination_ = frame_textures().take(queue_, source_texture_->get_desc());
}
#else
void Processor::preProcess() {
    check_images();
    const bool device = !borrowed_;  // the host's queue comes with OpenCL buffers
    const bool half = state_.input.precision_half;
    const auto w = static_cast<std::size_t>(output_.width);
    const auto h = static_cast<std::size_t>(output_.height);
    const std::size_t row = w * kPixelBytes;

    // With the default transfer, host frames are written into a frame texture kept from the
    // last render; at half precision they are converted on the host and copied once (half the
    // bytes of the float frame, and no conversion pass on the device). A device that works in
    // host memory reads the host's OpenCL buffer mapped, the same way.
    const bool default_upload = upload_kernel_ == kBufferToTextureKernel;
    const TextureDesc desc = rgba_frame_desc(w, h, half);
    const bool packed = same_bounds(source_, output_) && source_.packed();
    if (packed && default_upload && !device) {
        source_texture_ = frame_textures().take(queue_, desc);
        upload_host_frame(source_texture_, static_cast<const float*>(source_.data),
                          static_cast<int>(row));
    } else if (default_upload && !device && same_bounds(source_, output_) &&
               direct_rows(source_.row_bytes, w, half)) {
        // Padded or downward host rows of the output's area: read where they are.
        source_texture_ = frame_textures().take(queue_, desc);
        upload_host_frame(source_texture_, static_cast<const float*>(source_.data),
                          source_.row_bytes);
    } else if (const MappedBuffer mapped =
                   packed && default_upload && half && device && is_buffer(source_.data) &&
                           processor::shares_host_memory(queue_)
                       ? MappedBuffer(queue_, source_.data, row * h, CL_MAP_READ)
                       : MappedBuffer()) {
        // An OpenCL buffer in host memory: converted on the host like host memory.
        source_texture_ = frame_textures().take(queue_, desc);
        processor::upload_rgba_half(source_texture_, mapped.pixels());
    } else if (packed && default_upload && !half && device && is_buffer(source_.data)) {
        // 32-bit floats in an OpenCL buffer are the texture's own bytes: copied on the device.
        source_texture_ = frame_textures().take(queue_, desc);
        const std::size_t origin[3] = {0, 0, 0};
        const std::size_t region[3] = {w, h, 1};
        const cl_int err = clEnqueueCopyBufferToImage(
            cl_queue(queue_), static_cast<cl_mem>(source_.data),
            static_cast<cl_mem>(const_cast<void*>(source_texture_->get_memory())), 0, origin,
            region, 0, nullptr, nullptr);
        if (err != CL_SUCCESS)
            throw std::runtime_error("Unable to create texture: " + std::to_string(err));
    } else if (packed) {
        source_texture_ = Rgba2Texture(queue_, static_cast<const float*>(source_.data), w, h,
                                       device, half, upload_kernel_, false)
                              .get_texture();
    } else if (device) {
        // OpenCL buffers: rows are copied on the device into a packed buffer.
        if (!same_bounds(source_, output_))
            throw std::runtime_error("The source and output OpenCL images differ in bounds.");
        DeviceBuffer packed_rows{make_device_buffer(queue_, row * h)};
        copy_rows(queue_, static_cast<cl_mem>(source_.data), std::size_t(source_.row_bytes),
                  packed_rows.memory, row, row, h);
        source_texture_ = Rgba2Texture(queue_, reinterpret_cast<const float*>(packed_rows.memory),
                                       w, h, true, half, upload_kernel_, false)
                              .get_texture();
    } else {
        // Host memory with padded, downward or offset rows: pack the output's area of the
        // source, black where the source has no pixels.
        pack_source(source_, output_, staging_);
        if (default_upload) {
            source_texture_ = frame_textures().take(queue_, desc);
            upload_host_frame(source_texture_, staging_.data(), static_cast<int>(row));
        } else {
            source_texture_ =
                Rgba2Texture(queue_, staging_.data(), w, h, false, half, upload_kernel_, false)
                    .get_texture();
        }
        staging_.clear();
        staging_.shrink_to_fit();
    }
    destination_ = frame_textures().take(queue_, source_texture_->get_desc());
}

#endif  // KOPRAVEL_BACKEND_CUDA

#ifdef KOPRAVEL_BACKEND_CUDA
void Processor::processImagesCUDA() { run_film(); }
#else
void Processor::processImagesOpenCL() { run_film(); }
#endif

void Processor::run_film() {
    if (!queue_) return;
    try {
        {
            std::lock_guard lock(g_hook_mutex);
            if (g_state_hook) g_state_hook(state_);
        }
        if (!state_.enabled) return;
        if (is_thumbnail_clip(source_clip_)) {
            state_.grain_options.enabled = false;
            state_.halation_options.enabled = false;
            state_.bloom_options.enabled = false;
            state_.gate_weave.enabled = false;
            state_.film_breath.enabled = false;
        }
        processor::Film film(queue_, state_, nullptr, nullptr, std::make_shared<Region>(), false,
                             {});
        film.set_source(source_texture_);
        film.set_destination(destination_);
        film.process();
        processed_ = true;
    } catch (const texture::memory_exception& e) {
        frame_textures().clear();  // the memory kept for later frames is needed now
        show_memory_warning(instance_, e.what());
        throw std::runtime_error(kBadAllocation);
    } catch (const std::exception& e) {
        send_processing_error(instance_, e.what());
    } catch (...) {
    }
}

void Processor::postProcess() {
    write_output(processed_ && destination_ ? destination_ : source_texture_);
    // The frame textures serve the next render on this queue (the queue runs in order, so
    // its next frame's writes come after this frame's reads).
    frame_textures().keep(std::move(source_texture_));
    frame_textures().keep(std::move(destination_));
    source_texture_.reset();
    destination_.reset();
}

#ifdef KOPRAVEL_BACKEND_CUDA
void Processor::write_output(const std::shared_ptr<TextureHolder>& texture) {
    const bool device = !borrowed_;
    const bool half = texture->get_pixel_format() != TextureDesc::rgba32float;
    const auto w = static_cast<std::size_t>(output_.width);
    const auto h = static_cast<std::size_t>(output_.height);
    if (texture->get_width() != w || texture->get_height() != h)
        throw std::runtime_error("The processed frame does not match the output image.");
    if (output_.packed()) {
        RgbaFromTexture(queue_, static_cast<float*>(output_.data), texture, device, half,
                        download_kernel_, wait_for_output_copy_);
    } else if (device) {
        throw std::runtime_error("The output CUDA image has padded rows.");
    } else {
        std::vector<float> packed(w * h * 4);
        RgbaFromTexture(queue_, packed.data(), texture, false, half, download_kernel_,
                        wait_for_output_copy_);
        unpack_rows(packed, output_);
    }
    written_ = true;
}
#else
void Processor::write_output(const std::shared_ptr<TextureHolder>& texture) {
    const bool device = !borrowed_;
    const bool half = texture->get_pixel_format() != TextureDesc::rgba32float;
    const auto w = static_cast<std::size_t>(output_.width);
    const auto h = static_cast<std::size_t>(output_.height);
    const std::size_t row = w * kPixelBytes;
    if (texture->get_width() != w || texture->get_height() != h)
        throw std::runtime_error("The processed frame does not match the output image.");

    // Half-float frames into host memory: the half bytes are read and widened on the host.
    const bool host_half = half && !device &&
                           texture->get_pixel_format() == TextureDesc::rgba16float &&
                           download_kernel_ == kTextureToBufferKernel;
    const bool mapped_half = half && device && output_.packed() &&
                             texture->get_pixel_format() == TextureDesc::rgba16float &&
                             download_kernel_ == kTextureToBufferKernel &&
                             is_buffer(output_.data) && processor::shares_host_memory(queue_);
    if (output_.packed() && host_half) {
        if (const auto error =
                processor::download_rgba_half(texture, static_cast<float*>(output_.data)))
            throw std::runtime_error(error.get_message());
    } else if (const MappedBuffer mapped =
                   mapped_half
                       ? MappedBuffer(queue_, output_.data, row * h, CL_MAP_WRITE_INVALIDATE_REGION)
                       : MappedBuffer()) {
        // The host's OpenCL buffer in host memory: widened on the host like host memory.
        if (const auto error = processor::download_rgba_half(texture, mapped.pixels()))
            throw std::runtime_error(error.get_message());
    } else if (output_.packed()) {
        RgbaFromTexture(queue_, static_cast<float*>(output_.data), texture, device, half,
                        download_kernel_, wait_for_output_copy_);
    } else if (host_half && direct_rows(output_.row_bytes, w, true)) {
        // Padded or downward host rows: widened row by row, the bytes after each row untouched.
        if (const auto error = processor::download_rgba_half(
                texture, static_cast<float*>(output_.data), output_.row_bytes))
            throw std::runtime_error(error.get_message());
    } else if (device) {
        DeviceBuffer packed{make_device_buffer(queue_, row * h)};
        RgbaFromTexture(queue_, reinterpret_cast<float*>(packed.memory), texture, true, half,
                        download_kernel_, wait_for_output_copy_);
        copy_rows(queue_, packed.memory, row, static_cast<cl_mem>(output_.data),
                  std::size_t(output_.row_bytes), row, h);
    } else {
        // Padded or downward rows: read packed, then copy row by row, never touching the
        // bytes after each row.
        std::vector<float> packed(w * h * 4);
        if (host_half) {
            if (const auto error = processor::download_rgba_half(texture, packed.data()))
                throw std::runtime_error(error.get_message());
        } else {
            RgbaFromTexture(queue_, packed.data(), texture, false, half, download_kernel_,
                            wait_for_output_copy_);
        }
        unpack_rows(packed, output_);
    }
    written_ = true;
}
#endif  // KOPRAVEL_BACKEND_CUDA

void Processor::process() {
    try {
        preProcess();
#ifdef KOPRAVEL_BACKEND_CUDA
        processImagesCUDA();
#else
        processImagesOpenCL();
#endif
        postProcess();
    } catch (const texture::memory_exception& e) {
        source_texture_.reset();
        destination_.reset();
        frame_textures().clear();  // the memory kept for later frames is needed now
        // Within six seconds of the last warning the render ends silently.
        if (!show_memory_warning(instance_, e.what())) return;
        throw std::runtime_error(kBadAllocation);
    }
}

// ---- render hook ----------------------------------------------------------------------------

bool render_skipped(Interaction& instance, const OFX::RenderArguments& args) {
    // Checked first: the copy of the interface windows below moves float RGBA rows, and rows
    // of another pixel format are shorter.
    OFX::Clip* output_clip = instance.output_clip();
    if (!output_clip || output_clip->getPixelDepth() != OFX::eBitDepthFloat ||
        output_clip->getPixelComponents() != OFX::ePixelComponentRGBA) {
        const std::string text = OFX::statusName(kOfxStatErrUnsupported);
        send_error(instance, text);
        throw OFX::Exception::Suite(kOfxStatErrUnsupported, text);
    }
    if (skipped_window(args.renderWindow)) {
        // The host's small interface renders: nothing is computed, the output gets the source
        // so it is never left unwritten.
        try {
            OFX::Clip* source_clip = instance.source_clip();
            if (!source_clip || source_clip->getPixelDepth() != OFX::eBitDepthFloat ||
                source_clip->getPixelComponents() != OFX::ePixelComponentRGBA)
                throw std::runtime_error("no float RGBA source");
            ImageHolder source(source_clip->fetchImage(args.time));
            ImageHolder output(output_clip->fetchImage(args.time));
            if (!source.data || !output.data) throw std::runtime_error("no images");
#ifdef KOPRAVEL_BACKEND_CUDA
            const bool device = args.isEnabledCudaRender;
#else
            const bool device = args.isEnabledOpenCLRender;
#endif
            for (const std::string& fault :
                 {image_fault(source, "source", nullptr, device),
                  image_fault(output, "output", &args.renderWindow, device)})
                if (!fault.empty()) throw ImageFault(fault);
            if (!same_bounds(source, output)) throw std::runtime_error("bounds");
            const std::size_t row = std::size_t(output.width) * kPixelBytes;
#ifdef KOPRAVEL_BACKEND_CUDA
            if (args.isEnabledCudaRender) {
                // Device images: the plug-in links no CUDA library to copy them with.
                throw std::runtime_error("device images");
            }
            {
#else
            if (args.isEnabledOpenCLRender) {
                // OpenCL buffers: without the host's queue nothing can reach them.
                if (!args.pOpenCLCmdQ) throw std::runtime_error("no queue");
                copy_rows(args.pOpenCLCmdQ, static_cast<cl_mem>(source.data),
                          std::size_t(source.row_bytes), static_cast<cl_mem>(output.data),
                          std::size_t(output.row_bytes), row, std::size_t(output.height));
            } else {
#endif
                for (int y = 0; y < output.height; ++y)
                    std::memcpy(static_cast<unsigned char*>(output.data) +
                                    std::ptrdiff_t(y) * output.row_bytes,
                                static_cast<const unsigned char*>(source.data) +
                                    std::ptrdiff_t(y) * source.row_bytes,
                                row);
            }
        } catch (const ImageFault& e) {
            send_processing_error(instance, e.what());
            throw OFX::Exception::Suite(kOfxStatFailed);
        } catch (...) {
            throw OFX::Exception::Suite(kOfxStatFailed);
        }
        return true;
    }
    return false;
}

bool render_changes_nothing(Interaction& instance, const OFX::IsIdentityArguments& args) {
    try {
        OFX::RenderArguments at;
        at.time = args.time;
        at.renderScale = args.renderScale;
        at.renderWindow = args.renderWindow;
        at.fieldToRender = args.fieldToRender;
        State state = instance.state_at(at);
        {
            std::lock_guard lock(g_hook_mutex);
            if (g_state_hook) g_state_hook(state);
        }
        return processor::Film::changes_nothing(state);
    } catch (...) {
        return false;  // the render decides
    }
}

void render_frame(Interaction& instance, const State& state, const OFX::RenderArguments& args) {
    bool written = false;
    try {
        Processor processor(instance, state);
        processor.setup(instance.source_clip(), instance.output_clip(), args);
        processor.process();
        written = processor.output_written();
    } catch (const std::exception& e) {
        send_processing_error(instance, e.what());
    } catch (...) {
        send_processing_error(instance, {});
    }
    // A frame whose output was not written is a failed render for the host.
    if (!written) throw OFX::Exception::Suite(kOfxStatFailed, "The output image was not written.");
}

}  // namespace kopravel::ofx
