/*
 * Checks the blend, dilate, erode and overlay kernels on a real OpenCL device against small CPU
 * references or values worked out by hand. Each test uploads float pictures as textures, runs a
 * kernel on the fixture's queue and compares the texels read back. The blend tests share a
 * per-texel reference built on the luminance helpers, while the wide dilation test carries its own
 * reference pass. Tolerances differ by kernel: the blends are held to 1e-5, and the dilations and
 * erosions to 1e-3 or 2e-3.
 */
#include <algorithm>
#include <cmath>

#include "GpuFixture.h"
#include "kopravel/gpu/ImageOps.h"

using namespace kopravel;
using gpuops_test::max_difference;
using gpuops_test::noise;

namespace {

class ImageOpsTest : public gpuops_test::GpuTest {};

using C4 = std::array<float, 4>;

// The weights add up to 1, so adding d to all three channels moves the luminance by exactly d;
// setlum depends on this.
float lum3(const C4& c) { return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2]; }

// Pulls an out-of-range colour towards its own grey l, which keeps the luminance. The lowest
// channel lands on 0, since l + (n - l) * l / (l - n) = 0, and by the same algebra a highest
// channel above 1 lands on 1. The l > n and x > l tests keep the divisors above zero.
C4 clipcolor(C4 q) {
    const float l = lum3(q);
    const float n = std::min({q[0], q[1], q[2]});
    const float x = std::max({q[0], q[1], q[2]});
    C4 r = q;
    if (n < 0 && l > n)
        for (int i = 0; i < 3; ++i) r[i] = l + (q[i] - l) * l / (l - n);
    if (x > 1 && x > l)
        for (int i = 0; i < 3; ++i) r[i] = l + (r[i] - l) * (1 - l) / (x - l);
    return r;
}

C4 setlum(C4 q, float l) {
    const float d = l - lum3(q);
    for (int i = 0; i < 3; ++i) q[i] += d;
    return clipcolor(q);
}

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// The blending modes as defined, for one texel.
C4 blend_reference(const C4& b, const C4& overlay, int mode, const C4& opacity) {
    // From here r[3] holds the opacity, not the overlay's alpha. The overlay's own alpha is read
    // only by the modes that loop over four channels.
    C4 r{overlay[0], overlay[1], overlay[2], opacity[3]};
    switch (mode) {
        case KPRV_Normal: {
            const float a = r[3] + b[3] * (1 - r[3]);
            // A total alpha of 0 would divide by zero; the divisor becomes 1 then. With opacity
            // 0.8 over a base alpha of 0.5, a is 0.8 + 0.5 * 0.2 = 0.9.
            const float d = a > 0 ? a : a + 1;
            for (int i = 0; i < 3; ++i)
                r[i] = clamp01((r[i] * r[3] + b[i] * b[3] * (1 - r[3])) / d);
            r[3] = clamp01(a);
            break;
        }
        case KPRV_Luminosity:
        case KPRV_Color: {
            // Luminosity keeps the base's colour and takes the overlay's luminance; Color does the
            // reverse. Both leave the base's alpha in place.
            const C4 s = mode == KPRV_Luminosity ? setlum(b, lum3(r)) : setlum(r, lum3(b));
            for (int i = 0; i < 3; ++i) r[i] = b[i] * (1 - r[3]) + s[i] * r[3];
            r[3] = b[3];
            break;
        }
        case KPRV_Mix:
            for (int i = 0; i < 4; ++i) r[i] = b[i] + (overlay[i] - b[i]) * opacity[3];
            break;
        case KPRV_Overlay:
            // The branch compares against the base's alpha rather than a fixed half: a base of 0.3
            // takes the first formula at alpha 1 and the second at alpha 0.5.
            for (int i = 0; i < 3; ++i)
                r[i] = 2 * b[i] < b[3] ? 2 * r[i] * b[i] + r[i] * (1 - b[3]) + b[i] * (1 - r[3])
                                       : r[3] * b[3] - 2 * (b[3] - b[i]) * (r[3] - r[i]) +
                                             r[i] * (1 - b[3]) + b[i] * (1 - r[3]);
            r[3] = 1;
            break;
        case KPRV_Min:
        case KPRV_Max:
            for (int i = 0; i < 4; ++i) {
                const float m =
                    mode == KPRV_Min ? std::min(overlay[i], b[i]) : std::max(overlay[i], b[i]);
                r[i] = b[i] + (m - b[i]) * opacity[3];
            }
            break;
        case KPRV_Add:
        case KPRV_Subtract:
            for (int i = 0; i < 3; ++i) {
                // The sum or difference is clamped before the opacity is applied, so the order
                // matters: base 0.7 plus overlay 0.6 gives 1, and opacity 0.8 then yields 0.7 +
                // 0.3 * 0.8 = 0.94.
                const float t = clamp01(mode == KPRV_Add ? b[i] + r[i] : b[i] - r[i]);
                r[i] = clamp01(b[i] + (t - b[i]) * r[3]);
            }
            r[3] = 1;
            break;
        default:
            break;
    }
    C4 out;
    // Colour is weighed by opacity a second time here, on top of the use of opacity[3] inside the
    // modes. Alpha skips this step and comes straight from the mode.
    for (int i = 0; i < 3; ++i) out[i] = b[i] + (r[i] - b[i]) * clamp01(opacity[i]);
    out[3] = r[3];
    return out;
}

