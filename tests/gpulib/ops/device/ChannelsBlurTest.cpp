/*
 * Splits pictures into one plane per active channel, blurs them and merges them back on the
 * device, and compares the result with a CPU reference or with the source itself. ChannelsInput
 * fills its holder when process runs, and ChannelsOutput writes that holder into a texture; the
 * blurs go from one texture to another. References are built from the same radius and weight rule
 * as the device run, while constant pictures, a single bright texel and marker fill values show
 * losses at edges and untouched texels.
 */
#include "GpuFixture.h"
#include "Reference.h"
#include "kopravel/gpu/Blur.h"
#include "kopravel/gpu/Channels.h"

#include <cstring>
#include <utility>

using namespace kopravel;
using gpuops_test::max_difference;
using gpuops_test::noise;
using gpuops_test::Picture;

namespace {

class ChannelsTest : public gpuops_test::GpuTest {};
class BlurTest : public gpuops_test::GpuTest {};

constexpr ChannelActive kAll{1, 1, 1, 1};
constexpr ChannelScales kFull{};

}  // namespace

TEST_F(ChannelsTest, SplitAndMergeRoundTripExactly) {
    const auto picture = noise(7, 5);
    auto source = texture(7, 5, picture);
    ChannelsInput input(queue, source, ChannelsInput::Transform{}, kFull, kAll, false, "");
    input.process();
    auto holder = input.get_channels();
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->get_memory(1)->get_length(), 7u * 5u * 4u);

    auto destination = blank(7, 5);
    ChannelsOutput output(queue, destination, holder, ChannelsInput::Transform{}, false, "");
    output.process();
    // Equality is exact: with no scaling and no transfer the values are only moved, so a rounding
    // step anywhere would fail here.
    EXPECT_EQ(read(destination), picture);
    EXPECT_THROW(holder->get_width(4), std::out_of_range);
}

TEST_F(ChannelsTest, ScaledAndInactiveChannels) {
    ChannelsDesc desc;
    desc.width = 1001;
    desc.height = 1001;
    desc.scale[0] = {0.5f, 0.5f};
    desc.scale[2] = {0.25f, 1.0f};
    auto holder = ChannelsHolder::Make(queue, desc, ChannelActive{1, 0, 1, 1});
    // Sizes drop the fraction: 1001 * 0.5 = 500.5 gives 500, and 1001 * 0.25 = 250.25 gives 250.
    EXPECT_EQ(holder->get_width(0), 500u);
    EXPECT_EQ(holder->get_height(0), 500u);
    EXPECT_EQ(holder->get_width(2), 250u);
    EXPECT_EQ(holder->get_height(2), 1001u);
    EXPECT_FALSE(holder->get_memory(1));
    EXPECT_EQ(holder->get_memory(0)->get_length(), 500u * 500u * 4u);

    // An inactive channel is neither split nor written back.
    const auto picture = noise(6, 4, 3);
    ChannelsInput input(queue, texture(6, 4, picture), ChannelsInput::Transform{}, kFull,
                        ChannelActive{1, 0, 1, 1}, false, "");
    input.process();
    // 0.75 marks what the merge leaves alone: green keeps it because its channel is inactive,
    // while red and alpha take the source's values.
    auto destination = texture(6, 4, std::vector<float>(6 * 4 * 4, 0.75f));
    ChannelsOutput(queue, destination, input.get_channels(), ChannelsInput::Transform{}, false, "")
        .process();
    const auto out = read(destination);
    EXPECT_EQ(out[0], picture[0]);
    EXPECT_EQ(out[1], 0.75f);
    EXPECT_EQ(out[4 * 5 + 3], picture[4 * 5 + 3]);
}

TEST_F(ChannelsTest, NewSourceOfTheSameSizeKeepsTheBuffers) {
    ChannelsInput input(queue, blank(4, 4), ChannelsInput::Transform{}, kFull, kAll, false, "");
    input.process();
    auto first = input.get_channels();
    // A source of the same size keeps the holder, so one fetched earlier is still the current one.
    // Another size drops it at once, and get_channels gives nothing until the next process has
    // built planes of the new size.
    input.set_source(blank(4, 4));
    EXPECT_EQ(input.get_channels(), first);
    input.set_source(blank(5, 4));
    EXPECT_FALSE(input.get_channels());
    input.process();
    EXPECT_EQ(input.get_channels()->get_width(0), 5u);
}

