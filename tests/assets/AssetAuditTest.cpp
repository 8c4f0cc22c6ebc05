// Audit of every embedded list: counts, run order, PNG structure, sizes and the
// telling content of sprites, gate frames, legend pictures and charts.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "AssetTestUtil.h"
#include "kopravel/assets/ColorCharts.h"
#include "kopravel/assets/EmbeddedImages.h"
#include "kopravel/assets/Gates.h"
#include "kopravel/assets/Overlay.h"

using kopravel::EncodedImage;
using kopravel::ImageTable;
using kopravel::test::decode;
using kopravel::test::read_png_header;
using kopravel::test::stored_form_ok;

namespace {

// Expected make-up of one sprite table. A table is a row of equal runs, one per picture size, so
// sprite i belongs to run i / per_size and the order of the runs matters as much as their
// contents. The images member is a function, so a table is fetched only when a test calls it.
struct SpriteLibrary {
    const char* name;
    const ImageTable& (*images)();
    std::vector<std::pair<int, int>> runs;  // width x height, in stored order
    std::size_t per_size;
    int tinted;
};

const std::vector<SpriteLibrary>& libraries() {
    static const std::vector<SpriteLibrary> list{
        {"dust", &kopravel::dust_images, {{128, 128}, {16, 16}, {32, 32}, {64, 64}}, 200, 12},
        {"hairs", &kopravel::hairs_images, {{128, 128}, {256, 256}, {64, 64}}, 200, 207},
        {"scratches",
         &kopravel::scratches_images,
         {{256, 1024}, {64, 128}, {128, 256}, {128, 512}},
         50,
         2},
    };
    return list;
}

}  // namespace

// Checks the container of each sprite without decoding its pixels; the next test does that. An
// ASSERT leaves the whole test, so a broken sprite also ends the check of the libraries after it.
TEST(SpriteLibraries, RunsSizesFormatAndChunksMatchTheTable) {
    // Compared as a whole vector, so the chunks must come in this order and once each: a picture
    // with its data split over two IDAT chunks would fail.
    const std::vector<std::string> chunks{"IHDR", "tEXt", "IDAT", "IEND"};
    for (const SpriteLibrary& lib : libraries()) {
        SCOPED_TRACE(lib.name);
        const ImageTable& images = lib.images();
        // Must hold before the loop: with more pictures than this, i / per_size would run past the
        // end of runs.
        ASSERT_EQ(images.size(), lib.runs.size() * lib.per_size);
        std::set<std::uint64_t> areas;
        for (std::size_t i = 0; i < images.size(); ++i) {
            // Integer division picks the run: dust sprite 399 gives 399 / 200 = 1, the 16x16 run,
            // and sprite 400 gives 2, the 32x32 run.
            const auto [w, h] = lib.runs[i / lib.per_size];
            const auto header = read_png_header(images[i]);
            ASSERT_TRUE(header.valid) << i;
            ASSERT_TRUE(stored_form_ok(images[i])) << i;
            EXPECT_EQ(header.chunks, chunks) << i;
            EXPECT_EQ(header.colour_type, 2) << i;
            EXPECT_EQ(header.bit_depth, 8) << i;
            EXPECT_EQ(header.interlace, 0) << i;
            EXPECT_EQ(header.width, std::uint32_t(w)) << i;
            EXPECT_EQ(header.height, std::uint32_t(h)) << i;
            areas.insert(std::uint64_t(w) * h);
        }
        EXPECT_EQ(areas.size(), lib.runs.size());
    }
}

