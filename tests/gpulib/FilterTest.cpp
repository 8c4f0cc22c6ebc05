// The kernel chain: ping-pong targets, the dropped and the kept final copy,
// intermediates no larger than the smaller image, nested filters and the
// in-place (emplace) mode.

#include <gtest/gtest.h>

#include "GpuTestSupport.h"
#include "kopravel/gpu/Filter.h"

namespace kopravel::test {
namespace {

struct Step {
    TextureHolder::Ptr source;
    TextureHolder::Ptr destination;
};

// Adds a constant to every channel and records what it read and wrote.
class AddKernel : public Kernel {
public:
    AddKernel(const void* queue, float amount, std::vector<Step>& steps)
        : Kernel(queue, "kernel_test_add", nullptr, nullptr, false, kTestProgram), amount_(amount), log_(steps) {}

    void process(const TextureHolder::Ptr& source, const TextureHolder::Ptr& destination) override {
        log_.push_back({source, destination});
        Kernel::process(source, destination);
    }
    void setup(CommandEncoder& encoder) override { encoder.set(amount_, 2); }

private:
    float amount_;
    std::vector<Step>& log_;
};

class FilterTest : public GpuTest {
protected:
    std::shared_ptr<AddKernel> add(float amount) { return std::make_shared<AddKernel>(queue, amount, steps); }

    static void expect_added(const TextureHolder::Ptr& source, const TextureHolder::Ptr& result, float amount) {
        const auto in = read(source);
        const auto out = read(result);
        ASSERT_EQ(in.size(), out.size());
        for (std::size_t i = 0; i < in.size(); ++i) EXPECT_EQ(out[i], in[i] + amount) << i;
    }

    std::vector<Step> steps;
};

TEST_F(FilterTest, ThreeEnabledItemsEndInTheDestination) {
    auto source = unique_texture(4, 3);
    auto destination = blank_texture(4, 3);
    Filter filter(queue, source, destination, false, kTestProgram);
    filter.add(add(1)).add(add(2)).add(add(4));
    filter.process();
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].source, source);
    EXPECT_EQ(steps[0].destination->get_desc().label, "Filter[kopravel::Filter] ping texture");
    EXPECT_EQ(steps[0].destination->get_desc().mem_flags, TextureDesc::device_only);
    EXPECT_EQ(steps[1].source, steps[0].destination);
    EXPECT_EQ(steps[1].destination->get_desc().label, "Filter[kopravel::Filter] pong texture");
    EXPECT_EQ(steps[2].source, steps[1].destination);
    EXPECT_EQ(steps[2].destination, destination);
    expect_added(source, destination, 7);
}

TEST_F(FilterTest, DisabledMiddleItemEndsWithAFinalCopy) {
    auto source = unique_texture(4, 3);
    auto destination = blank_texture(4, 3);
    Filter filter(queue, source, destination, false, kTestProgram);
    auto middle = add(2);
    filter.add(add(1)).add(middle).add(add(4));
    filter.set_name("Chain");
    EXPECT_EQ(filter.get_index(middle), 1);
    EXPECT_EQ(filter.get_index(add(9)), -1);
    EXPECT_TRUE(filter.set_enabled(middle, false));
    EXPECT_FALSE(filter.set_enabled(5, false));
    EXPECT_FALSE(filter.set_enabled(-1, false));
    filter.process();
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].destination->get_desc().label, "Filter[Chain] ping texture");
    EXPECT_EQ(steps[1].destination->get_desc().label, "Filter[Chain] pong texture");
    EXPECT_NE(steps[1].destination, destination);
    expect_added(source, destination, 5);
}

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
    filter.process(source, large, false);
    EXPECT_EQ(steps[0].destination->get_width(), 8u);
    EXPECT_EQ(read(large)[0], in[0] + 1);
}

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
    empty.process(source, source, false);
    EXPECT_EQ(read(source), before);
    EXPECT_EQ(empty.get_name(), "kopravel::Filter");
}

}  // namespace
}  // namespace kopravel::test