TEST_F(ChannelsTest, PowerTransferWithSlopeZeroGivesOne) {
    ChannelsInput::Transform transform;
    transform.type = KPRV_pow_linear;
    // Slope and offset keep their defaults. With them the power transfer has to turn every value
    // into 1, whatever the noise holds.
    transform.enabled = {1, 1, 1, 1};
    transform.direction = KPRV_Forward;
    ChannelsInput input(queue, texture(3, 3, noise(3, 3)), transform, kFull, kAll, false, "");
    input.process();
    // Channel planes are device-only: read them back through a merge without transfer.
    auto destination = blank(3, 3);
    ChannelsOutput(queue, destination, input.get_channels(), ChannelsInput::Transform{}, false, "")
        .process();
    for (float v : read(destination)) EXPECT_FLOAT_EQ(v, 1.0f);
}

struct EdgeCase {
    int mode;
    const char* name;
};

class GaussianEdgeModes : public BlurTest, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(GaussianEdgeModes, MatchesTheReferenceAndKeepsAConstantPicture) {
    const int mode = GetParam().mode;
    const int w = 24, h = 17;
    Picture p{w, h, noise(w, h, 7)};
    auto destination = blank(w, h);
    GaussianBlur blur(queue, texture(w, h, p.rgba), destination,
                      std::array<float, 4>{3.0f, 5.0f, 1.0f, 0.0f}, ChannelsInput::Transform{},
                      mode, 0.001f, false, "");
    blur.process();
    std::array<std::vector<float>, 4> weights;
    // The options repeat the radii and the 0.001 given to the blur; with other values the
    // reference would describe another kernel. The radii differ between channels so that mixed-up
    // weights show, and alpha has radius 0.
    GaussianBlurOptions options{{3.0f, 5.0f, 1.0f, 0.0f}, 0.001f};
    for (int c = 0; c < 4; ++c) gaussian_blur_weights(c, weights[c], options);
    EXPECT_LT(max_difference(read(destination),
                             gpuops_test::gaussian_reference(p, weights, mode, p.rgba)),
              1e-5f);

    // A constant picture stays constant (in border mode away from the edges).
    GaussianBlur flat(queue, texture(w, h, std::vector<float>(w * h * 4, 0.6f)), destination,
                      std::array<float, 4>{4.0f, 4.0f, 4.0f, 4.0f}, ChannelsInput::Transform{},
                      mode, 0.001f, false, "");
    flat.process();
    const auto out = read(destination);
    // In border mode the margin of 8 leaves columns 8 to 15 of row 8 in the 24 x 17 picture,
    // texels with at least 8 neighbours on every side. The other modes compare the whole picture.
    const int margin = mode == KPRV_ADDRESS_BORDER ? 8 : 0;
    for (int y = margin; y < h - margin; ++y)
        for (int x = margin; x < w - margin; ++x)
            ASSERT_NEAR(out[(y * w + x) * 4 + 1], 0.6f, 1e-5f) << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Modes, GaussianEdgeModes,
                         ::testing::Values(EdgeCase{KPRV_ADDRESS_CLAMP, "clamp"},
                                           EdgeCase{KPRV_ADDRESS_BORDER, "border"},
                                           EdgeCase{KPRV_ADDRESS_WRAP, "mirror"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BlurTest, MirrorOnAPlaneNarrowerThanHalfTheKernelStaysInside) {
    // Radius 10: 23 weights, half the kernel (11) is wider than the 3-pixel plane.
    const int w = 3, h = 2;
    Picture p{w, h, noise(w, h, 11)};
    auto destination = blank(w, h);
    // At column 0 the kernel reaches to -11. One reflection of that lands at 10 or 11, still
    // outside the three columns, so the index has to be folded until it fits.
    GaussianBlur blur(queue, texture(w, h, p.rgba), destination, 10.0f, ChannelsInput::Transform{},
                      KPRV_ADDRESS_WRAP, 0.001f, false, "");
    blur.process();
    std::array<std::vector<float>, 4> weights;
    // A single radius given to the constructor applies to the colours and leaves alpha alone, so
    // the reference has 0 as its fourth radius and the loop stops after three channels.
    GaussianBlurOptions options{{10.0f, 10.0f, 10.0f, 0.0f}, 0.001f};
    for (int c = 0; c < 3; ++c) gaussian_blur_weights(c, weights[c], options);
    const auto out = read(destination);
    EXPECT_LT(
        max_difference(out, gpuops_test::gaussian_reference(p, weights, KPRV_ADDRESS_WRAP, p.rgba)),
        1e-5f);
    for (float v : out) {
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 1.0f);
    }
}

TEST_F(BlurTest, GaussianImpulseResponseIsTheWeightTable) {
    const int w = 21, h = 21;
    std::vector<float> impulse(w * h * 4, 0.0f);
    // One bright texel at (10, 10) makes the output the product of the row and column weights
    // around it. It lies 10 texels from every edge and the rest is 0, so clamped reads add
    // nothing.
    impulse[(10 * w + 10) * 4] = 1.0f;
    auto destination = blank(w, h);
    GaussianBlur blur(queue, texture(w, h, impulse), destination, 4.0f, ChannelsInput::Transform{},
                      KPRV_ADDRESS_CLAMP, 0.001f, false, "");
    blur.process();
    std::vector<float> weights;
    gaussian_blur_weights(0, weights, GaussianBlurOptions{{4.0f, 0, 0, 0}, 0.001f});
    const int reach = static_cast<int>(weights.size()) / 2;
    const auto out = read(destination);
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            const int x = 10 + dx, y = 10 + dy;
            if (x < 0 || y < 0 || x >= w || y >= h) continue;
            ASSERT_NEAR(out[(y * w + x) * 4], weights[reach + dx] * weights[reach + dy], 1e-6f)
                << dx << "," << dy;
        }
}

