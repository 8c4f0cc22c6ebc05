// The CUDA backend without a GPU: the argument encoder's layout and launch rule, and what the
// device cache, textures, buffers and functions do when there is no CUDA driver or device.

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "Cuda.h"
#include "kopravel/gpu/Command.h"
#include "kopravel/gpu/DeviceCache.h"
#include "kopravel/gpu/MemoryHolder.h"
#include "kopravel/gpu/TextureHolder.h"

using namespace kopravel;

namespace {

// Only the two limits that the launch rule is tested against are set; the rest of the record keeps
// its defaults. The default of 1024 threads leaves room for a 32 x 32 block, so with edges of 16
// and 32 it is the edge that decides the block size.
cuda::DeviceRecord device_with_edge(int edge, std::size_t max_threads = 1024) {
    cuda::DeviceRecord r;
    r.max_blocks_per_multiprocessor = edge;
    r.max_threads_per_block = max_threads;
    return r;
}

// The bytes an argument pointer points at.
std::vector<std::uint8_t> bytes_at(const cuda::CommandEncoder& e, unsigned index,
                                   std::size_t length) {
    // An index with nothing bound gives a null pointer and so an empty vector, which makes a
    // comparison fail instead of reading through null. The caller must keep length within the
    // bound value's size, as it can't be checked here.
    const auto* p = static_cast<const std::uint8_t*>(e.argument(index));
    if (!p) return {};
    return std::vector<std::uint8_t>(p, p + length);
}

// Taking the value by reference keeps an array's type, so float[3] gives 12 bytes and not the size
// of a pointer. Padding would be copied too, so pass types without any.
template <typename T>
std::vector<std::uint8_t> bytes_of(const T& value) {
    std::vector<std::uint8_t> out(sizeof value);
    std::memcpy(out.data(), &value, sizeof value);
    return out;
}

// A texture or buffer whose backend handle is a known address.
struct FakeTexture : TextureHolder {
    FakeTexture() : TextureHolder(TextureDesc{}) {}
    const void* get_command_queue() const override { return nullptr; }
    // Both overloads give the address of the member below, so a test can compare pointers to see
    // that the encoder passes this very record and not a copy.
    const void* get_memory() override { return &record; }
    const void* get_memory() const override { return &record; }
    Error get_bytes(void*, std::size_t) const override { return {}; }
    Error copy_to_device(const void*) const override { return {}; }
    cuda::nvcc::texture2d record;
};

// The two kinds of getter differ by one level: get_memory gives the device address as a pointer,
// get_memory_ref gives the address of the variable that holds it. A kernel argument needs the
// second.
struct FakeBuffer : MemoryHolder {
    std::size_t get_length() const override { return 64; }
    const void* get_memory() override { return reinterpret_cast<const void*>(pointer); }
    const void* get_memory() const override { return reinterpret_cast<const void*>(pointer); }
    // Null once pointer is zero, which is how a test turns this into a buffer without memory.
    const void* get_memory_ref() override { return pointer ? &pointer : nullptr; }
    const void* get_memory_ref() const override { return pointer ? &pointer : nullptr; }
    Error get_bytes(void*, std::size_t) const override { return {}; }
    // Any non-zero number would do, since the fake's own methods never read through it.
    std::uint64_t pointer = 0x1000;
};

// Tests of the driverless behaviour skip themselves when this is false, because their expectations
// hold only on a machine without the driver.
bool driver_missing() { return !cuda::driver::driver().available; }

}  // namespace

TEST(CudaEncoder, ArgumentsAreBoundByIndexWithGapsUntilSet) {
    const cuda::Context context(nullptr, device_with_edge(16));
    // After the kernel's name come its thread limit, where 0 sets none, and its argument count.
    cuda::CommandEncoder e(context, "kernel_test", 0, 4);
    EXPECT_EQ(e.get_argument_count(), 4u);  // the kernel's, whatever is bound
    // Binding 3 before 0 leaves 1 and 2 as gaps. They read back as null, and launch_arguments
    // throws until both are filled.
    e.set(2.5f, 3);
    e.set(7, 0);
    ASSERT_EQ(e.argument_count(), 4u);
    EXPECT_EQ(e.argument(1), nullptr);
    EXPECT_EQ(e.argument(2), nullptr);
    EXPECT_THROW(e.launch_arguments(), std::runtime_error);
    e.set(std::uint32_t(5), 1);
    e.set(true, 2);
    EXPECT_NE(e.launch_arguments(), nullptr);
    EXPECT_EQ(bytes_at(e, 3, 4), bytes_of(2.5f));

    // A second value at an index replaces the first; the first stays valid until the end.
    const void* first = e.argument(0);
    // The address check below relies on the old value still being held: freed storage could be
    // handed out again at the same address.
    e.set(9, 0);
    EXPECT_NE(e.argument(0), first);
    EXPECT_EQ(bytes_at(e, 0, 4), bytes_of(std::int32_t(9)));
    EXPECT_EQ(bytes_at(std::as_const(e), 0, 4), bytes_of(std::int32_t(9)));
}

