// OpenCL backend: device cache and queue pool, argument encodings (echo
// kernels), buffers, error texts, and the common layer's functions.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "GpuTestSupport.h"
#include "OpenCL.h"
#include "kopravel/gpu/DeviceCache.h"
#include "kopravel/gpu/Kernel.h"
#include "kopravel/gpu/MemoryHolder.h"
#include "kopravel/gpu/kernels/types.h"

namespace kopravel::test {
namespace {

// Runs f and returns the text of its exception, so a test can compare whole messages. The fixed
// text for a normal return makes a missing exception show up as a plain mismatch. Anything thrown
// that is not a std::exception passes through.
template <typename F>
std::string error_of(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no exception)";
}

// A kernel compiled for one group is launched with exactly that group where the kernel and the
// device allow it, and refused before the launch, naming the kernel, where they do not (a driver
// would refuse the enqueue with a bare error code).
TEST(OpenClLaunchTest, FixedGroupKeepsItsShapeOrIsRefused) {
    using opencl::CommandEncoder;
    // The arguments after the name are the group's sides, the most items the kernel may run in a
    // group, the device's widest and highest group, and the extent. 32 x 8 is 256 items, exactly
    // the limit, so it is allowed; 1920 / 32 = 60 and 1080 / 8 = 135 divide evenly and nothing is
    // rounded.
    const auto s = CommandEncoder::fixed_group_launch("kernel_tile", 32, 8, 256, 1024, 1024, 1920,
                                                      1080, 1);
    EXPECT_EQ(s.block.width, 32u);
    EXPECT_EQ(s.block.height, 8u);
    EXPECT_EQ(s.block.depth, 1u);
    EXPECT_EQ(s.grid.width, 1920u);
    EXPECT_EQ(s.grid.height, 1080u);
    EXPECT_EQ(s.threads_in_grid, 60u * 135u);
    // An extent that does not divide is rounded up to whole groups: 17 becomes 32 and 33 becomes
    // 48, which is 2 * 3 = 6 groups.
    const auto odd = CommandEncoder::fixed_group_launch("kernel_tile", 16, 16, 256, 1024, 1024,
                                                        17, 33, 1);
    EXPECT_EQ(odd.grid.width, 32u);
    EXPECT_EQ(odd.grid.height, 48u);
    EXPECT_EQ(odd.threads_in_grid, 6u);

    struct Refused {
        std::size_t group_w, group_h, most, max_w, max_h;
    };
    // Each row breaks one limit and keeps the other two, so each of the three checks has to work
    // by itself.
    const Refused refused[] = {
        {32, 8, 128, 1024, 1024},  // more items than the kernel may run
        {16, 16, 256, 1024, 8},    // taller than the device's groups
        {32, 8, 256, 16, 1024},    // wider than the device's groups
    };
    for (const auto& r : refused) {
        const std::string message = error_of([&] {
            CommandEncoder::fixed_group_launch("kernel_tile", r.group_w, r.group_h, r.most,
                                               r.max_w, r.max_h, 64, 64, 1);
        });
        // The message is the same for all three causes and lists every limit, so it does not say
        // which one was broken.
        EXPECT_EQ(message, "Kernel kernel_tile works in groups of " + std::to_string(r.group_w) +
                               " x " + std::to_string(r.group_h) +
                               " items; the device runs at most " + std::to_string(r.most) +
                               " of them in a group, at most " + std::to_string(r.max_w) + " x " +
                               std::to_string(r.max_h));
    }
}

TEST(DeviceCacheTest, EnumeratesAndFallsBackToAnyDevice) {
    auto& cache = device_cache();
    const auto all = cache.get_device_list(gpu_device_cache::all);
    ASSERT_FALSE(all.empty());
    // A null device has the id with all bits set. The pool test below relies on no device having
    // that id.
    EXPECT_EQ(gpu_device_cache::get_device_id(nullptr), static_cast<std::uint64_t>(-1));
    EXPECT_EQ(cache.get_device(gpu_device_cache::get_device_id(all.front())), all.front());
    // An id that belongs to no device gives null rather than some default device.
    EXPECT_EQ(cache.get_device(12345), nullptr);
    EXPECT_EQ(gpu_device_cache::get_device_type(nullptr), gpu_device_cache::other);
    const auto gpus = cache.get_device_list(gpu_device_cache::gpu);
    const auto render = cache.get_render_devices();
    // The render list is the GPUs, or all devices when there is no GPU. That lets the other tests,
    // which take the front of this list, run on a machine with only a CPU driver.
    EXPECT_EQ(render, gpus.empty() ? all : gpus);
    EXPECT_NE(cache.get_default_device(), nullptr);
    EXPECT_FALSE(gpu_device_cache::get_device_name(all.front()).empty());
}

TEST(DeviceCacheTest, QueuePoolGrowsPastSixteenAndReturnsQueues) {
    auto& cache = device_cache();
    const auto id = gpu_device_cache::get_device_id(cache.get_render_devices().front());
    std::vector<const void*> borrowed;
    // Holds all 17 queues at once. Returning one inside the loop would hand the same queue out
    // again and the pool would never have to grow.
    for (int i = 0; i < 17; ++i) {
        borrowed.push_back(cache.get_command_queue(id));
        ASSERT_NE(borrowed.back(), nullptr);
    }
    // A set drops duplicates, so a size of 17 proves that no queue was lent twice.
    EXPECT_EQ(std::set<const void*>(borrowed.begin(), borrowed.end()).size(), 17u);
    // The 17th queue lives in a second context of the same device.
    opencl::Context first(borrowed.front());
    // opencl::Context looks up the context and device behind a borrowed queue. Memory and kernels
    // belong to a context, so two queues of one device need not be able to share them.
    opencl::Context seventeenth(borrowed.back());
    EXPECT_NE(first.context, seventeenth.context);
    EXPECT_EQ(first.device, seventeenth.device);

    // A pointer the pool never lent, and null, are turned down with false.
    int dummy = 0;
    EXPECT_FALSE(cache.return_command_queue(&dummy));
    EXPECT_FALSE(cache.return_command_queue(nullptr));
    EXPECT_TRUE(cache.return_command_queue(borrowed[3]));
    // First free in creation order: the queue just returned comes back.
    EXPECT_EQ(cache.get_command_queue(id), borrowed[3]);
    // borrowed[3] was taken again just above, so all 17 queues are out at this point and each
    // return succeeds once.
    for (const void* q : borrowed) EXPECT_TRUE(cache.return_command_queue(q));
    EXPECT_EQ(cache.get_command_queue(gpu_device_cache::get_device_id(nullptr)), nullptr);
}

// A queue comes back to the registry with its borrower's work done: a program that gives its
// queues back before it ends leaves nothing running in the driver.
TEST(DeviceCacheTest, AQueueComesBackWithItsWorkDone) {
    auto& cache = device_cache();
    const void* q =
        cache.get_command_queue(gpu_device_cache::get_device_id(cache.get_render_devices().front()));
    ASSERT_NE(q, nullptr);
    const opencl::Context context(q);
    cl_int e = CL_SUCCESS;
    // A user event stays incomplete until the host sets its status, which makes the time at which
    // the queued marker can finish a matter of this test alone.
    cl_event gate = clCreateUserEvent(context.context, &e);
    ASSERT_EQ(e, CL_SUCCESS);
    cl_event queued = nullptr;
    // The queue's work waits on a gate that opens a while after the queue is given back.
    ASSERT_EQ(clEnqueueMarkerWithWaitList(context.queue, 1, &gate, &queued), CL_SUCCESS);
    // The gate has to open from another thread, because the return of the queue below is expected
    // to block until the marker is done. Opening it after that call on this thread would never be
    // reached.
    std::thread opener([gate] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        clSetUserEventStatus(gate, CL_COMPLETE);
    });
    // An EXPECT and not an ASSERT: leaving the test here would destroy a thread that was not
    // joined, which ends the process.
    EXPECT_TRUE(cache.return_command_queue(q));
    // Starts at a value other than CL_COMPLETE, which is 0, so a query that fails cannot pass for
    // finished work.
    cl_int status = -1;
    EXPECT_EQ(clGetEventInfo(queued, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof status, &status,
                             nullptr),
              CL_SUCCESS);
    EXPECT_EQ(status, CL_COMPLETE);
    // The thread uses the gate, so it is joined before the events are released.
    opener.join();
    clReleaseEvent(queued);
    clReleaseEvent(gate);
}

