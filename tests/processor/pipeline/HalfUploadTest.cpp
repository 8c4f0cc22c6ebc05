// The host-side half-float upload against the device's conversion (the RGBA transfer with its
// conversion kernel): the same texture bytes for ordinary, tiny, huge and infinite values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "GpuTestSupport.h"
#include "kopravel/gpu/Rgba.h"
#include "kopravel/processor/HalfUpload.h"

namespace kopravel::test {
namespace {

// Conversion in both directions is judged by three yardsticks: hand-written half encodings, the
// device's result for the same floats, and the host's own one-value or tightly packed result. The
// device tests fill a frame, pass it through the host and the device, then compare raw 16-bit
// texels read back by bytes_of or the downloaded floats. This helper feeds several of them. Its
// hand-picked cases stand at the front, since a caller that cuts the list to a whole frame drops
// values from the end.
std::vector<float> awkward_values() {
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> v = {0.0f, -0.0f, 1.0f, -1.0f, 0.1f, 0.333333f, 0.18f, 2.0f / 3.0f,
                            65504.0f, 65519.0f, 65520.0f, 1e6f, -1e6f, inf, -inf,
                            6.1035156e-05f, 6.09e-05f, 5.96e-08f, 2.98e-08f, 2.99e-08f, 1e-9f,
                            -3e-6f, 1.0009765625f, 1.00048828125f, 1.00146484375f};
    // A sweep through the ranges that matter, including every rounding position.
    for (int i = 0; i < 4096; ++i)
        v.push_back(std::ldexp(1.0f + float(i) / 4096.0f, i % 40 - 26) * (i % 3 ? 1.0f : -1.0f));
    while (v.size() % 4) v.push_back(0.5f);
    return v;
}

// Reads four 16-bit channels a pixel, so the texture must be rgba16float. A failed read is
// reported but does not stop the caller, which then gets whatever the buffer holds.
std::vector<std::uint16_t> bytes_of(const TextureHolder::Ptr& t) {
    std::vector<std::uint16_t> out(t->get_width() * t->get_height() * 4);
    EXPECT_FALSE(t->get_bytes(out.data(), out.size() * sizeof(std::uint16_t)));
    return out;
}

TEST(HalfUpload, ConvertsLikeTheDevice) {
    // Host only: the known encodings of IEEE half, rounding to nearest even.
    const float in[] = {1.0f, 65504.0f, 65520.0f, 5.96e-08f, 2.98e-08f, 1.00048828125f,
                        1.00146484375f, -2.0f};
    // 65520 lies halfway between 65504 and 65536 and becomes infinity. 2.98e-08 is just under half
    // the smallest subnormal and becomes zero. 1 + 1/2048 ties down to the even 0x3c00, while 1 +
    // 3/2048 ties up to the even 0x3c02.
    const std::uint16_t want[] = {0x3c00, 0x7bff, 0x7c00, 0x0001, 0x0000, 0x3c00, 0x3c02, 0xc000};
    std::uint16_t got[8];
    processor::floats_to_halves(in, got, 8);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(got[i], want[i]) << in[i];
}

class HalfUploadDevice : public GpuTest {};

TEST_F(HalfUploadDevice, EqualsTheDeviceConversion) {
    const auto values = awkward_values();
    // 4124 values make 1031 pixels, so w is 128 and the frame uses the first 4096 values; the 28
    // left over come from the sweep and its padding.
    const std::size_t w = values.size() / 4 / 8, h = 8;
    std::vector<float> pixels(values.begin(), values.begin() + std::ptrdiff_t(w * h * 4));
    const auto host = processor::upload_rgba_half(queue, pixels.data(), w, h);
    const auto device = Rgba2Texture(queue, pixels.data(), w, h, false, true).get_texture();
    // Fatal, because bytes_of sizes its buffer for this format.
    ASSERT_EQ(host->get_pixel_format(), TextureDesc::rgba16float);
    EXPECT_EQ(host->get_desc().mem_flags, device->get_desc().mem_flags);
    const auto a = bytes_of(host), b = bytes_of(device);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i], b[i]) << "value " << pixels[i];
}

TEST_F(HalfUploadDevice, DownloadEqualsTheDeviceConversion) {
    const auto values = awkward_values();
    const std::size_t w = values.size() / 4 / 8, h = 8;
    const auto texture = processor::upload_rgba_half(queue, values.data(), w, h);
    // The two fills differ, so an element that neither download writes cannot compare equal.
    std::vector<float> host(w * h * 4, -7.0f), device(w * h * 4, -9.0f);
    EXPECT_FALSE(processor::download_rgba_half(texture, host.data()));
    RgbaFromTexture(queue, device.data(), texture, false, true);
    for (std::size_t i = 0; i < host.size(); ++i)
        EXPECT_EQ(std::memcmp(&host[i], &device[i], sizeof(float)), 0)
            << host[i] << " != " << device[i] << " from " << values[i];
}

