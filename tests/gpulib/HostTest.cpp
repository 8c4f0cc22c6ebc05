// Host-side parts of the GPU library: descriptors, vectors, the work-group
// rule and argument encodings of the base encoder.

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "kopravel/gpu/Command.h"
#include "kopravel/gpu/CommandEncoder.h"
#include "kopravel/gpu/TextureDesc.h"
#include "kopravel/gpu/kernels/constants.h"
#include "kopravel/gpu/math/Vector.h"

namespace kopravel {
namespace {

// Pins the values a default descriptor starts from. A caller that sets only width and height, as
// the tests of this library do, relies on depth 1, four channels, the 32-bit float format and
// read_write staying as they are.
TEST(TextureDescTest, DefaultsEqualityAndLength) {
    TextureDesc d;
    EXPECT_EQ(d.width, 0u);
    EXPECT_EQ(d.height, 0u);
    EXPECT_EQ(d.depth, 1u);
    EXPECT_EQ(d.channels, 4u);
    EXPECT_EQ(d.pixel_format, TextureDesc::rgba32float);
    EXPECT_EQ(d.type, TextureDesc::i2d);
    EXPECT_EQ(d.mem_flags, TextureDesc::read_write);
    EXPECT_TRUE(d.label.empty());

    // Equality leaves the label out but takes the memory flags in: a and b compare equal under two
    // different labels and part only when b becomes device_only.
    TextureDesc a = d, b = d;
    a.label = "one";
    b.label = "two";
    EXPECT_EQ(a, b);
    b.mem_flags = TextureDesc::device_only;
    EXPECT_NE(a, b);

    TextureDesc t;
    t.width = 10;
    t.height = 10;
    // Lengths are bytes of the whole image. For 10 x 10 texels of four channels, a 16-bit format
    // gives 100 * 4 * 2 = 800, an 8-bit one 400 and a 32-bit one 1600.
    const std::pair<TextureDesc::PixelFormat, std::size_t> lengths[] = {
        {TextureDesc::rgba16float, 800},
        {TextureDesc::rgba8uint, 400},
        {TextureDesc::rgba32float, 1600},
        {TextureDesc::rgba16uint, 800},
        {TextureDesc::rgba32uint, 1600}};
    for (auto [format, length] : lengths) {
        t.pixel_format = format;
        EXPECT_EQ(t.get_length(), length) << format;
    }
    // The extents alone choose the type: a depth above 1 makes it 3D, a height and depth of 1 make
    // it 1D, and the rest shown here is 2D.
    EXPECT_EQ(TextureDesc::type_for(4, 4, 2), TextureDesc::i3d);
    EXPECT_EQ(TextureDesc::type_for(4, 1, 1), TextureDesc::i1d);
    EXPECT_EQ(TextureDesc::type_for(4, 4, 1), TextureDesc::i2d);
}

TEST(VectorTest, ListConstructionCopiesAndComponents) {
    // A list shorter than the vector leaves the remaining components at zero, while a longer one
    // throws instead of being cut.
    math::float3 v{1.0f, 2.0f};
    EXPECT_EQ(v.x(), 1.0f);
    EXPECT_EQ(v.y(), 2.0f);
    EXPECT_EQ(v.z(), 0.0f);
    // The extra parentheses keep the commas of the braced list from being read as separate macro
    // arguments.
    EXPECT_THROW((math::float2{1.0f, 2.0f, 3.0f}), std::logic_error);
    try {
        math::float2 too_long{1.0f, 2.0f, 3.0f};
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Col::fixed: initialiser list is too long");
    }

    // A copy owns its components, so writing 5 to copy.y() must leave the original's 2 untouched.
    math::float2 original{1.0f, 2.0f};
    math::float2 copy = original;
    copy.y() = 5.0f;
    EXPECT_EQ(original.y(), 2.0f);
    EXPECT_EQ(copy[1], 5.0f);

    math::float2 offset{4.0f, -2.0f};
    offset *= 0.5f;
    EXPECT_EQ(offset.x(), 2.0f);
    EXPECT_EQ(offset.y(), -1.0f);
    math::float4 sum = math::float4{1, 2, 3, 4} + math::float4{1, 1, 1, 1};
    sum.set_w(9.0f);
    EXPECT_EQ(sum[0], 2.0f);
    EXPECT_EQ(sum.w(), 9.0f);
}

TEST(ConstantsTest, HostTwinsHoldTheKernelValues) {
    EXPECT_FLOAT_EQ(kIMP_Y_YUV_factor.x(), 0.2125f);
    EXPECT_FLOAT_EQ(kIMP_Y_YUV_factor.z(), 0.0721f);
    EXPECT_FLOAT_EQ(kIMP_Y_mean_factor.y(), 0.3333f);
    EXPECT_FLOAT_EQ(kIMP_HSV_K1.y(), -1.0f / 3.0f);
    EXPECT_FLOAT_EQ(kIMP_Magentas.w(), 345.0f);
}

// Records what the base encoder hands to the byte setter.
class RecordingEncoder : public CommandEncoder {
public:
    // The constructor's number stands in for the item limit a kernel would report, so the
    // work-group rule can be tested without a device.
    explicit RecordingEncoder(std::size_t block_max) : block_max_(block_max) {}
    std::size_t get_block_max_size() const override { return block_max_; }
    std::size_t get_argument_count() const override { return 0; }
    using CommandEncoder::set;
    // Copies the bytes at once, because the pointer may lead to a temporary that is gone when set
    // returns, as with e.set(true, 3).
    void set(const void* bytes, std::size_t length, unsigned int index) override {
        last.assign(static_cast<const unsigned char*>(bytes),
                    static_cast<const unsigned char*>(bytes) + length);
        last_index = index;
    }
    // Memory and texture arguments are ignored; last and last_index keep what the latest byte
    // argument left in them.
    void set(const std::shared_ptr<MemoryHolder>&, unsigned int) override {}
    void set(const std::shared_ptr<TextureHolder>&, unsigned int) override {}

