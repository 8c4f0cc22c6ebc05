// The grain stages' softening (the optical de-resolution, a blur with short quadratic tables)
// runs as one tiled pass ("kernel_convolve_tile") where the blur allows it. Held here to the
// blur's general path built from its element kernels: the split, the row and column passes of
// every plane and the merge.
#include <array>
#include <cmath>
#include <cstring>
#include <sstream>

#include "EffectsTestSupport.h"
#include "kopravel/effects/Analysis.h"
#include "kopravel/effects/FilmGrain.h"
#include "kopravel/effects/StageOptions.h"
#include "kopravel/gpu/Blur.h"
#include "kopravel/gpu/BlurWeights.h"
#include "kopravel/gpu/Channels.h"
#include "kopravel/gpu/MemoryHolder.h"

namespace kopravel::test {
namespace {

// Values of both signs, beyond 1, and steps between neighbours.
std::vector<Px> test_picture(std::size_t w, std::size_t h, unsigned seed) {
    std::vector<Px> out(w * h);
    unsigned s = seed * 2654435761u + 7u;
    auto next = [&] {
        s = s * 1664525u + 1013904223u;
        return static_cast<float>(s >> 8) / 16777216.0f;
    };
    for (auto& p : out) p = {next() * 4.5f - 0.5f, next(), next() * 2.0f, next()};
    return out;
}

class Softening : public StageTest {
protected:
    TextureHolder::Ptr picture(const std::vector<Px>& px, std::size_t w, std::size_t h,
                               TextureDesc::PixelFormat format) {
        auto floats = texture(px, w, h);
        if (format == TextureDesc::rgba32float) return floats;
        TextureDesc d = floats->get_desc();
        d.pixel_format = format;
        auto out = TextureHolder::Make(queue, d, nullptr);
        PassKernel(queue, floats, out, false, {}).process();
        return out;
    }

