// The CUDA backend's streams, memory and copies against the stand-in driver (FakeDriver.cpp,
// found as libcuda.so.1 on this executable's run path), which keeps device memory and arrays in
// host memory, moves the bytes of every copy and refuses a copy outside its memory: the device
// cache's stream pool, buffers and textures there and back, and what a failed copy reports.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "Cuda.h"
#include "FakeDriver.h"
#include "kopravel/gpu/DeviceCache.h"
#include "kopravel/gpu/MemoryHolder.h"
#include "kopravel/gpu/TextureHolder.h"

using namespace kopravel;

namespace {

FakeControls fake() {
    if (!cuda::driver::driver().available) return {};
    return fake_controls();
}

#define REQUIRE_FAKE(f)            \
    ASSERT_NE((f).counts, nullptr) \
        << "the stand-in driver was not loaded: " << cuda::driver::driver().why

const void* context_of(const void* stream) {
    cuda::driver::CUcontext context = nullptr;
    EXPECT_EQ(cuda::driver::api().cuStreamGetCtx(
                  static_cast<cuda::driver::CUstream>(const_cast<void*>(stream)), &context),
              0);
    return context;
}

// A stream of a device cache that lives as long as the process (the backend keeps what it
// learns of a stream for as long).
const void* a_stream() {
    static gpu_device_cache* cache = new gpu_device_cache;
    static const void* stream = cache->get_default_command_queue();
    return stream;
}

std::vector<std::uint8_t> pattern(std::size_t length, unsigned seed) {
    std::vector<std::uint8_t> v(length);
    for (std::size_t i = 0; i < length; ++i) v[i] = std::uint8_t(i * 37 + seed);
    return v;
}

// Finite half floats (exponent 1 to 30), which the 1D picture widens to floats and back exactly.
std::vector<std::uint8_t> half_pattern(std::size_t length) {
    std::vector<std::uint8_t> v(length);
    for (std::size_t i = 0; i < length / 2; ++i) {
        const std::uint16_t h = std::uint16_t((i % 2) << 15 | (i % 30 + 1) << 10 | (i * 97 % 1024));
        std::memcpy(&v[2 * i], &h, 2);
    }
    return v;
}

}  // namespace

TEST(CudaStreamPool, LendsSixteenStreamsThenGrowsByAContextAndTakesStreamsBack) {
    const FakeControls f = fake();
    REQUIRE_FAKE(f);
    const FakeCounts before = f.counts();
    {
        gpu_device_cache cache;
        EXPECT_EQ(f.counts().contexts, before.contexts + 1);
        EXPECT_EQ(f.counts().streams, before.streams + 16);
        ASSERT_EQ(cache.get_device_list().size(), 1u);
        EXPECT_EQ(gpu_device_cache::get_device_name(cache.get_default_device()), "Fake GPU");

        std::vector<const void*> lent;
        for (int i = 0; i < 16; ++i) lent.push_back(cache.get_command_queue(0));
        EXPECT_EQ(std::count(lent.begin(), lent.end(), nullptr), 0);
        EXPECT_EQ(std::set<const void*>(lent.begin(), lent.end()).size(), 16u);
        const void* first_context = context_of(lent.front());
        for (const void* s : lent) EXPECT_EQ(context_of(s), first_context);
        EXPECT_EQ(f.counts().contexts_created, before.contexts_created + 1);

        // All sixteen lent: a second context with sixteen more, the first of them lent.
        const void* seventeenth = cache.get_command_queue(0);
        ASSERT_NE(seventeenth, nullptr);
        EXPECT_EQ(std::count(lent.begin(), lent.end(), seventeenth), 0);
        EXPECT_NE(context_of(seventeenth), first_context);
        EXPECT_EQ(f.counts().contexts, before.contexts + 2);
        EXPECT_EQ(f.counts().streams, before.streams + 32);
        const auto devices = cache.get_device_list();
        ASSERT_EQ(devices.size(), 2u);  // one entry per context
        EXPECT_EQ(gpu_device_cache::get_device_id(devices[1]), 0u);

        // A stream given back is lent again before the pool grows.
        EXPECT_TRUE(cache.return_command_queue(lent[5]));
        EXPECT_EQ(cache.get_command_queue(0), lent[5]);
        const void* eighteenth = cache.get_command_queue(0);
        EXPECT_EQ(context_of(eighteenth), context_of(seventeenth));
        EXPECT_EQ(f.counts().contexts_created, before.contexts_created + 2);

        // Streams the cache did not lend, and devices it does not have.
        int foreign = 0;
        EXPECT_FALSE(cache.return_command_queue(&foreign));
        EXPECT_FALSE(cache.return_command_queue(nullptr));
        EXPECT_EQ(cache.get_command_queue(1), nullptr);
    }
    // Gone with the cache, lent or not.
    EXPECT_EQ(f.counts().contexts, before.contexts);
    EXPECT_EQ(f.counts().streams, before.streams);
}