class EncoderTest : public GpuTest {
protected:
    // Launches an echo kernel and returns the contents of its output buffer. The buffer takes
    // index 0, so bind must start at index 1. What comes back is the whole buffer of 1024 bytes,
    // which callers cut with head() to the part the kernel wrote.
    std::vector<unsigned char> run(const char* kernel,
                                   const std::function<void(CommandEncoder&)>& bind) {
        Function function(queue, kernel, true, kTestProgram);
        // 1024 bytes leave room for the largest echo of these tests, the records: 324 bytes of
        // structures and six floats, 348 in all.
        auto out = MemoryHolder::Make(queue, nullptr, 1024, TextureDesc::read_write);
        function.execute([&](CommandEncoder& e) {
            e.set(out, 0);
            bind(e);
            return CommandEncoder::Size{1, 1, 1};
        });
        std::vector<std::uint8_t> bytes;
        // get_bytes returns an error object that tests false when the copy worked.
        EXPECT_FALSE(out->get_bytes(bytes));
        return bytes;
    }
};

// Adds the value's bytes as they lie in host memory, with no alignment between entries. T must be
// a type that may be copied bytewise.
template <typename T>
void append(std::vector<unsigned char>& v, const T& value) {
    const auto* p = reinterpret_cast<const unsigned char*>(&value);
    v.insert(v.end(), p, p + sizeof(T));
}