TEST(CudaEncoder, ValuesHaveTheKernelsLayouts) {
    const cuda::Context context(nullptr, device_with_edge(16));
    cuda::CommandEncoder e(context, "kernel_test");
    const math::float3 f3{1.f, 2.f, 3.f};
    const math::float4 f4{1.f, 2.f, 3.f, 4.f};
    arma::Mat<float>::fixed<3, 3> m3;
    // Nine different values, 0.5 to 8.5, written by linear index, which in Armadillo runs down the
    // columns. A transposed copy would therefore not match.
    for (int i = 0; i < 9; ++i) m3[i] = float(i) + 0.5f;
    e.set(true, 0);
    e.set(f3, 1);
    e.set(f4, 2);
    e.set(m3, 3);
    // A lone bool stays one byte, but a vector of them is widened: three bools become the three
    // 32-bit values 1, 0, 1, 12 bytes in all.
    e.set(std::array<bool, 3>{true, false, true}, 4);
    e.set(std::int16_t(-2), 5);
    e.set(std::uint8_t(200), 6);
    arma::Col<std::int32_t>::fixed<3> i3{4, -5, 6};
    e.set(i3, 7);

    EXPECT_EQ(bytes_at(e, 0, 1), std::vector<std::uint8_t>{1});  // bool: one byte
    // Expected bytes come from plain arrays, which have no padding between elements, so they don't
    // depend on how the math types are laid out on the host.
    const float f3_bytes[3] = {1.f, 2.f, 3.f};                   // float3: 12 bytes, packed
    EXPECT_EQ(bytes_at(e, 1, 12), bytes_of(f3_bytes));
    const float f4_bytes[4] = {1.f, 2.f, 3.f, 4.f};
    EXPECT_EQ(bytes_at(e, 2, 16), bytes_of(f4_bytes));
    float m3_bytes[9];  // 3x3: 36 bytes in storage order
    for (int i = 0; i < 9; ++i) m3_bytes[i] = float(i) + 0.5f;
    EXPECT_EQ(bytes_at(e, 3, 36), bytes_of(m3_bytes));
    const std::uint32_t flags[3] = {1, 0, 1};  // boolean vectors: 32-bit unsigned components
    EXPECT_EQ(bytes_at(e, 4, 12), bytes_of(flags));
    EXPECT_EQ(bytes_at(e, 5, 2), bytes_of(std::int16_t(-2)));
    EXPECT_EQ(bytes_at(e, 6, 1), std::vector<std::uint8_t>{200});
    const std::int32_t i3_bytes[3] = {4, -5, 6};
    EXPECT_EQ(bytes_at(e, 7, 12), bytes_of(i3_bytes));
}

TEST(CudaEncoder, BuffersPassTheirDevicePointerAndTexturesTheirRecord) {
    const cuda::Context context(nullptr, device_with_edge(16));
    cuda::CommandEncoder e(context, "kernel_test");
    // The encoder gives back addresses inside these two objects, so they have to stay alive while
    // its arguments are in use.
    auto texture = std::make_shared<FakeTexture>();
    auto buffer = std::make_shared<FakeBuffer>();
    e.set(std::static_pointer_cast<TextureHolder>(texture), 0);
    e.set(std::static_pointer_cast<MemoryHolder>(buffer), 1);
    EXPECT_EQ(e.argument(0), &texture->record);  // the record's leading bytes are the argument
    EXPECT_EQ(e.argument(1), &buffer->pointer);  // the kernel receives the pointer itself

    // A missing texture or a buffer without memory is refused before any launch.
    EXPECT_THROW(e.set(std::shared_ptr<TextureHolder>(), 2), std::runtime_error);
    // The holder still exists, but get_memory_ref now returns null. The next two checks thus cover
    // a buffer without memory and no buffer at all.
    buffer->pointer = 0;
    EXPECT_THROW(e.set(std::static_pointer_cast<MemoryHolder>(buffer), 2), std::runtime_error);
    EXPECT_THROW(e.set(std::shared_ptr<MemoryHolder>(), 2), std::runtime_error);
}

