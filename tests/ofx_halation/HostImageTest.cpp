// Host images as hosts really hand them over: padded, downward and short rows, depths other than
// the clips announce, bounds other than the frame, OpenCL buffers of every such layout. A frame
// the images can hold renders as from packed memory; any other fails with a message before
// anything of the host's memory is touched. In the sanitizer build these renders also show that
// nothing is read or written outside the host's buffers.
#include <gtest/gtest.h>
#include <kopravel/ofxhost/Host.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "HostFixture.h"

using namespace kopravel::ofxhost;
namespace fs = std::filesystem;

std::string kopravel::test::host::installation(const std::string&) {
    return KOPRAVEL_HALATION_BUNDLE;
}

namespace {

constexpr int W = 96, H = 54;
constexpr float kFill = 1.0f;  // the output's value before the render (any depth holds it)

std::unique_ptr<Host> started() {
    auto host = kopravel::test::host::started(KOPRAVEL_HALATION_BUNDLE);
    EXPECT_EQ(host->set_string("precisionComputation", "normal"), kOfxStatOK);
    return host;
}

// A ramp with a bright square, every pixel different.
RgbaImage picture(int w = W, int h = H) {
    RgbaImage image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float* p = image.at(x, y);
            const bool spot = std::abs(x - w / 3) < 5 && std::abs(y - h / 2) < 5;
            p[0] = spot ? 1.0f : 0.02f + 0.004f * float(x);
            p[1] = spot ? 1.0f : 0.03f + 0.005f * float(y);
            p[2] = spot ? 1.0f : 0.05f;
            p[3] = 1.0f;
        }
    return image;
}

float max_difference(const RgbaImage& a, const RgbaImage& b) {
    float worst = 0.0f;
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        worst = std::max(worst, std::abs(a.pixels[i] - b.pixels[i]));
    return worst;
}

std::string messages(Host& host) {
    std::string text;
    for (const auto& e : host.log().find("message")) text += e.object + ": " + e.value + "\n";
    return text;
}

struct Layout {
    const char* name;
    bool opencl = false;
    int padding = 0;          // bytes after each row
    int short_per_pixel = 0;  // rows this many bytes a pixel shorter than the image
    bool downward = false;
    const char* image_depth = "";  // "": as the clips announce (32-bit float)
    int buffer_shortfall = 0;      // OpenCL buffers this much smaller than their rows take
    const char* message = "";      // "": the frame renders; else a part of the error shown
};

void PrintTo(const Layout& layout, std::ostream* os) { *os << layout.name; }

RenderOptions options_of(const Layout& layout, int width) {
    RenderOptions options;
    options.opencl = layout.opencl;
    options.row_padding = layout.padding - layout.short_per_pixel * width;
    options.negative_rowbytes = layout.downward;
    options.image_depth = layout.image_depth;
    options.opencl_buffer_shortfall = layout.buffer_shortfall;
    options.output_fill = kFill;
    return options;
}

class HostImages : public ::testing::TestWithParam<Layout> {};

