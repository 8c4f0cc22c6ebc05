// Whole-picture film stages on the OpenCL device: halation, bloom, their mixer,
// chromatic-aberration reduction and the analysis kernels.
#include <array>
#include <cmath>
#include <cstring>

#include "EffectsTestSupport.h"
#include "kopravel/effects/Analysis.h"
#include "kopravel/effects/FilmBloom.h"
#include "kopravel/effects/FilmHalation.h"
#include "kopravel/effects/HalationBloomMixer.h"
#include "kopravel/effects/InputStages.h"
#include "kopravel/effects/StageOptions.h"
#include "kopravel/gpu/Blur.h"
#include "kopravel/gpu/ImageOps.h"
#include "kopravel/gpu/StreamTransform.h"

namespace kopravel::test {
namespace {

constexpr std::size_t W = 96;
constexpr std::size_t H = 64;

// A bright square of side `side` in the middle of a dark field.
std::vector<Px> spot_picture(std::size_t w, std::size_t h, std::size_t side, Px spot, Px field) {
    std::vector<Px> p(w * h, field);
    for (std::size_t y = h / 2 - side / 2; y < h / 2 + side / 2; ++y)
        for (std::size_t x = w / 2 - side / 2; x < w / 2 + side / 2; ++x) p[y * w + x] = spot;
    return p;
}

State halation_state(float basic_size) {
    State s;
    s.halation_options.enabled = true;
    s.halation_options.basic_size = basic_size;
    s.halation_options.local_diffusion.value = 50;  // 8 pixels of red at the processing height
    return s;
}

State bloom_state(float basic_size) {
    State s;
    s.bloom_options.enabled = true;
    s.bloom_options.basic_size = basic_size;
    s.bloom_options.bloom.diffusion_amount.value = 30;  // keep the glow inside the small picture
    return s;
}

class ImageStages : public StageTest {
protected:
    // The smoothing pass over `eroded_from` and `base`, and what the image operations' erosion
    // (size 1) followed by their bicubic blend give: {pass, operations}.
    std::pair<std::vector<Px>, std::vector<Px>> smoothing_and_operations(const TexturePtr& eroded_from,
                                                                         const TexturePtr& base,
                                                                         float opacity) {
        auto eroded = blank_like(eroded_from);
        ErodeKernel(queue, eroded_from, eroded, 1, 1, false, {}).process();
        auto want = blank_like(eroded_from);
        BlendKernel(queue, base, want, eroded, nullptr, opacity, KPRV_Normal, KPRV_Bicubic, false,
                    {})
            .process();
        auto got = blank_like(eroded_from);
        Kernel smooth(queue, "kernel_halation_smooth", base, got, false, {});
        smooth.setup_handler = [&](CommandEncoder& encoder) {
            encoder.set(eroded_from, 2);
            encoder.set(opacity, 3);
            return CommandEncoder::Size{};
        };
        smooth.process();
        return {pixels(got), pixels(want)};
    }

