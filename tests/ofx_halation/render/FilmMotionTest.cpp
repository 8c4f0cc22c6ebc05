// Gate weave and film breath through the full-engine test bundle: 24 frames of the sample video,
// rendered at their own times with both tools on, measured against the same frames rendered
// with both off. The frames show a shift no larger than the gate weave's amplitude (and the one
// the animation wrote into the render state), and a mean brightness that wanders within the
// film breath's exposure range.
#include <gtest/gtest.h>
#include <kopravel/ofxhost/Host.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <string>
#include <utility>
#include <vector>

#include "HostFixture.h"
#include "kopravel/ofx/Contexts.h"

using namespace kopravel::ofxhost;
using nlohmann::json;
namespace fs = std::filesystem;

std::string kopravel::test::host::installation(const std::string&) {
    return KOPRAVEL_FULL_ENGINE_BUNDLE;
}

namespace {

constexpr const char* kVideo = "/usr/share/doc/opencv-doc/examples/data/vtest.avi";
constexpr int kFrames = 24;

std::vector<RgbaImage> video_frames(int count) {
    std::vector<RgbaImage> frames;
    cv::VideoCapture capture(kVideo);
    cv::Mat bgr, rgba;
    while (int(frames.size()) < count && capture.read(bgr)) {
        cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
        rgba.convertTo(rgba, CV_32FC4, 1.0 / 255.0);
        RgbaImage image(rgba.cols, rgba.rows);
        for (int y = 0; y < rgba.rows; ++y)
            std::copy_n(rgba.ptr<float>(y), std::size_t(rgba.cols) * 4, image.at(0, y));
        frames.push_back(std::move(image));
    }
    return frames;
}

// Luma of a frame, row by row as in memory.
struct Gray {
    int w = 0, h = 0;
    std::vector<float> v;
    float at(int x, int y) const { return v[std::size_t(y) * std::size_t(w) + std::size_t(x)]; }
};

Gray gray(const RgbaImage& image) {
    Gray g{image.width, image.height, std::vector<float>(std::size_t(image.width) * image.height)};
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const float* p = image.at(x, y);
            g.v[std::size_t(y) * image.width + x] = 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
        }
    return g;
}

// The shift d with moved(p) = still(p + d) over the middle half of the frame (every second
// texel): the best correlation on a whole-texel grid, then on a grid of 1/20 texel around it.
// Correlation ignores gain and offset, so the brightness the breath adds does not matter.
//
// Every point shares the shift's whole part and fraction, so the bilinear value is one
// weighting of four whole-texel shifts of the frame. The sums the correlation needs are then
// sums over those four shifts (per whole-texel cell, once), weighted per offset.
std::pair<double, double> measured_shift(const Gray& still, const Gray& moved) {
    std::vector<std::pair<int, int>> points;
    for (int y = still.h / 4; y < 3 * still.h / 4; y += 2)
        for (int x = still.w / 4; x < 3 * still.w / 4; x += 2) points.emplace_back(x, y);
    const double n = double(points.size());
    double sm = 0, smm = 0;
    for (const auto& [x, y] : points) {
        const double m = moved.at(x, y);
        sm += m;
        smm += m * m;
    }
    // The cell at whole shift (u, v): its four corners k = (0,0), (1,0), (0,1), (1,1).
    struct Cell {
        double s[4] = {}, ms[4] = {}, ss[4][4] = {};
    };
    std::map<std::pair<int, int>, Cell> cells;
    const auto cell = [&](int u, int v) -> const Cell& {
        const auto found = cells.find({u, v});
        if (found != cells.end()) return found->second;
        Cell c;
        for (const auto& [x, y] : points) {
            const double m = moved.at(x, y);
            const double k[4] = {still.at(x + u, y + v), still.at(x + u + 1, y + v),
                                 still.at(x + u, y + v + 1), still.at(x + u + 1, y + v + 1)};
            for (int a = 0; a < 4; ++a) {
                c.s[a] += k[a];
                c.ms[a] += m * k[a];
                for (int b = a; b < 4; ++b) c.ss[a][b] += k[a] * k[b];
            }
        }
        return cells.emplace(std::pair{u, v}, c).first->second;
    };
    const auto correlation = [&](double dx, double dy) {
        const int u = int(std::floor(dx)), v = int(std::floor(dy));
        const double a = dx - u, b = dy - v;
        const double w[4] = {(1 - a) * (1 - b), a * (1 - b), (1 - a) * b, a * b};
        const Cell& c = cell(u, v);
        double ss = 0, sms = 0, sss = 0;
        for (int k = 0; k < 4; ++k) {
            ss += w[k] * c.s[k];
            sms += w[k] * c.ms[k];
            sss += w[k] * w[k] * c.ss[k][k];
            for (int l = k + 1; l < 4; ++l) sss += 2 * w[k] * w[l] * c.ss[k][l];
        }
        const double cov = sms - sm * ss / n;
        return cov / std::sqrt((smm - sm * sm / n) * (sss - ss * ss / n));
    };
    double best = -2, bx = 0, by = 0;
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx)
            if (const double c = correlation(dx, dy); c > best) best = c, bx = dx, by = dy;
    const double cx = bx, cy = by;
    for (int j = -20; j <= 20; ++j)
        for (int i = -20; i <= 20; ++i) {
            const double dx = cx + i / 20.0, dy = cy + j / 20.0;
            if (const double c = correlation(dx, dy); c > best) best = c, bx = dx, by = dy;
        }
    return {bx, by};
}

double mean_middle(const Gray& g) {
    double sum = 0;
    int n = 0;
    for (int y = g.h / 4; y < 3 * g.h / 4; ++y)
        for (int x = g.w / 4; x < 3 * g.w / 4; ++x, ++n) sum += g.at(x, y);
    return sum / n;
}

}  // namespace