// The index i counts texels, not floats.
C4 at(const std::vector<float>& v, std::size_t i) {
    return {v[i * 4], v[i * 4 + 1], v[i * 4 + 2], v[i * 4 + 3]};
}

}  // namespace

// Adds the mode as a test parameter, so each blending mode runs and reports as a test of its own.
class BlendModes : public ImageOpsTest, public ::testing::WithParamInterface<int> {};

// The reference takes an overlay already laid over the base by its alpha, so the loop does that
// step first: base 0.2, overlay 1 and alpha 0.5 give 0.6. At texel 0 the overlay's alpha is 0,
// which leaves the base itself as the overlay.
TEST_P(BlendModes, MatchTheReference) {
    const int mode = GetParam();
    const int w = 5, h = 4;
    auto base = noise(w, h, 21);
    auto over = noise(w, h, 22);
    base[0] = base[1] = base[2] = base[3] = 0.0f;  // both alphas 0 at texel 0
    over[3] = 0.0f;
    base[4 * 1 + 0] = 1.4f;  // bright and negative values reach the clip paths
    over[4 * 2 + 1] = -0.3f;
    auto destination = blank(w, h);
    const float opacity = 0.8f;
    BlendKernel blend(queue, texture(w, h, base), destination, texture(w, h, over), nullptr,
                      opacity, mode, KPRV_Bilinear, false, "");
    blend.process();
    const auto out = read(destination);
    for (int i = 0; i < w * h; ++i) {
        const C4 b = at(base, i);
        C4 o = at(over, i);
        for (int k = 0; k < 4; ++k)
            o[k] = b[k] + (o[k] - b[k]) * at(over, i)[3];  // overlay over base by its alpha
        const C4 expected = blend_reference(b, o, mode, {opacity, opacity, opacity, opacity});
        for (int k = 0; k < 4; ++k)
            ASSERT_NEAR(out[i * 4 + k], expected[k], 1e-5f) << "texel " << i << " ch " << k;
        for (int k = 0; k < 4; ++k) ASSERT_FALSE(std::isnan(out[i * 4 + k]));
    }
}

// Range leaves out its end, so modes 0 to 8 run. A mode numbered 9 or higher stays untested until
// the end is raised.
INSTANTIATE_TEST_SUITE_P(AllModes, BlendModes, ::testing::Range(0, 9));

TEST_F(ImageOpsTest, BlendMaskScalesTheOpacity) {
    const int w = 3, h = 3;
    auto base = std::vector<float>(w * h * 4, 0.2f);
    auto over = std::vector<float>(w * h * 4, 1.0f);
    auto mask = std::vector<float>(w * h * 4, 0.5f);
    auto destination = blank(w, h);
    BlendKernel blend(queue, texture(w, h, base), destination, texture(w, h, over),
                      texture(w, h, mask), 1.0f, KPRV_Mix, KPRV_Bilinear, false, "");
    blend.process();
    // The mask weighs the overlay's alpha and the colour mix alike.
    const C4 expected =
        blend_reference({0.2f, 0.2f, 0.2f, 0.2f}, {1, 1, 1, 1}, KPRV_Mix, {0.5f, 0.5f, 0.5f, 0.5f});
    // All three pictures are uniform, so one channel of one texel is enough.
    EXPECT_NEAR(read(destination)[0], expected[0], 1e-5f);
    // Pins the reference itself to a hand-worked value: the mix gives 0.2 + 0.8 * 0.5 = 0.6, and
    // the second weighing gives 0.2 + 0.4 * 0.5 = 0.4.
    EXPECT_NEAR(expected[0], 0.4f, 1e-6f);
}