    template <class Stage>
    std::vector<Px> run(const State& s, const std::vector<Px>& in, std::size_t w, std::size_t h,
                        bool inplace = false) {
        auto src = texture(in, w, h);
        auto dst = inplace ? src : blank_like(src);
        Stage stage(queue, s, src, dst);
        stage.process();
        return pixels(dst);
    }
};

TEST_F(ImageStages, HalationGlowsRedAroundABrightSpot) {
    const Px field{0.02f, 0.02f, 0.02f, 1};
    const auto in = spot_picture(W, H, 8, Px{1, 1, 1, 1}, field);
    const State s = halation_state(static_cast<float>(H));
    const auto out = run<HalationKernel>(s, in, W, H);

    const std::size_t y = H / 2;
    auto gain = [&](std::size_t x, int c) {
        const Px o = out[y * W + x], i = in[y * W + x];
        return c == 0 ? o.r - i.r : c == 1 ? o.g - i.g : o.b - i.b;
    };
    const std::size_t edge = W / 2 + 4;  // first field pixel right of the spot
    EXPECT_GT(gain(edge + 1, 0), 0.05f);
    // Red dominates and reaches further than green.
    for (std::size_t d : {1u, 3u, 6u}) EXPECT_GT(gain(edge + d, 0), gain(edge + d, 1)) << d;
    EXPECT_GT(gain(edge + 8, 0), 0.01f);
    EXPECT_LT(gain(edge + 8, 1), 0.5f * gain(edge + 8, 0));
    // Blue is untouched, alpha kept. Only the texel next to the spot's edge
    // sees a trace of blue, from the resampler's sub-texel sampling offset.
    for (std::size_t i = 0; i < in.size(); ++i) {
        const long x = static_cast<long>(i % W), yy = static_cast<long>(i / W);
        const long cx = static_cast<long>(W / 2), cy = static_cast<long>(H / 2);
        const bool near_edge = std::labs(x - cx) <= 5 && std::labs(yy - cy) <= 5;
        ASSERT_NEAR(out[i].b, in[i].b, near_edge ? 5e-3f : 1e-4f) << i;
        ASSERT_EQ(out[i].a, in[i].a) << i;
    }
    // Far pixels unchanged.
    for (std::size_t x : {0u, 1u, 2u}) {
        EXPECT_NEAR(out[x].r, field.r, 1e-4f);
        EXPECT_NEAR(out[(H - 1) * W + x].g, field.g, 1e-4f);
    }
    // The same in place.
    expect_near(run<HalationKernel>(s, in, W, H, true), out, 1e-6f);
}

TEST_F(ImageStages, HalationMaskViewOpacityAndReducedSize) {
    const auto in = spot_picture(W, H, 8, Px{1, 0.9f, 0.8f, 0.5f}, Px{0.05f, 0.04f, 0.03f, 0.5f});
    State s = halation_state(static_cast<float>(H));
    const auto normal = run<HalationKernel>(s, in, W, H);
    s.halation_options.mask_view.mode = true;
    const auto mask = run<HalationKernel>(s, in, W, H);
    std::vector<Px> contribution;
    for (std::size_t i = 0; i < in.size(); ++i)
        contribution.push_back(clamp_rgb(normal[i] - in[i]) + Px{0, 0, 0, in[i].a});
    expect_near(mask, contribution, 1e-5f);

    s.halation_options.opacity.value = 0;
    expect_near(run<HalationKernel>(s, in, W, H), std::vector<Px>(in.size(), Px{0, 0, 0, 0.5f}),
                0.0f);
    s.halation_options.mask_view.mode = false;
    expect_near(run<HalationKernel>(s, in, W, H), in, 0.0f);

    // Twice the size processed at the same height: the glow keeps its shape.
    const auto big = spot_picture(2 * W, 2 * H, 16, Px{1, 1, 1, 1}, Px{0.02f, 0.02f, 0.02f, 1});
    const auto out = run<HalationKernel>(halation_state(static_cast<float>(H)), big, 2 * W, 2 * H);
    const std::size_t y = H, edge = W + 8;
    EXPECT_GT(out[y * 2 * W + edge + 2].r - 0.02f, out[y * 2 * W + edge + 2].g - 0.02f);
    EXPECT_GT(out[y * 2 * W + edge + 12].r, 0.025f);
    EXPECT_NEAR(out[0].r, 0.02f, 1e-3f);
}

// The halation's one-pass smoothing equals the image operations' erosion (size 1) followed by
// their bicubic blend, for a base of the same size and for a larger base sampled down; the
// erosion's half-float row texture is the only difference.
TEST_F(ImageStages, HalationSmoothingPassEqualsErodeThenBlend) {
    const std::size_t w = 37, h = 23;
    auto random_picture = [](std::size_t pw, std::size_t ph, unsigned seed) {
        std::vector<Px> p(pw * ph);
        for (auto& px : p) {
            seed = seed * 1664525u + 1013904223u;
            px = {float(seed >> 8 & 255) / 255.0f, float(seed >> 16 & 255) / 255.0f,
                  float(seed >> 24) / 255.0f, 1.0f};
        }
        return p;
    };
    const auto eroded_from = texture(random_picture(w, h, 7), w, h);
    for (const std::size_t scale : {1u, 3u}) {
        const auto base = texture(random_picture(w * scale, h * scale, 11), w * scale, h * scale);
        const auto [got, want] = smoothing_and_operations(eroded_from, base, 0.35f);
        expect_near(got, want, 1e-3f);
    }
}

// The smoothing pass reads its erosion and bicubic texels through tiles of 32 x 8 work
// items: across several groups, partial groups at the edges, a 2:1 base (tiled) and a base
// of one texel, it still equals the erosion followed by the bicubic blend.
TEST_F(ImageStages, HalationSmoothingPassOnTilesEqualsErodeThenBlend) {
    struct Case {
        std::size_t w, h, base_w, base_h;
    };
    const Case cases[] = {{37, 23, 74, 46}, {41, 19, 83, 39}, {35, 18, 35, 18},
                          {1, 1, 3, 3},     {1, 9, 2, 17},    {20, 1, 40, 1}};
    unsigned seed = 5;
    auto random_picture = [&seed](std::size_t pw, std::size_t ph) {
        std::vector<Px> p(pw * ph);
        for (auto& px : p) {
            seed = seed * 1664525u + 1013904223u;
            px = {float(seed >> 8 & 255) / 255.0f, float(seed >> 16 & 255) / 255.0f,
                  float(seed >> 24) / 255.0f, float(seed >> 12 & 255) / 255.0f};
        }
        return p;
    };
    for (const Case& k : cases) {
        const auto eroded_from = texture(random_picture(k.w, k.h), k.w, k.h);
        const auto base = texture(random_picture(k.base_w, k.base_h), k.base_w, k.base_h);
        const auto [got, want] = smoothing_and_operations(eroded_from, base, 0.6f);
        SCOPED_TRACE(std::to_string(k.w) + "x" + std::to_string(k.h) + " from " +
                     std::to_string(k.base_w) + "x" + std::to_string(k.base_h));
        expect_near(got, want, 1e-3f);
    }
}

// The shadow mask of the plain bilinear resample kept in 32-bit floats equals the mask of the
// full-size source: the two read the same bilinear samples.
TEST_F(ImageStages, HalationMaskOfThePlainResampleEqualsTheMaskOfTheSource) {
    unsigned seed = 9;
    for (const auto& [w, h, pw, ph] : {std::array<std::size_t, 4>{75, 43, 37, 21},
                                       std::array<std::size_t, 4>{64, 64, 32, 32}}) {
        std::vector<Px> in(w * h);
        for (auto& px : in) {
            seed = seed * 1664525u + 1013904223u;
            px = {float(seed >> 8 & 1023) / 1023.0f, float(seed >> 18 & 1023) / 1023.0f,
                  float(seed >> 4 & 1023) / 1023.0f, 1.0f};
        }
        const auto source = texture(in, w, h);
        const auto resampled = blank_texture(pw, ph);
        ResampleKernel(queue, source, resampled, KPRV_Bilinear).process();
        auto mask_of = [&](const TextureHolder::Ptr& from) {
            auto mask = blank_texture(pw, ph);
            Kernel k(queue, "kernel_halation_mask", from, mask, false, {});
            k.setup_handler = [](CommandEncoder& e) {
                e.set(0.1f, 2);
                e.set(0.7f, 3);
                return CommandEncoder::Size{};
            };
            k.process();
            return pixels(mask);
        };
        expect_near(mask_of(resampled), mask_of(source), 1e-6f);
    }
}

// At a reduced size one tiled pass reads the source once for the plain bilinear resample, the
// shadow mask of that sample (into the float4 buffer the dilation reads, as computed or rounded
// as a half-float texture stores it) and (without smoothing) the bicubic resample. Bit for bit
// the separate passes: kernel_bilinear, kernel_halation_mask over the full-size source and
// kernel_bicubic, across several groups of 32 x 8 with partial ones at the edges, at 2:1
// (bicubic tile, bilinear per texel), 1.5:1 (both tile), an uneven reduction, 4:1 (beyond
// the tile: per texel) and destinations one texel wide or high. With the bicubic, items walk
// down runs of columns over the rows of several groups: the cases with more than 64 rows
// cover a full strip of rows and a partial one, runs cut short at the right edge, and uneven
// reductions up to near the widest the runs take (3.5:1).
TEST_F(ImageStages, HalationPreparePassEqualsTheSeparatePasses) {
    struct Case {
        std::size_t w, h, pw, ph;
    };
    const Case cases[] = {{128, 40, 64, 20},   {96, 60, 64, 40},   {101, 67, 45, 29},
                          {160, 96, 40, 24},   {90, 31, 1, 13},    {70, 33, 35, 1},
                          {301, 171, 150, 85}, {227, 160, 91, 70}, {150, 140, 97, 131},
                          {350, 120, 100, 70}};
    const float low = 0.1f, high = 0.7f;
    unsigned seed = 3;
    auto same = [](const std::vector<Px>& got, const std::vector<Px>& want, const char* what) {
        ASSERT_EQ(got.size(), want.size());
        std::size_t differ = 0, first = 0;
        for (std::size_t i = 0; i < got.size(); ++i) {
            if (std::memcmp(&got[i], &want[i], sizeof(Px)) != 0 && differ++ == 0) first = i;
        }
        EXPECT_EQ(differ, 0u) << what << ", first at texel " << first << ": " << got[first].r
                              << " against " << want[first].r;
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.w << "x" << k.h << " -> " << k.pw << "x" << k.ph);
        std::vector<Px> in(k.w * k.h);
        for (auto& px : in) {
            seed = seed * 1664525u + 1013904223u;
            px = {float(seed >> 8 & 1023) / 800.0f - 0.1f, float(seed >> 18 & 1023) / 1023.0f,
                  float(seed >> 4 & 1023) / 1023.0f, float(seed >> 22 & 255) / 255.0f};
        }
        const auto source = texture(in, k.w, k.h);
        auto thresholds = [&](CommandEncoder& e) {
            e.set(low, 3);
            e.set(high, 4);
            return CommandEncoder::Size{};
        };

        const auto plain = blank_texture(k.pw, k.ph), mask = blank_texture(k.pw, k.ph),
                   bicubic = blank_texture(k.pw, k.ph);
        ResampleKernel(queue, source, plain, KPRV_Bilinear).process();
        ResampleKernel(queue, source, bicubic, KPRV_Bicubic).process();
        Kernel mask_pass(queue, "kernel_halation_mask", source, mask, false, {});
        mask_pass.setup_handler = [&](CommandEncoder& e) {
            e.set(low, 2);
            e.set(high, 3);
            return CommandEncoder::Size{};
        };
        mask_pass.process();
        // The highlights of the plain resample (the contrast pass).
        const auto highlights = blank_texture(k.pw, k.ph);
        Kernel contrast_pass(queue, "kernel_halation_contrast", plain, highlights, false, {});
        contrast_pass.setup_handler = mask_pass.setup_handler;
        contrast_pass.process();

        // The mask goes into a float4 buffer of the destination's size, row by row: as it is,
        // or rounded as a half-float texture stores it.
        TextureDesc half_desc = mask->get_desc();
        half_desc.pixel_format = TextureDesc::rgba16float;
        const auto half_mask = TextureHolder::Make(queue, half_desc);
        mask_pass.process(source, half_mask);
        const auto mask_rounded = blank_texture(k.pw, k.ph);
        PassKernel(queue, half_mask, mask_rounded).process();
        auto buffer_pixels = [&](const std::shared_ptr<MemoryHolder>& buffer) {
            std::vector<Px> out(k.pw * k.ph);
            EXPECT_FALSE(buffer->get_bytes(out.data(), out.size() * sizeof(Px)));
            return out;
        };
        auto mask_buffer = [&] {
            return MemoryHolder::Make(queue, nullptr, k.pw * k.ph * sizeof(Px));
        };

        for (const std::int32_t to_half : {0, 1}) {
            SCOPED_TRACE(to_half ? "mask rounded to half floats" : "mask as computed");
            const auto& want_mask = to_half ? mask_rounded : mask;
            const auto got_plain = blank_texture(k.pw, k.ph), got_bicubic = blank_texture(k.pw, k.ph);
            const auto got_mask = mask_buffer();
            Kernel all(queue, "kernel_halation_prepare", source, got_plain, false, {});
            all.setup_handler = [&](CommandEncoder& e) {
                e.set(got_mask, 2);
                thresholds(e);
                e.set(got_bicubic, 5);
                e.set(to_half, 6);
                return CommandEncoder::Size{};
            };
            all.process();
            same(pixels(got_plain), pixels(highlights), "highlights");
            same(buffer_pixels(got_mask), pixels(want_mask), "mask");
            same(pixels(got_bicubic), pixels(bicubic), "bicubic resample");

            const auto two_plain = blank_texture(k.pw, k.ph);
            const auto two_mask = mask_buffer();
            Kernel two(queue, "kernel_halation_prepare_mask", source, two_plain, false, {});
            two.setup_handler = [&](CommandEncoder& e) {
                e.set(two_mask, 2);
                thresholds(e);
                e.set(to_half, 5);
                return CommandEncoder::Size{};
            };
            two.process();
            same(pixels(two_plain), pixels(plain), "plain resample without the bicubic");
            same(buffer_pixels(two_mask), pixels(want_mask), "mask without the bicubic");
        }
    }
}

// The whole stage at a reduced size on a half-float source, with and without smoothing, equals
// its passes run one by one as they ran before the preparing pass: the bilinear resample, the
// smoothing, the mask from the full-size source, the glow, and the bicubic (or smoothed)
// picture the glow is measured against.
TEST_F(ImageStages, HalationAtAReducedSizeEqualsItsSeparatePasses) {
    struct Case {
        std::size_t w, h;
        float basic_size, smoothness;
    };
    const Case cases[] = {{128, 80, 40, 0}, {128, 80, 40, 30}, {101, 67, 29, 0}, {101, 67, 29, 30}};
    auto glow = [](float r, float g, float b) {
        ChannelsInput::Transform t;
        t.slope = math::float4{r, g, b, 0.0f};
        t.offset = math::float4{1.0f, 1.0f, 1.0f, 0.0f};
        t.enabled = {1, 1, 0, 0};
        t.direction = KPRV_Forward;
        return t;
    };
    unsigned seed = 17;
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.w << "x" << k.h << " at " << k.basic_size
                                        << " rows, smoothness " << k.smoothness);
        std::vector<Px> in(k.w * k.h);
        for (auto& px : in) {
            seed = seed * 1664525u + 1013904223u;
            const float v = (seed >> 28) == 0 ? 1.5f : float(seed >> 8 & 1023) / 1500.0f;
            px = {v, v * float(seed >> 20 & 255) / 255.0f, float(seed >> 4 & 255) / 300.0f, 1.0f};
        }
        TextureDesc half;
        half.width = k.w;
        half.height = k.h;
        half.pixel_format = TextureDesc::rgba16float;
        const auto source = TextureHolder::Make(queue, half);
        PassKernel(queue, texture(in, k.w, k.h), source).process();
        State s = halation_state(k.basic_size);
        s.halation_options.smoothness.value = k.smoothness;
        const auto o = make_halation_options(s);