// With halation on, every layout an image can hold gives the frame of packed host memory; every
// other fails with its message, leaves the output as it was and is no success for the host.
TEST_P(HostImages, RenderTheFrameOrFailWithAMessage) {
    const Layout layout = GetParam();
    for (const bool interface_window : {false, true}) {
        SCOPED_TRACE(interface_window ? "interface window (copied)" : "frame");
        auto host = started();
        ASSERT_EQ(host->set_bool("halationEnabled", true), kOfxStatOK);
        // The host's small interface windows are copied, not processed: another road.
        const RgbaImage in = interface_window ? picture(200, 180) : picture();
        const auto packed = host->render(in, {});
        ASSERT_EQ(packed.status, kOfxStatOK) << host->log().dump();
        host->log().clear();

        const auto result = host->render(in, options_of(layout, in.width));
        EXPECT_EQ(host->log().count("opencl_unavailable"), 0u) << host->log().dump();
        EXPECT_EQ(host->log().count("padding_overwritten"), 0u);
        if (*layout.message == '\0') {
            ASSERT_EQ(result.status, kOfxStatOK) << host->log().dump();
            EXPECT_EQ(host->log().count("message"), 0u) << messages(*host);
            EXPECT_LT(max_difference(packed.output, result.output), 1e-5f);
            continue;
        }
        EXPECT_EQ(result.status, kOfxStatFailed);
        const std::string shown = messages(*host);
        EXPECT_NE(shown.find(layout.message), std::string::npos) << shown;
        EXPECT_TRUE(std::all_of(result.output.pixels.begin(), result.output.pixels.end(),
                                [](float v) { return v == kFill; }))
            << "the output was written";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, HostImages,
    ::testing::Values(
        Layout{.name = "PaddedRows", .padding = 24},
        Layout{.name = "DownwardRows", .downward = true},
        Layout{.name = "DownwardPaddedRows", .padding = 4, .downward = true},
        Layout{.name = "OpenCLPaddedRows", .opencl = true, .padding = 32},
        // The rows of 8-bit pixels announced as float, upwards and downwards.
        Layout{.name = "ShortRows", .short_per_pixel = 12, .message = "has rows of"},
        Layout{.name = "ShortDownwardRows",
               .short_per_pixel = 12,
               .downward = true,
               .message = "has rows of"},
        Layout{.name = "RowsOneByteShort", .padding = -1, .message = "has rows of"},
        Layout{.name = "OpenCLShortRows", .opencl = true, .padding = -16, .message = "has rows of"},
        Layout{.name = "OpenCLDownwardRows",
               .opencl = true,
               .downward = true,
               .message = "downward rows"},
        Layout{.name = "OpenCLBufferTooSmall",
               .opencl = true,
               .buffer_shortfall = 4,
               .message = "OpenCL buffer of"},
        // Images in another depth than their clips announce.
        Layout{.name = "ByteImages",
               .image_depth = kOfxBitDepthByte,
               .message = "The source image is 8-bit RGBA, not 32-bit float RGBA."},
        Layout{.name = "HalfImages",
               .image_depth = kOfxBitDepthHalf,
               .message = "is 16-bit float RGBA, not"}),
    [](const auto& info) { return std::string(info.param.name); });

// Bounds other than the frame: a source offset from the output is read where it lies (black
// where it has no pixels), whichever way its rows run; an output that does not cover the render
// window is refused.
TEST(HostImageBounds, SourceOffsetIsReadWhereItLiesAndAShortOutputIsRefused) {
    auto host = started();
    ASSERT_EQ(host->set_bool("halationEnabled", true), kOfxStatOK);
    const RgbaImage in = picture();
    // What the output's area holds of the offset source: pixel (x, y) of the picture where the
    // source has it, else black.
    RgbaImage seen(W, H, 0.0f);
    for (int y = 5; y < H; ++y)
        for (int x = 0; x < W - 7; ++x) std::copy_n(in.at(x, y), 4, seen.at(x, y));
    const auto expected = host->render(seen, {});
    ASSERT_EQ(expected.status, kOfxStatOK) << host->log().dump();
    for (const bool downward : {false, true}) {
        SCOPED_TRACE(downward ? "downward rows" : "upward rows");
        RenderOptions options;
        options.negative_rowbytes = downward;
        options.image_bounds[kOfxImageEffectSimpleSourceClipName] = {-7, 5, W - 7, H + 5};
        const auto result = host->render(in, options);
        ASSERT_EQ(result.status, kOfxStatOK) << host->log().dump();
        EXPECT_LT(max_difference(expected.output, result.output), 1e-6f);
    }

    RenderOptions narrow;
    narrow.output_fill = kFill;
    narrow.image_bounds[kOfxImageEffectOutputClipName] = {0, 0, W - 8, H};
    const auto refused = host->render(in, narrow);
    EXPECT_EQ(refused.status, kOfxStatFailed);
    const std::string shown = messages(*host);
    EXPECT_NE(shown.find("The output image does not cover the render window"), std::string::npos)
        << shown;
    EXPECT_TRUE(std::all_of(refused.output.pixels.begin(), refused.output.pixels.end(),
                            [](float v) { return v == kFill; }));
}

// The command line renders through the same options: the 8-bit buffers of a host that announces
// them as float fail the render with the plug-in's message.
TEST(HostImageCommandLine, ImagesOfAnotherDepthFailWithAMessage) {
    const fs::path dir = fs::path(kopravel::test::host::scratch()) / "command-line";
    fs::create_directories(dir);
    const std::string input = (dir / "in.pfm").string();
    {
        // A float picture written as PFM by hand: "PF", size, scale (negative: little endian).
        FILE* f = std::fopen(input.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "PF\n%d %d\n-1.0\n", W, H);
        const RgbaImage in = picture();
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) std::fwrite(in.at(x, y), sizeof(float), 3, f);
        std::fclose(f);
    }
    const auto run = [&](const std::string& args) {
        const std::string cmd = std::string(KOPRAVEL_OFXHOST_EXE) + " " + KOPRAVEL_HALATION_BUNDLE +
                                " --input " + input + " --output " + (dir / "out.exr").string() +
                                " " + args + " 2>&1";
        std::string out;
        if (FILE* p = ::popen(cmd.c_str(), "r")) {
            char buffer[512];
            while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
            const int status = ::pclose(p);
            out += "\nexit " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        }
        return out;
    };
    std::string out = run("--image-depth 8");
    EXPECT_NE(out.find("The source image is 8-bit RGBA, not 32-bit float RGBA."), std::string::npos)
        << out;
    EXPECT_NE(out.find("exit 5"), std::string::npos) << out;
    out = run("--row-padding 12 --downward-rows");
    EXPECT_NE(out.find("exit 0"), std::string::npos) << out;
}

}  // namespace
