// Renders through the plug-in linked into this process: pooled command queues go back to the
// device cache after a frame and after a failing one, the master switch gives the source, a
// failing stage leaves the source in the output with its error shown, thumbnails skip the
// glow.
#include <gtest/gtest.h>
#include <kopravel/ofxhost/Host.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "OpenCL.h"
#include "Processor.h"
#include "RenderHook.h"
#include "kopravel/gpu/DeviceCache.h"
#include "kopravel/gpu/TextureHolder.h"
#include "kopravel/ofx/Identity.h"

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
        ASSERT_NO_FATAL_FAILURE(configure());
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
        kopravel::opencl::set_preparation_gate(nullptr);
        host.reset();
    }

    // The look every test renders: the glow of the halation tool at full precision.
    void configure() {
        ASSERT_EQ(host->set_string("precisionComputation", "normal"), kOfxStatOK);
        ASSERT_EQ(host->set_bool("halationEnabled", true), kOfxStatOK);
        ASSERT_EQ(host->set_string("halationProfileSelector", "custom"), kOfxStatOK);
        ASSERT_EQ(host->set_double("halationDiffusion", 100.0), kOfxStatOK);
    }

    // No instance, no part built or being built: as in a process that has not met the plug-in.
    void forget_programs() {
        (void)host->destroy_instance();
        kopravel::finish_kernel_preparation();
        kopravel::opencl::clear_program_cache();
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

// Holds the builds started ahead of renders at their start until opened (or a minute has
// passed, so a host thread that waited for the builds could not hang the test).
class Gate {
public:
    Gate() : state_(std::make_shared<State>()) {
        kopravel::opencl::set_preparation_gate([state = state_] {
            std::unique_lock lock(state->mutex);
            ++state->waiting;
            state->changed.notify_all();
            state->changed.wait_for(lock, std::chrono::minutes(1), [&] { return state->open; });
        });
    }
    ~Gate() {
        open();
        kopravel::opencl::set_preparation_gate(nullptr);
    }
    void open() {
        std::lock_guard lock(state_->mutex);
        state_->open = true;
        state_->changed.notify_all();
    }
    bool is_open() {
        std::lock_guard lock(state_->mutex);
        return state_->open;
    }
    // Waits until a build waits at the gate.
    bool reached() {
        std::unique_lock lock(state_->mutex);
        return state_->changed.wait_for(lock, std::chrono::minutes(1),
                                        [&] { return state_->waiting > 0; });
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int waiting = 0;
        bool open = false;
    };
    std::shared_ptr<State> state_;  // shared with the builds held
};

void wait_for_preparation() {
    while (kopravel::opencl::preparing_threads() != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Creating an instance starts building the parts its tools need and returns without waiting for
// them; the first frame then builds nothing, and exactly the parts of the instance's tools were
// built. After the frame their binaries are kept, and a frame on the host's own OpenCL queue
// loads them.
TEST_F(InProcess, TheInstanceBuildsItsKernelsAheadOfTheFirstFrame) {
    forget_programs();
    const auto before = kopravel::opencl::program_cache_stats();
    {
        Gate gate;
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(host->create_instance(), kOfxStatOK) << host->log().dump();
        // It did not wait for the builds the gate holds (a minute).
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        EXPECT_TRUE(gate.reached());  // a build had started and was held
        ASSERT_NO_FATAL_FAILURE(configure());
    }
    wait_for_preparation();
    // Built from the text, or loaded from the cache folder of an earlier test.
    const auto made = [](const kopravel::opencl::ProgramCacheStats& s) {
        return s.built_from_source + s.loaded_from_binary;
    };
    const auto prepared = kopravel::opencl::program_cache_stats();
    const auto parts = kopravel::ofx::kernel_parts_of_tools(1541u);
    EXPECT_EQ(parts, (std::vector<std::string>{"core", "input", "halation", "planes4"}));
    EXPECT_EQ(made(prepared) - made(before), static_cast<int>(parts.size()));

    const auto ok = host->render(picture, {});
    ASSERT_EQ(ok.status, kOfxStatOK) << host->log().dump();
    EXPECT_GT(max_difference(picture, ok.output), 0.01f);
    EXPECT_EQ(made(kopravel::opencl::program_cache_stats()), made(prepared));
    // The frame done, the binaries of what was built are kept (on a CPU device after the frame).
    wait_for_preparation();
    EXPECT_FALSE(kopravel::opencl::unsaved_binaries());

    RenderOptions device;
    device.opencl = true;
    const auto on_device = host->render(picture, device);
    ASSERT_EQ(on_device.status, kOfxStatOK) << host->log().dump();
    EXPECT_EQ(max_difference(ok.output, on_device.output), 0.0f);
    const auto after = kopravel::opencl::program_cache_stats();
    EXPECT_EQ(after.built_from_source, prepared.built_from_source);
    EXPECT_GT(after.loaded_from_binary, prepared.loaded_from_binary);
}

// The host may destroy the instance while its kernels build, and unload the plug-in then:
// destroying does not wait for the builds, unloading waits for the ones running (no library
// thread outlives it) and neither hangs; after a new load the plug-in renders as before.
TEST_F(InProcess, DestroyAndUnloadDuringTheBuild) {
    forget_programs();
    {
        Gate gate;
        ASSERT_EQ(host->create_instance(), kOfxStatOK) << host->log().dump();
        ASSERT_TRUE(gate.reached());
        ASSERT_EQ(host->destroy_instance(), kOfxStatOK);
        EXPECT_FALSE(gate.is_open());
        EXPECT_GT(kopravel::opencl::preparing_threads(), 0u);
        std::thread opener([&gate] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            gate.open();
        });
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(host->unload(), kOfxStatOK);
        const auto waited = std::chrono::steady_clock::now() - start;
        opener.join();
        EXPECT_GE(waited, std::chrono::milliseconds(250));  // it waited for the running builds
        EXPECT_EQ(kopravel::opencl::preparing_threads(), 0u);
    }
    ASSERT_EQ(host->start(), kOfxStatOK) << host->log().dump();
    ASSERT_NO_FATAL_FAILURE(configure());
    const auto ok = host->render(picture, {});
    ASSERT_EQ(ok.status, kOfxStatOK) << host->log().dump();
    EXPECT_GT(max_difference(picture, ok.output), 0.01f);
}

// A part the driver does not build fails the frames that need it, with the driver's message,
// and no other: a chain without the halation stage renders.
TEST_F(InProcess, APartThatDoesNotBuildFailsOnlyTheFramesThatNeedIt) {
    const int part = kopravel::ofx::find_kernel_part("kernel_halation_mask");
    ASSERT_GE(part, 0);
    forget_programs();
    kopravel::opencl::set_carried_part_text(
        static_cast<std::size_t>(part),
        "#line 3 \"broken_part.cl\"\n__kernel void kernel_halation_mask(__global float* out) "
        "{ out[0] = not_declared_anywhere(); }\n");
    struct Restore {
        std::size_t part;
        ~Restore() {
            kopravel::finish_kernel_preparation();
            kopravel::opencl::set_carried_part_text(part, {});
            kopravel::opencl::clear_program_cache();
        }
    } restore{static_cast<std::size_t>(part)};
    ASSERT_EQ(host->create_instance(), kOfxStatOK) << host->log().dump();
    ASSERT_NO_FATAL_FAILURE(configure());

    host->log().clear();
    const auto failed = host->render(picture, {});
    EXPECT_EQ(failed.status, kOfxStatOK);  // the source is written
    const auto messages = host->log().find("message");
    ASSERT_EQ(messages.size(), 1u) << host->log().dump();
    EXPECT_NE(messages[0].value.find("Unable to build OpenCL program"), std::string::npos)
        << messages[0].value;
    EXPECT_NE(messages[0].value.find("broken_part.cl:3"), std::string::npos) << messages[0].value;
    EXPECT_EQ(max_difference(picture, failed.output), 0.0f);

    kopravel::ofx::set_render_state_hook(
        [](kopravel::State& state) { state.halation_options.include = false; });
    host->log().clear();
    const auto plain = host->render(picture, {});
    ASSERT_EQ(plain.status, kOfxStatOK);
    EXPECT_TRUE(host->log().find("message").empty()) << host->log().dump();
}

}  // namespace