        const auto got = blank_texture(k.w, k.h);
        HalationKernel(queue, s, source, got).process();

        TextureDesc desc = stage::scaled_desc(half, o.basic_size, "halation");
        const auto resampled = TextureHolder::Make(queue, desc),
                   halation = TextureHolder::Make(queue, desc),
                   base = TextureHolder::Make(queue, desc);
        desc.pixel_format = kIntermediatePixelFormat;
        const auto mask = TextureHolder::Make(queue, desc);
        auto pass = [&](const char* name, const TexturePtr& from, const TexturePtr& to,
                        const TexturePtr& eroded) {
            Kernel kernel(queue, name, from, to, false, {});
            kernel.setup_handler = [&](CommandEncoder& e) {
                if (eroded) {
                    e.set(eroded, 2);
                    e.set(o.smoothness, 3);
                } else {
                    e.set(o.low, 2);
                    e.set(o.high, 3);
                }
                return CommandEncoder::Size{};
            };
            kernel.process();
        };
        const bool smooth = o.smoothness > 0.0f;
        // Without smoothing the stage takes the highlights from the bilinear sample before it is
        // rounded: the plain resample is kept in 32-bit floats here.
        const auto plain = smooth ? halation : blank_texture(desc.width, desc.height);
        ResampleKernel(queue, source, smooth ? halation : plain, KPRV_Bilinear).process();
        if (smooth) pass("kernel_halation_smooth", halation, resampled, halation);
        pass("kernel_halation_mask", source, mask, nullptr);
        DilateKernel(queue, mask, mask, static_cast<std::size_t>(o.dilate_size()), 1, false, {})
            .process();
        const float p1 = o.power + 1.0f;
        const float red = o.red_radius(static_cast<float>(resampled->get_height()));
        GaussianBlur blur(queue, resampled, halation,
                          std::array<float, 4>{o.local_diffusion_value, 0.0f, 0.0f, 0.0f},
                          ChannelsInput::Transform{}, KPRV_ADDRESS_CLAMP, 1e-8f, false, {});
        blur.set_transform(glow(6.35f * p1, 4.35f * p1, 4.0f));
        blur.set_radius({red, red * o.hue, 0.0f, 0.0f});
        blur.Kernel::process(mask, mask);
        pass("kernel_halation_contrast", smooth ? resampled : plain, halation, nullptr);
        blur.Kernel::process(halation, halation);
        blur.set_transform(glow(3.35f, 2.35f, 1.0f));
        blur.set_radius({red * p1, red * o.hue * p1, 0.0f, 0.0f});
        blur.Kernel::process(halation, halation);
        if (smooth)
            pass("kernel_halation_smooth", source, base, resampled);
        else
            ResampleKernel(queue, source, base, KPRV_Bicubic).process();
        const auto want = blank_texture(k.w, k.h);
        TexturePtr no_mask;
        Kernel layer(queue, "kernel_halation_layer", source, want, false, {});
        layer.setup_handler = [&](CommandEncoder& e) {
            ArgBinder args(e, 2);
            bind_halation_layer(args, o, base, halation, mask,
                                stage::mask_or_placeholder(queue, no_mask, source));
            return CommandEncoder::Size{};
        };
        layer.process();