    std::vector<unsigned char> last;
    unsigned int last_index = 0;

private:
    std::size_t block_max_;
};

TEST(CommandEncoderTest, WorkGroupRule) {
    struct Case {
        std::size_t m, w, h, bw, bh, gw, gh, groups;
    };
    // Columns are the item limit, the extent, then the expected group, rounded-up grid and group
    // count. With a limit of 256 the group is 16 x 16, so 1920 x 1080 grows to 1920 x 1088 and
    // makes 120 * 68 = 8160 groups. An extent of 1 x 1 still costs one whole group.
    const Case cases[] = {
        {256, 1920, 1080, 16, 16, 1920, 1088, 8160},
        {1024, 100, 100, 64, 16, 128, 112, 14},
        {2048, 100, 100, 64, 32, 128, 128, 8},
        {64, 17, 5, 16, 4, 32, 8, 4},
        {256, 1, 1, 16, 16, 16, 16, 1},
        {256, 1920, 1, 16, 16, 1920, 16, 120},
    };
    for (const auto& c : cases) {
        RecordingEncoder e(c.m);
        const auto s = e.ask_compute_size(c.w, c.h, 1);
        EXPECT_EQ(s.block.width, c.bw) << c.m;
        EXPECT_EQ(s.block.height, c.bh) << c.m;
        EXPECT_EQ(s.block.depth, 1u);
        EXPECT_EQ(s.grid.width, c.gw) << c.m;
        EXPECT_EQ(s.grid.height, c.gh) << c.m;
        EXPECT_EQ(s.grid.depth, 1u);
        // Despite its name, threads_in_grid counts groups, not work items: 17 x 5 in groups of 16
        // x 4 gives 2 * 2 = 4.
        EXPECT_EQ(s.threads_in_grid, c.groups) << c.m;
    }
}

// The rule within stated limits of kernels and devices: a group never exceeds the items the
// kernel allows (m) nor either side the device allows, and whole groups cover 1920 x 1080.
TEST(CommandEncoderTest, LaunchRuleKeepsToTheKernelAndDeviceLimits) {
    struct Case {
        const char* what;
        std::size_t m, max_w, max_h, bw, bh, gw, gh, groups;
    };
    // A limit that is no power of two need not be used up: 100 items give 16 x 6 = 96. A side the
    // device cuts short is not made up for on the other side either: with 32 columns at most, 1024
    // items give 32 x 16 = 512, not 32 x 32.
    const Case cases[] = {
        {"256 items (AMD ROCm, Intel)", 256, 1024, 1024, 16, 16, 1920, 1088, 8160},
        {"1024 items (NVIDIA)", 1024, 1024, 1024, 64, 16, 1920, 1088, 2040},
        {"4096 items (PoCL)", 4096, 4096, 4096, 128, 32, 1920, 1088, 510},
        {"8192 items (a CPU runtime)", 8192, 8192, 8192, 256, 32, 2048, 1088, 272},
        {"a kernel of 8 items", 8, 1024, 1024, 8, 1, 1920, 1080, 259200},
        {"a kernel of 100 items", 100, 1024, 1024, 16, 6, 1920, 1080, 21600},
        {"groups 4 rows high", 1024, 1024, 4, 64, 4, 1920, 1080, 8100},
        {"groups 32 columns wide", 1024, 32, 1024, 32, 16, 1920, 1088, 4080},
        {"4096 items, 16 rows", 4096, 4096, 16, 128, 16, 1920, 1088, 1020},
    };
    for (const auto& c : cases) {
        // launch_rule is static and takes the limits as arguments, so devices that are not present
        // can be tested by their numbers.
        const auto s = CommandEncoder::launch_rule(c.m, c.max_w, c.max_h, 1920, 1080, 1);
        EXPECT_EQ(s.block.width, c.bw) << c.what;
        EXPECT_EQ(s.block.height, c.bh) << c.what;
        EXPECT_EQ(s.block.depth, 1u) << c.what;
        EXPECT_EQ(s.grid.width, c.gw) << c.what;
        EXPECT_EQ(s.grid.height, c.gh) << c.what;
        EXPECT_EQ(s.grid.depth, 1u) << c.what;
        EXPECT_EQ(s.threads_in_grid, c.groups) << c.what;
    }
}

TEST(CommandEncoderTest, BaseEncodingsUseHostLayout) {
    RecordingEncoder e(256);
    // The base encoder passes a bool as a single byte holding 1.
    e.set(true, 3);
    EXPECT_EQ(e.last, (std::vector<unsigned char>{1}));
    EXPECT_EQ(e.last_index, 3u);
    e.set(std::int16_t{-2}, 0);
    EXPECT_EQ(e.last.size(), 2u);
    // Four different values make a transposed matrix visible: element (1, 0) has to come second in
    // the bytes, before (0, 1).
    arma::Mat<float>::fixed<2, 2> m;
    m(0, 0) = 1;
    m(1, 0) = 2;
    m(0, 1) = 3;
    m(1, 1) = 4;
    e.set(m, 0);
    ASSERT_EQ(e.last.size(), 16u);
    float f[4];
    std::memcpy(f, e.last.data(), 16);
    EXPECT_EQ(f[1], 2.0f);  // column-major storage order
    // The base encoding keeps three components at 12 bytes; padding to four is left to the OpenCL
    // encoder.
    e.set(math::float3{1, 2, 3}, 0);
    EXPECT_EQ(e.last.size(), 12u);
}

}  // namespace
}  // namespace kopravel