// The block is a square with the device's edge, made smaller if the kernel allows fewer threads,
// and the grid is the extent divided by the block, rounded up. With edge 16, 100 x 50 gives 7 x 4
// blocks, as 6.25 and 3.125 round up. Blocks may therefore reach past the extent.
TEST(CudaEncoder, LaunchRuleCoversTheExtentWithSquareBlocks) {
    struct Case {
        int edge;
        // Zero means the kernel sets no limit of its own.
        std::size_t kernel_max;
        std::size_t width, height, depth;
        std::size_t block, grid_w, grid_h;
    };
    const Case cases[] = {
        {16, 0, 100, 50, 1, 16, 7, 4},   {32, 0, 100, 50, 1, 32, 4, 2},
        {32, 0, 1, 1, 1, 32, 1, 1},       // a width of 1: one block across
        {32, 256, 100, 50, 1, 16, 7, 4},  // a kernel limited to 256 threads (registers): 16 x 16
        {16, 0, 64, 64, 8, 16, 4, 4},     // one grid layer per depth slice
        {0, 0, 5, 3, 1, 1, 5, 3},         // no device limits: one thread a block
    };
    for (const auto& c : cases) {
        const cuda::Context context(nullptr, device_with_edge(c.edge));
        cuda::CommandEncoder e(context, "kernel_test", c.kernel_max);
        const auto size = e.ask_compute_size(c.width, c.height, c.depth);
        SCOPED_TRACE(testing::Message()
                     << "edge " << c.edge << " extent " << c.width << "x" << c.height);
        EXPECT_EQ(size.block.width, c.block);
        EXPECT_EQ(size.block.height, c.block);
        EXPECT_EQ(size.block.depth, 1u);
        EXPECT_EQ(size.grid.width, c.grid_w);
        EXPECT_EQ(size.grid.height, c.grid_h);
        EXPECT_EQ(size.grid.depth, c.depth);
        // Despite its name this counts the blocks of one layer: 7 * 4 = 28 in the first case, and
        // 4 * 4 = 16 in the case of depth 8, where depth is left out.
        EXPECT_EQ(size.threads_in_grid, c.grid_w * c.grid_h);
    }
}

TEST(CudaEncoder, AFixedGroupGivesBlocksOfItsShapeWhateverTheDevice) {
    struct Case {
        int edge;
        std::size_t group_w, group_h;
        std::size_t width, height, depth;
        std::size_t grid_w, grid_h;
    };
    // The grid is still rounded up, now separately per axis: 100 / 32 gives 4 and 50 / 8 gives 7.
    const Case cases[] = {
        {16, 32, 8, 100, 50, 1, 4, 7},  // not the device's 16 x 16
        {32, 32, 8, 64, 16, 2, 2, 2},   // whole groups, one layer per slice
        {0, 16, 16, 1, 1, 1, 1, 1},     // no device limits
    };
    for (const auto& c : cases) {
        const cuda::Context context(nullptr, device_with_edge(c.edge));
        // The limit of 256 threads is exactly what both shapes use, 32 * 8 and 16 * 16. The 0
        // before the group is the argument count.
        cuda::CommandEncoder e(context, "kernel_test", 256, 0, {c.group_w, c.group_h, 1});
        const auto size = e.ask_compute_size(c.width, c.height, c.depth);
        SCOPED_TRACE(testing::Message() << "group " << c.group_w << "x" << c.group_h);
        EXPECT_EQ(size.block.width, c.group_w);
        EXPECT_EQ(size.block.height, c.group_h);
        EXPECT_EQ(size.block.depth, 1u);
        EXPECT_EQ(size.grid.width, c.grid_w);
        EXPECT_EQ(size.grid.height, c.grid_h);
        EXPECT_EQ(size.grid.depth, c.depth);
    }
}

