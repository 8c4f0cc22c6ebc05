// The blur and morphology passes that work on several texels per work item
// (vector sums, straight split/merge, the merge's transfer in the column pass,
// morphology without an intermediate texture) against the element-by-element
// kernels they replace, which stay in the program: odd sizes, one-texel
// planes, every edge mode and launches of several work groups.
#include <cstring>
#include <memory>
#include <stdexcept>

#include "GpuFixture.h"
#include "kopravel/gpu/Blur.h"
#include "kopravel/gpu/BlurWeights.h"
#include "kopravel/gpu/Channels.h"
#include "kopravel/gpu/ImageOps.h"

using namespace kopravel;
using gpuops_test::max_difference;
using gpuops_test::noise;

namespace {

class VectorPathsTest : public gpuops_test::GpuTest {
protected:
    std::shared_ptr<MemoryHolder> plane(const std::vector<float>& values) const {
        return MemoryHolder::Make(queue, values.data(), values.size() * sizeof(float),
                                  TextureDesc::MemFlags::read_write);
    }

    static std::vector<float> floats(const std::shared_ptr<MemoryHolder>& memory) {
        std::vector<std::uint8_t> bytes;
        EXPECT_FALSE(memory->get_bytes(bytes));
        std::vector<float> out(bytes.size() / sizeof(float));
        std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
        return out;
    }

    // A texture of the given format holding `rgba` (converted on the device:
    // a half-float texture takes its texels' bytes as they are).
    std::shared_ptr<TextureHolder> picture_of(int w, int h, const std::vector<float>& rgba,
                                              TextureDesc::PixelFormat format) const {
        auto floats = texture(w, h, rgba);
        if (format == TextureDesc::rgba32float) return floats;
        auto out = texture(w, h, {}, format);
        PassKernel(queue, floats, out).process();
        return out;
    }

    // The texels of a texture of any float format as floats.
    std::vector<float> texels(const std::shared_ptr<TextureHolder>& t) const {
        if (t->get_desc().pixel_format == TextureDesc::rgba32float) return read(t);
        auto floats =
            texture(static_cast<int>(t->get_width()), static_cast<int>(t->get_height()), {});
        PassKernel(queue, t, floats).process();
        return read(floats);
    }

    // Largest difference relative to max(1, |b|).
    static float relative_difference(const std::vector<float>& a, const std::vector<float>& b) {
        EXPECT_EQ(a.size(), b.size());
        float m = 0.0f;
        for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
            if (std::isnan(a[i]) || std::isnan(b[i])) {
                if (std::isnan(a[i]) != std::isnan(b[i])) return INFINITY;
                continue;
            }
            if (a[i] == b[i]) continue;
            m = std::max(m, std::fabs(a[i] - b[i]) / std::max(1.0f, std::fabs(b[i])));
        }
        return m;
    }
};

std::vector<float> plane_noise(int w, int h, unsigned seed) {
    auto rgba = noise(w, h, seed);
    rgba.resize(static_cast<std::size_t>(w * h));
    return rgba;
}

struct ConvolveCase {
    int w, h, size, address;
};

}  // namespace