    std::vector<Px> values(const TextureHolder::Ptr& t) {
        if (t->get_desc().pixel_format == TextureDesc::rgba32float) return pixels(t);
        auto floats = blank_like(t);
        PassKernel(queue, t, floats, false, {}).process();
        return pixels(floats);
    }
};

// Every blur through its general path for one scope.
struct GeneralPath {
    GeneralPath() { set_tiled_blurs(false); }
    ~GeneralPath() { set_tiled_blurs(true); }
};

struct Size2 {
    std::size_t w, h;
};

struct Radii {
    std::array<float, 4> radius;
    bool gaussian;  // the Gaussian blur's tables, else the optical resolution's
};

// One step of a half float's last place at v (the smallest normal step below 2^-14).
float half_step(float v) {
    int exponent = 0;
    std::frexp(std::max(std::fabs(v), 6.1035156e-05f), &exponent);
    return std::ldexp(1.0f, exponent - 11);
}

TEST_F(Softening, OnePassEqualsTheGeneralPath) {
    // 133 x 70 spans several tiles both ways (64 x 16 texels on a CPU device, 32 x 8 on a GPU)
    // with partial ones at the ends; the others are single rows and columns and pictures
    // smaller than the tables. Radii of the optical resolution: 0 (a table of one weight), the
    // default softening at 1920 x 1080 (0.46: one non-zero weight of fifteen, a copy) and
    // 3840 x 2160 (0.92: three), per-channel radii with alpha blurred and blue not, non-zero
    // weights reaching 7 and 8 texels from the centre (the longest tables the pass takes) and
    // 10 (the general path runs). Gaussian tables have no zero weights. The edge modes take
    // turns (border mode runs the general path), so do float and half-float pictures and
    // blurs in and out of place.
    const Size2 sizes[] = {{1, 1}, {1, 9}, {13, 1}, {5, 3}, {70, 37}, {133, 70}};
    const Radii radii[] = {
        {{0.0f, 0.0f, 0.0f, 0.0f}, false},    {{0.46f, 0.46f, 0.46f, 0.0f}, false},
        {{0.92f, 0.92f, 0.92f, 0.0f}, false}, {{1.7f, 0.6f, 0.0f, 2.4f}, false},
        {{5.3f, 0.92f, 3.0f, 0.0f}, false},   {{5.9f, 5.9f, 0.3f, 1.0f}, false},
        {{7.0f, 0.92f, 0.92f, 0.0f}, false},  {{1.0f, 1.0f, 1.0f, 0.0f}, true},
        {{2.5f, 0.0f, 1.0f, 0.0f}, true},     {{6.0f, 3.0f, 0.0f, 0.0f}, true},
    };
    const std::int32_t edges[] = {KPRV_ADDRESS_CLAMP, KPRV_ADDRESS_WRAP, KPRV_ADDRESS_BORDER};
    int run = 0;
    for (const auto& size : sizes) {
        for (const auto& radii_case : radii) {
            const auto& radius = radii_case.radius;
            for (const auto format : {TextureDesc::rgba32float, TextureDesc::rgba16float}) {
                ++run;
                const bool in_place = run % 2 == 0;
                auto options = OpticalResolution::make_options(radius);
                if (radii_case.gaussian) {
                    options.row_weights = gaussian_blur_weights;
                    options.column_weights = gaussian_blur_weights;
                    options.user_data = GaussianBlurOptions{radius, 0.001f};
                }
                options.edge_mode = edges[run % 3];
                const std::size_t n = size.w * size.h;
                const auto px = test_picture(size.w, size.h, static_cast<unsigned>(run));
                const auto before = std::vector<Px>(n, Px{-9, -9, -9, -9});
                auto source = picture(px, size.w, size.h, format);
                auto blurred = in_place ? source : picture(before, size.w, size.h, format);
                auto reference_source = picture(px, size.w, size.h, format);
                auto expected =
                    in_place ? reference_source : picture(before, size.w, size.h, format);
                const auto input = values(source);

                UnaryKernel blur(queue, source, blurred, options, ChannelsInput::Transform{}, false,
                                 {});
                blur.process();
                {
                    const GeneralPath general;
                    UnaryKernel(queue, reference_source, expected, options,
                                ChannelsInput::Transform{}, false, {})
                        .process();
                }
                const auto got = values(blurred);
                const auto want = values(expected);
                std::ostringstream where;
                where << size.w << "x" << size.h << " radius " << radius[0] << " " << radius[1]
                      << " " << radius[2] << " " << radius[3]
                      << (radii_case.gaussian ? " Gaussian" : " quadratic") << " edge "
                      << options.edge_mode << (in_place ? " in place" : " out of place")
                      << (format == TextureDesc::rgba16float ? " half" : " float");
                for (std::size_t i = 0; i < n; ++i) {
                    const float g[4] = {got[i].r, got[i].g, got[i].b, got[i].a};
                    const float e[4] = {want[i].r, want[i].g, want[i].b, want[i].a};
                    const float in[4] = {input[i].r, input[i].g, input[i].b, input[i].a};
                    for (int c = 0; c < 4; ++c) {
                        // Channels without a radius are the source's, bit for bit.
                        if (radius[static_cast<std::size_t>(c)] == 0.0f) {
                            ASSERT_EQ(g[c], in[c])
                                << where.str() << " texel " << i << " channel " << c;
                        }
                        if (g[c] == e[c]) continue;
                        // The sums may differ in their last bits (the compiler contracts
                        // products and sums in its own way in each kernel); a half float
                        // rounds that to the same value or to the next one.
                        const float tolerance = format == TextureDesc::rgba16float
                                                    ? half_step(e[c])
                                                    : 4e-7f * std::max(1.0f, std::fabs(e[c]));
                        ASSERT_LE(std::fabs(g[c] - e[c]), tolerance)
                            << where.str() << " texel " << i << " channel " << c << ": " << g[c]
                            << " against " << e[c];
                    }
                }
            }
        }
    }
}

TEST_F(Softening, KeptBlurFollowsNewPicturesAndRadii) {
    // One blur object over several frames: new pictures, in place after out of place, and new
    // radii (the one pass's tables are uploaded again only when they change).
    const std::size_t w = 70, h = 21;
    OpticalResolution blur(queue, {0.92f, 0.92f, 0.92f, 0.0f}, ChannelsInput::Transform{}, 0);
    int frame = 0;
    for (const std::array<float, 4> radius : {std::array<float, 4>{0.92f, 0.92f, 0.92f, 0.0f},
                                              std::array<float, 4>{0.92f, 0.92f, 0.92f, 0.0f},
                                              std::array<float, 4>{2.0f, 0.0f, 1.0f, 0.5f}}) {
        for (const bool in_place : {false, true}) {
            ++frame;
            blur.set_radius(radius);
            const auto px = test_picture(w, h, static_cast<unsigned>(100 + frame));
            auto source = texture(px, w, h);
            auto blurred = in_place ? source : blank_like(source);
            blur.Kernel::process(source, blurred);
            auto reference_source = texture(px, w, h);
            auto expected = in_place ? reference_source : blank_like(source);
            {
                const GeneralPath general;
                OpticalResolution(queue, reference_source, expected, radius,
                                  ChannelsInput::Transform{}, 0)
                    .process();
            }
            const auto got = pixels(blurred);
            const auto want = pixels(expected);
            for (std::size_t i = 0; i < w * h; ++i) {
                ASSERT_NEAR(got[i].r, want[i].r, 4e-7f * std::max(1.0f, std::fabs(want[i].r)))
                    << frame << " " << i;
                ASSERT_NEAR(got[i].g, want[i].g, 4e-7f) << frame << " " << i;
                ASSERT_NEAR(got[i].b, want[i].b, 4e-7f * 2.0f) << frame << " " << i;
                ASSERT_NEAR(got[i].a, want[i].a, 4e-7f) << frame << " " << i;
            }
        }
    }
}

// Film grain's resampler softening as it reads the source for one scope, or not.
struct FusedSoftening {
    explicit FusedSoftening(bool on) { grain::set_fused_softening(on); }
    ~FusedSoftening() { grain::set_fused_softening(true); }
};

// Film grain's resampler softens as it reads the source where the softening is the one-pass
// tile or a copy: the bytes of the softening as a pass of its own, then the resampler in place
// on it. Sizes: smaller than a group, odd, several groups both ways with partial ones.
// Canvases giving no softening (the copy), a one-tap table (the tile copies), three taps, a
// longer table, and one beyond the tile's reach (the pass of its own either way); the fast
// blur. Half and float pictures, out of place with and without an overscan mask and in place
// (the softening runs first), with and without a region. Both runs draw the same time values.
TEST_F(Softening, FilmGrainSoftensAsItReadsWithTheBytesOfTheSofteningPass) {
    struct Case {
        const char* name;
        float canvas;  // the canvas, times the picture
        bool no_size;  // the smallest grain: no softening radius
        int resolution_type;
    };
    const Case cases[] = {
        {"no softening", 1.0f, true, 0},      {"one tap", 3.0f, false, 0},
        {"three taps", 1.0f, false, 0},       {"longer table", 0.3f, false, 0},
        {"beyond the tile", 0.08f, false, 0}, {"fast blur", 1.0f, false, 1},
    };
    const Size2 sizes[] = {{13, 7}, {37, 21}, {70, 41}};
    unsigned run = 0;
    for (const auto& size : sizes) {
        const std::size_t w = size.w, h = size.h, n = w * h;
        auto mask_px = test_picture(w, h, 99);
        for (auto& p : mask_px) p = {std::fabs(p.r) / 4.5f, p.g, p.b / 2.0f, 1.0f};
        const auto mask = texture(mask_px, w, h);
        for (const auto& c : cases) {
            State state;
            state.grain_options.canvas_size = {static_cast<float>(w) * c.canvas,
                                               static_cast<float>(h) * c.canvas};
            if (c.no_size) state.grain_options.scale.value = state.grain_options.scale.min;
            state.grain_options.resolution_type = c.resolution_type;
            for (const auto format : {TextureDesc::rgba32float, TextureDesc::rgba16float}) {
                // out of place, out of place with a mask, in place with a mask
                for (int placement = 0; placement < 3; ++placement) {
                    ++run;
                    const bool in_place = placement == 2;
                    const bool masked = placement > 0;
                    std::shared_ptr<Region> region;
                    if (run % 3 == 0) {
                        region = std::make_shared<Region>();
                        region->origin = {0.25f, 0.125f};
                        region->size = {0.5f, 0.75f};
                    }
                    const auto px = test_picture(w, h, run);
                    const auto render = [&](bool fused) {
                        const FusedSoftening fusing(fused);
                        auto source = picture(px, w, h, format);
                        auto out = in_place ? source
                                            : picture(std::vector<Px>(n, Px{-9, -9, -9, -9}), w, h,
                                                      format);
                        grain::seed_time(run);
                        FilmGrainKernel stage(queue, state, source, out);
                        if (masked) stage.set_overscan_mask(mask);
                        if (region) stage.set_region(region);
                        stage.process();
                        return bytes_of(out);
                    };
                    const auto got = render(true);
                    const auto want = render(false);
                    ASSERT_EQ(got.size(), want.size());
                    const std::size_t texel = got.size() / n;
                    std::size_t first = n;
                    for (std::size_t i = 0; i < got.size() && first == n; ++i)
                        if (got[i] != want[i]) first = i / texel;
                    EXPECT_EQ(first, n)
                        << w << "x" << h << ", " << c.name
                        << (format == TextureDesc::rgba16float ? ", half" : ", float")
                        << (in_place ? ", in place" : ", out of place")
                        << (masked ? ", masked" : "") << (region ? ", region" : "")
                        << ": first differing texel (" << first % w << ", " << first / w << ")";
                }
            }
        }
    }
}

// In place, film grain softens first and its generator reads the softened picture: the bytes
// of its parts run one after the other in place (the softening, the generator over the
// softened picture, the resampler), though the stage softens into a picture of its own. Both
// softenings, half and float pictures, with and without an overscan mask.
TEST_F(Softening, FilmGrainInPlaceGivesTheBytesOfItsPartsRunInPlace) {
    const std::size_t w = 37, h = 21, n = w * h;
    auto mask_px = test_picture(w, h, 98);
    for (auto& p : mask_px) p = {std::fabs(p.r) / 4.5f, p.g, p.b / 2.0f, 1.0f};
    const auto mask = texture(mask_px, w, h);
    const auto placeholder = texture({Px{0, 0, 0, 1}}, 1, 1);
    unsigned run = 500;
    for (const int resolution_type : {0, 1}) {
        for (const auto format : {TextureDesc::rgba32float, TextureDesc::rgba16float}) {
            for (const bool masked : {false, true}) {
                ++run;
                State state;
                state.grain_options.canvas_size = {static_cast<float>(w) * 1.5f,
                                                   static_cast<float>(h) * 1.5f};
                state.grain_options.resolution_type = resolution_type;
                const auto px = test_picture(w, h, run);

                auto got = picture(px, w, h, format);
                grain::seed_time(run);
                FilmGrainKernel stage(queue, state, got, got);
                if (masked) stage.set_overscan_mask(mask);
                stage.process();

                auto want = picture(px, w, h, format);
                const auto o = make_grain_options(state);
                const float k = stage.canvas_scale(*want);
                const float radius = o.film_radius(k);
                ASSERT_GT(radius, 0.0f);
                if (resolution_type == 0) {
                    OpticalResolution(queue, want, want, radius, ChannelsInput::Transform{}, 0)
                        .process();
                } else {
                    FastBlur(queue, want, want, radius, 0, kDefaultWaitUntilCompleted, {})
                        .process();
                }
                const auto canvas =
                    grain::Canvas::Make(queue, static_cast<std::size_t>(static_cast<float>(w) * k),
                                        static_cast<std::size_t>(static_cast<float>(h) * k));
                grain::seed_time(run);
                FilmGrainGenerator(queue, o, want, canvas).process();
                impl::FilmGrainKernelImpl(queue, o, want, canvas, masked ? mask : placeholder)
                    .process();

                const auto a = bytes_of(got), b = bytes_of(want);
                ASSERT_EQ(a.size(), b.size());
                const std::size_t texel = a.size() / n;
                std::size_t first = n;
                for (std::size_t i = 0; i < a.size() && first == n; ++i)
                    if (a[i] != b[i]) first = i / texel;
                EXPECT_EQ(first, n) << (resolution_type ? "fast blur" : "optical resolution")
                                    << (format == TextureDesc::rgba16float ? ", half" : ", float")
                                    << (masked ? ", masked" : "") << ": first differing texel ("
                                    << first % w << ", " << first / w << ")";
            }
        }
    }
}

}  // namespace
}  // namespace kopravel::test
