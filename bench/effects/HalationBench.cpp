// Times the halation stage at 1920x1080 and 3840x2160 on the OpenCL device,
// beside one plain copy pass of the same picture: the ratio says how many copy
// passes of memory traffic the stage costs. Each iteration waits for the queue.
// Also the overscan stage's gate (default gate, static, negative perforations)
// in its one pass and as the separate passes it stands for.
#include <CL/cl.h>
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchDevice.h"
#include "kopravel/State.h"
#include "kopravel/effects/FilmHalation.h"
#include "kopravel/effects/Overscan.h"
#include "kopravel/effects/StageOptions.h"
#include "kopravel/effects/Vignette.h"
#include "kopravel/gpu/DeviceCache.h"
#include "kopravel/gpu/MemoryHolder.h"
#include "kopravel/gpu/TextureHolder.h"

namespace {

using namespace kopravel;

using bench::device;
using bench::finish;

TextureHolder::Ptr picture(std::size_t w, std::size_t h, bool half = false) {
    std::vector<float> pixels(w * h * 4);
    for (std::size_t i = 0; i < w * h; ++i) {
        const bool spot = (i % w) / 64 % 7 == 0 && (i / w) / 64 % 5 == 0;
        const float v = spot ? 1.0f : 0.05f + 0.1f * static_cast<float>(i % 13) / 13.0f;
        pixels[i * 4 + 0] = v;
        pixels[i * 4 + 1] = v * 0.9f;
        pixels[i * 4 + 2] = v * 0.8f;
        pixels[i * 4 + 3] = 1.0f;
    }
    return bench::upload(pixels, w, h, half);
}

// Arguments: width, height, half float (1) or 32-bit float (0).
void BM_CopyPass(benchmark::State& st) {
    if (!device().queue) return st.SkipWithError("no OpenCL device");
    const auto w = static_cast<std::size_t>(st.range(0)), h = static_cast<std::size_t>(st.range(1));
    auto src = picture(w, h, st.range(2) != 0);
    auto dst = TextureHolder::Make(device().queue, src->get_desc());
    PassKernel pass(device().queue, src, dst);
    for (auto _ : st) {
        pass.process();
        finish();
    }
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * 2 * src->get_length()));
}

// Arguments: width, height, half float (1) or 32-bit float (0), smoothness.
void BM_Halation(benchmark::State& st) {
    if (!device().queue) return st.SkipWithError("no OpenCL device");
    const auto w = static_cast<std::size_t>(st.range(0)), h = static_cast<std::size_t>(st.range(1));
    auto src = picture(w, h, st.range(2) != 0);
    auto dst = TextureHolder::Make(device().queue, src->get_desc());
    State state;
    state.halation_options.enabled = true;
    state.halation_options.smoothness.value = static_cast<float>(st.range(3));
    HalationKernel halation(device().queue, state, src, dst);
    halation.process();  // kernels built and cached before timing
    finish();
    for (auto _ : st) {
        halation.set_state(state);
        halation.process();
        finish();
    }
}

// The stage at Impact 0, skipped (1) as it is by default or run in full (0), in place as the
// film filter runs it. Arguments: width, height, skip.
void BM_HalationImpactZero(benchmark::State& st) {
    if (!device().queue) return st.SkipWithError("no OpenCL device");
    const auto w = static_cast<std::size_t>(st.range(0)), h = static_cast<std::size_t>(st.range(1));
    auto frame = picture(w, h, true);
    State state;
    state.halation_options.enabled = true;
    state.halation_options.opacity.value = 0;
    stage::set_identity_skip(st.range(2) != 0);
    HalationKernel halation(device().queue, state, frame, frame);
    halation.process();
    finish();
    for (auto _ : st) {
        halation.process();
        finish();
    }
    stage::set_identity_skip(true);
}