TEST_F(VectorPathsTest, FourWideConvolutionEqualsTheElementKernels) {
    // Widths around multiples of four (the last group of a row is partial),
    // rows and columns of one element, tables wider than the plane, an even
    // table and no table; 517 x 70 covers several work groups both ways.
    const ConvolveCase cases[] = {
        {1, 1, 3, KPRV_ADDRESS_CLAMP},     {2, 5, 3, KPRV_ADDRESS_WRAP},
        {3, 1, 11, KPRV_ADDRESS_BORDER},   {5, 7, 11, KPRV_ADDRESS_WRAP},
        {13, 9, 4, KPRV_ADDRESS_CLAMP},    {13, 9, 1, KPRV_ADDRESS_BORDER},
        {29, 3, 0, KPRV_ADDRESS_CLAMP},    {31, 33, 23, KPRV_ADDRESS_BORDER},
        {517, 70, 11, KPRV_ADDRESS_CLAMP}, {517, 70, 35, KPRV_ADDRESS_WRAP},
    };
    Function row(queue, "kernel_convolve_horizontal", false, "");
    Function column(queue, "kernel_convolve_vertical", false, "");
    Function row4(queue, "kernel_convolve_horizontal4", false, "");
    Function column4(queue, "kernel_convolve_vertical4", false, "");
    for (const auto& c : cases) {
        std::vector<float> table;
        make_gaussian_weights(table, std::max(c.size, 1), 0.3f * static_cast<float>(c.size) + 0.5f);
        auto weights = plane(table);
        auto in = plane(plane_noise(c.w, c.h, static_cast<unsigned>(c.w * 31 + c.size)));
        for (bool rows : {true, false}) {
            auto expected = plane(std::vector<float>(c.w * c.h, -1.0f));
            auto actual = plane(std::vector<float>(c.w * c.h, -2.0f));
            auto run = [&](Function& f, const std::shared_ptr<MemoryHolder>& out, bool wide) {
                f.execute([&](CommandEncoder& e) {
                    e.set(in, 0);
                    e.set(out, 1);
                    e.set(c.w, 2);
                    e.set(c.h, 3);
                    e.set(weights, 4);
                    e.set(c.size, 5);
                    e.set(c.address, 6);
                    e.set(std::int32_t{0}, 7);
                    if (wide) {
                        e.set(1.0f, 8);
                        e.set(0.0f, 9);
                        e.set(std::int32_t{KPRV_None}, 10);
                        e.set(std::int32_t{KPRV_log_linear}, 11);
                    }
                    const std::size_t across = wide ? (c.w + 3) / 4 : c.w;
                    return CommandEncoder::Size{across, static_cast<std::size_t>(c.h), 1};
                });
            };
            run(rows ? row : column, expected, false);
            run(rows ? row4 : column4, actual, true);
            EXPECT_LE(relative_difference(floats(actual), floats(expected)), 1e-6f)
                << c.w << "x" << c.h << " size " << c.size << " address " << c.address
                << (rows ? " rows" : " columns");
        }
    }
}

TEST_F(VectorPathsTest, ColumnPassTransferEqualsTheMergeTransfer) {
    // The column pass with the transfer switched on gives, element by element,
    // what the merge's transfer gives to the plain column pass.
    const int w = 23, h = 6;
    std::vector<float> table;
    make_gaussian_weights(table, 5, 1.2f);
    auto weights = plane(table);
    auto values = plane_noise(w, h, 5);
    for (auto& v : values) v = 0.05f + 2.0f * v;
    auto in = plane(values);
    struct Transfer {
        std::int32_t type, direction;
        float slope, offset;
    };
    const Transfer transfers[] = {{KPRV_log_linear, KPRV_Inverse, 6.35f, 1.0f},
                                  {KPRV_log_linear, KPRV_Forward, 3.35f, 1.0f},
                                  {KPRV_log_linear, KPRV_Inverse, 0.0f, 1.0f},
                                  {KPRV_pow_linear, KPRV_Inverse, 2.2f, 0.0f},
                                  {KPRV_pow_linear, KPRV_Forward, 0.5f, 0.0f}};
    Function column(queue, "kernel_convolve_vertical4", false, "");
    Function merge(queue, "one_channel_to_image", false, "");
    for (const auto& t : transfers) {
        auto run = [&](const std::shared_ptr<MemoryHolder>& out, std::int32_t on) {
            column.execute([&](CommandEncoder& e) {
                e.set(in, 0);
                e.set(out, 1);
                e.set(w, 2);
                e.set(h, 3);
                e.set(weights, 4);
                e.set(std::int32_t{5}, 5);
                e.set(std::int32_t{KPRV_ADDRESS_CLAMP}, 6);
                e.set(on, 7);
                e.set(t.slope, 8);
                e.set(t.offset, 9);
                e.set(t.direction, 10);
                e.set(t.type, 11);
                return CommandEncoder::Size{(w + 3) / 4, static_cast<std::size_t>(h), 1};
            });
        };
        auto fused = plane(std::vector<float>(w * h, 0.0f));
        auto plain = plane(std::vector<float>(w * h, 0.0f));
        run(fused, 1);
        run(plain, 0);
        auto picture = texture(w, h, std::vector<float>(w * h * 4, 0.0f));
        merge.execute([&](CommandEncoder& e) {
            e.set(picture, 0);
            e.set(picture, 1);
            e.set(plain, 2);
            e.set(w, 3);
            e.set(h, 4);
            e.set(std::int32_t{2}, 5);
            e.set(t.slope, 6);
            e.set(t.offset, 7);
            e.set(std::int32_t{1}, 8);
            e.set(t.direction, 9);
            e.set(t.type, 10);
            return CommandEncoder::Size{static_cast<std::size_t>(w), static_cast<std::size_t>(h),
                                        1};
        });
        const auto rgba = read(picture);
        std::vector<float> expected(w * h);
        for (int i = 0; i < w * h; ++i) expected[i] = rgba[i * 4 + 2];
        EXPECT_LE(relative_difference(floats(fused), expected), 1e-6f)
            << t.type << " " << t.direction << " " << t.slope;
    }
}

