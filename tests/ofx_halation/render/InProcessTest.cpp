// Renders through the plug-in linked into this process: pooled command queues go back to the
// device cache after a frame and after a failing one, the master switch gives the source, a
// failing stage leaves the source in the output with its error shown, thumbnails skip the
// glow.
#include <gtest/gtest.h>
#include <kopravel/ofxhost/Host.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "Processor.h"
#include "kopravel/gpu/DeviceCache.h"
#include "kopravel/gpu/TextureHolder.h"

extern "C" {
int OfxGetNumberOfPlugins(void);
OfxPlugin* OfxGetPlugin(int nth);
}

using namespace kopravel::ofxhost;
namespace fs = std::filesystem;

namespace {

constexpr int W = 256, H = 144;

class InProcess : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tmp = std::getenv("KOPRAVEL_TEST_TMP");
        const std::string f = std::string(tmp ? tmp : "/tmp/kopravel-render-test") +
                              "/in-process-" + std::to_string(::getpid());
        fs::create_directories(f + "/user");
        ::setenv("KOPRAVEL_USER_LOCAL", (f + "/user").c_str(), 1);
        host = std::make_unique<Host>();
        ASSERT_EQ(host->open_entry(&OfxGetNumberOfPlugins, &OfxGetPlugin), "");
        ASSERT_EQ(host->start(), kOfxStatOK) << host->log().dump();
        ASSERT_EQ(host->set_string("precisionComputation", "normal"), kOfxStatOK);
        ASSERT_EQ(host->set_bool("halationEnabled", true), kOfxStatOK);
        ASSERT_EQ(host->set_string("halationProfileSelector", "custom"), kOfxStatOK);
        ASSERT_EQ(host->set_double("halationDiffusion", 100.0), kOfxStatOK);
        picture = RgbaImage(W, H, 0.05f);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                float* p = picture.at(x, y);
                p[3] = 1.0f;
                if (std::abs(x - W / 2) < 10 && std::abs(y - H / 2) < 10) p[0] = p[1] = p[2] = 1.0f;
            }
    }
    void TearDown() override {
        kopravel::ofx::set_render_state_hook(nullptr);
        host.reset();
    }

    // The queue the cache hands out next on the render device, given back at once.
    static const void* next_free_queue() {
        auto& cache = kopravel::ofx::get_device_cache();
        const auto devices = cache.get_render_devices();
        if (devices.empty()) return nullptr;
        const void* q =
            cache.get_command_queue(kopravel::gpu_device_cache::get_device_id(devices[0]));
        cache.return_command_queue(q);
        return q;
    }

    float max_difference(const RgbaImage& a, const RgbaImage& b) const {
        float worst = 0.0f;
        for (std::size_t i = 0; i < a.pixels.size(); ++i)
            worst = std::max(worst, std::abs(a.pixels[i] - b.pixels[i]));
        return worst;
    }

    std::unique_ptr<Host> host;
    RgbaImage picture;
};

TEST_F(InProcess, BorrowedQueuesGoBackAfterSuccessAndAfterFailure) {
    const void* first = next_free_queue();
    ASSERT_NE(first, nullptr);
    const auto ok = host->render(picture, {});
    ASSERT_EQ(ok.status, kOfxStatOK) << host->log().dump();
    EXPECT_GT(max_difference(picture, ok.output), 0.01f);  // the glow is there
    EXPECT_EQ(next_free_queue(), first);

    // A stage that cannot be made: the error is shown, the source is written, the queue
    // goes back all the same.
    kopravel::ofx::set_render_state_hook(
        [](kopravel::State& s) { s.halation_options.basic_size = -1.0f; });
    host->log().clear();
    const auto failed = host->render(picture, {});
    ASSERT_EQ(failed.status, kOfxStatOK);
    const auto messages = host->log().find("message");
    ASSERT_EQ(messages.size(), 1u) << host->log().dump();
    EXPECT_STREQ(messages[0].object.c_str(), kOfxMessageError);
    EXPECT_EQ(messages[0].value.rfind("Processing error: ", 0), 0u) << messages[0].value;
    EXPECT_NE(messages[0].value.find("halation"), std::string::npos) << messages[0].value;
    EXPECT_EQ(max_difference(picture, failed.output), 0.0f);
    EXPECT_EQ(next_free_queue(), first);

    // The host's own queue is used and never handed to the pool.
    RenderOptions device;
    device.opencl = true;
    kopravel::ofx::set_render_state_hook(nullptr);
    ASSERT_EQ(host->render(picture, device).status, kOfxStatOK);
    EXPECT_EQ(next_free_queue(), first);
}