// The first n bytes; n must not exceed the size of v. Comparing vectors compares their lengths
// too, so the unused tail of the output buffer has to go first.
std::vector<unsigned char> head(const std::vector<unsigned char>& v, std::size_t n) {
    return {v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n)};
}

// What kernel_echo_scalars writes for 1.5f, -7, -3, 'A', 0xDEADBEEF, 0xBEEF, 0xAB and true.
std::vector<unsigned char> echoed_scalars() {
    // The bytes are packed without gaps: 4 + 4 + 2 + 1 + 4 + 2 + 1 + 4 = 22, which puts 0xDEADBEEF
    // at the odd offset 11.
    std::vector<unsigned char> expected;
    append(expected, 1.5f);
    append(expected, std::int32_t{-7});
    append(expected, std::int16_t{-3});
    append(expected, 'A');
    append(expected, std::uint32_t{0xDEADBEEF});
    append(expected, std::uint16_t{0xBEEF});
    append(expected, std::uint8_t{0xAB});
    // The bool comes back as a 32-bit 1, not as the single byte of the base encoder.
    append(expected, std::int32_t{1});
    return expected;
}

TEST_F(EncoderTest, ScalarsAndBooleans) {
    // The braces fix the exact width of each argument, and with it the overload that is chosen; a
    // bare -3 would go out as an int.
    const auto bytes = run("kernel_echo_scalars", [](CommandEncoder& e) {
        e.set(1.5f, 1);
        e.set(std::int32_t{-7}, 2);
        e.set(std::int16_t{-3}, 3);
        e.set('A', 4);
        e.set(std::uint32_t{0xDEADBEEF}, 5);
        e.set(std::uint16_t{0xBEEF}, 6);
        e.set(std::uint8_t{0xAB}, 7);
        e.set(true, 8);
    });
    const auto expected = echoed_scalars();
    EXPECT_EQ(head(bytes, expected.size()), expected);
}

TEST_F(EncoderTest, VectorsPadThreeComponentsToFour) {
    const auto bytes = run("kernel_echo_vectors", [](CommandEncoder& e) {
        e.set(math::float2{1, 2}, 1);
        e.set(math::float3{3, 4, 5}, 2);
        e.set(math::float4{6, 7, 8, 9}, 3);
        // Signs and values differ from the float vectors, so an argument that lands at a wrong
        // index cannot match by chance.
        arma::Col<std::int32_t>::fixed<2> i2{-1, -2};
        arma::Col<std::int32_t>::fixed<3> i3{-3, -4, -5};
        arma::Col<std::int32_t>::fixed<4> i4{-6, -7, -8, -9};
        e.set(i2, 4);
        e.set(i3, 5);
        e.set(i4, 6);
        e.set(std::array<bool, 2>{true, false}, 7);
        e.set(std::array<bool, 3>{false, true, true}, 8);
        e.set(std::array<bool, 4>{true, true, false, true}, 9);
    });
    std::vector<unsigned char> expected;
    // The zero after 5 is the fourth component added to float3. The integer list has its own after
    // -5.
    for (float f : {1.f, 2.f, 3.f, 4.f, 5.f, 0.f, 6.f, 7.f, 8.f, 9.f}) append(expected, f);
    for (std::int32_t i : {-1, -2, -3, -4, -5, 0, -6, -7, -8, -9}) append(expected, i);
    // Booleans arrive as 32-bit integers: {true, false}, then {false, true, true} with a padding
    // 0, then the four of bool4. The three lists together make 30 values, or 120 bytes.
    for (std::int32_t i : {1, 0, 0, 1, 1, 0, 1, 1, 0, 1}) append(expected, i);
    EXPECT_EQ(head(bytes, expected.size()), expected);
}

TEST_F(EncoderTest, MatricesInStorageOrder) {
    arma::Mat<float>::fixed<4, 4> m4;
    arma::Mat<float>::fixed<3, 3> m3;
    arma::Mat<float>::fixed<2, 2> m2;
    // The ranges 0 to 15, 100 to 108 and 200 to 203 do not overlap, so a mismatch shows at once
    // which matrix and which element went wrong.
    for (arma::uword i = 0; i < 16; ++i) m4[i] = static_cast<float>(i);
    for (arma::uword i = 0; i < 9; ++i) m3[i] = 100.0f + static_cast<float>(i);
    for (arma::uword i = 0; i < 4; ++i) m2[i] = 200.0f + static_cast<float>(i);
    const auto bytes = run("kernel_echo_matrices", [&](CommandEncoder& e) {
        e.set(m4, 1);
        e.set(m3, 2);
        e.set(m2, 3);
    });
    std::vector<unsigned char> expected;
    // A single index walks Armadillo's storage, which is column by column. The 3 x 3 matrix is
    // expected as nine floats in a row, without the padding that three-component vectors get: 16 +
    // 9 + 4 = 29 floats.
    for (arma::uword i = 0; i < 16; ++i) append(expected, m4[i]);
    for (arma::uword i = 0; i < 9; ++i) append(expected, m3[i]);
    for (arma::uword i = 0; i < 4; ++i) append(expected, m2[i]);
    EXPECT_EQ(head(bytes, expected.size()), expected);
}