// What an image too large for the device is told as: its own axes only (a 1D image's height
// and a 2D image's depth are not held against the device), and a limit the device does not
// tell (0) is not held against it.
TEST(ImageExtentFault, NamesTheImageAndBothSizes) {
    const auto desc = [](std::size_t w, std::size_t h, std::size_t d,
                         kopravel::TextureDesc::Type t) {
        kopravel::TextureDesc desc;
        desc.width = w;
        desc.height = h;
        desc.depth = d;
        desc.type = t;
        return desc;
    };
    using T = kopravel::TextureDesc;
    // Limits as a device would tell them. The depth of 1 for 2D images shows that depth is left
    // out of that check, as a 4 x 4 image with a depth of 9999 still passes.
    const kopravel::TextureInfo pocl_2d{16384, 16384, 1};
    const kopravel::TextureInfo pocl_3d{2048, 2048, 2048};
    const struct {
        T desc;
        kopravel::TextureInfo limits;
        std::string fault;
    } cases[] = {
        {desc(16384, 16384, 1, T::i2d), pocl_2d, ""},
        {desc(16385, 4, 1, T::i2d), pocl_2d,
         "The frame of 16385 x 4 pixels exceeds the device's image size of 16384 x 16384 pixels."},
        {desc(4, 100000, 1, T::i2d), pocl_2d,
         "The frame of 4 x 100000 pixels exceeds the device's image size of 16384 x 16384 pixels."},
        {desc(16384, 7, 9, T::i1d), pocl_2d, ""},
        {desc(16385, 1, 1, T::i1d), pocl_2d,
         "The frame of 16385 pixels exceeds the device's image size of 16384 pixels."},
        {desc(4, 4, 9999, T::i2d), pocl_2d, ""},
        {desc(64, 64, 2049, T::i3d), pocl_3d,
         "The frame of 64 x 64 x 2049 pixels exceeds the device's image size of 2048 x 2048 x "
         "2048 pixels."},
        {desc(1u << 20, 1u << 20, 1, T::i2d), kopravel::TextureInfo{0, 0, 0}, ""},
    };
    // An empty string means the image fits. Limits are inclusive: 16384 passes and 16385 fails,
    // and the message lists as many sizes as the image has axes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        EXPECT_EQ(kopravel::image_extent_fault(c.desc, c.limits, "The frame"), c.fault);
    }
}
