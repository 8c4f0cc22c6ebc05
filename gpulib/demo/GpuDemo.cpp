// A tiny tour of the GPU core: lists the OpenCL devices, then runs a kernel
// chain (gamma curve, bicubic resample, quarter turn) over a generated picture
// and writes the input and the result as PNG files into the given folder.

#include <cmath>
#include <cstdio>
#include <exception>
#include <fstream>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "kopravel/gpu/DeviceCache.h"
#include "kopravel/gpu/Filter.h"
#include "kopravel/gpu/Kernel.h"
#include "kopravel/gpu/Rgba.h"
#include "kopravel/gpu/kernels/types.h"

namespace {

using namespace kopravel;

class GammaKernel : public Kernel {
public:
    // Source and destination stay null here; the textures are given to the Filter that the kernel
    // is added to.
    GammaKernel(const void* queue, float gamma) : Kernel(queue, "kernel_gamma", nullptr, nullptr) {
        // Filled by position, so the values depend on the field order of KPRV_GammaParameters;
        // gamma is the second.
        params_ = {1, gamma, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f};
    }
    void setup(CommandEncoder& encoder) override {
        // Indices 0 and 1 belong to the source and the destination. The record takes 2, the
        // direction 3 and the final 1.0f 4, so this order must follow the kernel's parameter list.
        // The cast hands the encoder a 32-bit integer rather than the constant's own type.
        ArgBinder(encoder, 2).add_record(params_)
            << static_cast<std::int32_t>(KPRV_Forward) << 1.0f;
    }

private:
    KPRV_GammaParameters params_{};
};

// Converts float RGBA rows, packed without padding, to 8 bits per channel and drops alpha. rgba
// must hold at least w * h * 4 floats, as nothing here checks its size. Returns false when OpenCV
// reports that it could not write the file.
bool write_png(const std::string& path, const std::vector<float>& rgba, std::size_t w,
               std::size_t h) {
    cv::Mat image(static_cast<int>(h), static_cast<int>(w), CV_8UC3);
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
            const float* p = &rgba[(y * w + x) * 4];
            auto& bgr = image.at<cv::Vec3b>(static_cast<int>(y), static_cast<int>(x));
            for (int c = 0; c < 3; ++c) {
                // OpenCV stores blue first, hence 2 - c. The clamp keeps the byte conversion in
                // range, and fmax turns a NaN into 0.
                const float v = std::fmin(std::fmax(p[2 - c], 0.0f), 1.0f);
                // Rounds to nearest rather than truncating: 0.5 becomes 127.5 and is stored as
                // 128.
                bgr[c] = static_cast<unsigned char>(std::lround(v * 255.0f));
            }
        }
    }
    return cv::imwrite(path, image);
}

}  // namespace

// Takes the output folder as an optional argument, the current one by default. Returns 0 once both
// pictures are written, and 1 when there is no device to render on, a file cannot be written or a
// standard exception arrives.
int main(int argc, char** argv) {
    const std::string out_dir = argc > 1 ? argv[1] : ".";
    try {
        gpu_device_cache cache;
        const auto devices = cache.get_device_list(gpu_device_cache::all);
        std::printf("OpenCL devices: %zu\n", devices.size());
        for (const void* d : devices) {
            const auto type = gpu_device_cache::get_device_type(d);
            std::printf("  %s [%s]\n", gpu_device_cache::get_device_name(d).c_str(),
                        type == gpu_device_cache::gpu   ? "gpu"
                        : type == gpu_device_cache::cpu ? "cpu"
                                                        : "other");
        }
        const auto render = cache.get_render_devices();
        // Must come before front() below, which is undefined on an empty list.
        if (render.empty()) {
            std::fprintf(stderr, "No OpenCL device to render on.\n");
            return 1;
        }
        const void* queue =
            cache.get_command_queue(gpu_device_cache::get_device_id(render.front()));
        std::printf("Rendering on: %s\n",
                    gpu_device_cache::get_device_name(render.front()).c_str());

        const std::size_t w = 160, h = 96;
        std::vector<float> picture(w * h * 4);
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = 0; x < w; ++x) {
                float* p = &picture[(y * w + x) * 4];
                // Dividing by w - 1 makes the ramp reach exactly 1 in the last column; fy does the
                // same for the last row.
                const float fx = static_cast<float>(x) / (w - 1);
                const float fy = static_cast<float>(y) / (h - 1);
                // The factor 0.6 is 96 / 160, which keeps the disc round in texels: its radius is
                // about 32 both across and down.
                const bool disc = std::hypot(fx - 0.5f, (fy - 0.5f) * 0.6f) < 0.2f;
                p[0] = disc ? 1.0f : fx;
                p[1] = disc ? 0.9f : fy;
                p[2] = disc ? 0.2f : 1.0f - fx;
                p[3] = 1.0f;
            }

        Rgba2Texture input(queue, picture.data(), w, h, false, false);
        // Half of each side, 80x48, so the chain has to shrink the picture on its way to the
        // destination.
        TextureDesc half;
        half.width = w / 2;
        half.height = h / 2;
        auto destination = TextureHolder::Make(queue, half, nullptr);

        Filter chain(queue, input.get_texture(), destination);
        chain.set_name("Demo");
        chain.add(std::make_shared<GammaKernel>(queue, 2.2f));
        chain.add(std::make_shared<ResampleKernel>(queue, nullptr, nullptr, KPRV_Bicubic));
        chain.process();
        auto turned = TextureHolder::Rotate90(destination, rotate_clockwise);

        // Sized from the turned texture because the quarter turn swaps the sides: 80x48 becomes
        // 48x80.
        std::vector<float> result(turned->get_width() * turned->get_height() * 4);
        RgbaFromTexture(queue, result.data(), turned, false, false);
        // Handed back only after the readback, the last call that uses the queue.
        cache.return_command_queue(queue);

        // The && stops at the first failure, so the result is not attempted when the input picture
        // could not be written.
        const bool ok = write_png(out_dir + "/gpu-core-input.png", picture, w, h) &&
                        write_png(out_dir + "/gpu-core-result.png", result, turned->get_width(),
                                  turned->get_height());
        if (!ok) {
            std::fprintf(stderr, "Could not write the pictures into %s\n", out_dir.c_str());
            return 1;
        }
        std::printf("Wrote %s/gpu-core-input.png (%zux%zu) and %s/gpu-core-result.png (%zux%zu)\n",
                    out_dir.c_str(), w, h, out_dir.c_str(), turned->get_width(),
                    turned->get_height());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "GPU demo failed: %s\n", e.what());
        return 1;
    }
}
