// Eight hosts in one process, each with its own instance of the plug-in, render at once on
// eight threads, on host memory and on their own OpenCL buffers; every frame must equal the
// frame one host renders alone.
#include <gtest/gtest.h>
#include <kopravel/ofxhost/Host.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace kopravel::ofxhost;
namespace fs = std::filesystem;

namespace {

constexpr int W = 48, H = 32;
constexpr int kThreads = 8;
constexpr int kFrames = 3;

std::unique_ptr<Host> started() {
    auto host = std::make_unique<Host>();
    EXPECT_EQ(host->open(KOPRAVEL_HALATION_BUNDLE), "");
    EXPECT_EQ(host->start(), kOfxStatOK) << host->log().dump();
    EXPECT_EQ(host->set_bool("halationEnabled", true), kOfxStatOK);
    return host;
}

RgbaImage picture() {
    RgbaImage image(W, H, 0.05f);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            float* p = image.at(x, y);
            p[3] = 1.0f;
            if (std::abs(x - W / 3) < 5 && std::abs(y - H / 2) < 5) p[0] = p[1] = p[2] = 2.0f;
        }
    return image;
}

RenderOptions frame_options(int frame, bool opencl) {
    RenderOptions o;
    o.time = frame;
    o.opencl = opencl;
    return o;
}

}  // namespace

TEST(RenderConcurrency, EightInstancesOnEightThreadsRenderAsOneAlone) {
    const char* tmp = std::getenv("KOPRAVEL_TEST_TMP");
    const std::string user =
        std::string(tmp ? tmp : "/tmp") + "/concurrency-" + std::to_string(::getpid());
    fs::create_directories(user);
    ::setenv("KOPRAVEL_USER_LOCAL", user.c_str(), 1);
    ::setenv("KOPRAVEL_INSTALLATION_PATH", KOPRAVEL_HALATION_BUNDLE, 1);

    const RgbaImage in = picture();
    // The frames of one host alone, on host memory and on OpenCL buffers.
    std::vector<RgbaImage> expected[2];
    {
        auto alone = started();
        for (int cl = 0; cl < 2; ++cl)
            for (int frame = 0; frame < kFrames; ++frame) {
                const RenderResult r = alone->render(in, frame_options(frame, cl == 1));
                ASSERT_EQ(r.status, kOfxStatOK) << alone->log().dump();
                expected[cl].push_back(r.output);
            }
        if (!alone->log().find("opencl_unavailable").empty())
            GTEST_SKIP() << "no OpenCL device for the host's buffers";
    }

    // Hosts are made one after the other (a host loads the plug-in from the main thread, as
    // hosts do), then render at once.
    std::vector<std::unique_ptr<Host>> hosts;
    for (int k = 0; k < kThreads; ++k) hosts.push_back(started());
    std::vector<std::vector<RenderResult>> results(kThreads);
    std::vector<std::thread> threads;
    for (int k = 0; k < kThreads; ++k)
        threads.emplace_back([&, k] {
            for (int frame = 0; frame < kFrames; ++frame)
                results[size_t(k)].push_back(
                    hosts[size_t(k)]->render(in, frame_options(frame, k % 2 == 1)));
        });
    for (auto& t : threads) t.join();

    for (int k = 0; k < kThreads; ++k)
        for (int frame = 0; frame < kFrames; ++frame) {
            SCOPED_TRACE("host " + std::to_string(k) + " frame " + std::to_string(frame));
            const RenderResult& r = results[size_t(k)][size_t(frame)];
            ASSERT_EQ(r.status, kOfxStatOK) << hosts[size_t(k)]->log().dump();
            const RgbaImage& want = expected[k % 2][size_t(frame)];
            float worst = 0;
            for (size_t i = 0; i < want.pixels.size(); ++i)
                worst = std::max(worst, std::abs(want.pixels[i] - r.output.pixels[i]));
            EXPECT_EQ(worst, 0.0f);
        }
    hosts.clear();
    std::error_code ignored;
    fs::remove_all(user, ignored);
}