TEST_F(VectorPathsTest, StraightSplitAndMergeEqualThePerChannelKernels) {
    // Planes of the picture's size (the straight paths), one channel without a
    // plane, log transfers both ways with a zero slope on one channel.
    const int w = 133, h = 35;
    auto picture = noise(w, h, 9);
    for (auto& v : picture) v = 0.02f + v;
    auto source = picture_of(w, h, picture, TextureDesc::rgba16float);
    const ChannelActive active{1, 1, 0, 1};
    // Transfers on the first two channels only take a narrower vector.
    const std::array<std::int32_t, 4> switches[] = {{1, 1, 1, 0}, {1, 1, 0, 0}, {0, 1, 0, 1}};
    for (const auto& enabled : switches)
        for (std::int32_t direction : {KPRV_Forward, KPRV_Inverse}) {
            ChannelsInput::Transform transform;
            transform.type = KPRV_log_linear;
            transform.slope = math::float4{6.35f, 0.0f, 2.0f, 1.5f};
            transform.offset = math::float4{1.0f, 1.0f, 0.5f, 0.25f};
            transform.enabled = enabled;
            transform.direction = direction;
            ChannelsInput input(queue, source, transform, ChannelScales{}, active, false, "");
            input.process();
            auto holder = input.get_channels();
            Function split(queue, "image_to_one_channel", false, "");
            Function copy(queue, "swap_channels_kernel", false, "");
            Function merge(queue, "one_channel_to_image", false, "");
            auto expected = texture(w, h, std::vector<float>(w * h * 4, 0.25f));
            for (std::size_t i : {0u, 1u, 3u}) {
                auto mine = plane(std::vector<float>(w * h, 0.0f));
                auto theirs = plane(std::vector<float>(w * h, 0.0f));
                gpuops_test::split_one_channel(split, source, theirs, w, h, i, transform);
                gpuops_test::copy_plane(copy, holder->get_memory(i), mine, w, h);
                EXPECT_LE(relative_difference(floats(mine), floats(theirs)), 1e-6f)
                    << "split of channel " << i << " direction " << direction << " switches "
                    << enabled[0] << enabled[1] << enabled[2] << enabled[3];
                gpuops_test::merge_one_channel(merge, expected, holder->get_memory(i), w, h, i,
                                               transform);
            }
            auto merged = texture(w, h, std::vector<float>(w * h * 4, 0.25f));
            ChannelsOutput(queue, merged, holder, transform, false, "").process();
            EXPECT_LE(relative_difference(read(merged), read(expected)), 1e-6f) << direction;
        }
}