// Walks each pixel of each sprite, taking the largest difference between channels and the
// brightest green value. A grey sprite has a spread of 0; a tinted one has more, yet no more than
// 34.
TEST(SpriteLibraries, DecodeToTheirSizeAndOnlyTheTintedOnesHaveColour) {
    for (const SpriteLibrary& lib : libraries()) {
        SCOPED_TRACE(lib.name);
        const ImageTable& images = lib.images();
        int tinted = 0;
        for (std::size_t i = 0; i < images.size(); ++i) {
            const cv::Mat image = decode(images[i]);
            ASSERT_FALSE(image.empty()) << i;
            ASSERT_EQ(image.type(), CV_8UC3) << i;
            const auto [w, h] = lib.runs[i / lib.per_size];
            EXPECT_EQ(image.cols, w);
            EXPECT_EQ(image.rows, h);
            int spread = 0;
            double peak = 0;
            for (int y = 0; y < image.rows; ++y) {
                for (int x = 0; x < image.cols; ++x) {
                    const cv::Vec3b p = image.at<cv::Vec3b>(y, x);
                    // Bytes are promoted to int before the subtraction, so a difference may be
                    // negative and needs abs. A pixel of 10, 30, 20 gives 20, 10 and 10, hence a
                    // spread of at least 20 for its sprite.
                    spread = std::max({spread, std::abs(p[0] - p[1]), std::abs(p[1] - p[2]),
                                       std::abs(p[0] - p[2])});
                    peak = std::max<double>(peak, p[1]);
                }
            }
            EXPECT_LE(spread, 34) << i;
            EXPECT_GT(peak, 0) << "sprite " << i << " is empty";
            tinted += spread > 0;
        }
        EXPECT_EQ(tinted, lib.tinted);
    }
}

namespace {

// Geometry of one gate in pixels. The frame size applies to kinds 0 to 3 of its sets and the
// perforation size to kinds 4 and 5; left, top, right and bottom bound the opening inside the
// frame, with right and bottom one past its last column and row.
struct GateExpect {
    int frame_w, frame_h, perf_w, perf_h;
    float left, top, right, bottom;
};

const GateExpect kGates[7] = {
    {4096, 2254, 1077, 2254, 780, 50, 3640, 2204}, {4096, 2254, 663, 2254, 620, 50, 3490, 2204},
    {4420, 2254, 663, 2254, 580, 50, 4260, 2204},  {4096, 2254, 663, 2254, 380, 200, 3740, 2050},
    {4096, 2254, 791, 2254, 620, 50, 3490, 2204},  {4096, 1654, 790, 1654, 624, 36, 3490, 1616},
    {8400, 2808, 790, 2808, 590, 50, 7800, 2750},
};

}  // namespace

// The sets lie gate after gate, six kinds each: 0 to 2 are the style frames, 3 the off frame, 4
// the negative and 5 the positive perforations. The later gate tests rely on this numbering, so a
// change of order has to be made in them too.
TEST(GateImageSets, CountsSizesFormatAndChunks) {
    const auto& sets = kopravel::gate_image_sets();
    ASSERT_EQ(sets.size(), 42u);
    const std::vector<std::string> chunks{"IHDR", "pHYs", "iTXt", "IDAT", "IEND"};
    std::size_t total = 0;
    std::set<std::vector<std::uint8_t>> distinct;
    for (std::size_t s = 0; s < sets.size(); ++s) {
        const GateExpect& g = kGates[s / 6];
        // Set 27, for example, is 27 / 6 = 4, the fifth gate, and 27 % 6 = 3, its off frame, which
        // holds one picture instead of ten.
        const std::size_t kind = s % 6;
        ASSERT_EQ(sets[s].size(), kind == 3 ? 1u : 10u) << s;
        for (const EncodedImage& png : sets[s]) {
            const auto header = read_png_header(png);
            ASSERT_TRUE(header.valid) << s;
            ASSERT_TRUE(stored_form_ok(png)) << s;
            EXPECT_EQ(header.chunks, chunks) << s;
            EXPECT_EQ(header.colour_type, 6) << s;
            EXPECT_EQ(header.bit_depth, 8) << s;
            EXPECT_EQ(header.interlace, 0) << s;
            EXPECT_EQ(header.width, std::uint32_t(kind < 4 ? g.frame_w : g.perf_w)) << s;
            EXPECT_EQ(header.height, std::uint32_t(kind < 4 ? g.frame_h : g.perf_h)) << s;
            distinct.emplace(png.begin(), png.end());
            ++total;
        }
    }
    // Five sets of ten and one of one make 51 pictures per gate, and 7 * 51 = 357.
    EXPECT_EQ(total, 357u);
    // Frames of a set differ (the gate flickers), shared sets repeat pictures.
    EXPECT_LT(distinct.size(), total);
    EXPECT_GT(distinct.size(), 250u);
}