        const auto a = pixels(got), b = pixels(want);
        std::size_t differ = 0;
        float largest = 0.0f, glow = 0.0f;
        for (std::size_t i = 0; i < a.size(); ++i) {
            differ += std::memcmp(&a[i], &b[i], sizeof(Px)) != 0;
            largest = std::max({largest, std::fabs(a[i].r - b[i].r), std::fabs(a[i].g - b[i].g),
                                std::fabs(a[i].b - b[i].b), std::fabs(a[i].a - b[i].a)});
            glow = std::max(glow, a[i].r - in[i].r);
        }
        EXPECT_EQ(differ, 0u) << "largest difference " << largest;
        EXPECT_GT(glow, 0.05f);
    }
}

TEST_F(ImageStages, HalationWithSmoothing) {
    const Px field{0.02f, 0.02f, 0.02f, 1};
    for (std::size_t scale : {1u, 2u}) {
        const std::size_t w = W * scale, h = H * scale;
        const auto in = spot_picture(w, h, 8 * scale, Px{1, 1, 1, 1}, field);
        State s = halation_state(static_cast<float>(H));
        const auto sharp = run<HalationKernel>(s, in, w, h);
        s.halation_options.smoothness.value = 60;
        const auto smooth = run<HalationKernel>(s, in, w, h);
        SCOPED_TRACE(scale);
        double difference = 0.0;
        for (std::size_t i = 0; i < in.size(); ++i) {
            ASSERT_TRUE(std::isfinite(smooth[i].r) && std::isfinite(smooth[i].g));
            ASSERT_GE(smooth[i].r, in[i].r - 1e-6f);
            difference += std::fabs(smooth[i].r - sharp[i].r);
        }
        EXPECT_GT(difference, 0.01);  // smoothing widens the glow's radii
        const std::size_t y = h / 2, edge = w / 2 + 4 * scale;
        EXPECT_GT(smooth[y * w + edge + 2].r, smooth[y * w + edge + 2].g);
        EXPECT_NEAR(smooth[0].r, field.r, 1e-4f);
        EXPECT_NEAR(smooth[0].b, field.b, 1e-4f);
    }
}