TEST_F(HalfUploadDevice, FramesOfSeveralBandsGoBothWaysLikeTheDevice) {
    const std::size_t w = 1000, h = 301;  // three bands of rows, the last one short
    std::vector<float> pixels(w * h * 4);
    // The pattern repeats every 4099 values while a row holds 4000, and each repeat is raised by
    // 0.001: index 0 gives -0.5, index 4099 gives -0.499. Rows or bands put in the wrong place
    // therefore show up.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = float(i % 4099) / 1024.0f - 0.5f + float(i / 4099) * 1e-3f;
    const auto host = processor::upload_rgba_half(queue, pixels.data(), w, h);
    const auto device = Rgba2Texture(queue, pixels.data(), w, h, false, true).get_texture();
    EXPECT_EQ(bytes_of(host), bytes_of(device));
    std::vector<float> a(pixels.size(), -7.0f), b(pixels.size(), -9.0f);
    EXPECT_FALSE(processor::download_rgba_half(host, a.data()));
    RgbaFromTexture(queue, b.data(), device, false, true);
    EXPECT_EQ(a, b);
}

TEST_F(HalfUploadDevice, MappedAndBandedRoadsGiveTheDeviceBytes) {
    // Odd width (rows do not start on the threads' 8-value parts), several bands and threads.
    const std::size_t w = 1237, h = 431;
    const auto values = awkward_values();
    std::vector<float> pixels(w * h * 4);
    // 7 shares no factor with the list's 4124 values, so the walk reaches each of them, and the
    // frame is long enough for each to appear both whole and halved.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = values[(i * 7) % values.size()] * (i % 5 ? 1.0f : 0.5f);
    const auto device = Rgba2Texture(queue, pixels.data(), w, h, false, true).get_texture();
    const auto want = bytes_of(device);
    std::vector<float> device_back(pixels.size(), -9.0f);
    RgbaFromTexture(queue, device_back.data(), device, false, true);
    for (const auto road : {processor::HalfTransfer::mapped, processor::HalfTransfer::banded}) {
        SCOPED_TRACE(road == processor::HalfTransfer::mapped ? "mapped" : "banded");
        const auto host = processor::upload_rgba_half(queue, pixels.data(), w, h, road);
        ASSERT_TRUE(bytes_of(host) == want);
        std::vector<float> back(pixels.size(), -7.0f);
        // Downloads from the device's texture rather than the host's, so this check does not
        // depend on the upload above.
        EXPECT_FALSE(processor::download_rgba_half(device, back.data(), road));
        EXPECT_EQ(std::memcmp(back.data(), device_back.data(), back.size() * sizeof(float)), 0);
    }
}

TEST_F(HalfUploadDevice, PaddedAndDownwardRowsGoBothWaysLikePackedOnes) {
    const std::size_t w = 301, h = 97;
    std::vector<float> packed(w * h * 4);
    for (std::size_t i = 0; i < packed.size(); ++i) packed[i] = float(i % 1009) / 97.0f - 3.0f;
    const auto want_texture = processor::upload_rgba_half(queue, packed.data(), w, h);
    const auto want = bytes_of(want_texture);
    std::vector<float> want_back(packed.size());
    ASSERT_FALSE(processor::download_rgba_half(want_texture, want_back.data()));
    // The packed values stay between -3 and about 7.4, so the marker cannot be mistaken for pixel
    // data.
    constexpr float kMarker = -123.0f;
    for (const auto road : {processor::HalfTransfer::mapped, processor::HalfTransfer::banded}) {
        for (const bool downward : {false, true}) {
            SCOPED_TRACE(std::string(road == processor::HalfTransfer::mapped ? "mapped" : "banded") +
                         (downward ? " downward" : " padded"));
            const std::size_t stride = w * 4 + 12;  // floats a row, three floats of padding
            std::vector<float> rows(stride * h, kMarker);
            // Maps image row y to its place in memory. Downward, row 0 is the last row of the
            // buffer and later rows lie at lower addresses.
            const auto row = [&](std::size_t y) {
                return rows.data() + (downward ? h - 1 - y : y) * stride;
            };
            for (std::size_t y = 0; y < h; ++y)
                std::copy_n(&packed[y * w * 4], w * 4, row(y));
            // The step from one image row to the next, in bytes: 1216 floats give 4864, or -4864
            // when downward. The cast to a signed type comes before the multiplication, so the
            // negative step is not computed in unsigned arithmetic.
            const std::ptrdiff_t row_bytes =
                (downward ? -1 : 1) * static_cast<std::ptrdiff_t>(stride * sizeof(float));
            // A new texture for each case, so texels from an earlier road or direction cannot make
            // this one pass.
            const auto texture = TextureHolder::Make(queue, want_texture->get_desc(), nullptr);
            processor::upload_rgba_half(texture, row(0), row_bytes, road);
            ASSERT_TRUE(bytes_of(texture) == want);

            // Wipes the uploaded pixels, so the comparison below sees only what the download
            // wrote, and the padding must still hold the marker afterwards.
            std::fill(rows.begin(), rows.end(), kMarker);
            ASSERT_FALSE(processor::download_rgba_half(texture, row(0), row_bytes, road));
            for (std::size_t y = 0; y < h; ++y) {
                ASSERT_TRUE(std::equal(row(y), row(y) + w * 4, &want_back[y * w * 4])) << y;
                for (std::size_t k = w * 4; k < stride; ++k) ASSERT_EQ(row(y)[k], kMarker) << y;
            }
        }
    }
    // Rows shorter than the width or not whole floats are refused.
    const auto texture = TextureHolder::Make(queue, want_texture->get_desc(), nullptr);
    // A full row is 4816 bytes. 4800 is one pixel short, and 4818 below is long enough but not a
    // multiple of four. The upload reports refusal by throwing, the download by returning an
    // error.
    EXPECT_THROW(processor::upload_rgba_half(texture, packed.data(), std::ptrdiff_t(w * 16 - 16)),
                 std::invalid_argument);
    EXPECT_TRUE(processor::download_rgba_half(texture, packed.data(), std::ptrdiff_t(w * 16 + 2)));
}