TEST(GateImageSets, SharedSetsHoldTheSamePictures) {
    const auto& sets = kopravel::gate_image_sets();
    // Equality here means the same number of files with the same encoded bytes, not merely the
    // same pixels after decoding.
    auto same = [&](std::size_t a, std::size_t b) {
        if (sets[a].size() != sets[b].size()) return false;
        for (std::size_t i = 0; i < sets[a].size(); ++i)
            if (!std::ranges::equal(sets[a][i], sets[b][i])) return false;
        return true;
    };
    // Sets 6 to 8 and 24 to 26 are the style frames of the second and the fifth gate, whose rows
    // in kGates agree in frame size and opening and differ only in perforation width.
    for (std::size_t style = 0; style < 3; ++style) EXPECT_TRUE(same(6 + style, 24 + style));
    // Negative and positive perforations differ on every gate (their tones are turned over).
    for (std::size_t gate = 0; gate < 7; ++gate)
        EXPECT_FALSE(same(gate * 6 + 4, gate * 6 + 5)) << gate;
    EXPECT_FALSE(same(4, 5));
    EXPECT_FALSE(std::ranges::equal(sets[0][0], sets[0][1]));
}

TEST(GateImageSets, StyleFramesAreOpaqueMetalAroundATransparentOpening) {
    const auto& sets = kopravel::gate_image_sets();
    for (std::size_t gate = 0; gate < 7; ++gate) {
        const GateExpect& g = kGates[gate];
        for (std::size_t style = 0; style < 3; ++style) {
            SCOPED_TRACE(testing::Message() << "gate " << gate + 1 << " style " << style);
            const cv::Mat frame = decode(sets[gate * 6 + style][style * 3]);
            ASSERT_EQ(frame.type(), CV_8UC4);
            ASSERT_EQ(frame.cols, g.frame_w);
            ASSERT_EQ(frame.rows, g.frame_h);
            const int cx = int((g.left + g.right) / 2), cy = int((g.top + g.bottom) / 2);
            EXPECT_EQ(frame.at<cv::Vec4b>(cy, cx)[3], 0);
            EXPECT_EQ(frame.at<cv::Vec4b>(int(g.top) + 40, int(g.left) + 200)[3], 0);
            // Ten pixels inside each corner of the opening: open for the square styles,
            // metal for "Neat Rounded".
            const int l = int(g.left) + 10, r = int(g.right) - 11;
            // The 11 takes one off for the exclusive edge and ten for the inset: for the first
            // gate the bottom is 2204, the last open row 2203 and the tested row 2193.
            const int t = int(g.top) + 10, b = int(g.bottom) - 11;
            for (const cv::Point inside :
                 {cv::Point(l, t), cv::Point(r, t), cv::Point(l, b), cv::Point(r, b)})
                EXPECT_EQ(frame.at<cv::Vec4b>(inside)[3], style == 2 ? 255 : 0) << inside;
            for (const cv::Point corner :
                 {cv::Point(0, 0), cv::Point(g.frame_w - 1, 0), cv::Point(0, g.frame_h - 1),
                  cv::Point(g.frame_w - 1, g.frame_h - 1)}) {
                const cv::Vec4b p = frame.at<cv::Vec4b>(corner);
                EXPECT_EQ(p, cv::Vec4b(0, 0, 0, 255));
            }
        }
    }
}

TEST(GateImageSets, OffFramesAreFullyTransparent) {
    const auto& sets = kopravel::gate_image_sets();
    for (std::size_t gate = 0; gate < 7; ++gate) {
        const cv::Mat frame = decode(sets[gate * 6 + 3][0]);
        ASSERT_EQ(frame.type(), CV_8UC4);
        EXPECT_EQ(frame.cols, kGates[gate].frame_w);
        EXPECT_EQ(frame.rows, kGates[gate].frame_h);
        std::vector<cv::Mat> planes;
        cv::split(frame, planes);
        EXPECT_EQ(cv::countNonZero(planes[3]), 0) << gate;
    }
}