TEST_F(InProcess, MemoryFailuresWarnOnceInSixSecondsAndReportTheFrameAsFailed) {
    kopravel::ofx::set_render_state_hook(
        [](kopravel::State&) { throw kopravel::texture::memory_exception("Out of GPU memory"); });
    const void* first = next_free_queue();
    RenderOptions options;
    options.output_fill = -1.0f;
    for (int i = 0; i < 2; ++i) {
        const auto result = host->render(picture, options);
        EXPECT_EQ(result.status, kOfxStatFailed) << i;  // nothing written: not a success
        EXPECT_EQ(result.output.pixels[0], -1.0f) << i;
    }
    const auto warnings = host->log().find("message");
    int warning = 0, bad_allocation = 0;
    for (const auto& m : warnings) {
        if (m.object == kOfxMessageWarning && m.value == "Out of GPU memory") ++warning;
        if (m.object == kOfxMessageError && m.value == "bad allocation") ++bad_allocation;
    }
    EXPECT_EQ(warning, 1) << host->log().dump();
    EXPECT_EQ(bad_allocation, 2) << host->log().dump();
    EXPECT_EQ(next_free_queue(), first);
}

TEST_F(InProcess, FrameTexturesAreKeptAndTakenAgainUpToALimit) {
    // Kept for the frames of one sequence (its end gives them back).
    ASSERT_EQ(host->begin_sequence(0, 4), kOfxStatOK);
    const auto render = [&](const RgbaImage& image) {
        const auto result = host->render(image, {});
        ASSERT_EQ(result.status, kOfxStatOK) << host->log().dump();
    };
    render(picture);
    EXPECT_EQ(kopravel::ofx::kept_frame_textures(), 2u);  // source and destination
    render(picture);  // takes both and gives them back
    EXPECT_EQ(kopravel::ofx::kept_frame_textures(), 2u);
    render(RgbaImage(W / 2, H / 2, 0.2f));
    EXPECT_EQ(kopravel::ofx::kept_frame_textures(), 4u);
    render(RgbaImage(W / 4, H / 4, 0.2f));
    EXPECT_EQ(kopravel::ofx::kept_frame_textures(), 4u);  // the oldest ones go
    render(picture);
    EXPECT_EQ(kopravel::ofx::kept_frame_textures(), 4u);
    ASSERT_EQ(host->end_sequence(), kOfxStatOK);
}

// Device memory kept for the next frame (frame textures, the GPU library's pool) is given back
// when a render sequence ends and when the last instance goes, so an idle plug-in holds none.
TEST_F(InProcess, KeptMemoryIsGivenBackAtTheEndOfASequenceAndWithTheLastInstance) {
    const auto render = [&] {
        const auto result = host->render(picture, {});
        ASSERT_EQ(result.status, kOfxStatOK) << host->log().dump();
        EXPECT_EQ(kopravel::ofx::kept_frame_textures(), 2u);
        EXPECT_GT(kopravel::pooled_gpu_memory_bytes(), 0u);
    };
    ASSERT_EQ(host->begin_sequence(0, 1), kOfxStatOK);
    render();
    render();
    ASSERT_EQ(host->end_sequence(), kOfxStatOK);
    EXPECT_EQ(kopravel::ofx::kept_frame_textures(), 0u);
    EXPECT_EQ(kopravel::pooled_gpu_memory_bytes(), 0u);

    // An instance destroyed in the middle of a sequence.
    ASSERT_EQ(host->begin_sequence(0, 1), kOfxStatOK);
    render();
    ASSERT_EQ(host->destroy_instance(), kOfxStatOK);
    EXPECT_EQ(kopravel::ofx::kept_frame_textures(), 0u);
    EXPECT_EQ(kopravel::pooled_gpu_memory_bytes(), 0u);
}

// With the master switch off no stage runs: the plug-in answers the host's is-identity action
// with its source clip, and the host copies the frame without a render. With the look on it
// renders.
TEST_F(InProcess, MasterSwitchOffGivesTheSource) {
    kopravel::ofx::set_render_state_hook([](kopravel::State& s) { s.enabled = false; });
    for (bool opencl : {false, true}) {
        RenderOptions options;
        options.opencl = opencl;
        const auto result = host->render(picture, options);
        ASSERT_EQ(result.status, kOfxStatOK);
        EXPECT_EQ(result.identity_clip, kOfxImageEffectSimpleSourceClipName) << opencl;
        EXPECT_EQ(max_difference(picture, result.output), 0.0f) << opencl;
    }
    kopravel::ofx::set_render_state_hook(nullptr);
    const auto rendered = host->render(picture, {});
    ASSERT_EQ(rendered.status, kOfxStatOK);
    EXPECT_EQ(rendered.identity_clip, "");
    EXPECT_GT(max_difference(picture, rendered.output), 0.01f);
}

TEST_F(InProcess, ThumbnailsRenderWithoutTheGlow) {
    host->clip(kOfxImageEffectSimpleSourceClipName).set_int("kOfxImageClipPropThumbnail", 1);
    const auto thumb = host->render(picture, {});
    ASSERT_EQ(thumb.status, kOfxStatOK);
    EXPECT_LT(max_difference(picture, thumb.output), 1e-4f);
    host->clip(kOfxImageEffectSimpleSourceClipName).set_int("kOfxImageClipPropThumbnail", 0);
    EXPECT_GT(max_difference(picture, host->render(picture, {}).output), 0.01f);
}

}  // namespace
