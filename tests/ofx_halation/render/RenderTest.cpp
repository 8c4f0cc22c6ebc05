// Frames through the whole road: host render call, render state, command queue, source
// texture, film filter, output image.
#include <gtest/gtest.h>
#include <kopravel/ofxhost/Host.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>

#include "HostFixture.h"

using namespace kopravel::ofxhost;
namespace fs = std::filesystem;

// Renders small made-up pictures through a host object that has loaded the halation bundle, and
// judges the frames that come back by their pixels, status codes and log entries. Each test starts
// its own host, sets parameters on it, then calls render with options choosing the memory, row
// layout, depth or time. Parameter values stay on the host between renders, so the order of set
// calls and renders matters within a test. Most checks compare two frames of one picture, and the
// rest measure the glow beside a white square on a dark field. The function here ignores its
// argument and answers with the bundle path set at build time.
std::string kopravel::test::host::installation(const std::string&) {
    return KOPRAVEL_HALATION_BUNDLE;
}

namespace {

// The spot sits a third of the way across and halfway down. Its last white column is 139, which
// leaves columns 140 to 383, 244 pixels of plain field, to measure how far the glow reaches.
constexpr int W = 384, H = 216;
constexpr float kField = 0.05f;
constexpr int kSpotX = 128, kSpotY = 108, kSpotHalf = 12;

std::unique_ptr<Host> started() {
    return kopravel::test::host::started(KOPRAVEL_HALATION_BUNDLE);
}

// A white square on a dark grey field.
RgbaImage spot_picture() {
    // The alpha of every pixel is set to 1 below, apart from the fill, so that the colour channels
    // alone tell spot from field.
    RgbaImage image(W, H, kField);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            float* p = image.at(x, y);
            p[3] = 1.0f;
            // The comparison is strict, so the white square covers x 117 to 139 and y 97 to 119,
            // 23 pixels each way. That makes kSpotX + kSpotHalf = 140 the first field column,
            // which expect_red_glow relies on.
            if (std::abs(x - kSpotX) < kSpotHalf && std::abs(y - kSpotY) < kSpotHalf)
                p[0] = p[1] = p[2] = 1.0f;
        }
    return image;
}

// The ASSERT macros return from the enclosing function, so this one has to return void. Such a
// return leaves this helper only and does not end the test that called it.
void enable_halation(Host& host) {
    // The user's own settings with the widest local diffusion, so the glow is wide enough to
    // measure on a small frame.
    ASSERT_EQ(host.set_bool("halationEnabled", true), kOfxStatOK);
    ASSERT_EQ(host.set_string("halationProfileSelector", "custom"), kOfxStatOK);
    ASSERT_EQ(host.set_double("halationDiffusion", 100.0), kOfxStatOK);
}

// Gives the largest difference of any single channel, alpha included, and 0 when there are no
// pixels. The loop runs over the size of the first image, so both must have the same dimensions.
float max_difference(const RgbaImage& a, const RgbaImage& b) {
    float worst = 0.0f;
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        worst = std::max(worst, std::abs(a.pixels[i] - b.pixels[i]));
    return worst;
}

void expect_red_glow(const RgbaImage& in, const RgbaImage& out, const std::string& label) {
    SCOPED_TRACE(label);
    const int edge = kSpotX + kSpotHalf;  // first field pixel right of the spot
    // Signed light added along the row through the spot's centre. Output is compared with input at
    // the same pixel, so the grey of the field cancels out and a positive value is glow.
    auto gain = [&](int x, int c) { return out.at(x, kSpotY)[c] - in.at(x, kSpotY)[c]; };
    EXPECT_GT(gain(edge + 1, 0), 0.01f);
    // Samples columns 141, 143 and 146, close enough to the spot for the order of the channels to
    // be clear.
    for (int d : {1, 3, 6}) {
        EXPECT_GT(gain(edge + d, 0), gain(edge + d, 1)) << d;  // red dominates
        EXPECT_NEAR(gain(edge + d, 2), 0.0f, 5e-3f) << d;      // blue untouched
    }
    // Red reaches further than green.
    int red_reach = 0, green_reach = 0;
    // Each reach is the last column whose gain passes the threshold, not the first one that fails
    // it, so a small dip does not end it. A channel without any glow keeps reach 0, and red then
    // still has to pass at some column from 140 on.
    for (int x = edge; x < W; ++x) {
        if (gain(x, 0) > 2e-3f) red_reach = x;
        if (gain(x, 1) > 2e-3f) green_reach = x;
    }
    EXPECT_GT(red_reach, green_reach);
    // Far pixels unchanged; alpha kept.
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(out.at(W - 2, 2)[c], in.at(W - 2, 2)[c], 2e-3f);
    EXPECT_FLOAT_EQ(out.at(kSpotX, kSpotY)[3], 1.0f);
}

