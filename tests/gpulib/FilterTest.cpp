// The kernel chain: ping-pong targets, the dropped and the kept final copy,
// intermediates no larger than the smaller image, nested filters and the
// in-place (emplace) mode.

#include <gtest/gtest.h>

#include <cstring>

#include "GpuTestSupport.h"
#include "kopravel/gpu/Filter.h"

namespace kopravel::test {
namespace {

// One run of an AddKernel: the textures it was handed. Holding the Ptrs keeps a filter's
// intermediates available for the checks after process() has returned.
struct Step {
    TextureHolder::Ptr source;
    TextureHolder::Ptr destination;
};

// Adds a constant to every channel and records what it read and wrote.
class AddKernel : public Kernel {
public:
    // The textures are left null because the filter supplies them on each run. The log is held by
    // reference, so the vector must outlive the kernel; the fixture's steps does.
    AddKernel(const void* queue, float amount, std::vector<Step>& steps)
        : Kernel(queue, "kernel_test_add", nullptr, nullptr, false, kTestProgram),
          amount_(amount),
          log_(steps) {}

    // Logs before running, so the entries stand in the order the filter calls its items. A
    // filter's own final copy is not an AddKernel and leaves no entry, which is why the tests can
    // tell it from an item by the number of steps.
    void process(const TextureHolder::Ptr& source, const TextureHolder::Ptr& destination) override {
        log_.push_back({source, destination});
        Kernel::process(source, destination);
    }
    // Indices 0 and 1 belong to the source and destination textures, so a kernel's own arguments
    // start at 2.
    void setup(CommandEncoder& encoder) override { encoder.set(amount_, 2); }

private:
    float amount_;
    std::vector<Step>& log_;
};

class FilterTest : public GpuTest {
protected:
    // Every kernel made here logs into the same vector, so one list shows the order across the
    // whole chain.
    std::shared_ptr<AddKernel> add(float amount) {
        return std::make_shared<AddKernel>(queue, amount, steps);
    }

    // Compares with exact float equality, so the amounts must add without rounding. It reads the
    // source after the run, so a filter that altered its source would also upset the comparison.
    static void expect_added(const TextureHolder::Ptr& source, const TextureHolder::Ptr& result,
                             float amount) {
        const auto in = read(source);
        const auto out = read(result);
        ASSERT_EQ(in.size(), out.size());
        for (std::size_t i = 0; i < in.size(); ++i) EXPECT_EQ(out[i], in[i] + amount) << i;
    }

    std::vector<Step> steps;
};

// With all items enabled and equal sizes, the last item writes straight into the destination and
// no final copy is needed: source to ping, ping to pong, pong to destination. The amounts are
// powers of two, so a skipped or repeated item changes the sum: 1 + 2 + 4 = 7.
TEST_F(FilterTest, ThreeEnabledItemsEndInTheDestination) {
    auto source = unique_texture(4, 3);
    auto destination = blank_texture(4, 3);
    Filter filter(queue, source, destination, false, kTestProgram);
    filter.add(add(1)).add(add(2)).add(add(4));
    filter.process();
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].source, source);
    EXPECT_EQ(steps[0].destination->get_desc().label, "Filter[kopravel::Filter] ping texture");
    // Intermediates are only passed between kernels, so they are expected in device-only memory;
    // the tests read their descriptions, not their pixels.
    EXPECT_EQ(steps[0].destination->get_desc().mem_flags, TextureDesc::device_only);
    EXPECT_EQ(steps[1].source, steps[0].destination);
    EXPECT_EQ(steps[1].destination->get_desc().label, "Filter[kopravel::Filter] pong texture");
    EXPECT_EQ(steps[2].source, steps[1].destination);
    EXPECT_EQ(steps[2].destination, destination);
    expect_added(source, destination, 7);
}

// Switching an item off leaves the last enabled one writing to pong instead of the destination.
// The result then reaches the destination through the final copy, and the sum is 1 + 4 = 5.
TEST_F(FilterTest, DisabledMiddleItemEndsWithAFinalCopy) {
    auto source = unique_texture(4, 3);
    auto destination = blank_texture(4, 3);
    Filter filter(queue, source, destination, false, kTestProgram);
    auto middle = add(2);
    filter.add(add(1)).add(middle).add(add(4));
    filter.set_name("Chain");
    EXPECT_EQ(filter.get_index(middle), 1);
    // A kernel that was never added has no index and gives -1.
    EXPECT_EQ(filter.get_index(add(9)), -1);
    EXPECT_TRUE(filter.set_enabled(middle, false));
    // The chain has three items, so 5 and -1 lie outside it; set_enabled reports that by returning
    // false.
    EXPECT_FALSE(filter.set_enabled(5, false));
    EXPECT_FALSE(filter.set_enabled(-1, false));
    filter.process();
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].destination->get_desc().label, "Filter[Chain] ping texture");
    EXPECT_EQ(steps[1].destination->get_desc().label, "Filter[Chain] pong texture");
    EXPECT_NE(steps[1].destination, destination);
    expect_added(source, destination, 5);
}