TEST_F(EncoderTest, SharedRecordsKeepTheirLayout) {
    KPRV_GammaParameters gamma{1, 2.4f, 0.018f, 4.5f, 0.099f, 1.099f, 0.081f};
    KPRV_LogParameters log{1, 10.0f, 0.25f, 0.5f, 5.5f, 0.05f, 0.01f, 0.1f, 5.0f, 0.2f, 3.32f};
    KPRV_LutParameters lut{1, 33, 4};
    // The empty braces zero the whole record, so no field that is left unset below carries a
    // random value into the byte comparison.
    KPRV_StreamSpace space{};
    space.type = KPRV_Camera;
    space.expandable = 1;
    space.transform_func.is_identity = 0;
    // The two matrices differ in sign, so exchanging forward and inverse would be noticed.
    for (int i = 0; i < 16; ++i) {
        space.transform_func.cs_forward_matrix[i] = static_cast<float>(i);
        space.transform_func.cs_inverse_matrix[i] = -static_cast<float>(i);
    }
    space.transform_func.cs_params.gamma = gamma;
    space.transform_func.cs_params.log = log;
    space.transform_lut.is_identity = 0;
    space.transform_lut.forward = lut;
    // The inverse table has size 65 and the forward one 33, to tell the two apart.
    space.transform_lut.inverse = KPRV_LutParameters{1, 65, 4};
    const auto bytes = run("kernel_echo_records", [&](CommandEncoder& e) {
        // Records go through the raw byte overload, so host and kernel must agree on every offset;
        // no conversion would hide a difference.
        e.set(&gamma, sizeof gamma, 1);
        e.set(&log, sizeof log, 2);
        e.set(&lut, sizeof lut, 3);
        e.set(&space, sizeof space, 4);
    });
    std::vector<unsigned char> expected;
    append(expected, gamma);
    append(expected, log);
    append(expected, lut);
    append(expected, space);
    // The sizes leave no room for padding. The stream space is 8 bytes of type and flag, 4 + 64 +
    // 64 + 28 + 44 = 204 for the function part and 4 + 12 + 12 = 28 for the tables, together 240.
    // An ASSERT, since the offsets below build on it.
    ASSERT_EQ(expected.size(), 28u + 44u + 12u + 240u);
    EXPECT_EQ(head(bytes, expected.size()), expected);
    // Six floats follow the raw records. They are expected to equal single fields, mostly the last
    // of a record or array, such as -15 for the end of the inverse matrix, so a shifted layout
    // shows even where the bytes were copied through unchanged.
    float named[6];
    std::memcpy(named, bytes.data() + expected.size(), sizeof named);
    EXPECT_EQ(named[0], 0.081f);
    EXPECT_EQ(named[1], 3.32f);
    EXPECT_EQ(named[2], 4.0f);
    EXPECT_EQ(named[3], -15.0f);
    EXPECT_EQ(named[4], 0.2f);
    EXPECT_EQ(named[5], 65.0f);
}

// Turns the launch check of kernel arguments off for a scope (the tests keep it on).
struct ArgumentCheckOff {
    // Does not remember the earlier setting: the destructor turns the check on whatever it was
    // before. Nested scopes would therefore end the inner one with the check already on. Being a
    // destructor, it also runs when an ASSERT leaves the test early.
    ArgumentCheckOff() { set_kernel_argument_check(false); }
    ~ArgumentCheckOff() { set_kernel_argument_check(true); }
};

TEST_F(EncoderTest, BinderTakesTheArgumentsInOrder) {
    unsigned int next = 0;
    const auto bytes = run("kernel_echo_scalars", [&](CommandEncoder& e) {
        // Starts at 1, because run() has already bound the output buffer at 0.
        ArgBinder args(e, 1);
        args << 1.5f << std::int32_t{-7} << std::int16_t{-3} << 'A';
        // add() and the shift operator both hand back the binder, so they can be mixed in one
        // chain and keep counting.
        args.add(std::uint32_t{0xDEADBEEF}).add(std::uint16_t{0xBEEF})
            << std::uint8_t{0xAB} << true;
        // Read inside the callback, as the binder lives only there. Eight values from index 1 on
        // leave the next free index at 9.
        next = args.next();
    });
    EXPECT_EQ(next, 9u);
    const auto expected = echoed_scalars();
    EXPECT_EQ(head(bytes, expected.size()), expected);
}