TEST(CudaMemory, BuffersCopyInAndOutAndFreeWhatTheyAllocated) {
    const FakeControls f = fake();
    REQUIRE_FAKE(f);
    const void* stream = a_stream();
    ASSERT_NE(stream, nullptr);
    const FakeCounts before = f.counts();
    const auto bytes = pattern(1000, 5);
    {
        const auto buffer = MemoryHolder::Make(stream, bytes.data(), bytes.size());
        EXPECT_EQ(f.counts().allocations, before.allocations + 1);
        EXPECT_EQ(f.counts().bytes, before.bytes + 1000);
        std::vector<std::uint8_t> back;
        ASSERT_FALSE(buffer->get_bytes(back)) << buffer->get_bytes(back).get_message();
        EXPECT_EQ(back, bytes);
        std::vector<std::uint8_t> short_buffer(999);
        EXPECT_EQ(buffer->get_bytes(short_buffer.data(), short_buffer.size()).code(),
                  ErrorCode::gpu_memory_error);

        // Device memory of the host's, wrapped: its length is the allocation's, and it stays
        // when the wrapper goes.
        {
            const auto wrapped = MemoryHolder::Make(stream, buffer->get_memory());
            EXPECT_EQ(wrapped->get_length(), 1000u);
            ASSERT_FALSE(wrapped->get_bytes(back));
            EXPECT_EQ(back, bytes);
        }
        EXPECT_EQ(f.counts().allocations, before.allocations + 1);
        // Without content: allocated, not written.
        const auto empty = MemoryHolder::Make(stream, nullptr, 64);
        EXPECT_EQ(f.counts().allocations, before.allocations + 2);
    }
    EXPECT_EQ(f.counts().allocations, before.allocations);
    EXPECT_EQ(f.counts().bytes, before.bytes);
}

TEST(CudaTextures, EveryKindGoesUpAndComesBackByteForByte) {
    const FakeControls f = fake();
    REQUIRE_FAKE(f);
    const void* stream = a_stream();
    ASSERT_NE(stream, nullptr);
    struct Case {
        TextureDesc::Type type;
        TextureDesc::PixelFormat format;
        std::size_t width, height, depth;
        std::size_t array_texel_bytes;  // what the device keeps of a texel
    };
    const Case cases[] = {
        {TextureDesc::i2d, TextureDesc::rgba32float, 5, 3, 1, 16},
        {TextureDesc::i2d, TextureDesc::rgba16float, 5, 3, 1, 8},
        {TextureDesc::i2d, TextureDesc::rgba8uint, 7, 2, 1, 4},
        {TextureDesc::i2d, TextureDesc::rgba16uint, 3, 4, 1, 8},
        {TextureDesc::i2d, TextureDesc::rgba32uint, 2, 2, 1, 16},
        {TextureDesc::i3d, TextureDesc::rgba32float, 4, 3, 2, 16},
        {TextureDesc::i3d, TextureDesc::rgba16float, 3, 3, 3, 8},
        {TextureDesc::i1d, TextureDesc::rgba32float, 9, 1, 1, 16},
        {TextureDesc::i1d, TextureDesc::rgba16float, 9, 1, 1, 16},  // kept as 32-bit floats
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " format " << c.format << " "
                                        << c.width << "x" << c.height << "x" << c.depth);
        TextureDesc desc;
        desc.type = c.type;
        desc.pixel_format = c.format;
        desc.width = c.width;
        desc.height = c.height;
        desc.depth = c.depth;
        const std::size_t length =
            c.width * c.height * c.depth * 4 * TextureDesc::bytes_per_channel(c.format);
        const auto bytes =
            c.format == TextureDesc::rgba16float ? half_pattern(length) : pattern(length, 11);
        const FakeCounts before = f.counts();
        {
            const auto texture = TextureHolder::Make(stream, desc, bytes.data());
            ASSERT_EQ(texture->get_length(), length);
            EXPECT_EQ(f.counts().arrays, before.arrays + 1);
            EXPECT_EQ(f.counts().textures, before.textures + 1);
            EXPECT_EQ(f.counts().surfaces, before.surfaces + 1);
            EXPECT_EQ(f.counts().bytes,
                      before.bytes + c.width * c.height * c.depth * c.array_texel_bytes);
            std::vector<std::uint8_t> back(length);
            ASSERT_FALSE(texture->get_bytes(back.data(), back.size()));
            EXPECT_EQ(back, bytes);

            // Through device memory: from the texture into a buffer, and a texture filled
            // from a buffer (16-bit floats of a 1D picture are widened on the host only).
            if (!(c.type == TextureDesc::i1d && c.format == TextureDesc::rgba16float)) {
                const auto buffer = MemoryHolder::Make(stream, nullptr, length);
                ASSERT_FALSE(texture->copy_to_device(buffer->get_memory()));
                std::vector<std::uint8_t> via_buffer;
                ASSERT_FALSE(buffer->get_bytes(via_buffer));
                EXPECT_EQ(via_buffer, bytes);
                const auto from_buffer =
                    TextureHolder::Make(stream, desc, buffer->get_memory(), true);
                std::fill(back.begin(), back.end(), 0);
                ASSERT_FALSE(from_buffer->get_bytes(back.data(), back.size()));
                EXPECT_EQ(back, bytes);
            }
        }
        EXPECT_EQ(f.counts().arrays, before.arrays);
        EXPECT_EQ(f.counts().textures, before.textures);
        EXPECT_EQ(f.counts().surfaces, before.surfaces);
        EXPECT_EQ(f.counts().bytes, before.bytes);
    }
}