TEST_F(ImageStages, OneTexelPicturesAndBadSizes) {
    State s = halation_state(1080);
    s.bloom_options.enabled = true;
    s.input.ca_reduction.enabled = true;
    auto finite = [](const std::vector<Px>& out) {
        for (const auto& p : out)
            if (!std::isfinite(p.r) || !std::isfinite(p.g) || !std::isfinite(p.b)) return false;
        return true;
    };
    for (auto [w, h] : {std::pair<std::size_t, std::size_t>{1, 1}, {1, 33}, {40, 1}}) {
        const std::vector<Px> in(w * h, Px{0.9f, 0.5f, 0.2f, 1});
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        EXPECT_TRUE(finite(run<HalationKernel>(s, in, w, h)));
        EXPECT_TRUE(finite(run<FilmBloomKernel>(s, in, w, h)));
        EXPECT_TRUE(finite(run<HalationBloomMixer>(s, in, w, h)));
        EXPECT_TRUE(finite(run<CAReductionKernel>(s, in, w, h)));
    }
    const std::vector<Px> in(16, Px{0.5f, 0.5f, 0.5f, 1});
    EXPECT_THROW(run<HalationKernel>(halation_state(0), in, 4, 4), std::invalid_argument);
    EXPECT_THROW(run<FilmBloomKernel>(bloom_state(-5), in, 4, 4), std::invalid_argument);
}