// A launch must bind each of the kernel's arguments once: an argument left out (the launch would
// run with whatever the last launch left there), one bound twice (its neighbour then is left
// out) or one past the last is refused before anything is enqueued, naming the kernel.
TEST_F(GpuTest, LaunchCheckRefusesAWrongBinding) {
    Function function(queue, "kernel_echo_scalars", false, kTestProgram);
    // One output buffer and eight scalars.
    EXPECT_EQ(function.get_argument_count(), 9u);
    EXPECT_EQ(Function(queue, "kernel_test_add", false, kTestProgram).get_argument_count(), 3u);
    const auto out = MemoryHolder::Make(queue, nullptr, 1024, TextureDesc::read_write);
    // Binds the buffer at 0, lets the case bind the rest and returns the error text. The same
    // Function serves all launches, so a refused one must leave it usable for the next.
    const auto launch = [&](const std::function<void(ArgBinder&)>& bind) {
        return error_of([&] {
            function.execute([&](CommandEncoder& e) {
                ArgBinder args(e);
                args << out;
                bind(args);
                return CommandEncoder::Size{1, 1, 1};
            });
        });
    };
    // Fills indices 1 to 7 and leaves index 8, the bool, to the case.
    const auto scalars = [](ArgBinder& args) {
        args << 1.5f << std::int32_t{-7} << std::int16_t{-3} << 'A' << std::uint32_t{1}
             << std::uint16_t{2} << std::uint8_t{3};
    };
    // The complete binding comes first, to show that the check lets a correct launch through.
    EXPECT_EQ(launch([&](ArgBinder& args) {
                  scalars(args);
                  args << true;
              }),
              "(no exception)");
    struct Case {
        const char* name;
        std::function<void(ArgBinder&)> bind;
        std::string error;
    };
    const Case cases[] = {
        {"the last one left out", scalars,
         "Kernel kernel_echo_scalars takes 9 arguments; the launch binds 8 (not bound: 8)."},
        {"one past the last",
         [&](ArgBinder& args) {
             scalars(args);
             // true takes index 8, the last valid one, so 2.0f falls on index 9.
             args << true << 2.0f;
         },
         "Kernel kernel_echo_scalars takes 9 arguments; the launch binds one at index 9."},
        {"one bound twice",
         [&](ArgBinder& args) {
             scalars(args);
             // Goes past the binder's counter to hit index 1, which already holds 1.5f. Index 8 is
             // unbound here too, but the repeated argument is what gets reported.
             args.encoder().set(2.0f, 1);
         },
         "Kernel kernel_echo_scalars: the launch binds its argument 1 twice."},
        {"a hole",
         [&](ArgBinder& args) {
             // These take 1 and 2, and the second binder resumes at 5 and runs to 8. With the
             // buffer that makes seven bound arguments and leaves 3 and 4 open.
             args << 1.5f << std::int32_t{-7};
             ArgBinder(args.encoder(), 5)
                 << std::uint32_t{1} << std::uint16_t{2} << std::uint8_t{3} << true;
         },
         "Kernel kernel_echo_scalars takes 9 arguments; the launch binds 7 (not bound: 3, 4)."},
    };
    for (const auto& c : cases) EXPECT_EQ(launch(c.bind), c.error) << c.name;

    // Off, the launch that leaves the last argument out runs with what the last launch left.
    ArgumentCheckOff off;
    // This works only because launches above have given argument 8 a value. OpenCL keeps arguments
    // on the kernel object, and would refuse the enqueue if one had never been set.
    EXPECT_EQ(launch(scalars), "(no exception)");
}

TEST_F(GpuTest, ArgumentAndLookupErrorsNameTheKernel) {
    // The backend's own errors, without the launch check in front of them.
    ArgumentCheckOff off;
    Function function(queue, "kernel_test_add", false, kTestProgram);
    EXPECT_EQ(error_of([&] {
                  function.execute([](CommandEncoder& e) {
                      // The kernel takes three arguments, so index 7 makes the driver answer
                      // CL_INVALID_ARG_INDEX, which is -49.
                      e.set(1.0f, 7);
                      return CommandEncoder::Size{1, 1, 1};
                  });
              }),
              "Unable to pass to kernel kernel_test_add bytes at index: 7, error code: -49");
    EXPECT_EQ(error_of([&] {
                  function.execute([](CommandEncoder& e) {
                      // An empty texture pointer is reported by index alone, without a driver
                      // error code.
                      e.set(TextureHolder::Ptr{}, 0);
                      return CommandEncoder::Size{1, 1, 1};
                  });
              }),
              "Unable to pass to kernel kernel_test_add the memory object at index: 0");

    // The first lookup of an unknown name throws from the constructor.
    EXPECT_EQ(error_of([&] { Function missing(queue, "kernel_not_there", false, kTestProgram); }),
              "Unable to create kernel for: kernel_not_there");
    // The failed lookup is remembered: the next function of that name is made
    // and fails when its first argument is set.
    Function again(queue, "kernel_not_there", false, kTestProgram);
    EXPECT_EQ(error_of([&] {
                  again.execute([](CommandEncoder& e) {
                      e.set(1.0f, 0);
                      return CommandEncoder::Size{1, 1, 1};
                  });
              }),
              "Unable to pass bytes to null kernel kernel_not_there");

    // An unknown program path is reported before the kernel name matters; kernel_x does not appear
    // in the message.
    EXPECT_EQ(error_of([&] { Function f(queue, "kernel_x", false, "no/such.program"); }),
              "could not find embedded opencl code for 'no/such.program' error: kernel source is "
              "not found");

    // No size callback is given, so process() has nothing to derive a launch extent from and must
    // throw.
    Kernel kernel(queue, "kernel_test_add", nullptr, nullptr, false, kTestProgram);
    EXPECT_EQ(error_of([&] { kernel.process(); }),
              "get_encoder_size must be defined for kernel: kernel_test_add");
}