TEST_F(VectorPathsTest, GaussianBlurEqualsSplitElementPassesAndMerge) {
    // The halation's glow blur (log transfer on red and green). In place with
    // a large radius on alpha (a reduced plane: red and green take the
    // transfer in their column pass, alpha keeps it in the merge); out of
    // place with red and green alone (column passes and merge in one pass, the
    // other channels from the source). Two frames each through the kept
    // planes. The same chain from the element kernels with the whole transfer
    // in the merge must agree.
    const int w = 141, h = 37;
    const auto picture = noise(w, h, 17);
    struct Case {
        std::array<float, 4> radius;
        bool in_place;
        std::int32_t edge_mode;
    };
    const Case cases[] = {{{3.86f, 1.93f, 0.0f, 40.0f}, true, KPRV_ADDRESS_CLAMP},
                          {{3.86f, 1.93f, 0.0f, 0.0f}, false, KPRV_ADDRESS_BORDER}};
    ChannelsInput::Transform transform;
    transform.type = KPRV_log_linear;
    transform.slope = math::float4{9.5f, 6.5f, 4.0f, 2.0f};
    transform.offset = math::float4{1.0f, 1.0f, 1.0f, 0.5f};
    transform.enabled = {1, 1, 0, 1};
    transform.direction = KPRV_Forward;
    auto inverse = transform;
    inverse.direction = KPRV_Inverse;
    Function row(queue, "kernel_convolve_horizontal", false, "");
    Function column(queue, "kernel_convolve_vertical", false, "");
    for (const auto& c : cases) {
        auto source = texture(w, h, picture);
        auto blurred = c.in_place ? source : texture(w, h, noise(w, h, 18));
        GaussianBlur blur(queue, source, blurred, c.radius, ChannelsInput::Transform{}, c.edge_mode,
                          1e-8f, false, "");
        blur.set_transform(transform);
        blur.process();
        blur.Kernel::process(source, blurred);  // a second frame through the kept planes

        auto reference_source = texture(w, h, picture);
        auto expected = c.in_place ? reference_source : texture(w, h, noise(w, h, 18));
        GaussianBlurOptions options{c.radius, 1e-8f};
        ChannelScales scales{};
        ChannelActive active{};
        std::array<std::vector<float>, 4> tables;
        for (int i = 0; i < 4; ++i) {
            const float s = gaussian_blur_weights(i, tables[i], options);
            scales[i] = {s, s};
            active[i] = tables[i].empty() ? 0 : 1;
        }
        for (int frame = 0; frame < 2; ++frame) {
            ChannelsInput input(queue, reference_source, transform, scales, active, false, "");
            input.process();
            auto holder = input.get_channels();
            for (std::size_t i = 0; i < 4; ++i) {
                if (!holder->get_memory(i)) continue;
                const auto pw = static_cast<std::int32_t>(holder->get_width(i));
                const auto ph = static_cast<std::int32_t>(holder->get_height(i));
                auto weights = plane(tables[i]);
                auto temp = plane(std::vector<float>(pw * ph, 0.0f));
                auto pass = [&](Function& f, const std::shared_ptr<MemoryHolder>& from,
                                const std::shared_ptr<MemoryHolder>& to) {
                    f.execute([&](CommandEncoder& e) {
                        e.set(from, 0);
                        e.set(to, 1);
                        e.set(pw, 2);
                        e.set(ph, 3);
                        e.set(weights, 4);
                        e.set(static_cast<std::int32_t>(tables[i].size()), 5);
                        e.set(c.edge_mode, 6);
                        e.set(static_cast<std::int32_t>(i), 7);
                        return CommandEncoder::Size{static_cast<std::size_t>(pw),
                                                    static_cast<std::size_t>(ph), 1};
                    });
                };
                pass(row, holder->get_memory(i), temp);
                pass(column, temp, holder->get_memory(i));
            }
            ChannelsOutput output(queue, expected, holder, inverse, false, "");
            if (!c.in_place) output.set_base(reference_source);
            output.process();
        }
        // The transfer back blends v + (t - v) with the plane value v, so its
        // result moves in steps of v's last bit (up to 2^-17 for the planes
        // here): a last-bit difference of a sum (the four-wide passes add in
        // their own order) shows as one such step.
        const auto a = read(blurred);
        const auto b = read(expected);
        EXPECT_LE(max_difference(a, b), 2e-5f) << c.in_place;
        EXPECT_GT(max_difference(a, picture), 0.1f);  // the blur did run
        if (!c.in_place) {
            for (std::size_t i = 2; i < a.size(); i += 4) {
                ASSERT_EQ(a[i], picture[i]) << "blue comes from the source, " << i;
            }
        }
    }
}