TEST_F(BlurTest, LargeRadiusBlursAtReducedResolution) {
    const int w = 64, h = 48;
    auto destination = blank(w, h);
    GaussianBlur blur(queue, texture(w, h, std::vector<float>(w * h * 4, 0.3f)), destination, 40.0f,
                      ChannelsInput::Transform{}, KPRV_ADDRESS_CLAMP, 0.001f, false, "");
    blur.process();
    const auto out = read(destination);
    // Quarter-size planes upsampled bicubically; reads beyond a plane give 0,
    // so only texels whose taps stay inside the plane are compared.
    for (int y = 8; y < h - 8; ++y)
        for (int x = 8; x < w - 8; ++x)
            ASSERT_NEAR(out[(y * w + x) * 4], 0.3f, 1e-4f) << x << "," << y;
    // Alpha has no weights: out of place it is the source's, whatever the
    // destination held.
    EXPECT_EQ(out[3], 0.3f);

    // A new radius changes the planes' scale; the blur follows it.
    blur.set_radius({5.0f, 5.0f, 5.0f, 0.0f});
    blur.process();
    const auto full = read(destination);
    for (int i = 0; i < w * h; ++i) ASSERT_NEAR(full[i * 4 + 2], 0.3f, 1e-5f) << i;
    // The change is tested in both directions: full size first, where every texel is compared,
    // then back to the reduced planes, where texel (30, 20) is well away from the edges.
    blur.set_radius({40.0f, 40.0f, 40.0f, 0.0f});
    blur.process();
    EXPECT_NEAR(read(destination)[(20 * w + 30) * 4], 0.3f, 1e-4f);
}

TEST_F(BlurTest, FastBlurMatchesTheReference) {
    const int w = 40, h = 30;
    Picture p{w, h, noise(w, h, 5)};
    auto destination = blank(w, h);
    FastBlur blur(queue, texture(w, h, p.rgba), destination, 6.0f, 0, false, "");
    blur.process();
    const auto table = make_fast_blur_weights(6.0f, 0);
    // The first pass goes along the rows and the second takes its result along the columns, both
    // with the table made from the radius and mode of the device run.
    const auto rows = gpuops_test::fast_blur_pass(p, table.weights, table.offsets, 1.0f, 0.0f);
    const auto both = gpuops_test::fast_blur_pass(rows, table.weights, table.offsets, 0.0f, 1.0f);
    // The intermediate texture is half float.
    EXPECT_LT(max_difference(read(destination), both.rgba), 2e-3f);
}

TEST_F(BlurTest, FastBlurKeepsConstantsCopiesAtZeroAndWritesZerosForAnUnknownMode) {
    const int w = 50, h = 20;
    auto constant = texture(w, h, std::vector<float>(w * h * 4, 0.5f));
    auto destination = blank(w, h);
    for (float radius : {3.0f, 60.0f}) {  // 60: blurred at a quarter of the size
        FastBlur blur(queue, constant, destination, radius, false, "");
        blur.process();
        for (float v : read(destination)) ASSERT_NEAR(v, 0.5f, 2e-3f) << radius;
    }
    const auto picture = noise(w, h, 9);
    // Radius 0 is a copy, bit for bit. It also leaves noise in the destination, so the zeros
    // expected of the unknown mode below must have been written by that run.
    FastBlur copy(queue, texture(w, h, picture), destination, 0.0f, false, "");
    copy.process();
    EXPECT_EQ(read(destination), picture);

    FastBlur unknown(queue, constant, destination, 5.0f, 7, false, "");
    EXPECT_EQ(unknown.get_options().samples, 0);
    unknown.process();
    for (float v : read(destination)) ASSERT_EQ(v, 0.0f);
}

