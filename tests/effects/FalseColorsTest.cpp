// The false-colour legend: the overlay image caches (one decode per command queue and
// variant, nothing kept on failure) and the stage that lays the ramp bar and the scale over
// the frame, against positions and colours worked out from the pictures' layout.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <thread>
#include <vector>

#include "EffectsTestSupport.h"
#include "kopravel/assets/ColorCharts.h"
#include "kopravel/effects/FalseColors.h"
#include "kopravel/effects/OverlayImageCache.h"
#include "kopravel/ofx/Identity.h"

namespace kopravel::test {
namespace {

// A cache over pictures of the test's own: a small valid PNG and two broken ones.
class TestImages : public overlay::image_cache {
public:
    TestImages() : image_cache(7) {
        cv::Mat picture(4, 8, CV_8UC4, cv::Scalar(10, 20, 30, 255));
        cv::imencode(".png", picture, png);
        broken.assign(png.begin(), png.begin() + std::ptrdiff_t(png.size() / 2));
        static const std::uint8_t text[] = "not a picture";
        for (std::int32_t i = 0; i < 3; ++i)
            entries.push_back({i, "test_" + std::to_string(i), png.data(), png.size()});
        entries.push_back({5, "test_truncated", broken.data(), broken.size()});
        entries.push_back({6, "test_text", text, sizeof text});
        entries.push_back({7, "test_missing", nullptr, 0});
    }
    const std::vector<overlay::image_entry>& get_images() const override { return entries; }

    std::vector<std::uint8_t> png, broken;
    std::vector<overlay::image_entry> entries;
};

class FalseColorLegend : public StageTest {
protected:
    void TearDown() override {
        ofx::settings::false_color_overlay_type = 0;
        StageTest::TearDown();
    }
};

TEST_F(FalseColorLegend, CacheDecodesOncePerQueueAndVariant) {
    TestImages cache;
    const auto first = cache.get_texture(queue, 1);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->get_width(), 8u);
    EXPECT_EQ(first->get_height(), 4u);
    EXPECT_EQ(cache.get_texture(queue, 1), first);
    EXPECT_EQ(cache.size(), 1u);
    // The three variants are the same bytes, decoded into textures of their own.
    const auto zero = cache.get_texture(queue);
    EXPECT_EQ(cache.get_texture(queue, 0), zero);
    const auto two = cache.get_texture(queue, 2);
    EXPECT_NE(zero, first);
    EXPECT_NE(two, first);
    EXPECT_NE(two, zero);
    EXPECT_EQ(cache.size(), 3u);
    // Another queue decodes again.
    const void* other = device_cache().get_command_queue(gpu_device_cache::get_device_id(device));
    ASSERT_NE(other, nullptr);
    ASSERT_NE(other, queue);
    const auto elsewhere = cache.get_texture(other, 1);
    device_cache().return_command_queue(other);
    ASSERT_TRUE(elsewhere);
    EXPECT_NE(elsewhere, first);
    EXPECT_EQ(cache.size(), 4u);
}

// Broken or missing pictures and unknown variants give nothing, every time, and leave
// nothing behind.
TEST_F(FalseColorLegend, CacheKeepsNothingItCannotDecode) {
    TestImages cache;
    for (std::int32_t index : {5, 6, 7, 3, -1})
        for (int attempt = 0; attempt < 2; ++attempt)
            EXPECT_FALSE(cache.get_texture(queue, index)) << "variant " << index;
    const std::uint8_t empty = 0;
    EXPECT_FALSE(cache.load_texture(queue, 0, &empty, 0, StreamSpace{}));
    EXPECT_EQ(cache.size(), 0u);
}

TEST_F(FalseColorLegend, ConcurrentRequestsShareOneDecode) {
    TestImages cache;
    std::vector<TexturePtr> got(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&, i] { got[i] = cache.get_texture(queue, 0); });
    for (auto& t : threads) t.join();
    ASSERT_TRUE(got[0]);
    for (const auto& t : got) EXPECT_EQ(t, got[0]);
    EXPECT_EQ(cache.size(), 1u);
}