// The final full-size pass alone, its three inputs at half the size (as at 2160 rows).
void BM_HalationLayer(benchmark::State& st) {
    if (!device().queue) return st.SkipWithError("no OpenCL device");
    const auto w = static_cast<std::size_t>(st.range(0)), h = static_cast<std::size_t>(st.range(1));
    auto src = picture(w, h);
    auto dst = TextureHolder::Make(device().queue, src->get_desc());
    auto r = picture(w / 2, h / 2), g = picture(w / 2, h / 2), m = picture(w / 2, h / 2);
    auto overscan = picture(1, 1);
    State state;
    state.halation_options.enabled = true;
    const auto o = make_halation_options(state);
    Kernel layer(device().queue, "kernel_halation_layer", src, dst);
    layer.lane_rows = true;
    layer.setup_handler = [&](CommandEncoder& e) {
        ArgBinder args(e, 2);
        bind_halation_layer(args, o, r, g, m, overscan);
        return CommandEncoder::Size{};
    };
    layer.process();
    finish();
    for (auto _ : st) {
        layer.process();
        finish();
    }
}

// What the stage needs of a half-float source at half the size: the plain resample, the
// shadow mask and the bicubic resample as the three separate passes (0) or one pass (1); the
// first two only (with smoothing) as two passes (2) or one (3).
void BM_HalationPrepare(benchmark::State& st) {
    if (!device().queue) return st.SkipWithError("no OpenCL device");
    const auto w = static_cast<std::size_t>(st.range(0)), h = static_cast<std::size_t>(st.range(1));
    auto src = picture(w, h, true);
    TextureDesc d = src->get_desc();
    d.width = w / 2;
    d.height = h / 2;
    auto plain = TextureHolder::Make(device().queue, d),
         bicubic = TextureHolder::Make(device().queue, d),
         mask = TextureHolder::Make(device().queue, d);
    State state;
    state.halation_options.enabled = true;
    const auto o = make_halation_options(state);
    auto thresholds = [&o](CommandEncoder& e) {
        ArgBinder(e, 2) << o.low << o.high;
        return CommandEncoder::Size{};
    };
    // The preparing passes write the mask into the dilation's float4 buffer (half-rounded).
    auto mask_buffer = MemoryHolder::Make(device().queue, nullptr, d.width * d.height * 16);
    const std::int32_t mask_half = 1;
    Kernel prepare(device().queue, "kernel_halation_prepare", src, plain);
    prepare.setup_handler = [&](CommandEncoder& e) {
        ArgBinder(e, 2) << mask_buffer << o.low << o.high << bicubic << mask_half;
        return CommandEncoder::Size{};
    };
    ResampleKernel bilinear(device().queue, src, plain, KPRV_Bilinear);
    ResampleKernel cubic(device().queue, src, bicubic, KPRV_Bicubic);
    Kernel mask_pass(device().queue, "kernel_halation_mask", src, mask);
    mask_pass.setup_handler = thresholds;
    Kernel prepare_mask(device().queue, "kernel_halation_prepare_mask", src, plain);
    prepare_mask.setup_handler = [&](CommandEncoder& e) {
        ArgBinder(e, 2) << mask_buffer << o.low << o.high << mask_half;
        return CommandEncoder::Size{};
    };
    auto run = [&] {
        switch (st.range(2)) {
            case 0:
                bilinear.process();
                mask_pass.process();
                cubic.process();
                break;
            case 1:
                prepare.process();
                break;
            case 2:
                bilinear.process();
                mask_pass.process();
                break;
            default:
                prepare_mask.process();
        }
        finish();
    };
    run();
    for (auto _ : st) run();
}