TEST_F(BlurTest, FastBlurOfAPictureSmallerThanItsReductionBlursAtOneTexel) {
    // Radius 200 blurs at an eighth of the size: 5 x 3 would round to 0 x 0.
    const int w = 5, h = 3;
    auto destination = blank(w, h);
    FastBlur blur(queue, texture(w, h, std::vector<float>(w * h * 4, 0.25f)), destination, 200.0f,
                  false, "");
    // Makes sure the intended case is reached: with a factor above 4 the 3 rows come to less than
    // one texel. With a small factor the test could pass without covering it.
    ASSERT_GT(blur.get_options().resample, 4.0f);
    ASSERT_NO_THROW(blur.process());
    for (float v : read(destination)) ASSERT_NEAR(v, 0.25f, 1e-3f);
}

TEST_F(BlurTest, OneTapTableScalesEveryElement) {
    // A table of one weight (radius 0 of a caller's weight rule) is a plain
    // product, not a zero.
    const int w = 6, h = 4;
    const auto picture = noise(w, h, 3);
    UnaryKernel::Options options;
    // The rule clears the vector first, so channels 1 to 3 end with no weights and are passed
    // through. Channel 0 gets one weight of 2 for the rows and one for the columns, so its values
    // grow by 2 * 2 = 4: 0.3 becomes 1.2.
    auto one_tap = [](int channel, std::vector<float>& weights, const std::any&) {
        weights.clear();
        if (channel == 0) weights.push_back(2.0f);
        return 1.0f;
    };
    options.row_weights = one_tap;
    options.column_weights = one_tap;
    options.user_data = 1;
    auto source = texture(w, h, picture);
    auto destination = blank(w, h);
    UnaryKernel blur(queue, source, destination, options, ChannelsInput::Transform{}, false, "");
    blur.process();
    const auto out = read(destination);
    for (int i = 0; i < w * h; ++i) {
        ASSERT_NEAR(out[i * 4], picture[i * 4] * 4.0f, 1e-5f) << i;
        // The channels without weights are the source's, out of place.
        for (int c = 1; c < 4; ++c) ASSERT_EQ(out[i * 4 + c], picture[i * 4 + c]) << i;
    }
}

TEST_F(BlurTest, OutOfPlaceChannelsWithoutRadiusAreTheSource) {
    const int w = 24, h = 10;
    const auto picture = noise(w, h, 11);
    auto source = texture(w, h, picture);
    struct Case {
        std::array<float, 4> radius;
        std::size_t width, height;  // destination
    };
    // The cases are no radius at all, three blurred colours beside a kept alpha, one channel with
    // a radius large enough for reduced planes, and a destination of half the source's size.
    for (const Case& c : {Case{{0, 0, 0, 0}, 24, 10}, Case{{3, 3, 3, 0}, 24, 10},
                          Case{{0, 40, 0, 0}, 24, 10}, Case{{3, 3, 3, 0}, 12, 5}}) {
        // Whatever the destination held before must not show through.
        auto destination = texture(c.width, c.height,
                                   std::vector<float>(c.width * c.height * 4, -7.0f));
        GaussianBlur blur(queue, source, destination, c.radius, ChannelsInput::Transform{},
                          KPRV_ADDRESS_CLAMP, 0.001f, false, "");
        blur.process();
        const auto out = read(destination);
        // A destination of half the size has no texel-for-texel match with the source, so the
        // exact comparison is left out there and the check of the fill value has to do.
        if (c.width == static_cast<std::size_t>(w)) {
            for (int i = 0; i < w * h; ++i)
                for (int ch = 0; ch < 4; ++ch)
                    if (c.radius[ch] == 0.0f) {
                        ASSERT_EQ(out[i * 4 + ch], picture[i * 4 + ch]) << i;
                    }
        }
        // The fill of -7 lies far below the picture's values, so a texel left unwritten fails
        // here.
        for (float v : out) ASSERT_GT(v, -1.0f) << c.width;
    }
}