TEST_F(ImageOpsTest, DilateAndErode) {
    const int w = 9, h = 7;
    std::vector<float> picture(w * h * 4, 0.0f);
    for (int k = 0; k < 4; ++k) picture[(3 * w + 4) * 4 + k] = 1.7f;
    auto destination = blank(w, h);
    DilateKernel dilate(queue, texture(w, h, picture), destination, 1, 1, false, "");
    dilate.process();
    auto out = read(destination);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Size 1 grows the single bright texel at (4, 3) into a 3 x 3 square, corners
            // included.
            const bool near = std::abs(x - 4) <= 1 && std::abs(y - 3) <= 1;
            ASSERT_NEAR(out[(y * w + x) * 4], near ? 1.7f : 0.0f, 1e-3f)
                << x << "," << y;  // half-float pass
        }
    ErodeKernel erode(queue, destination, blank(w, h), 1, 1, false, "");
    auto eroded = blank(w, h);
    // Runs on the textures passed here, so the result is read from eroded and not from the blank
    // given to the constructor.
    erode.process(destination, eroded);
    out = read(eroded);
    EXPECT_EQ(out[(3 * w + 4) * 4], 1.0f);  // values above 1 become 1
    // The window of (3, 3) reaches column 2, just outside the bright square, so its minimum is 0.
    EXPECT_EQ(out[(3 * w + 3) * 4], 0.0f);

    // Size 0, one iteration: a copy, negative values clamped to 0.
    auto signed_picture = noise(w, h, 4);
    signed_picture[0] = -0.5f;
    DilateKernel copy(queue, texture(w, h, signed_picture), destination, 0, 1, false, "");
    copy.process();
    out = read(destination);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_NEAR(out[5], signed_picture[5], 1e-3f);
}

TEST_F(ImageOpsTest, WideDilationAndErosionMatchTheReference) {
    // Reach 2 and 3, two iterations, onto a destination of another size.
    const int sw = 11, sh = 8, dw = 9, dh = 8;
    const auto picture = noise(sw, sh, 12);
    // One pass along (sx, sy), written as a plain loop. Destination texels map to the source by x
    // / (ow - 1) * iw, truncated: from 11 columns to 9, x = 4 reads around column 5. A destination
    // one texel wide reads column 0, which avoids dividing by zero.
    auto pass = [](const std::vector<float>& in, int iw, int ih, int ow, int oh, int size, int sx,
                   int sy, bool erode) {
        std::vector<float> out(static_cast<std::size_t>(ow * oh * 4));
        for (int y = 0; y < oh; ++y)
            for (int x = 0; x < ow; ++x) {
                const int cx = ow > 1 ? static_cast<int>(static_cast<float>(x) /
                                                         static_cast<float>(ow - 1) *
                                                         static_cast<float>(iw))
                                      : 0;
                const int cy = oh > 1 ? static_cast<int>(static_cast<float>(y) /
                                                         static_cast<float>(oh - 1) *
                                                         static_cast<float>(ih))
                                      : 0;
                for (int k = 0; k < 4; ++k) {
                    // These starting values also bound the result: erosion never exceeds 1 and
                    // dilation never drops below 0.
                    float r = erode ? 1.0f : 0.0f;
                    for (int j = -size; j <= size; ++j) {
                        // The clamp follows the offset, which shows at the far edge. With 9
                        // columns on both sides and size 2, x = 8 maps to 9, so the window covers
                        // columns 7 and 8 only, not 6 to 8.
                        const int px = std::clamp(cx + j * sx, 0, iw - 1);
                        const int py = std::clamp(cy + j * sy, 0, ih - 1);
                        const float v = in[(py * iw + px) * 4 + k];
                        r = erode ? std::min(r, v) : std::max(r, v);
                    }
                    out[(y * ow + x) * 4 + k] = r;
                }
            }
        return out;
    };
    for (int size : {2, 3})
        for (bool erode : {false, true}) {
            auto destination = blank(dw, dh);
            if (erode)
                ErodeKernel(queue, texture(sw, sh, picture), destination, size, 2, false, "")
                    .process();
            else
                DilateKernel(queue, texture(sw, sh, picture), destination, size, 2, false, "")
                    .process();
            // Two iterations make four passes, rows and columns in turn. Only the first reads the
            // source's size; the others stay at the destination's, so the resize must come first.
            auto expected = pass(picture, sw, sh, dw, dh, size, 1, 0, erode);
            expected = pass(expected, dw, dh, dw, dh, size, 0, 1, erode);
            expected = pass(expected, dw, dh, dw, dh, size, 1, 0, erode);
            expected = pass(expected, dw, dh, dw, dh, size, 0, 1, erode);
            EXPECT_LT(max_difference(read(destination), expected), 2e-3f) << size << erode;
        }
}