TEST_F(VectorPathsTest, MorphologyEqualsTheTexelKernels) {
    // Half-float and float inputs (the second takes the intermediate texture),
    // the destination of the source's size or another, one and two iterations,
    // values outside [0, 1]; 517 x 70 covers several work groups both ways.
    struct Case {
        int sw, sh, dw, dh, size, iterations;
        TextureDesc::PixelFormat format;
    };
    const Case cases[] = {
        {517, 70, 517, 70, 5, 1, TextureDesc::rgba16float},
        {517, 70, 517, 70, 4, 2, TextureDesc::rgba32float},
        {7, 5, 7, 5, 6, 2, TextureDesc::rgba16float},
        {1, 9, 1, 9, 2, 1, TextureDesc::rgba16float},
        {9, 1, 9, 1, 3, 1, TextureDesc::rgba16float},
        {11, 8, 9, 13, 2, 2, TextureDesc::rgba16float},
        {11, 8, 9, 13, 3, 1, TextureDesc::rgba32float},
        {13, 6, 13, 6, 1, 2, TextureDesc::rgba16float},
        {13, 6, 9, 4, 1, 1, TextureDesc::rgba32float},
    };
    for (const auto& c : cases)
        for (bool erode : {false, true}) {
            auto values = noise(c.sw, c.sh, static_cast<unsigned>(c.sw + c.size));
            for (auto& v : values) v = 3.0f * v - 1.0f;
            auto source = picture_of(c.sw, c.sh, values, c.format);
            auto destination =
                picture_of(c.dw, c.dh, std::vector<float>(c.dw * c.dh * 4, 0.5f), c.format);
            if (erode)
                ErodeKernel(queue, source, destination, c.size, c.iterations, false, "").process();
            else
                DilateKernel(queue, source, destination, c.size, c.iterations, false, "").process();

            // Row and column passes of the texel kernels through a half-float texture.
            auto expected =
                picture_of(c.dw, c.dh, std::vector<float>(c.dw * c.dh * 4, 0.5f), c.format);
            auto temporary = texture(c.dw, c.dh, {}, TextureDesc::rgba16float);
            Function texel(queue, erode ? "kernel_erode" : "kernel_dilate", false, "");
            auto pass = [&](const std::shared_ptr<TextureHolder>& from,
                            const std::shared_ptr<TextureHolder>& to, std::int32_t sx,
                            std::int32_t sy) {
                texel.execute([&](CommandEncoder& e) {
                    e.set(from, 0);
                    e.set(to, 1);
                    e.set(static_cast<std::int32_t>(c.size), 2);
                    const std::int32_t step[2] = {sx, sy};
                    e.set(step, sizeof step, 3);
                    return CommandEncoder::Size{to->get_width(), to->get_height(), 1};
                });
            };
            for (int i = 0; i < c.iterations; ++i) {
                pass(i == 0 ? source : expected, temporary, 1, 0);
                pass(temporary, expected, 0, 1);
            }
            const auto mine = texels(destination), theirs = texels(expected);
            EXPECT_EQ(mine, theirs) << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh
                                    << " size " << c.size << " erode " << erode;

            // The same from the staged input the caller fills (here a float4 copy of the
            // source, whose format is the destination's), into a destination of its own.
            auto staged =
                picture_of(c.dw, c.dh, std::vector<float>(c.dw * c.dh * 4, 0.5f), c.format);
            std::unique_ptr<MorphKernel> morph;
            if (erode)
                morph = std::make_unique<ErodeKernel>(queue, nullptr, staged, c.size, c.iterations,
                                                      false, "");
            else
                morph = std::make_unique<DilateKernel>(queue, nullptr, staged, c.size,
                                                       c.iterations, false, "");
            const auto input = morph->staging(c.sw, c.sh);
            Function copy(queue, "kernel_texture_to_buffer", false, "");
            copy.execute([&](CommandEncoder& e) {
                e.set(source, 0);
                e.set(input, 1);
                return CommandEncoder::Size{source->get_width(), source->get_height(), 1};
            });
            morph->process_staged();
            EXPECT_EQ(texels(staged), theirs) << "staged " << c.sw << "x" << c.sh << " -> " << c.dw
                                              << "x" << c.dh << " size " << c.size << " erode "
                                              << erode;
        }
}

TEST_F(VectorPathsTest, StagedMorphologyNeedsItsBuffer) {
    // Running before the buffer is asked for, or after asking for one too small for the
    // destination set since, is refused rather than reading past the buffer.
    auto destination = texture(9, 4, {}, TextureDesc::rgba16float);
    DilateKernel dilate(queue, nullptr, destination, 2, 1, false, "");
    EXPECT_THROW(dilate.process_staged(), std::logic_error);
    dilate.staging(9, 4);
    dilate.set_destination(texture(30, 20, {}, TextureDesc::rgba16float));
    EXPECT_THROW(dilate.process_staged(), std::logic_error);
    EXPECT_THROW(dilate.staging(0, 4), std::logic_error);
}