TEST_F(GpuTest, BuffersAndTheirErrors) {
    EXPECT_EQ(error_of([&] { MemoryHolder::Make(queue, nullptr, 0); }),
              "Device memory could not be allocated with size: 0");
    // A texture's memory is an OpenCL image, which a buffer holder must refuse to wrap.
    auto texture = unique_texture(2, 2);
    EXPECT_EQ(error_of([&] { MemoryHolder::Make(queue, texture->get_memory()); }),
              "Device memory is not a memory object");

    const std::vector<std::uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 8};
    auto buffer = MemoryHolder::Make(queue, data.data(), data.size());
    // Wrapping takes only the memory object, so the length of 8 has to come from the object
    // itself, and reading through the wrapper gives the bytes written through the first holder.
    auto wrapped = MemoryHolder::Make(queue, buffer->get_memory());
    EXPECT_EQ(wrapped->get_length(), 8u);
    std::vector<std::uint8_t> back;
    EXPECT_FALSE(wrapped->get_bytes(back));
    EXPECT_EQ(back, data);
    EXPECT_NE(buffer->get_memory_ref(), nullptr);

    std::uint8_t small[4];
    // Four bytes cannot take the eight of the buffer. The call reports this through its return
    // value instead of copying a part.
    auto e = buffer->get_bytes(small, sizeof small);
    EXPECT_EQ(e.get_code(), 603);
    EXPECT_EQ(e.get_message(), "Buffer length not enough to copy memory object");
    // The length is sufficient this time, so the null destination is what is reported.
    e = buffer->get_bytes(nullptr, 8);
    EXPECT_EQ(e.get_message(), "Memory object is null");
}

// Released device memory serves the next request of exactly its kind on its queue; memory
// made with contents never comes from the pool, and the pool can be emptied.
TEST_F(GpuTest, ReleasedMemoryServesTheNextRequestOfItsKind) {
    // The pool outlives single tests, so it is emptied first; otherwise the exact byte count below
    // would include what earlier tests released.
    release_pooled_gpu_memory();
    TextureDesc d;
    d.width = 40;
    d.height = 24;
    d.pixel_format = TextureDesc::rgba16float;
    d.mem_flags = TextureDesc::device_only;
    auto first = TextureHolder::Make(queue, d, nullptr);
    const void* memory = first->get_memory();
    // Dropping the last holder is what moves the memory to the pool. 40 x 24 texels of four 16-bit
    // channels are 7680 bytes.
    first.reset();
    EXPECT_EQ(opencl::pooled_memory_bytes(), 40u * 24u * 8u);

    // Another size, another format or another queue takes fresh memory.
    TextureDesc wider = d;
    wider.width = 41;
    TextureDesc floats = d;
    floats.pixel_format = TextureDesc::rgba32float;
    // A second queue is borrowed while the fixture still holds its own, so it is sure to be a
    // different one.
    const void* other_queue = device_cache().get_command_queue(
        gpu_device_cache::get_device_id(device_cache().get_render_devices().front()));
    ASSERT_NE(other_queue, nullptr);
    auto a = TextureHolder::Make(queue, wider, nullptr);
    auto b = TextureHolder::Make(queue, floats, nullptr);
    auto c = TextureHolder::Make(other_queue, d, nullptr);
    // Each of the three differs from the pooled texture in one property only: width, format or
    // queue. The holders copied into this list are gone after the loop, so the reset of b below
    // really releases it.
    for (const auto& t : {a, b, c}) EXPECT_NE(t->get_memory(), memory);

    // A texture made from pixels holds them, whatever waits in the pool.
    const std::vector<float> pixels(40 * 24 * 4, 0.25f);
    TextureDesc f = floats;
    b.reset();  // a 32-bit float texture of that size now waits in the pool
    // Asks for the size and format that b has just released. Handing out that memory without
    // writing the pixels would show in the comparison.
    auto filled = TextureHolder::Make(queue, f, pixels.data());
    std::vector<float> back;
    ASSERT_FALSE(filled->get_bytes(back));
    EXPECT_EQ(back, pixels);

    auto again = TextureHolder::Make(queue, d, nullptr);
    // The same descriptor on the same queue gets the very memory of the first texture, which has
    // waited in the pool through the requests that did not match.
    EXPECT_EQ(again->get_memory(), memory);
    again.reset();
    a.reset();
    // c was made on the other queue, so it is released before that queue goes back.
    c.reset();
    device_cache().return_command_queue(other_queue);

    // Buffers alike.
    auto buffer = MemoryHolder::Make(queue, nullptr, 4096);
    const void* buffer_memory = buffer->get_memory();
    buffer.reset();
    // The temporary holder dies at the end of this statement and its memory returns to the pool,
    // so a buffer of 4096 bytes is waiting when the one with contents is made.
    EXPECT_EQ(MemoryHolder::Make(queue, nullptr, 4096)->get_memory(), buffer_memory);
    const std::vector<std::uint8_t> data(4096, 7);
    auto with_data = MemoryHolder::Make(queue, data.data(), data.size());
    std::vector<std::uint8_t> bytes;
    ASSERT_FALSE(with_data->get_bytes(bytes));
    EXPECT_EQ(bytes, data);
    with_data.reset();

    // The released textures and buffers are still held here, so the zero that follows is the work
    // of the release call.
    EXPECT_GT(opencl::pooled_memory_bytes(), 0u);
    release_pooled_gpu_memory();
    EXPECT_EQ(opencl::pooled_memory_bytes(), 0u);
}