// A perforation frame is the film's band along the strip, holes and all, transparent beside
// it; a negative is the positive with its tones turned over: white film with dark holes on the
// positive, black film with the light through its holes on the negative. So on every gate, in
// both modes, the band shows its holes and stands out from the black gate metal.
TEST(GateImageSets, PerforationsAreTheFilmsBandTurnedOverOnNegatives) {
    const auto& sets = kopravel::gate_image_sets();
    for (std::size_t gate = 0; gate < 7; ++gate) {
        SCOPED_TRACE(testing::Message() << "gate " << gate + 1);
        const cv::Mat negative = decode(sets[gate * 6 + 4][0]);
        const cv::Mat positive = decode(sets[gate * 6 + 5][0]);
        ASSERT_EQ(negative.type(), CV_8UC4);
        ASSERT_EQ(positive.type(), CV_8UC4);
        ASSERT_EQ(negative.size(), positive.size());
        std::vector<cv::Mat> n, p;
        cv::split(negative, n);
        cv::split(positive, p);
        // the same shapes; transparent at the outer columns
        EXPECT_EQ(cv::countNonZero(n[3] != p[3]), 0);
        EXPECT_EQ(cv::countNonZero(p[3].col(0)), 0);
        EXPECT_EQ(cv::countNonZero(p[3].col(positive.cols - 1)), 0);
        // Down the middle of the band: opaque film and holes, the negative's grey the positive's
        // turned over, grey (every channel alike).
        const int x = positive.cols / 2;
        int film = 0, holes = 0;
        for (int y = 0; y < positive.rows; ++y) {
            const cv::Vec4b a = positive.at<cv::Vec4b>(y, x), b = negative.at<cv::Vec4b>(y, x);
            ASSERT_GT(a[3], 200) << y;
            ASSERT_EQ(a[0], a[1]) << y;
            ASSERT_EQ(a[0], a[2]) << y;
            // One step of slack allows for rounding: a positive grey of 200 may pair with 54, 55
            // or 56.
            ASSERT_NEAR(int(a[0]) + int(b[0]), 255, 1) << y;
            film += a[0] == 255;
            holes += a[0] == 0;
        }
        EXPECT_GT(film, positive.rows / 10);
        EXPECT_GT(holes, positive.rows / 20);
    }
}

TEST(OverlayImages, EntriesShareOnePicturePerClassInResolutionOrder) {
    for (const auto* list : {&kopravel::overlay::false_color_gradient_images(),
                             &kopravel::overlay::false_color_scale_images()}) {
        ASSERT_EQ(list->size(), 3u);
        const std::string stem = list == &kopravel::overlay::false_color_gradient_images()
                                     ? "falsecolor_gradient"
                                     : "falsecolor_scale";
        const char* suffix[] = {"_1k", "_4k", "_8k"};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ((*list)[i].index, i);
            EXPECT_EQ((*list)[i].name, stem + suffix[i]);
            // Compares pointers, so the three entries must share one stored picture; an equal copy
            // elsewhere would fail.
            EXPECT_EQ((*list)[i].data, (*list)[0].data);
            EXPECT_EQ((*list)[i].length, (*list)[0].length);
        }
        const EncodedImage png((*list)[0].data, (*list)[0].length);
        EXPECT_TRUE(stored_form_ok(png));
        const auto header = read_png_header(png);
        EXPECT_TRUE(header.valid);
        EXPECT_EQ(header.colour_type, 6);
        EXPECT_EQ(header.width, 3840u);
        EXPECT_EQ(header.height, 2160u);
    }
}