TEST(CudaCopies, AFailedCopyNamesItsCallAndStatusAndKeepsNothing) {
    const FakeControls f = fake();
    REQUIRE_FAKE(f);
    const void* stream = a_stream();
    ASSERT_NE(stream, nullptr);
    const FakeCounts before = f.counts();
    const auto bytes = pattern(256, 3);
    const auto names = [](const std::string& text, const char* call, const char* status) {
        return text.rfind("CUDA error at ", 0) == 0 && text.find(status) != std::string::npos &&
               text.find(call) != std::string::npos;
    };

    // Reading a buffer back: an error, not an exception.
    const auto buffer = MemoryHolder::Make(stream, bytes.data(), bytes.size());
    f.fail_next_copy(700);
    std::vector<std::uint8_t> back;
    const Error read = buffer->get_bytes(back);
    EXPECT_EQ(read.code(), ErrorCode::exception);
    EXPECT_TRUE(names(read.get_message(), "cuMemcpyDtoHAsync", "700(CUDA_ERROR_ILLEGAL_ADDRESS)"))
        << read.get_message();

    // Filling a new buffer: the allocation is given back.
    f.fail_next_copy(700);
    try {
        (void)MemoryHolder::Make(stream, bytes.data(), bytes.size());
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(names(e.what(), "cuMemcpyHtoDAsync", "700(CUDA_ERROR_ILLEGAL_ADDRESS)"))
            << e.what();
    }
    EXPECT_EQ(f.counts().allocations, before.allocations + 1);

    // Filling a new texture: the memory exception, with the device's memory counted after the
    // texture's array (4 MB) was given back (a status the driver cannot name is still given).
    TextureDesc desc;
    desc.width = 512;
    desc.height = 512;
    const auto picture = pattern(desc.get_length(), 9);
    f.fail_next_copy(999);
    try {
        (void)TextureHolder::Make(stream, desc, picture.data());
        ADD_FAILURE() << "no exception";
    } catch (const texture::memory_exception& e) {
        const std::string text = e.what();
        const std::string prefix = "GPU runtime error: ";
        EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
        EXPECT_TRUE(names(text.substr(prefix.size()), "cuMemcpy2DAsync", "999(CUDA_ERROR_UNKNOWN)"))
            << text;
        const std::size_t megabytes = kFakeDeviceMemory >> 20;
        const std::size_t free_megabytes = (kFakeDeviceMemory - before.bytes - 256) >> 20;
        EXPECT_NE(text.find("Fake GPU has total dedicated memory " + std::to_string(megabytes) +
                            " MB and " + std::to_string(free_megabytes) + " MB is free"),
                  std::string::npos)
            << text;
    }
    EXPECT_EQ(f.counts().arrays, before.arrays);
    EXPECT_EQ(f.counts().textures, before.textures);
    EXPECT_EQ(f.counts().surfaces, before.surfaces);

    // Reading a texture back.
    const auto texture = TextureHolder::Make(stream, desc, nullptr);
    f.fail_next_copy(2);
    std::vector<std::uint8_t> pixels(texture->get_length());
    const Error texture_read = texture->get_bytes(pixels.data(), pixels.size());
    EXPECT_EQ(texture_read.code(), ErrorCode::exception);
    EXPECT_TRUE(names(texture_read.get_message(), "cuMemcpy2DAsync", "2(CUDA_ERROR_OUT_OF_MEMORY)"))
        << texture_read.get_message();
}