// One way of handing a frame to the plug-in. The instances below fill the fields by position, so a
// new or moved field changes the meaning of every row there.
struct Road {
    const char* name;
    bool opencl;
    const char* quality;  // "precisionComputation"
    int padding;
    bool negative_rowbytes;
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of Road. Without it a
// failing case would be printed as raw bytes instead of its name.
void PrintTo(const Road& road, std::ostream* os) { *os << road.name; }

// Holds no state: the host is created inside the test body, so no road inherits parameters or log
// entries from another.
class RenderRoads : public ::testing::TestWithParam<Road> {};

TEST_P(RenderRoads, HalationGlowsRedAroundABrightSpot) {
    const Road road = GetParam();
    auto host = started();
    ASSERT_EQ(host->set_string("precisionComputation", road.quality), kOfxStatOK);
    enable_halation(*host);
    RenderOptions options;
    options.opencl = road.opencl;
    options.row_padding = road.padding;
    options.negative_rowbytes = road.negative_rowbytes;
    const RgbaImage in = spot_picture();
    const auto result = host->render(in, options);
    ASSERT_EQ(result.status, kOfxStatOK) << host->log().dump();
    // A good status alone would not show that the frame went the requested way. The log must also
    // hold no report of OpenCL being unavailable, no overwritten row padding and no message from
    // the plug-in.
    EXPECT_EQ(host->log().count("opencl_unavailable"), 0u);
    EXPECT_EQ(host->log().count("padding_overwritten"), 0u);
    EXPECT_EQ(host->log().count("message"), 0u) << host->log().dump();
    expect_red_glow(in, result.output, road.name);
}

// The last argument turns each road's name into the suffix of its test name. GoogleTest accepts
// only unique names of letters, digits and underscores there, so a new road needs a name of that
// form.
INSTANTIATE_TEST_SUITE_P(Roads, RenderRoads,
                         ::testing::Values(Road{"HostMemoryHalf", false, "half", 0, false},
                                           Road{"HostMemoryHigh", false, "normal", 0, false},
                                           Road{"HostOpenCLHalf", true, "half", 0, false},
                                           Road{"HostOpenCLHigh", true, "normal", 0, false},
                                           Road{"PaddedRows", false, "normal", 48, false},
                                           Road{"DownwardRows", false, "half", 32, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Render, RowLayoutsAndBothMemoriesGiveTheSameFrame) {
    auto host = started();
    ASSERT_EQ(host->set_string("precisionComputation", "normal"), kOfxStatOK);
    enable_halation(*host);
    const RgbaImage in = spot_picture();
    // Default options give the reference frame. The padded, downward rows and the OpenCL buffers
    // are each compared with it, and not with each other.
    const auto packed = host->render(in, {});
    RenderOptions padded;
    padded.row_padding = 20;
    padded.negative_rowbytes = true;
    RenderOptions device;
    device.opencl = true;
    const auto a = host->render(in, padded);
    const auto b = host->render(in, device);
    ASSERT_EQ(packed.status, kOfxStatOK);
    ASSERT_EQ(a.status, kOfxStatOK);
    ASSERT_EQ(b.status, kOfxStatOK);
    // The row layout may hardly change a value, while the OpenCL road is allowed ten times that
    // difference.
    EXPECT_LT(max_difference(packed.output, a.output), 1e-6f);
    EXPECT_LT(max_difference(packed.output, b.output), 1e-5f);
}

// Frame textures are kept from one render to the next (per queue, size and precision): every
// frame must still be the frame of its own picture, size, precision and settings, whichever
// memory the host renders from and whatever was rendered before.
TEST(Render, FramesInTurnKeepNothingOfTheLastFrame) {
    auto host = started();
    enable_halation(*host);
    // One sequence: its end gives the kept textures back.
    ASSERT_EQ(host->begin_sequence(0, 10), kOfxStatOK);
    const auto picture = [](int w, int h, int spot_x) {
        RgbaImage image(w, h, kField);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                image.at(x, y)[3] = 1.0f;
                // The white square is 11 pixels wide, spot_x - 5 to spot_x + 5, so spot_x + 6 is
                // the first field column.
                if (std::abs(x - spot_x) < 6 && std::abs(y - h / 2) < 6)
                    image.at(x, y)[0] = image.at(x, y)[1] = image.at(x, y)[2] = 1.0f;
            }
        return image;
    };
    struct Step {
        int w, h, spot_x;
        const char* precision;
        bool opencl;
        bool halation;
    };
    // The order is the point of this table, since each step must not show traces of the ones
    // before it. It changes memory, then spot, then switches the glow off, then shrinks the frame
    // to 193 by 111, then changes precision, and finally returns to earlier combinations. Step
    // ten, for example, repeats step one after other sizes and precisions have been rendered.
    const Step steps[] = {
        {W, H, 60, "half", false, true},
        {W, H, 60, "half", true, true},
        {W, H, 200, "half", false, true},
        {W, H, 200, "half", true, true},
        {W, H, 60, "half", true, false},
        {W / 2 + 1, H / 2 + 3, 60, "half", true, true},
        {W / 2 + 1, H / 2 + 3, 60, "half", false, true},
        {W, H, 60, "normal", true, true},
        {W, H, 60, "normal", false, true},
        {W, H, 60, "half", false, true},
        {W, H, 200, "half", true, false},
    };
    std::map<std::string, RgbaImage> first;
    for (const Step& step : steps) {
        // The memory is left out of the key on purpose, so host memory and OpenCL share an entry
        // and get compared. Steps one, two and ten all have the key "384x216 spot 60 half glow".
        const std::string key = std::to_string(step.w) + "x" + std::to_string(step.h) + " spot " +
                                std::to_string(step.spot_x) + " " + step.precision +
                                (step.halation ? " glow" : " plain");
        SCOPED_TRACE(key + (step.opencl ? " OpenCL" : " host memory"));
        ASSERT_EQ(host->set_string("precisionComputation", step.precision), kOfxStatOK);
        ASSERT_EQ(host->set_bool("halationEnabled", step.halation), kOfxStatOK);
        RenderOptions options;
        options.opencl = step.opencl;
        const RgbaImage in = picture(step.w, step.h, step.spot_x);
        const auto result = host->render(in, options);
        ASSERT_EQ(result.status, kOfxStatOK) << host->log().dump();
        ASSERT_EQ(host->log().count("opencl_unavailable"), 0u);
        // The glow is there exactly when it is switched on.
        const int edge = step.spot_x + 6;
        // The sample at edge + 1 lies outside the square, where the input is exactly kField, so
        // subtracting that constant leaves the glow.
        const float gain = result.output.at(edge + 1, step.h / 2)[0] - kField;
        if (step.halation)
            EXPECT_GT(gain, 1e-3f);
        else
            EXPECT_LT(std::abs(gain), 1e-3f);
        // emplace keeps an entry that is already there and returns it. The first frame of a key
        // therefore stays the reference, and later ones are held against it rather than against
        // their predecessor.
        const auto [it, inserted] = first.emplace(key, result.output);
        if (!inserted) {
            EXPECT_LT(max_difference(it->second, result.output), 1e-6f);
        }
    }
    EXPECT_EQ(host->end_sequence(), kOfxStatOK);
    // Shows that the comparisons above can tell frames apart: the two spots stand in different
    // places, so the frames must differ clearly. The keys are spelled out here and must match the
    // format built in the loop, because at() throws for a missing key.
    EXPECT_GT(max_difference(
                  first.at(std::to_string(W) + "x" + std::to_string(H) + " spot 60 half glow"),
                  first.at(std::to_string(W) + "x" + std::to_string(H) + " spot 200 half glow")),
              0.1f);
}

TEST(Render, HalfPrecisionRowLayoutsGiveThePackedFrame) {
    auto host = started();
    ASSERT_EQ(host->set_string("precisionComputation", "half"), kOfxStatOK);
    enable_halation(*host);
    const RgbaImage in = spot_picture();
    const auto packed = host->render(in, {});
    ASSERT_EQ(packed.status, kOfxStatOK) << host->log().dump();
    // Padding and direction are tried apart and together: padding alone with 20 and 2, downward
    // rows alone with 0, both with 32. The frame must equal the packed one exactly, with no
    // tolerance.
    for (const auto& [padding, downward] :
         {std::pair{20, false}, std::pair{32, true}, std::pair{0, true}, std::pair{2, false}}) {
        SCOPED_TRACE(std::to_string(padding) + (downward ? " downward" : " upward"));
        RenderOptions options;
        options.row_padding = padding;
        options.negative_rowbytes = downward;
        const auto result = host->render(in, options);
        ASSERT_EQ(result.status, kOfxStatOK) << host->log().dump();
        EXPECT_EQ(max_difference(packed.output, result.output), 0.0f);
        EXPECT_EQ(host->log().count("padding_overwritten"), 0u);
    }
}

TEST(Render, OpenCLBuffersThatCannotBeMappedGiveTheSameFrame) {
    auto host = started();
    ASSERT_EQ(host->set_string("precisionComputation", "half"), kOfxStatOK);
    enable_halation(*host);
    const RgbaImage in = spot_picture();
    const auto in_memory = host->render(in, {});
    ASSERT_EQ(in_memory.status, kOfxStatOK) << host->log().dump();
    // Ordinary buffers come before and after the one-way ones, so the change is tested in both
    // directions on one host.
    for (const bool one_way : {false, true, false}) {
        SCOPED_TRACE(one_way ? "one-way buffers" : "buffers");
        RenderOptions options;
        options.opencl = true;
        options.opencl_one_way = one_way;
        const auto result = host->render(in, options);
        ASSERT_EQ(result.status, kOfxStatOK) << host->log().dump();
        ASSERT_EQ(host->log().count("opencl_unavailable"), 0u);
        EXPECT_EQ(max_difference(in_memory.output, result.output), 0.0f);
    }
}

TEST(Render, HalationOffGivesTheSource) {
    auto host = started();
    ASSERT_EQ(host->set_string("precisionComputation", "normal"), kOfxStatOK);
    ASSERT_EQ(host->set_bool("halationEnabled", false), kOfxStatOK);
    const RgbaImage in = spot_picture();
    // A small tolerance is allowed because an ordinary frame is still converted on its way
    // through, even with the effect off.
    for (bool opencl : {false, true}) {
        RenderOptions options;
        options.opencl = opencl;
        const auto result = host->render(in, options);
        ASSERT_EQ(result.status, kOfxStatOK) << host->log().dump();
        EXPECT_LT(max_difference(in, result.output), 1e-4f) << opencl;
    }
}

// Halation at Impact 0 gives the frame halation off gives, to the byte, at both precisions and
// from host memory and OpenCL buffers (the stage is skipped; the conversions around it stay).
TEST(Render, ImpactZeroGivesTheFrameOfHalationOff) {
    auto host = started();
    const RgbaImage in = spot_picture();
    for (const char* quality : {"half", "normal"}) {
        for (bool opencl : {false, true}) {
            SCOPED_TRACE(std::string(quality) + (opencl ? ", OpenCL" : ", host memory"));
            RenderOptions options;
            options.opencl = opencl;
            ASSERT_EQ(host->set_string("precisionComputation", quality), kOfxStatOK);
            // The host still has halation on from the previous pass, so it must be switched off
            // before the reference frame is rendered.
            ASSERT_EQ(host->set_bool("halationEnabled", false), kOfxStatOK);
            const auto off = host->render(in, options);
            ASSERT_EQ(off.status, kOfxStatOK) << host->log().dump();
            enable_halation(*host);
            ASSERT_EQ(host->set_double("halationOpacity", 0.0), kOfxStatOK);
            const auto zero = host->render(in, options);
            ASSERT_EQ(zero.status, kOfxStatOK) << host->log().dump();
            // Compares the whole pixel vectors, so a difference in size or in any one value fails.
            EXPECT_EQ(zero.output.pixels, off.output.pixels);
            ASSERT_EQ(host->set_double("halationOpacity", 80.0), kOfxStatOK);
        }
    }
}

TEST(Render, MaskViewShowsTheMask) {
    auto host = started();
    enable_halation(*host);
    const RgbaImage in = spot_picture();
    // The ordinary frame has to be rendered before mask mode is switched on, since the setting
    // stays on the host.
    const auto normal = host->render(in, {});
    ASSERT_EQ(host->set_bool("halationMaskMode", true), kOfxStatOK);
    const auto mask = host->render(in, {});
    ASSERT_EQ(mask.status, kOfxStatOK) << host->log().dump();
    // The mask holds the glow alone: zero far away, the glow's gain next to the spot.
    EXPECT_NEAR(mask.output.at(W - 2, 2)[0], 0.0f, 2e-3f);
    const int x = kSpotX + kSpotHalf + 2;
    // At column 142 the ordinary frame holds field plus glow and the mask holds glow only, so
    // taking 0.05 off the first should give the second.
    EXPECT_NEAR(mask.output.at(x, kSpotY)[0], normal.output.at(x, kSpotY)[0] - kField, 1e-2f);
    EXPECT_GT(mask.output.at(x, kSpotY)[0], 0.01f);
    EXPECT_LT(mask.output.at(x, kSpotY)[2], 5e-3f);
}

TEST(Render, InterfaceWindowsCopyTheSourceWithoutProcessing) {
    auto host = started();
    enable_halation(*host);
    // Small size alone does not make an interface window: 200 by 180 is copied here, while the 193
    // by 111 frame in the test of frames in turn must glow. The single bright pixel would spread
    // if the frame were processed, which the exact comparison would catch.
    RgbaImage in(200, 180, 0.3f);
    in.at(100, 90)[0] = in.at(100, 90)[1] = in.at(100, 90)[2] = 1.0f;
    const auto result = host->render(in, {});
    ASSERT_EQ(result.status, kOfxStatOK);
    EXPECT_EQ(max_difference(in, result.output), 0.0f);
    // One row more is an ordinary frame: the halation stage sees the bright pixel.
    RgbaImage taller(200, 181, 0.3f);
    taller.at(100, 90)[0] = taller.at(100, 90)[1] = taller.at(100, 90)[2] = 1.0f;
    const auto ordinary = host->render(taller, {});
    ASSERT_EQ(ordinary.status, kOfxStatOK);
    EXPECT_GT(ordinary.output.at(101, 90)[0], 0.3f + 1e-3f);
}

// Also in the host's interface windows, which are copied without processing: a copy of float
// rows into rows of bytes would write past the host's image.
TEST(Render, OutputOtherThanFloatRgbaIsRefusedAndNotReportedAsSuccess) {
    const struct {
        const char* what;
        RgbaImage picture;
    } cases[] = {
        {"ordinary frame", spot_picture()},
        {"interface window", RgbaImage(200, 180, 0.3f)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new host for each picture keeps messages of the first case out of the second. The
        // three depths share one host, so the check below looks at the latest message.
        auto host = started();
        for (const char* depth : {kOfxBitDepthByte, kOfxBitDepthShort, kOfxBitDepthHalf}) {
            SCOPED_TRACE(depth);
            RenderOptions options;
            options.output_depth = depth;
            const auto result = host->render(c.picture, options);
            EXPECT_EQ(result.status, kOfxStatErrUnsupported);
            const auto messages = host->log().find("message");
            // Must stop the test when the list is empty, because back() on an empty vector is
            // undefined.
            ASSERT_FALSE(messages.empty());
            EXPECT_EQ(messages.back().value, "kOfxStatErrUnsupported");
        }
    }
}

TEST(Render, ManyFramesReuseTheQueues) {
    // Every render borrows a queue from the device pool and hands it back: far more frames
    // than a pool holds render alike.
    auto host = started();
    enable_halation(*host);
    const RgbaImage in = spot_picture();
    const auto first = host->render(in, {});
    ASSERT_EQ(first.status, kOfxStatOK);
    for (int i = 0; i < 40; ++i) {
        RenderOptions options;
        // Only the time changes. No parameter is animated here, so every frame has to match the
        // first one, and comparing with the first also catches a slow drift.
        options.time = i;
        const auto r = host->render(in, options);
        ASSERT_EQ(r.status, kOfxStatOK) << i;
        ASSERT_LT(max_difference(first.output, r.output), 1e-6f) << i;
    }
}

}  // namespace