TEST_F(ImageStages, BloomFallsOffWithDistance) {
    const auto in = spot_picture(W, H, 8, Px{1, 1, 1, 1}, Px{0.02f, 0.02f, 0.02f, 1});
    State s = bloom_state(static_cast<float>(H));
    const auto out = run<FilmBloomKernel>(s, in, W, H);
    const std::size_t y = H / 2, edge = W / 2 + 4;
    auto glow = [&](std::size_t x) { return lumf(out[y * W + x]) - lumf(in[y * W + x]); };
    EXPECT_GT(glow(edge + 1), 0.01f);
    EXPECT_GT(glow(edge + 1), glow(edge + 5));
    EXPECT_GT(glow(edge + 5), glow(edge + 12));
    EXPECT_GE(glow(edge + 12), 0.0f);
    for (std::size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out[i].a, 1.0f);
    expect_near(run<FilmBloomKernel>(s, in, W, H, true), out, 1e-6f);

    // Mask view: the non-negative contribution alone; impact 0 leaves the image.
    s.bloom_options.mask_view.mode = true;
    const auto mask = run<FilmBloomKernel>(s, in, W, H);
    for (std::size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR(mask[i].r, clampf(out[i].r - in[i].r), 1e-5f) << i;
    s.bloom_options.mask_view.mode = false;
    s.bloom_options.impact.value = 0;
    expect_near(run<FilmBloomKernel>(s, in, W, H), in, 0.0f);
}

TEST_F(ImageStages, MixerMatchesTheStagesItCombines) {
    const auto in = spot_picture(W, H, 8, Px{1, 1, 1, 1}, Px{0.02f, 0.02f, 0.02f, 1});
    State s = halation_state(static_cast<float>(H));
    s.bloom_options = bloom_state(static_cast<float>(H)).bloom_options;

    // Both off: the input.
    State off = s;
    off.halation_options.enabled = false;
    off.bloom_options.enabled = false;
    expect_near(run<HalationBloomMixer>(off, in, W, H), in, 0.0f);

    // Bloom alone equals the stand-alone bloom stage (up to its 16-bit intermediate).
    State bloom_only = s;
    bloom_only.halation_options.enabled = false;
    expect_near(run<HalationBloomMixer>(bloom_only, in, W, H),
                run<FilmBloomKernel>(bloom_only, in, W, H), 2e-3f);

    // Both: halated image plus the bloom contribution; neither sees the other.
    const auto halated = run<HalationKernel>(s, in, W, H);
    State bloom_mask = s;
    bloom_mask.bloom_options.mask_view.mode = true;
    const auto bloom = run<FilmBloomKernel>(bloom_mask, in, W, H);
    std::vector<Px> want;
    for (std::size_t i = 0; i < in.size(); ++i)
        want.push_back(halated[i] + bloom[i] + Px{0, 0, 0, -bloom[i].a});
    const auto mixed = run<HalationBloomMixer>(s, in, W, H);
    expect_near(mixed, want, 2e-3f);
    expect_near(run<HalationBloomMixer>(s, in, W, H, true), mixed, 1e-6f);
}

// Halation and bloom at impact 0 (mask views off) skip their work and pass the source on: the
// bytes are those the stage writes when it runs, at half and full precision, out of place and in
// place, and for the halation stage joined to a stream transform (its final pass writing through
// the conversion). The mask views at impact 0 show no effect, not the picture: never skipped.
TEST_F(ImageStages, IdentityOptionsSkipTheStageAndKeepItsBytes) {
    // Bright spots, values below 0 and above 1, and alpha that varies.
    std::vector<Px> in = spot_picture(W, H, 8, Px{1.6f, 1, 0.9f, 1}, Px{0.03f, 0.05f, 0.02f, 1});
    for (std::size_t i = 0; i < in.size(); i += 7) in[i] = Px{-0.02f, 0.4f, 1.3f, 0.25f};
    for (std::size_t i = 3; i < in.size(); i += 11) in[i].a = 0.5f;

    StreamSpace gamma;
    gamma.id = "test_gamma";
    gamma.transform_func.is_identity = 0;
    gamma.transform_func.cs_params.gamma = {1, 2.4f, 0.0031308f, 12.92f, 0.055f, 1.055f, 0.04045f};
    const auto stream = std::make_shared<StreamTransform>(queue, nullptr, nullptr, gamma,
                                                          KPRV_Forward, 1.0f, false, "");
    State halation = halation_state(static_cast<float>(H) / 2);
    halation.halation_options.opacity.value = 0;
    State bloom = bloom_state(static_cast<float>(H) / 2);
    bloom.bloom_options.impact.value = 0;
    ASSERT_TRUE(is_identity(make_halation_options(halation)));
    ASSERT_TRUE(is_identity(make_bloom_options(bloom)));

    const auto render = [&](const State& s, bool is_bloom, bool joined, bool half, bool inplace,
                            bool skip) {
        IdentitySkip scope(skip);
        TextureDesc d;
        d.width = W;
        d.height = H;
        d.pixel_format = half ? TextureDesc::rgba16float : TextureDesc::rgba32float;
        const auto source = TextureHolder::Make(queue, d);
        PassKernel(queue, texture(in, W, H), source).process();
        const auto destination = inplace ? source : TextureHolder::Make(queue, d);
        if (is_bloom) {
            FilmBloomKernel(queue, s, source, destination).process();
        } else {
            HalationKernel stage(queue, s, source, destination);
            if (joined) stage.set_stream_out(stream);
            stage.process();
        }
        return bytes_of(destination);
    };
    struct Case {
        const char* name;
        bool bloom;
        bool joined;
    };
    for (const Case c :
         {Case{"halation", false, false}, Case{"halation joined to a stream", false, true},
          Case{"bloom", true, false}}) {
        for (const bool half : {true, false}) {
            for (const bool inplace : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + (half ? ", half" : ", float") +
                             (inplace ? ", in place" : ""));
                const State& s = c.bloom ? bloom : halation;
                EXPECT_EQ(render(s, c.bloom, c.joined, half, inplace, true),
                          render(s, c.bloom, c.joined, half, inplace, false));
            }
        }
    }

    // The mask views at impact 0: nothing of the picture, so the stages run.
    State halation_mask = halation;
    halation_mask.halation_options.mask_view.mode = true;
    State bloom_mask = bloom;
    bloom_mask.bloom_options.mask_view.mode = true;
    EXPECT_FALSE(is_identity(make_halation_options(halation_mask)));
    EXPECT_FALSE(is_identity(make_bloom_options(bloom_mask)));
    for (const auto& out : {run<HalationKernel>(halation_mask, in, W, H),
                            run<FilmBloomKernel>(bloom_mask, in, W, H)}) {
        for (std::size_t i = 0; i < in.size(); ++i) {
            ASSERT_EQ(out[i].r, 0.0f) << i;
            ASSERT_EQ(out[i].g, 0.0f) << i;
        }
    }
}