TEST_F(HalfUploadDevice, UploadIntoAKeptTextureOverwritesTheWholeFrame) {
    const std::size_t w = 1000, h = 301;
    std::vector<float> first(w * h * 4, 0.25f), second(w * h * 4);
    for (std::size_t i = 0; i < second.size(); ++i) second[i] = float(i % 977) / 300.0f;
    // The first frame is a constant 0.25, so texels the second upload missed would differ from
    // those of a fresh upload of the second frame.
    const auto kept = processor::upload_rgba_half(queue, first.data(), w, h);
    processor::upload_rgba_half(kept, second.data());
    EXPECT_EQ(bytes_of(kept), bytes_of(processor::upload_rgba_half(queue, second.data(), w, h)));
    // Only half-float 2D textures take a frame.
    TextureDesc d = kept->get_desc();
    // Size and flags stay those of the accepted texture, which leaves the format as the only
    // reason for refusal.
    d.pixel_format = TextureDesc::rgba32float;
    EXPECT_THROW(processor::upload_rgba_half(TextureHolder::Make(queue, d, nullptr), second.data()),
                 std::invalid_argument);
    EXPECT_THROW(processor::upload_rgba_half(TextureHolder::Ptr{}, second.data()),
                 std::invalid_argument);
}

TEST(HalfUpload, LargeFramesSplitAcrossThreadsConvertEveryValue) {
    // The 13 extra values make the length 5 more than a multiple of 8, so the end of the array is
    // not a full group of eight.
    std::vector<float> in(3 * (std::size_t(1) << 20) + 13);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = float(i % 1000) / 999.0f;
    // 0xffff encodes a NaN, which inputs between 0 and 1 cannot produce, so it marks elements that
    // were never written.
    std::vector<std::uint16_t> got(in.size(), 0xffff), one(1);
    processor::floats_to_halves(in.data(), got.data(), in.size());
    // The odd step of 997 visits every position within a group of eight, not just its start.
    for (std::size_t i = 0; i < in.size(); i += 997) {
        processor::floats_to_halves(&in[i], one.data(), 1);
        ASSERT_EQ(got[i], one[0]) << i;
    }
    // The sampling loop stops 205 elements before the end, so the last value is checked
    // separately.
    EXPECT_NE(got.back(), 0xffff);
    processor::floats_to_halves(&in.back(), one.data(), 1);
    EXPECT_EQ(got.back(), one[0]);
    // And back: every half of the frame widens to the float the single conversion gives.
    std::vector<float> wide(in.size(), -1.0f), single(1);
    processor::halves_to_floats(got.data(), wide.data(), got.size());
    for (std::size_t i = 0; i < got.size(); i += 991) {
        processor::halves_to_floats(&got[i], single.data(), 1);
        ASSERT_EQ(wide[i], single[0]) << i;
        // Agreement with the single conversion shows only consistency; this ties the round trip to
        // the input. Rounding below 1 costs at most 1/4096, about 0.00024, well inside the
        // tolerance.
        ASSERT_NEAR(wide[i], in[i], 1e-3f) << i;
    }
}

}  // namespace
}  // namespace kopravel::test