TEST(CudaWithoutDriver, TheDeviceCacheIsEmptyAndLendsNothing) {
    if (!driver_missing()) GTEST_SKIP() << "a CUDA driver is installed";
    EXPECT_NE(cuda::driver::driver().why.find("libcuda.so.1"), std::string::npos);
    gpu_device_cache cache;
    EXPECT_TRUE(cache.get_device_list().empty());
    EXPECT_TRUE(cache.get_device_list(gpu_device_cache::gpu).empty());
    EXPECT_TRUE(cache.get_render_devices().empty());
    EXPECT_EQ(cache.get_default_device(), nullptr);
    EXPECT_EQ(cache.get_device(0), nullptr);
    EXPECT_EQ(cache.get_command_queue(0), nullptr);
    EXPECT_EQ(cache.get_default_command_queue(), nullptr);
    // An address the cache never lent out, so returning it must be refused with false.
    int stream = 0;
    EXPECT_FALSE(cache.return_command_queue(&stream));
    // A null device maps to the largest 64-bit value, which keeps it apart from an id of 0.
    EXPECT_EQ(gpu_device_cache::get_device_id(nullptr), std::uint64_t(-1));
}

TEST(CudaWithoutDriver, GpuObjectsFailWithAClearError) {
    if (!driver_missing()) GTEST_SKIP() << "a CUDA driver is installed";
    // Its address gives the calls below a non-null queue, so a null queue can't be what makes them
    // fail.
    int stream = 0;
    // Both parts are required: the general statement and the name of the library that could not be
    // loaded.
    const auto says_unavailable = [](const std::string& text) {
        return text.find("CUDA is not available") != std::string::npos &&
               text.find("libcuda.so.1") != std::string::npos;
    };
    TextureDesc desc;
    desc.width = 4;
    desc.height = 3;
    // The message has to be inspected, hence try and catch. ADD_FAILURE doesn't throw or return,
    // so the later objects are still tested. Textures report through their own exception type, the
    // other two through std::runtime_error.
    try {
        (void)TextureHolder::Make(&stream, desc, nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const texture::memory_exception& e) {
        EXPECT_TRUE(says_unavailable(e.what())) << e.what();
    }
    try {
        (void)MemoryHolder::Make(&stream, nullptr, 64);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(says_unavailable(e.what())) << e.what();
    }
    try {
        Function f(&stream, "kernel_pass");
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(says_unavailable(e.what())) << e.what();
    }
}

TEST(CudaErrors, TextNamesFileLineStatusKernelAndCall) {
    const std::string text =
        cuda::driver::error_text("Function.cpp", 12, 700, "kernel_pass", "cuLaunchKernel(...)");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The text between the parentheses after 700 is left unchecked.
    EXPECT_EQ(text.rfind("CUDA error at Function.cpp:12 700(", 0), 0u) << text;
    EXPECT_NE(text.find("), kernel: kernel_pass; : cuLaunchKernel(...)"), std::string::npos)
        << text;
}

TEST(CudaTextures, PixelFormatsKeepTheirTexelSizes) {
    struct Case {
        TextureDesc::PixelFormat format;
        TextureDesc::Type type;
        // Bytes per texel in the CUDA array and in host memory. They differ only for the 1D half
        // format: four 32-bit floats make 16 bytes in the array, four 16-bit halves make 8 on the
        // host, so a copy between them can't be byte for byte.
        std::size_t array_bytes, host_bytes;
        bool is_half;
    };
    const Case cases[] = {
        {TextureDesc::rgba16float, TextureDesc::i2d, 8, 8, true},
        {TextureDesc::rgba16float, TextureDesc::i3d, 8, 8, true},
        {TextureDesc::rgba16float, TextureDesc::i1d, 16, 8, false},  // 32-bit floats in 1D
        {TextureDesc::rgba32float, TextureDesc::i2d, 16, 16, false},
        {TextureDesc::rgba8uint, TextureDesc::i2d, 4, 4, false},
        {TextureDesc::rgba16uint, TextureDesc::i2d, 8, 8, false},
        {TextureDesc::rgba32uint, TextureDesc::i2d, 16, 16, false},
    };
    for (const auto& c : cases) {
        TextureDesc desc;
        desc.pixel_format = c.format;
        desc.type = c.type;
        const auto l = cuda::texel_layout(desc, true);
        SCOPED_TRACE(testing::Message() << "format " << c.format << " type " << c.type);
        EXPECT_EQ(l.array_bytes, c.array_bytes);
        EXPECT_EQ(l.host_bytes, c.host_bytes);
        // Tells whether the array itself holds halves, so it is false for 1D even though the pixel
        // format is rgba16float.
        EXPECT_EQ(l.is_half, c.is_half);
        // What a texture's bytes on the host take is what get_length counts per texel.
        EXPECT_EQ(l.host_bytes, 4 * TextureDesc::bytes_per_channel(c.format));
    }
}