// A few hundred launches queued behind each other, each reading what the one before wrote,
// all run to the end. ctest runs this case once more with PoCL's command-queue tracing on
// (GpuDriverTracing.QueuedLaunches), whose fault the backend guards against (Context.cpp).
TEST_F(GpuTest, LaunchesQueuedBehindEachOtherRunInOrder) {
    constexpr int kLaunches = 300;
    TextureDesc d;
    d.width = 8;
    d.height = 4;
    std::vector<float> start(d.width * d.height * 4);
    // Small whole numbers: the largest result is 6 + 300 = 306, which a float holds exactly, so
    // the sums can be compared for equality.
    for (std::size_t i = 0; i < start.size(); ++i) start[i] = static_cast<float>(i % 7);
    TextureHolder::Ptr ping = TextureHolder::Make(queue, d, start.data());
    TextureHolder::Ptr pong = TextureHolder::Make(queue, d, nullptr);
    Function add(queue, "kernel_test_add", false, kTestProgram);
    for (int i = 0; i < kLaunches; ++i) {
        add.execute([&](CommandEncoder& e) {
            // A temporary binder fills indices 0 to 2 with source, target and the amount to add.
            ArgBinder(e) << ping << pong << 1.0f;
            return CommandEncoder::Size{d.width, d.height, 1};
        });
        // Swapped after each launch, so the next one reads what this one writes and the newest
        // result is in ping when the loop ends. A launch that ran early or was lost would leave
        // the sum short of 300.
        std::swap(ping, pong);
    }
    const auto result = read(ping);
    // An ASSERT, because the loop below indexes result by the size of start.
    ASSERT_EQ(result.size(), start.size());
    for (std::size_t i = 0; i < start.size(); ++i) EXPECT_EQ(result[i], start[i] + kLaunches) << i;
}

TEST_F(GpuTest, CommonLayerFunctions) {
    auto source = unique_texture(6, 6);
    Function function(queue, "kernel_test_common", true, kTestProgram);
    auto out = MemoryHolder::Make(queue, nullptr, 64 * sizeof(float));
    function.execute([&](CommandEncoder& e) {
        e.set(source, 0);
        e.set(out, 1);
        return CommandEncoder::Size{1, 1, 1};
    });
    std::vector<std::uint8_t> bytes;
    ASSERT_FALSE(out->get_bytes(bytes));
    float r[12];
    std::memcpy(r, bytes.data(), sizeof r);
    // The red channel of texel (x, y) in the 6 x 6 source, whose values count up by four per
    // texel: red(3, 4) is (4 * 6 + 3) * 4 = 108.
    const auto red = [](int x, int y) { return static_cast<float>((y * 6 + x) * 4); };
    EXPECT_EQ(r[0], 0.0f);
    EXPECT_EQ(r[1], 1.0f);
    // A bilinear blend weighted 0.9 to 0.1 on both axes: 0.81 * 108 + 0.09 * 104 + 0.09 * 84 +
    // 0.01 * 80 = 105.2. The tolerance allows for the device's rounding.
    EXPECT_NEAR(r[2], 0.81f * red(3, 4) + 0.09f * red(2, 4) + 0.09f * red(3, 3) + 0.01f * red(2, 3),
                1e-3);
    EXPECT_EQ(r[3], red(0, 2));
    EXPECT_EQ(r[4], 0.0f);
    // The value has to come close to 1 but stay below it, hence two bounds instead of a tolerance
    // that would also accept 1.
    EXPECT_LT(r[5], 1.0f);
    EXPECT_GT(r[5], 0.9999f);
    EXPECT_FLOAT_EQ(r[6], 0.37f);
    EXPECT_FLOAT_EQ(r[7], 0.37f);
    EXPECT_FLOAT_EQ(r[8], 0.25f);  // at the break: the power branch
    EXPECT_EQ(r[9], 2.0f);
    // Repeats the kernel's integer mixing on the host for the input 1, going through 1025, 1041,
    // 9369 and 9373 to 307143837. That is more than a float holds exactly, so the host value is
    // cast as well and both sides round alike.
    std::uint32_t h = 1;
    h += h << 10;
    h ^= h >> 6;
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    EXPECT_EQ(r[10], static_cast<float>(h));
    EXPECT_NEAR(r[11], 1.0f, 1e-6);
}

}  // namespace
}  // namespace kopravel::test