// The built-in legend pictures decode at their full size.
TEST_F(FalseColorLegend, BuiltInPicturesDecode) {
    for (overlay::image_cache* cache :
         {static_cast<overlay::image_cache*>(&overlay::false_color_gradient_image::instance()),
          static_cast<overlay::image_cache*>(&overlay::false_color_scale_image::instance())}) {
        const auto t = cache->get_texture(queue);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->get_width(), 3840u);
        EXPECT_EQ(t->get_height(), 2160u);
    }
}

// The variant follows the destination's width only; thin frames and a one-pixel picture
// still render (a frame too small for a pixel of the legend is recoloured without it).
TEST_F(FalseColorLegend, VariantFollowsTheWidth) {
    const std::vector<float> map = get_false_colors_map();
    const struct {
        std::size_t width, height;
        std::int32_t index;
    } cases[] = {{1, 1, 0}, {1024, 3, 0}, {1025, 2, 1}, {3840, 1, 1}, {4096, 2, 1}, {4097, 5, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        auto src = uniform({0.5f, 0.5f, 0.5f, 0.25f}, c.width, c.height);
        auto dst = blank_like(src);
        FalseColorsKernel stage(queue, src, dst);
        EXPECT_EQ(stage.get_image(),
                  overlay::false_color_gradient_image::instance().get_texture(queue, c.index));
        EXPECT_EQ(stage.scale().get_image(),
                  overlay::false_color_scale_image::instance().get_texture(queue, c.index));
        stage.process();
        const auto out = pixels(dst);
        // Zone 7 of 16 for a luma of one half; the legend covers a few pixels in the middle.
        const Px far = out[0];
        EXPECT_EQ(far.r, map[21]);
        EXPECT_EQ(far.g, map[22]);
        EXPECT_EQ(far.b, map[23]);
    }
}

// Layout of the legend pictures (3840 x 2160) that the checks below rely on.
constexpr int kBarColumn = 192;  // middle of the ramp bar (columns 163 to 222)
constexpr int kBarTop = 151, kBarRows = 1858;
constexpr int kScaleColumn = 40;  // the grey column (0 to 162), away from the figures
constexpr int kScaleRow = 600;    // between the ticks of 109 and 50
constexpr int kTickColumn = 150, kTickRow = 1100;  // the tick of 50 (rows 1096 to 1105)

// Grey level of the ramp at a picture row: 255 at the top to 0 at the bottom.
int ramp_level(int row) { return 255 - ((row - kBarTop) * 256) / kBarRows; }

// On a 768 x 432 frame (the pictures at a fifth) the bar shows the palette zones in order,
// brightest at the top, the scale stays grey (it is laid after the recolouring), its tick
// white, and everything off the legend is the picture's own zone. The overlay type the
// plug-in's load sets mirrors the legend; the picture is read from the source, never from
// what the destination held.
TEST_F(FalseColorLegend, LegendIsLaidAsTheLayoutSays) {
    const std::vector<float> map = get_false_colors_map();
    const int levels = int(map.size() / 3);
    const std::size_t w = 768, h = 432;
    const Px picture{0.3f, 0.3f, 0.3f, 0.5f};
    const int zone = int(0.3f * float(levels - 1));
    auto palette = [&](int i, float a) {
        return Px{map[3 * i], map[3 * i + 1], map[3 * i + 2], a};
    };
    struct Flip {
        std::int32_t type;
        bool h, v;
    } flips[] = {{0, false, false}, {999, true, false}, {1000, false, true}};
    for (const auto& flip : flips) {
        SCOPED_TRACE(flip.type);
        ofx::settings::false_color_overlay_type = flip.type;
        auto src = uniform(picture, w, h);
        auto dst = uniform({9.0f, -3.0f, 0.2f, 0.0f}, w, h);  // stale memory
        FalseColorsKernel(queue, src, dst).process();
        const auto out = pixels(dst);
        // Frame texel of a picture position (a fifth, mirrored as the type says).
        auto at = [&](int x, int y) {
            int fx = x / 5, fy = y / 5;
            if (flip.h) fx = int(w) - 1 - fx;
            if (flip.v) fy = int(h) - 1 - fy;
            return out[std::size_t(fy) * w + std::size_t(fx)];
        };
        // Every zone the ramp reaches, at the middle of its run of rows.
        int zones_seen = 0;
        for (int b = 0; b < levels; ++b) {
            std::vector<int> rows;
            for (int r = kBarTop; r < kBarTop + kBarRows; ++r)
                if (int(float(ramp_level(r)) / 256.0f * float(levels - 1)) == b) rows.push_back(r);
            if (rows.size() < 40) continue;
            ++zones_seen;
            const Px got = at(kBarColumn, (rows.front() + rows.back()) / 2);
            expect_near({got}, {palette(b, 1.0f)}, 0.0f);
        }
        // 8-bit white decodes to 255/256: the last zone starts at a luma of exactly 1.
        EXPECT_EQ(zones_seen, levels - 1);
        // Brightest at the top of the picture.
        const Px top = at(kBarColumn, kBarTop + 20),
                 bottom = at(kBarColumn, kBarTop + kBarRows - 20);
        EXPECT_EQ(top.r, map[3 * (levels - 2)]);
        EXPECT_EQ(bottom.r, map[0]);
        const float grey = 127.0f / 256.0f, white = 255.0f / 256.0f;
        expect_near({at(kScaleColumn, kScaleRow)}, {{grey, grey, grey, 1.0f}}, 2e-3f);
        expect_near({at(kTickColumn, kTickRow)}, {{white, white, white, 1.0f}}, 1e-2f);
        // Off the legend (columns past the bar, rows above and below the scale column).
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = 0; x < w; ++x) {
                const int px = flip.h ? int(w - 1 - x) : int(x);
                const int py = flip.v ? int(h - 1 - y) : int(y);
                if (px < 47 && py >= 19 && py < 414) continue;
                const Px got = out[y * w + x];
                ASSERT_EQ(got.r, map[3 * zone]) << x << "," << y;
                ASSERT_EQ(got.b, map[3 * zone + 2]) << x << "," << y;
                ASSERT_EQ(got.a, 1.0f) << x << "," << y;  // the legend pass is opaque
            }
    }
}