TEST(OverlayImages, GradientBarRunsFromWhiteToBlackInItsFixedPlace) {
    const auto& e = kopravel::overlay::false_color_gradient_images()[0];
    const cv::Mat img = decode(EncodedImage(e.data, e.length));
    ASSERT_EQ(img.type(), CV_8UC4);
    ASSERT_EQ(img.size(), cv::Size(3840, 2160));
    auto px = [&](int x, int y) { return img.at<cv::Vec4b>(y, x); };
    // The bar covers columns 163 to 222 and rows 151 to 2008, both ends included. These points sit
    // on its edge pixels, and the transparent ones below lie one pixel outside each of its four
    // sides.
    EXPECT_EQ(px(163, 151), cv::Vec4b(255, 255, 255, 255));
    EXPECT_EQ(px(222, 151), cv::Vec4b(255, 255, 255, 255));
    EXPECT_EQ(px(163, 2008), cv::Vec4b(0, 0, 0, 255));
    EXPECT_EQ(px(162, 1000)[3], 0);
    EXPECT_EQ(px(223, 1000)[3], 0);
    EXPECT_EQ(px(190, 150)[3], 0);
    EXPECT_EQ(px(190, 2009)[3], 0);
    // 256 levels, each about seven rows, falling from top to bottom
    std::set<int> levels;
    int previous = 256;
    for (int y = 151; y <= 2008; ++y) {
        const int v = px(190, y)[0];
        EXPECT_LE(v, previous);
        previous = v;
        levels.insert(v);
    }
    // A byte has 256 values, so together with the falling order this means that the ramp starts at
    // 255, ends at 0 and skips no level on the way.
    EXPECT_EQ(levels.size(), 256u);
    std::vector<cv::Mat> planes;
    cv::split(img, planes);
    // The bar is 60 columns by 1858 rows, or 111480 pixels; a larger count would mean something is
    // drawn outside it, a smaller one a gap in it.
    EXPECT_EQ(cv::countNonZero(planes[3]), 60 * (2008 - 151 + 1));
}

TEST(OverlayImages, ScaleColumnCarriesTicksLevelWithTheRamp) {
    const auto& e = kopravel::overlay::false_color_scale_images()[0];
    const cv::Mat img = decode(EncodedImage(e.data, e.length));
    ASSERT_EQ(img.type(), CV_8UC4);
    auto px = [&](int x, int y) { return img.at<cv::Vec4b>(y, x); };
    const cv::Vec4b grey(127, 127, 127, 255), white(255, 255, 255, 255);
    EXPECT_EQ(px(0, 105), grey);
    EXPECT_EQ(px(162, 2054), grey);
    EXPECT_EQ(px(0, 104)[3], 0);
    EXPECT_EQ(px(0, 2055)[3], 0);
    EXPECT_EQ(px(163, 1000)[3], 0);
    // First rows of three ticks, each ten rows high. The first starts on the gradient bar's top
    // row, 151, and the last ends on its bottom row, 1999 + 9 = 2008.
    for (const int first : {151, 1096, 1999}) {
        EXPECT_EQ(px(162, first - 1), grey) << first;
        EXPECT_EQ(px(162, first), white) << first;
        EXPECT_EQ(px(162, first + 9), white) << first;
        EXPECT_EQ(px(162, first + 10), grey) << first;
        // a figure stands left of the tick
        const cv::Mat left = img(cv::Rect(0, first - 30, 120, 70));
        std::vector<cv::Mat> planes;
        cv::split(left, planes);
        EXPECT_GT(cv::countNonZero(planes[0] == 255), 50) << first;
    }
}