// The overscan stage with the default gate on a half-float picture. Arguments: width, height,
// what runs: 0 the stage, 1 the stage with the vignette inside the gate, 2 the separate passes
// the stage's gate pass stands for (transform, vignette, assembly at the frame's size, crops,
// the overlays of the frame and of its mask), from the same cached pieces, 3 the stage's one
// gate pass alone.
void BM_Overscan(benchmark::State& st) {
    if (!device().queue) return st.SkipWithError("no OpenCL device");
    const void* queue = device().queue;
    const auto w = static_cast<std::size_t>(st.range(0)), h = static_cast<std::size_t>(st.range(1));
    const int what = static_cast<int>(st.range(2));
    auto src = picture(w, h, true);
    auto dst = TextureHolder::Make(queue, src->get_desc());
    State state;
    state.overscan.enabled = true;
    state.vignette_options.enabled = what == 1;
    state.vignette_options.exposure.value = -1.0f;
    OverscanKernel stage(queue, state, src, dst);
    // The cache decodes each perforation frame of a side on first use; frames drawn at random
    // reach all of them within a few dozen runs (the steady state of a playing clip). The cache
    // is the process's: the first run fills it for all.
    static bool warm = false;
    for (int i = 0; i < (warm ? 1 : 40); ++i) stage.process();
    warm = true;
    finish();
    const auto definition = GateRepository::find_by_id(state.overscan.id);
    TextureDesc placed_desc = src->get_desc();
    placed_desc.mem_flags = TextureDesc::device_only;
    const auto separate = [&] {
        const auto pieces =
            OverscanAssembler::gather(queue, placed_desc, definition, state.overscan);
        const auto place = OverscanKernel::place(*definition, state.overscan, placed_desc);
        TransformKernel::Options transform;
        transform.x = -place.tx;
        transform.y = -place.ty;
        transform.scale_x = transform.scale_y = place.frame_scale;
        auto placed = TextureHolder::Make(queue, placed_desc);
        TransformKernel(queue, transform, src, placed).process();
        VignetteKernel(queue, state, placed, placed).process();
        const auto& split = *pieces->split;
        auto frame = TextureHolder::Make(queue, split.desc);
        OverscanAssembleKernel assemble(queue, frame, frame, split.left, split.right, split.top,
                                        split.bottom, pieces->perforation_left->texture,
                                        pieces->perforation_right->texture, pieces->params);
        assemble.process();
        const auto window = OverscanKernel::gate_window(split.desc.width, split.desc.height, w, h);
        const float a = float(window.left) / float(split.desc.width);
        const float b = float(window.top) / float(split.desc.height);
        auto gate = TextureHolder::Crop(frame, a, a, b, b);
        auto mask = TextureHolder::Crop(assemble.get_damage_mask(), a, a, b, b);
        OverscanOverlayKernel(queue, placed, dst, gate, {}).process();
        auto m = TextureHolder::Make(queue, placed_desc);
        OverscanOverlayKernel(queue, dst, m, mask, {}).process();
    };
    // The stage's gate pass alone, into textures made once.
    const auto pieces = OverscanAssembler::gather(queue, placed_desc, definition, state.overscan);
    const auto place = OverscanKernel::place(*definition, state.overscan, placed_desc);
    TransformKernel::Options transform;
    transform.x = -place.tx;
    transform.y = -place.ty;
    transform.scale_x = transform.scale_y = place.frame_scale;
    auto mask = TextureHolder::Make(queue, placed_desc);
    OverscanFrameKernel pass(
        queue, src, dst, mask, *pieces,
        OverscanKernel::gate_window(pieces->split->desc.width, pieces->split->desc.height, w, h),
        transform, std::nullopt);
    for (auto _ : st) {
        if (what == 2)
            separate();
        else if (what == 3)
            pass.process();
        else if (what == 4)
            TransformKernel(queue, transform, src, dst).process();
        else if (what == 5)
            OverscanOverlayKernel(queue, src, dst, src, {}).process();
        else
            stage.process();
        finish();
    }
}

BENCHMARK(BM_Overscan)
    ->Args({3840, 2160, 0})
    ->Args({3840, 2160, 1})
    ->Args({3840, 2160, 2})
    ->Args({3840, 2160, 3})
    ->Args({3840, 2160, 4})
    ->Args({3840, 2160, 5})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_HalationPrepare)
    ->Args({3840, 2160, 0})
    ->Args({3840, 2160, 1})
    ->Args({3840, 2160, 2})
    ->Args({3840, 2160, 3})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_HalationLayer)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_CopyPass)
    ->Args({1920, 1080, 0})
    ->Args({3840, 2160, 0})
    ->Args({3840, 2160, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_HalationImpactZero)
    ->Args({1920, 1080, 1})
    ->Args({1920, 1080, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Halation)
    ->Args({1920, 1080, 0, 0})
    ->Args({3840, 2160, 0, 0})
    ->Args({3840, 2160, 1, 0})
    ->Args({3840, 2160, 1, 20})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