TEST_F(ImageOpsTest, OnePixelWideDestinationsReadTheFirstColumn) {
    const auto picture = noise(4, 3, 8);
    auto destination = blank(1, 3);
    DilateKernel dilate(queue, texture(4, 3, picture), destination, 0, 1, false, "");
    dilate.process();
    const auto out = read(destination);
    // The source is 4 texels wide with 4 floats each, so y * 4 * 4 is the red value at the start
    // of row y.
    for (int y = 0; y < 3; ++y) EXPECT_NEAR(out[y * 4], picture[y * 4 * 4], 1e-3f) << y;
}

TEST_F(ImageOpsTest, OverlayIsFittedAndCentred) {
    // Only the frame's size matters to the fit: small pixel formats keep the
    // 4K textures light.
    auto image = texture(1920, 1080, {}, TextureDesc::rgba16float);
    auto frame = texture(4096, 2160, {}, TextureDesc::rgba8uint);
    // The fit takes the smaller of 4096 / 1920 = 2.13 and 2160 / 1080 = 2, giving 3840 x 2160. The
    // 256 columns left over are split evenly, hence the offset of 128.
    OverlayKernel overlay(queue, frame, frame, image, OverlayKernel::Options{}, KPRV_Bilinear,
                          false, "");
    ASSERT_TRUE(overlay.get_fitted());
    EXPECT_EQ(overlay.get_fitted()->get_width(), 3840u);
    EXPECT_EQ(overlay.get_fitted()->get_height(), 2160u);
    EXPECT_EQ(overlay.get_offset_x(), 128.0f);
    EXPECT_EQ(overlay.get_offset_y(), 0.0f);
    const auto fitted = overlay.get_fitted();
    overlay.set_destination(
        texture(4096, 2160, {}, TextureDesc::rgba8uint));  // same frame size: no refit
    // Compares the holders, not their pixels: the same texture must still be in use.
    EXPECT_EQ(overlay.get_fitted(), fitted);
    overlay.set_destination(texture(3840, 2160, {}, TextureDesc::rgba8uint));
    EXPECT_EQ(overlay.get_offset_x(), 0.0f);
    // Pins the upper edge of index 1: a width of 4096 still belongs to it and 4097 moves on to 2.
    EXPECT_EQ(OverlayKernel::resolution_index(texture(4096, 1, {})), 1);
    EXPECT_EQ(OverlayKernel::resolution_index(texture(4097, 1, {})), 2);
    EXPECT_EQ(OverlayKernel::resolution_index(texture(1024, 1, {})), 0);
}

TEST_F(ImageOpsTest, OverlayCompositesWithFlip) {
    // A 2 x 1 image on a 4 x 2 frame: fitted to 4 x 2, left column of the frame
    // shows the image's right column when flipped.
    std::vector<float> image{1, 0, 0, 1, 0, 1, 0, 1};
    auto frame = texture(4, 2, std::vector<float>(4 * 2 * 4, 0.5f));
    auto destination = blank(4, 2);
    OverlayKernel::Options options;
    options.horizontal_flip = true;
    OverlayKernel overlay(queue, frame, destination, texture(2, 1, image), options, KPRV_Bilinear,
                          false, "");
    overlay.process();
    const auto out = read(destination);
    const auto fitted = read(overlay.get_fitted());
    // Texel 0 of the frame must equal texel 3 of the fitted row, so the flip happens while
    // compositing and the fitted texture stays unflipped. Comparing with the fitted texels keeps
    // the check independent of how the resize interpolates.
    EXPECT_NEAR(out[0], fitted[3 * 4 + 0], 1e-6f);
    EXPECT_NEAR(out[1], fitted[3 * 4 + 1], 1e-6f);
    EXPECT_EQ(out[3], 1.0f);
}