TEST(ColorCharts, ShapesTellingPatchesAndNeutralRing) {
    const auto& sg140 = kopravel::color_chart_sg140();
    const auto& sg96 = kopravel::color_chart_sg96();
    const auto& cc24 = kopravel::color_chart_cc24();
    // Runs before any indexing, under ASSERT, because the checks below read fixed rows and
    // columns. Each row is measured on its own, so a single short one fails the chart.
    auto shape = [](const kopravel::ColorChart& c, std::size_t rows, std::size_t cols) {
        if (c.size() != rows) return false;
        for (const auto& row : c)
            if (row.size() != cols) return false;
        return true;
    };
    ASSERT_TRUE(shape(sg140, 10, 14));
    ASSERT_TRUE(shape(sg96, 8, 12));
    ASSERT_TRUE(shape(cc24, 4, 6));
    auto expect_lab = [](kopravel::assets::float3 p, float l, float a, float b) {
        EXPECT_FLOAT_EQ(p.x, l);
        EXPECT_FLOAT_EQ(p.y, a);
        EXPECT_FLOAT_EQ(p.z, b);
    };
    expect_lab(sg140[0][0], 96.71f, -0.62f, 2.06f);
    expect_lab(sg140[1][13], 49.78f, 0.12f, 0.65f);
    expect_lab(sg96[0][0], 33.15f, 51.09f, -9.76f);
    expect_lab(sg96[1][11], 20.05f, 32.46f, -4.98f);
    expect_lab(cc24[0][0], 32.32f, 18.28f, 22.41f);
    expect_lab(cc24[3][5], 18.29f, -0.40f, -1.39f);
    expect_lab(cc24[3][0], 96.67f, -1.22f, 1.01f);

    for (std::size_t r = 0; r < 10; ++r) {
        for (std::size_t c = 0; c < 14; ++c) {
            const bool ring = r == 0 || r == 9 || c == 0 || c == 13;
            const auto p = sg140[r][c];
            // every value is a two-decimal figure
            for (float v : {p.x, p.y, p.z}) EXPECT_NEAR(v * 100, std::round(v * 100), 1e-2);
            EXPECT_GE(p.x, 0.0f);
            EXPECT_LE(p.x, 100.0f);
            if (!ring) continue;
            EXPECT_LT(std::hypot(p.y, p.z), 3.0f) << r << "," << c;
            // Distance in L* to the nearest of three levels. The first patch has 96.71, so its
            // distance is 0.11 and it passes the 0.5 limit.
            const float d =
                std::min({std::fabs(p.x - 96.6f), std::fabs(p.x - 49.7f), std::fabs(p.x - 8.1f)});
            EXPECT_LT(d, 0.5f) << r << "," << c;
        }
    }
}

// The published measurements of the 140-patch target (KOPRAVEL_CHART_TABLE), read here: the
// patch named by column letter and row number -> L*, a*, b* as written.
std::map<std::pair<int, int>, std::array<float, 3>> published_sg_patches() {
    std::map<std::pair<int, int>, std::array<float, 3>> patches;
    // A file that cannot be opened is reported with EXPECT, since ASSERT does not compile in a
    // function that returns a value. The map then comes back empty, and the caller's check for 140
    // patches ends the test.
    std::ifstream file(KOPRAVEL_CHART_TABLE);
    EXPECT_TRUE(file) << KOPRAVEL_CHART_TABLE;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream in(line);
        std::string name, l, a, b;
        in >> name >> l >> a >> b;
        // A name such as B7 gives column 1 and, from the text after the letter, row 7 - 1 = 6. A
        // name that appears twice keeps its last values and adds nothing to the count of 140.
        const int column = name[0] - 'A', row = std::atoi(name.c_str() + 1) - 1;
        patches[{row, column}] = {std::strtof(l.c_str(), nullptr), std::strtof(a.c_str(), nullptr),
                                  std::strtof(b.c_str(), nullptr)};
    }
    return patches;
}

// Every patch of the 140-patch chart is the published value of its place on the target (row 1..10
// down, column A..N across); the 96-patch chart is the target's inner 8 x 12 patches, its last
// six rows the published values and its first two a measurement of their own, within a few
// units of the published ones.
TEST(ColorCharts, LargeChartsHoldThePublishedMeasurements) {
    const auto published = published_sg_patches();
    ASSERT_EQ(published.size(), 140u);
    const auto& sg140 = kopravel::color_chart_sg140();
    const auto& sg96 = kopravel::color_chart_sg96();
    ASSERT_EQ(sg140.size(), 10u);
    ASSERT_EQ(sg96.size(), 8u);
    // Exact comparison: the expected floats come from the decimal text through strtof, so the
    // chart has to hold the same nearest float.
    const auto expect_patch = [](kopravel::assets::float3 p, const std::array<float, 3>& want) {
        EXPECT_EQ(p.x, want[0]);
        EXPECT_EQ(p.y, want[1]);
        EXPECT_EQ(p.z, want[2]);
    };
    for (int r = 0; r < 10; ++r) {
        ASSERT_EQ(sg140[std::size_t(r)].size(), 14u);
        for (int c = 0; c < 14; ++c) {
            SCOPED_TRACE(testing::Message() << "140-patch chart, row " << r + 1 << " column "
                                            << char('A' + c));
            expect_patch(sg140[std::size_t(r)][std::size_t(c)], published.at({r, c}));
        }
    }
    for (int r = 0; r < 8; ++r) {
        ASSERT_EQ(sg96[std::size_t(r)].size(), 12u);
        for (int c = 0; c < 12; ++c) {
            SCOPED_TRACE(testing::Message() << "96-patch chart, row " << r + 1 << " column "
                                            << c + 1);
            // The shift by one skips the target's outer ring: row 0, column 0 of this chart is
            // patch B2, and row 7, column 11 is M9.
            const auto& want = published.at({r + 1, c + 1});
            const auto p = sg96[std::size_t(r)][std::size_t(c)];
            if (r >= 2) {
                expect_patch(p, want);
            } else {
                EXPECT_LT(std::hypot(p.x - want[0], p.y - want[1], p.z - want[2]), 6.0f);
            }
        }
    }
}