TEST(FilmMotion, GateWeaveAndFilmBreathOverTwentyFourFramesOfTheSampleVideo) {
    if (!fs::exists(kVideo)) GTEST_SKIP() << "no sample video at " << kVideo;
    const auto frames = video_frames(kFrames);
    ASSERT_EQ(int(frames.size()), kFrames);
    const std::string dump = kopravel::test::host::state_dump();
    auto started = kopravel::test::host::started(KOPRAVEL_FULL_ENGINE_BUNDLE);
    Host& host = *started;
    // Only the two tools move between the passes; the random grain stays off.
    for (const char* tool :
         {"halationEnabled", "grainEnabled", "gateWeaveEnabled", "filmBreathEnabled"})
        ASSERT_EQ(host.set_bool(tool, false), kOfxStatOK) << tool;
    // Gate weave at its widest translation, without the zoom (so the frame's shift is measurable
    // directly); film breath on exposure alone, at its widest.
    for (const char* choice : {"gateWeaveProfileSelector", "filmBreathProfileSelector"})
        ASSERT_EQ(host.set_string(choice, "custom"), kOfxStatOK) << choice;
    ASSERT_EQ(host.set_bool("gateWeaveKeepSize", false), kOfxStatOK);
    ASSERT_EQ(host.set_double("gateWeaveOffset_x", 100), kOfxStatOK);
    ASSERT_EQ(host.set_double("gateWeaveOffset_y", 100), kOfxStatOK);
    ASSERT_EQ(host.set_double("filmBreathExposure", 100), kOfxStatOK);
    ASSERT_EQ(host.set_double("filmBreathContrast", 0), kOfxStatOK);
    ASSERT_EQ(host.set_double("filmBreathColor", 0), kOfxStatOK);
    const double amplitude = 0.0025;    // "Translation X" and "Y" at 100: a 400th of the frame
    const double exposure_range = 0.2;  // "Exposure" at 100: 0.2 stops either way

    const auto render = [&](const RgbaImage& frame, double time) {
        RenderOptions options;
        options.time = time;
        fs::remove(dump);
        const auto result = host.render(frame, options);
        EXPECT_EQ(result.status, kOfxStatOK) << host.log().dump();
        std::ifstream file(dump);
        EXPECT_TRUE(file) << "no state written";
        return std::pair{gray(result.output), file ? json::parse(file) : json{}};
    };
    std::vector<Gray> still;
    for (int i = 0; i < kFrames; ++i) still.push_back(render(frames[i], i).first);

    // The frame at rest as the gate-weave pass shows it (no impact: no shift, no turn).
    ASSERT_EQ(host.set_bool("gateWeaveEnabled", true), kOfxStatOK);
    ASSERT_EQ(host.set_double("gateWeaveImpact", 0), kOfxStatOK);
    const auto [rest_x, rest_y] = measured_shift(still[0], render(frames[0], 0).first);
    ASSERT_EQ(host.set_double("gateWeaveImpact", 100), kOfxStatOK);
    ASSERT_EQ(host.set_bool("filmBreathEnabled", true), kOfxStatOK);

    const double w = still[0].w, h = still[0].h;
    double widest = 0, lowest = 1e9, highest = 0;
    std::vector<double> exposures;
    // The film print stage comes with the Film Print tool's context.
    const bool print_stage = kopravel::ofx::has_context(kopravel::ofx::Tool::film_print);
    for (int i = 0; i < kFrames; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const auto [moved, state_dump] = render(frames[i], i);
        const json& weave = state_dump.at("state").at("gate_weave");
        const double tx = weave.at("translate_x").get<double>();
        const double ty = weave.at("translate_y").get<double>();
        EXPECT_LE(std::abs(tx), amplitude * (1 + 1e-6));
        EXPECT_LE(std::abs(ty), amplitude * (1 + 1e-6));
        EXPECT_EQ(weave.at("scale").get<double>(), 1.0);
        // Measured on the frames: the shift beyond the one at rest is the animation's, in
        // texels, and within the amplitude.
        const auto [sx, sy] = measured_shift(still[i], moved);
        const double dx = sx - rest_x, dy = sy - rest_y;
        EXPECT_NEAR(dx, tx * w, 0.15);
        EXPECT_NEAR(dy, ty * h, 0.15);
        EXPECT_LE(std::abs(dx), amplitude * w + 0.15);
        EXPECT_LE(std::abs(dy), amplitude * h + 0.15);
        widest = std::max({widest, std::abs(dx), std::abs(dy)});

        const json& print = state_dump.at("state").at("print_options");
        exposures.push_back(print.at("exposure").get<double>());
        EXPECT_LE(std::abs(exposures.back()), exposure_range * (1 + 1e-6));
        // Brightness: within what 0.2 stops can do to the frame.
        const double ratio = mean_middle(moved) / mean_middle(still[i]);
        EXPECT_GE(ratio, std::exp2(-exposure_range) - 0.01);
        EXPECT_LE(ratio, std::exp2(exposure_range) + 0.01);
        lowest = std::min(lowest, ratio);
        highest = std::max(highest, ratio);
    }
    // The frame moves (keys drawn within the whole amplitude reach beyond a fifth of it), and
    // the exposure wanders.
    EXPECT_GT(widest, 0.2 * amplitude * std::min(w, h));
    EXPECT_GT(*std::max_element(exposures.begin(), exposures.end()) -
                  *std::min_element(exposures.begin(), exposures.end()),
              0.05 * exposure_range);
    // Where the build carries the film print stage, the exposure shows in the frames.
    if (print_stage) {
        EXPECT_GT(highest - lowest, 0.003);
    }
    EXPECT_EQ(host.log().count("message"), 0u) << host.log().dump();
}