namespace kopravel::test {
namespace {

TEST_F(GpuTest, CommandMakesTexturesOfTheExtentsType) {
    Command command(queue, false);
    EXPECT_EQ(command.get_command_queue(), queue);
    EXPECT_FALSE(command.get_wait_completed());
    command.set_wait_completed(true);
    EXPECT_TRUE(command.get_wait_completed());
    const auto info2d = command.get_texture_info(TextureDesc::i2d);
    const auto info3d = command.get_texture_info(TextureDesc::i3d);
    // Lower bounds only, since the real limits differ between devices.
    EXPECT_GE(info2d.width, 4096u);
    EXPECT_GE(info3d.depth, 256u);

    const auto t3 = command.make_texture(4, 4, 2);
    EXPECT_EQ(t3->get_type(), TextureDesc::i3d);
    // get_length counts bytes, 32 texels of 16 bytes, while the float vector read below counts
    // channels, 32 * 4 = 128.
    EXPECT_EQ(t3->get_length(), 4u * 4 * 2 * 16);
    // No type is passed, so it follows from the extents: one row gives a 1D image and two rows a
    // 2D one.
    const auto t1 = command.make_texture(8, 1);
    EXPECT_EQ(t1->get_type(), TextureDesc::i1d);
    const auto t2 = command.make_texture(8, 2);
    EXPECT_EQ(t2->get_type(), TextureDesc::i2d);
    std::vector<float> bytes;
    EXPECT_FALSE(t3->get_bytes(bytes));
    EXPECT_EQ(bytes.size(), 4u * 4 * 2 * 4);
    EXPECT_FALSE(t1->get_bytes(bytes));
    EXPECT_EQ(bytes.size(), 8u * 4);
}

TEST_F(GpuTest, OneRowPicturesCanBeMadeTwoDimensional) {
    Command command(queue, true);
    // The explicit type overrides the 1D image that a height of 1 would otherwise give.
    const auto row = command.make_texture(8, 1, 1, TextureDesc::i2d);
    EXPECT_EQ(row->get_type(), TextureDesc::i2d);
    // A 2D kernel takes it.
    std::vector<float> pixels(8 * 4, 0.75f);
    // The source takes over the row's descriptor, so both images of the pass are two-dimensional.
    TextureDesc desc = row->get_desc();
    auto source = TextureHolder::Make(queue, desc, pixels.data());
    PassKernel(queue, source, row, true).process();
    std::vector<float> out;
    EXPECT_FALSE(row->get_bytes(out));
    EXPECT_EQ(out, pixels);
}

TEST_F(GpuTest, OneDimensionalExtentPassesTheBoundsTestOncePerTexel) {
    // The launch of a 1D extent spans 16 rows of work items; only one row
    // belongs to the image.
    Command command(queue, true);
    const auto line = command.make_texture(40, 1);
    ASSERT_EQ(line->get_type(), TextureDesc::i1d);
    // The counter needs a start value, as a fresh buffer has no defined contents.
    const std::int32_t zero = 0;
    auto count = MemoryHolder::Make(queue, &zero, sizeof zero, TextureDesc::read_write);
    Function function(queue, "kernel_test_count_1d", true, kTestProgram);
    function.execute([&](CommandEncoder& e) {
        e.set(line, 0);
        e.set(count, 1);
        return CommandEncoder::Size{40, 1, 1};
    });
    std::vector<std::uint8_t> bytes;
    ASSERT_FALSE(count->get_bytes(bytes));
    std::int32_t counted = 0;
    std::memcpy(&counted, bytes.data(), sizeof counted);
    // With a limit of 256 items the rule would launch 48 x 16 = 768 items for this line. Testing
    // the column alone would count 40 * 16 = 640; only a test of the row as well gives 40.
    EXPECT_EQ(counted, 40);
}

}  // namespace
}  // namespace kopravel::test