// The chain builds a new stage for every render: later stages reuse the legend pictures fitted
// to the same frame size.
TEST_F(FalseColorLegend, StagesShareTheFittedLegend) {
    auto a = blank_texture(768, 432), b = blank_texture(768, 432), c = blank_texture(384, 216);
    FalseColorsKernel first(queue, a, a), second(queue, b, b), other(queue, c, c);
    ASSERT_TRUE(first.get_fitted());
    ASSERT_TRUE(first.scale().get_fitted());
    EXPECT_EQ(second.get_fitted(), first.get_fitted());
    EXPECT_EQ(second.scale().get_fitted(), first.scale().get_fitted());
    EXPECT_NE(first.get_fitted(), first.scale().get_fitted());
    EXPECT_NE(other.get_fitted(), first.get_fitted());
    EXPECT_EQ(other.get_fitted()->get_width(), 384u);
}

// With the legend off the picture is recoloured alone, alpha kept.
TEST_F(FalseColorLegend, LegendOffRecoloursOnly) {
    const std::vector<float> map = get_false_colors_map();
    auto src = uniform({0.3f, 0.3f, 0.3f, 0.5f}, 768, 432);
    auto dst = blank_like(src);
    FalseColorsKernel stage(queue, FalseColorsKernel::Options{false}, src, dst);
    EXPECT_FALSE(stage.get_scale_enabled());
    stage.process();
    const Px want{map[12], map[13], map[14], 0.5f};
    expect_near(pixels(dst), std::vector<Px>(768 * 432, want), 0.0f);
    stage.set_scale_enabled(true);
    stage.process();
    EXPECT_NE(pixels(dst)[std::size_t(120) * 768 + 8].r, map[12]);  // the scale column
}

}  // namespace
}  // namespace kopravel::test