// Intermediates take the smaller image's size: 4 x 3 for an 8 x 6 source with a 4 x 3 destination,
// and 8 x 6 once the destination grows to 16 x 12.
TEST_F(FilterTest, SmallerDestinationBoundsTheIntermediates) {
    auto source = unique_texture(8, 6);
    auto destination = blank_texture(4, 3);
    Filter filter(queue, source, destination, false, kTestProgram);
    filter.add(add(1));
    filter.process();
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].source, source);
    EXPECT_EQ(steps[0].destination->get_width(), 4u);
    EXPECT_EQ(steps[0].destination->get_height(), 3u);
    // The kernel reads its own texel of the larger source; the final pass
    // copies the intermediate of the destination's size.
    const auto in = read(source);
    const auto out = read(destination);
    EXPECT_EQ(out[0], in[0] + 1);

    // Larger destination: intermediates of the source's size, final enlarge.
    steps.clear();
    auto large = blank_texture(16, 12);
    // This overload runs the same chain on the textures given here instead of those from the
    // constructor. Only the first value is compared below, since the images differ in size and
    // have no one-to-one texels.
    filter.process(source, large, false);
    EXPECT_EQ(steps[0].destination->get_width(), 8u);
    EXPECT_EQ(read(large)[0], in[0] + 1);
}

// In this mode no intermediates are used: the first item reads the source and writes the
// destination, and later items work on the destination alone. That suits only kernels whose texels
// do not depend on their neighbours, since a texel may already be overwritten.
TEST_F(FilterTest, EmplaceWritesEveryItemIntoTheDestination) {
    auto source = unique_texture(4, 3);
    auto destination = blank_texture(4, 3);
    Filter filter(queue, source, destination, false, kTestProgram);
    filter.add(add(1)).add(add(2));
    filter.process(true);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].destination, destination);
    EXPECT_EQ(steps[1].source, destination);
    EXPECT_EQ(steps[1].destination, destination);  // read and written in place
    expect_added(source, destination, 3);
}

TEST_F(FilterTest, NestedFiltersAndEmptyChains) {
    auto source = unique_texture(4, 3);
    auto destination = blank_texture(4, 3);
    // The inner filter has no textures of its own; the outer one passes them when it runs it as an
    // item. The total is 1 + 10 + 20 = 31.
    auto inner = std::make_shared<Filter>(queue, nullptr, nullptr, false, kTestProgram);
    inner->add(add(10)).add(add(20));
    Filter outer(queue, source, destination, false, kTestProgram);
    outer.add(add(1)).add(inner);
    outer.process();
    expect_added(source, destination, 31);

    // No items: a copy; with source = destination nothing at all.
    Filter empty(queue, source, destination, false, kTestProgram);
    auto other = blank_texture(4, 3);
    empty.process(source, other, false);
    EXPECT_EQ(read(other), read(source));
    const auto before = read(source);
    // Source and destination are the same texture, so there is nothing to copy and the pixels must
    // stay as they were.
    empty.process(source, source, false);
    EXPECT_EQ(read(source), before);
    EXPECT_EQ(empty.get_name(), "kopravel::Filter");
}

}  // namespace
}  // namespace kopravel::test

#include <cmath>
#include <thread>

#include "kopravel/gpu/MemoryHolder.h"
#include "kopravel/gpu/kernels/types.h"