TEST_F(BlurTest, OptionsCarryTheCallersFloatAndIntegerFields) {
    UnaryKernel::Options options;
    EXPECT_EQ(options.float_value, 1.0f);
    EXPECT_EQ(options.int_value, 0);
    options.int_value = 3;
    options.float_value = 0.5f;
    UnaryKernel blur(queue, nullptr, nullptr, options, ChannelsInput::Transform{}, false, "");
    EXPECT_EQ(std::as_const(blur).get_options().int_value, 3);
    EXPECT_EQ(std::as_const(blur).get_options().float_value, 0.5f);
}

TEST_F(ChannelsTest, OnePassSplitAndMergeEqualThePerChannelKernels) {
    // Planes of three sizes (one channel without a plane) and a power transfer
    // on two channels; the one-pass kernels must give what the per-channel
    // kernels give, channel after channel.
    const int w = 13, h = 9;
    const auto picture = noise(w, h, 21);
    ChannelScales scales{};
    scales[0] = {0.5f, 0.5f};
    scales[1] = {0.5f, 0.5f};
    scales[2] = {0.25f, 1.0f};
    const ChannelActive active{1, 1, 1, 0};
    ChannelsInput::Transform transform;
    transform.type = KPRV_pow_linear;
    transform.slope = math::float4{0.5f, 0.0f, 2.0f, 0.0f};
    transform.offset = math::float4{1.0f, 1.0f, 0.5f, 1.0f};
    // Channel 1 has a slope of 0 but is not enabled, so its plane must hold the plain values; a
    // transfer applied to it by mistake would show.
    transform.enabled = {1, 0, 1, 0};
    transform.direction = KPRV_Forward;
    auto source = texture(w, h, picture);
    ChannelsInput input(queue, source, transform, scales, active, false, "");
    input.process();
    auto holder = input.get_channels();

    Function split(queue, "image_to_one_channel", false, "");
    Function merge(queue, "one_channel_to_image", false, "");
    Function copy(queue, "swap_channels_kernel", false, "");
    // Starts at 0.5 like the merged texture further down. Alpha has no plane and is written by
    // neither path, so both keep 0.5 there and can be compared whole.
    auto expected = texture(w, h, std::vector<float>(w * h * 4, 0.5f));
    for (std::size_t i = 0; i < 3; ++i) {
        // The sizes come from the holder so that both paths work on equal planes: 13 * 0.5 = 6.5
        // gives 6 and 9 * 0.5 = 4.5 gives 4, while channel 2 is 3 wide and keeps its 9 rows.
        const auto cw = static_cast<std::int32_t>(holder->get_width(i));
        const auto ch = static_cast<std::int32_t>(holder->get_height(i));
        auto plane = MemoryHolder::Make(queue, nullptr, cw * ch * sizeof(float),
                                        TextureDesc::MemFlags::read_write);
        gpuops_test::split_one_channel(split, source, plane, cw, ch, i, transform);
        // The holder's planes are device-only: copied out to be read.
        auto readable = MemoryHolder::Make(queue, nullptr, cw * ch * sizeof(float),
                                           TextureDesc::MemFlags::read_write);
        gpuops_test::copy_plane(copy, holder->get_memory(i), readable, cw, ch);
        std::vector<std::uint8_t> mine, theirs;
        ASSERT_FALSE(plane->get_bytes(theirs));
        ASSERT_FALSE(readable->get_bytes(mine));
        ASSERT_EQ(mine.size(), theirs.size());
        // The same sums; the compiler may round them a last bit apart.
        for (std::size_t k = 0; k + 4 <= mine.size(); k += 4) {
            float a = 0.0f, b = 0.0f;
            // The buffers come back as bytes. memcpy turns four of them into a float without the
            // aliasing and alignment trouble of a pointer cast.
            std::memcpy(&a, mine.data() + k, 4);
            std::memcpy(&b, theirs.data() + k, 4);
            ASSERT_NEAR(a, b, 1e-6f) << "split of channel " << i << " at " << k / 4;
        }
        // Each pass puts one channel into expected and has to keep those merged before it. It
        // takes the plane of the per-channel split, so the final comparison covers both steps.
        gpuops_test::merge_one_channel(merge, expected, plane, cw, ch, i, transform);
    }
    auto merged = texture(w, h, std::vector<float>(w * h * 4, 0.5f));
    ChannelsOutput(queue, merged, holder, transform, false, "").process();
    const auto a = read(merged);
    const auto b = read(expected);
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 1e-6f) << i;
}