TEST_F(VectorPathsTest, FourWideMergeEqualsTheTexelMerge) {
    // Planes at half and quarter size (merged through their horizontal halves)
    // beside a full-size plane, 601 texels wide (two work groups of four-texel
    // items and a partial last item); power and log transfers on two channels
    // (the narrow vector), on three, and none. The reference is the merge
    // kernel of one texel per item on the same horizontal halves.
    const int w = 601, h = 23;
    const auto picture = noise(w, h, 33);
    ChannelScales scales{};
    scales[0] = {0.5f, 0.5f};
    scales[1] = {0.25f, 0.25f};
    const ChannelActive active{1, 1, 1, 0};
    ChannelsInput input(queue, texture(w, h, picture), ChannelsInput::Transform{}, scales, active,
                        false, "");
    input.process();
    auto holder = input.get_channels();
    std::array<std::int32_t, 4> widths{}, heights{};
    std::array<std::shared_ptr<MemoryHolder>, 4> inputs{};
    Function rows(queue, "channel_rows_bicubic", false, "");
    for (std::size_t i = 0; i < 3; ++i) {
        widths[i] = static_cast<std::int32_t>(holder->get_width(i));
        heights[i] = static_cast<std::int32_t>(holder->get_height(i));
        inputs[i] = holder->get_memory(i);
        if (i == 2) continue;
        inputs[i] = plane(std::vector<float>(w * (heights[i] + 4), 0.0f));
        rows.execute([&](CommandEncoder& e) {
            e.set(holder->get_memory(i), 0);
            e.set(widths[i], 1);
            e.set(heights[i], 2);
            e.set(inputs[i], 3);
            e.set(w, 4);
            return CommandEncoder::Size{static_cast<std::size_t>(w),
                                        static_cast<std::size_t>(heights[i] + 4), 1};
        });
    }
    inputs[3] = inputs[2];
    struct Transfer {
        std::int32_t type;
        std::array<std::int32_t, 4> enabled;
    };
    const Transfer transfers[] = {{KPRV_pow_linear, {1, 1, 0, 0}},
                                  {KPRV_pow_linear, {1, 1, 1, 0}},
                                  {KPRV_log_linear, {1, 1, 0, 0}},
                                  {KPRV_log_linear, {0, 0, 0, 0}}};
    Function texel(queue, "channels_to_image", false, "");
    for (const auto& t : transfers) {
        ChannelsInput::Transform transform;
        transform.type = t.type;
        transform.slope = math::float4{2.2f, 0.5f, 1.8f, 1.0f};
        transform.offset = math::float4{1.0f, 0.5f, 1.0f, 1.0f};
        transform.enabled = t.enabled;
        transform.direction = KPRV_Inverse;
        auto expected = texture(w, h, std::vector<float>(w * h * 4, 0.5f));
        texel.execute([&](CommandEncoder& e) {
            e.set(expected, 0);
            e.set(expected, 1);
            for (unsigned i = 0; i < 4; ++i) e.set(inputs[i], 2 + i);
            e.set(widths.data(), sizeof widths, 6);
            e.set(heights.data(), sizeof heights, 7);
            e.set(std::int32_t{7}, 8);
            e.set(transform.slope, 9);
            e.set(transform.offset, 10);
            e.set(transform.enabled.data(), sizeof transform.enabled, 11);
            e.set(transform.direction, 12);
            e.set(transform.type, 13);
            e.set(std::int32_t{3}, 14);
            return CommandEncoder::Size{static_cast<std::size_t>(w), static_cast<std::size_t>(h),
                                        1};
        });
        auto merged = texture(w, h, std::vector<float>(w * h * 4, 0.5f));
        ChannelsOutput(queue, merged, holder, transform, false, "").process();
        EXPECT_LE(relative_difference(read(merged), read(expected)), 1e-6f)
            << t.type << " " << t.enabled[0] << t.enabled[1] << t.enabled[2];
    }
}