namespace kopravel::test {
namespace {

// The program's gamma kernel (per texel, so it may run in place).
class GammaKernel : public Kernel {
public:
    // No program is named, unlike in AddKernel, so the kernel comes from the default one.
    GammaKernel(const void* queue, KPRV_GammaParameters params, KPRV_TransformDirection direction,
                float impact)
        : Kernel(queue, "kernel_gamma", nullptr, nullptr),
          params_(params),
          direction_(direction),
          impact_(impact) {}
    void setup(CommandEncoder& e) override {
        // The record is bound as raw bytes, so its layout here must match the one the kernel was
        // compiled with.
        e.set(&params_, sizeof params_, 2);
        // The cast fixes the argument at four bytes, whatever type the compiler gives the enum.
        e.set(static_cast<std::int32_t>(direction_), 3);
        e.set(impact_, 4);
    }

private:
    KPRV_GammaParameters params_;
    KPRV_TransformDirection direction_;
    float impact_;
};

// The expected curve computed on the host: a straight line below the break, a scaled and offset
// power from the break upwards.
float gamma_forward_ref(float x, const KPRV_GammaParameters& p) {
    if (x < p.lin_side_break) return x * p.lin_side_coeff;
    return p.lin_side_slope * std::pow(x, p.base) - p.lin_side_offset;
}

TEST_F(GpuTest, ProgramKernelRunsInPlace) {
    // 6 x 4 texels of four channels make 96 floats. Value i is i / 96, a ramp from 0 to 95/96 with
    // no repeats, so a shifted texel or swapped channel shows.
    std::vector<float> pixels(6 * 4 * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<float>(i) / pixels.size();
    TextureDesc d;
    d.width = 6;
    d.height = 4;
    auto image = TextureHolder::Make(queue, d, pixels.data());
    const KPRV_GammaParameters p{1, 0.45f, 0.018f, 4.5f, 0.099f, 1.099f, 0.081f};
    // The same image is source and destination, and process(true) makes the kernel write over what
    // it reads.
    Filter filter(queue, image, image);
    filter.add(std::make_shared<GammaKernel>(queue, p, KPRV_Forward, 0.75f));
    filter.process(true);
    const auto out = read(image);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const float x = pixels[i];
        // Every fourth value is alpha and must pass unchanged. The others move three quarters of
        // the way to the curve: where x is 0.5 and the curve gives 0.7, the result is 0.5 + 0.75 *
        // 0.2 = 0.65.
        const float expected = (i % 4 == 3) ? x : x + 0.75f * (gamma_forward_ref(x, p) - x);
        // The device's power function may round differently from the host's, hence a tolerance
        // instead of equality.
        EXPECT_NEAR(out[i], expected, 1e-5) << i;
    }
}

// Reads a texture into a buffer: a kernel with a source and no destination.
class ToBuffer : public Kernel {
public:
    ToBuffer(const void* queue, TextureHolder::Ptr source, MemoryHolder::Ptr buffer)
        : Kernel(queue, "kernel_texture_to_buffer", std::move(source), nullptr),
          buffer_(std::move(buffer)) {}
    // With no destination texture, index 1 is free and takes the buffer.
    void setup(CommandEncoder& e) override { e.set(buffer_, 1); }

private:
    MemoryHolder::Ptr buffer_;
};

// Without a destination the work size has to come from the source. Comparing the whole buffer with
// the texture fails if any texel was left out.
TEST_F(GpuTest, SourceOnlyKernelBindsAtZeroAndCoversTheSource) {
    auto source = unique_texture(5, 3);
    auto buffer = MemoryHolder::Make(queue, nullptr, source->get_length());
    ToBuffer(queue, source, buffer).process();
    std::vector<std::uint8_t> bytes;
    // get_bytes returns an error that tests true on failure, so false means the bytes arrived.
    ASSERT_FALSE(buffer->get_bytes(bytes));
    std::vector<float> values(bytes.size() / 4);
    std::memcpy(values.data(), bytes.data(), bytes.size());
    EXPECT_EQ(values, read(source));
}

TEST(ConcurrencyTest, RendersOnSeveralThreadsShareTheCaches) {
    auto& cache = device_cache();
    const auto id = gpu_device_cache::get_device_id(cache.get_render_devices().front());
    std::vector<std::thread> threads;
    // Each thread counts in its own element, so no lock is needed, and the main thread reads the
    // counts only after joining.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        // The index t is captured by value because the loop changes it; the rest is shared by
        // reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            const void* q = cache.get_command_queue(id);
            TextureDesc d;
            d.width = 8;
            d.height = 8;
            // Each thread fills its image with its own number, so pixels that strayed from another
            // thread's render are noticed.
            std::vector<float> pixels(8 * 8 * 4, static_cast<float>(t));
            auto source = TextureHolder::Make(q, d, pixels.data());
            for (int i = 0; i < 10; ++i) {
                auto destination = TextureHolder::Make(q, d, nullptr);
                Filter filter(q, source, destination);
                // Two passes make each run use an intermediate texture, so the threads compete for
                // those as well.
                filter.add(std::make_shared<PassKernel>(q, nullptr, nullptr));
                filter.add(std::make_shared<PassKernel>(q, nullptr, nullptr));
                filter.process();
                std::vector<float> out;
                if (destination->get_bytes(out) || out != pixels)
                    ++failures[static_cast<std::size_t>(t)];
            }
            cache.return_command_queue(q);
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace kopravel::test