TEST(FalseColors, MapFlattensTheSixteenColoursInOrder) {
    const auto map = kopravel::get_false_colors_map();
    // Three floats per colour, so channel c of entry e sits at 3 * e + c: index 21 is the first
    // channel of entry 7, and 45 to 47 are entry 15, the last.
    ASSERT_EQ(map.size(), 48u);
    EXPECT_EQ(kopravel::false_colors_palette().size(), 16u);
    EXPECT_EQ(map[0], 0.28f);
    EXPECT_EQ(map[1], 0.16f);
    EXPECT_EQ(map[2], 0.31f);
    EXPECT_EQ(map[21], 0.59f);  // entry 7
    EXPECT_EQ(map[45], 0.80f);
    EXPECT_EQ(map[46], 0.10f);
    EXPECT_EQ(map[47], 0.05f);
}

TEST(OverlayImages, ResolutionIndexFollowsTheWidth) {
    using kopravel::overlay::resolution_index;
    // Each limit belongs to the lower index: 1024 still gives 0 and 4096 still gives 1, and one
    // pixel more moves up. A width of 0 also gets the first index.
    EXPECT_EQ(resolution_index(0), 0);
    EXPECT_EQ(resolution_index(1024), 0);
    EXPECT_EQ(resolution_index(1025), 1);
    EXPECT_EQ(resolution_index(4096), 1);
    EXPECT_EQ(resolution_index(4097), 2);
}

TEST(ImagePacks, ReaderTakesLengthWordsAndRejectsBrokenOffsets) {
    // two stored files: 5 bytes at 0 (length word at 8), 3 bytes at 16 (length word at 20)
    alignas(16) std::uint8_t blob[24] = {1, 2, 3, 4, 5, 0, 0, 0, 5, 0, 0, 0,
                                         0, 0, 0, 0, 7, 8, 9, 0, 3, 0, 0, 0};
    const std::uint8_t offsets[] = {8,  0, 0, 0,   // first file
                                    20, 0, 0, 0,   // second file
                                    21, 0, 0, 0,   // not on a word boundary
                                    0,  1, 0, 0,   // past the end
                                    0,  0, 0, 0};  // length 0x04030201 reaches before the start
    // Each offset, a little-endian word, points at a length word rather than at a file. The file
    // start follows by rounding the length up to a multiple of 4 and stepping back: 8 - 8 = 0 for
    // the 5-byte file, 20 - 4 = 16 for the 3-byte one.
    const ImageTable table = kopravel::read_image_pack(blob, offsets);
    // Rejected offsets keep their place as empty entries, so the index of a good file does not
    // depend on broken ones.
    ASSERT_EQ(table.size(), 5u);
    EXPECT_TRUE(std::ranges::equal(table[0], std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(std::ranges::equal(table[1], std::vector<std::uint8_t>{7, 8, 9}));
    EXPECT_TRUE(table[2].empty());
    EXPECT_TRUE(table[3].empty());
    EXPECT_TRUE(table[4].empty());
}