float chroma(Px p) {
    const auto lab = rgb2lab(p);
    return std::sqrt(lab[1] * lab[1] + lab[2] * lab[2]);
}

TEST_F(ImageStages, CAReductionLowersAPurpleFringe) {
    // White on the left, a purple fringe two pixels wide, dark grey on the right.
    const std::size_t w = 64, h = 32, fringe = 30;
    std::vector<Px> in(w * h, Px{0.1f, 0.1f, 0.1f, 1});
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            if (x < fringe)
                in[y * w + x] = {1, 1, 1, 1};
            else if (x < fringe + 2)
                in[y * w + x] = {0.55f, 0.2f, 0.85f, 1};
        }
    State s;
    s.input.ca_reduction.enabled = true;
    s.input.ca_reduction.amount.value = 100;
    const auto out = run<CAReductionKernel>(s, in, w, h);
    expect_near(run<CAReductionKernel>(s, in, w, h, true), out, 1e-6f);
    const std::size_t i = (h / 2) * w + fringe;
    EXPECT_LT(chroma(out[i]), 0.8f * chroma(in[i]));
    EXPECT_LT(chroma(out[i + 1]), chroma(in[i + 1]));
    // Away from the edge nothing changes beyond the L*a*b* round trip.
    EXPECT_NEAR(out[(h / 2) * w + 2].g, 1.0f, 2e-3f);
    EXPECT_NEAR(out[(h / 2) * w + w - 3].r, 0.1f, 2e-3f);

    // A uniform picture has no fringe paths: unchanged.
    const std::vector<Px> flat(w * h, Px{0.6f, 0.3f, 0.7f, 1});
    expect_near(run<CAReductionKernel>(s, flat, w, h), flat, 2e-3f);
    // Also with details at 0 (no highlight blur at all).
    s.input.ca_reduction.details.value = 0;
    expect_near(run<CAReductionKernel>(s, flat, w, h), flat, 2e-3f);
    const auto sharp = run<CAReductionKernel>(s, in, w, h);
    for (const auto& p : sharp)
        ASSERT_TRUE(std::isfinite(p.r) && std::isfinite(p.g) && std::isfinite(p.b));
}