TEST_F(VectorPathsTest, BlurPairInPlaceEqualsTheTwoBlurs) {
    // GaussianBlur::process_twice against the two blurs run one after the
    // other. The halation's glow transforms (log transfer of red and green,
    // out and back in with other slopes) on float and half-float pictures;
    // widths that are not multiples of four, one row, several work groups both
    // ways, every edge mode, tables of 3 to about 40 taps, alpha blurred
    // without a transfer, a second transfer switched on for a channel without
    // a plane. The pair feeds the second blur straight from the first one's
    // column passes unless a plane of the second is smaller than the picture
    // or the two blur different channels; the half-float picture's rounding
    // between the blurs is kept, so the results agree on both formats.
    auto glow = [](float r, float g, float b, std::array<std::int32_t, 4> enabled) {
        ChannelsInput::Transform t;
        t.type = KPRV_log_linear;
        t.slope = math::float4{r, g, b, 0.0f};
        t.offset = math::float4{1.0f, 1.0f, 1.0f, 0.0f};
        t.enabled = enabled;
        t.direction = KPRV_Forward;
        return t;
    };
    const float p1 = 1.5f;
    const auto first = glow(6.35f * p1, 4.35f * p1, 4.0f, {1, 1, 0, 0});
    const auto second = glow(3.35f, 2.35f, 1.0f, {1, 1, 0, 0});
    const auto second_blue = glow(3.35f, 2.35f, 1.0f, {1, 1, 1, 0});
    struct Case {
        int w, h;
        TextureDesc::PixelFormat format;
        std::int32_t edge_mode;
        std::array<float, 4> radius, next_radius;
        ChannelsInput::Transform next;
        bool joined;
    };
    const auto f32 = TextureDesc::rgba32float, f16 = TextureDesc::rgba16float;
    const Case cases[] = {
        {13, 9, f32, KPRV_ADDRESS_CLAMP, {3.86f, 1.93f, 0, 0}, {5.79f, 2.9f, 0, 0}, second, true},
        {3, 1, f32, KPRV_ADDRESS_WRAP, {3.86f, 1.93f, 0, 0}, {5.79f, 2.9f, 0, 0}, second, true},
        {517,
         70,
         f32,
         KPRV_ADDRESS_WRAP,
         {1.0f, 9.0f, 0, 2.5f},
         {2.5f, 12.0f, 0, 1.0f},
         second_blue,
         true},
        {517,
         70,
         f16,
         KPRV_ADDRESS_BORDER,
         {3.86f, 1.93f, 0, 0},
         {5.79f, 2.9f, 0, 0},
         second,
         true},
        {131,
         37,
         f16,
         KPRV_ADDRESS_CLAMP,
         {3.86f, 1.93f, 0, 0},
         {40.0f, 2.9f, 0, 0},
         second,
         false},
        {61, 5, f32, KPRV_ADDRESS_CLAMP, {3.86f, 1.93f, 0, 0}, {5.79f, 0, 0, 0}, second, false},
    };
    unsigned seed = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.w << "x" << c.h << " format " << c.format << " edge " << c.edge_mode);
        const auto picture = noise(c.w, c.h, ++seed);
        auto pair = picture_of(c.w, c.h, picture, c.format);
        GaussianBlur blur(queue, pair, pair, c.radius, ChannelsInput::Transform{}, c.edge_mode,
                          1e-8f, false, "");
        blur.set_transform(first);
        EXPECT_EQ(blur.process_twice(pair, c.next, c.next_radius), c.joined);

        auto one_by_one = picture_of(c.w, c.h, picture, c.format);
        GaussianBlur reference(queue, one_by_one, one_by_one, c.radius, ChannelsInput::Transform{},
                               c.edge_mode, 1e-8f, false, "");
        reference.set_transform(first);
        reference.process();
        reference.set_transform(c.next);
        reference.set_radius(c.next_radius);
        reference.process();

        const auto a = texels(pair), b = texels(one_by_one),
                   before = texels(picture_of(c.w, c.h, picture, c.format));
        EXPECT_LE(relative_difference(a, b), 1e-6f);
        EXPECT_GT(max_difference(a, before), 0.05f);  // the blurs did run
        for (std::size_t i = 0; i < a.size(); ++i) {
            const bool blurred = c.radius[i % 4] != 0.0f || c.next_radius[i % 4] != 0.0f;
            if (!blurred) {
                ASSERT_EQ(a[i], before[i]) << "texel " << i / 4 << " keeps channel " << i % 4;
            }
        }
    }
}