TEST_F(ImageStages, EdgesAndSaturationAverage) {
    const std::size_t w = 32, h = 16;
    auto flat = uniform(Px{0.4f, 0.5f, 0.6f, 1}, w, h);
    auto edges = blank_like(flat);
    EdgesDetector(queue, {1, 2, 3, 4}, flat, edges).process();
    for (const auto& p : pixels(edges)) {
        ASSERT_NEAR(p.r, 0, 1e-3f);
        ASSERT_NEAR(p.g, 0, 1e-3f);
    }

    // A vertical step from black to white: horizontal edges only.
    std::vector<Px> step(w * h, Px{0, 0, 0, 1});
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = w / 2; x < w; ++x) step[y * w + x] = {1, 1, 1, 1};
    auto src = texture(step, w, h);
    auto out = blank_like(src);
    EdgesDetector(queue, {1, 0, 1, 1}, src, out).process();
    const auto e = pixels(out);
    EXPECT_GT(e[(h / 2) * w + w / 2].r, 0.9f);
    EXPECT_NEAR(e[(h / 2) * w + w / 2].g, 0.0f, 1e-3f);
    EXPECT_NEAR(e[(h / 2) * w + 2].r, 0.0f, 1e-3f);

    // Size 0 keeps each pixel (up to the round trip and its clamp).
    const auto colours = sample_colours();
    auto s = row(colours);
    auto d = blank_like(s);
    SaturationAverage(queue, s, d, 0, 1).process();
    std::vector<Px> want;
    for (const auto& c : colours) want.push_back(clamp_rgb(c));
    want[6] = {1, 1, 1, 1};  // very bright: clamped through L*a*b*
    const auto got = pixels(d);
    for (std::size_t i : {0u, 1u, 2u, 3u, 4u, 7u}) {
        EXPECT_NEAR(got[i].r, want[i].r, 2e-3f) << i;
        EXPECT_NEAR(got[i].b, want[i].b, 2e-3f) << i;
        EXPECT_EQ(got[i].a, colours[i].a) << i;
    }

    // Size 1 along a row: each pixel keeps its lightness and takes the mean a* and b* of
    // itself and its two neighbours (the column pass of a one-row picture changes nothing).
    const std::vector<Px> line = {{0.9f, 0.1f, 0.1f, 1},  {0.1f, 0.8f, 0.2f, 0.5f},
                                  {0.2f, 0.3f, 0.9f, 1},  {0.6f, 0.6f, 0.6f, 1},
                                  {0.8f, 0.7f, 0.05f, 1}, {0.3f, 0.1f, 0.5f, 1}};
    auto ls = row(line);
    auto ld = blank_like(ls);
    SaturationAverage(queue, ls, ld, 1, 1).process();
    const auto avg = pixels(ld);
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        float a = 0, b = 0;
        for (std::size_t j : {i == 0 ? 0 : i - 1, i, i + 1}) {
            const auto lab = rgb2lab(line[j]);
            a += lab[1] / 3.0f;
            b += lab[2] / 3.0f;
        }
        const Px want = lab2rgb({rgb2lab(line[i])[0], a, b}, line[i].a);
        EXPECT_NEAR(avg[i].r, want.r, 4e-3f) << i;
        EXPECT_NEAR(avg[i].g, want.g, 4e-3f) << i;
        EXPECT_NEAR(avg[i].b, want.b, 4e-3f) << i;
        EXPECT_NEAR(avg[i].a, want.a, 1e-3f) << i;
    }
}

TEST_F(ImageStages, OpticalResolution) {
    const std::size_t w = 24, h = 8;
    std::vector<Px> step(w * h, Px{0.1f, 0.2f, 0.3f, 0.5f});
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = w / 2; x < w; ++x) step[y * w + x] = {0.9f, 0.8f, 0.7f, 1};
    auto src = texture(step, w, h);
    // Radius 0: a single weight of 1, the picture comes back.
    auto copy = blank_like(src);
    OpticalResolution(queue, src, copy, 0.0f, ChannelsInput::Transform{}, 0).process();
    expect_near(pixels(copy), step, 1e-5f);
    // Radius 3 softens the step in colour, never in alpha.
    auto soft = blank_like(src);
    OpticalResolution(queue, src, soft, 3.0f, ChannelsInput::Transform{}, 0).process();
    const auto out = pixels(soft);
    const std::size_t y = h / 2;
    EXPECT_GT(out[y * w + w / 2 - 1].r, 0.1f + 1e-3f);
    EXPECT_LT(out[y * w + w / 2].r, 0.9f - 1e-3f);
    EXPECT_NEAR(out[y * w].r, 0.1f, 1e-4f);
    EXPECT_EQ(out[y * w + w / 2 - 1].a, 0.5f);
    EXPECT_EQ(out[y * w + w / 2].a, 1.0f);
}

}  // namespace
}  // namespace kopravel::test
