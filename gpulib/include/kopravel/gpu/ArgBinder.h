#pragma once
// Kernel arguments bound in the order of the kernel's parameter list.
//
//     ArgBinder b(encoder, 2);  // after the source (0) and the destination (1)
//     b << o.black_point << o.white_point << o.impact;
//
// Each value takes the next index, so a binding reads like the kernel's signature and
// no index is written by hand. With the launch check on (kernel_argument_check), a launch
// that leaves one of the kernel's arguments unbound, binds one twice or binds past the last
// fails before it is enqueued, naming the kernel.

#include <array>
#include <cstddef>
#include <type_traits>

#include "kopravel/gpu/CommandEncoder.h"

namespace kopravel {

class ArgBinder {
public:
    explicit ArgBinder(CommandEncoder& encoder, unsigned int first = 0)
        : encoder_(encoder), next_(first) {}

    // A value the encoder has a setter for (numbers, vectors, matrices, textures, buffers).
    template <class T>
    ArgBinder& add(const T& value) {
        static_assert(!std::is_pointer_v<T>, "bind memory by its bytes: add(bytes, length)");
        encoder_.set(value, next_++);
        return *this;
    }
    // A fixed array of 4-byte numbers, passed by value as one argument (an int4 or a float4
    // of the kernel, or a small array in a record).
    template <class T, std::size_t N>
    requires(!std::is_same_v<T, bool> &&
             std::is_arithmetic_v<T>) ArgBinder& add(const std::array<T, N>& values) {
        return add(values.data(), sizeof values);
    }
    ArgBinder& add(const void* bytes, std::size_t length) {
        encoder_.set(bytes, length, next_++);
        return *this;
    }
    // A record shared with the kernel (fixed layout, 4-byte fields), passed by value.
    template <class T>
    ArgBinder& add_record(const T& record) {
        static_assert(std::is_trivially_copyable_v<T> && !std::is_pointer_v<T>,
                      "a record is passed by its bytes");
        return add(&record, sizeof record);
    }

    template <class T>
    ArgBinder& operator<<(const T& value) {
        return add(value);
    }

    // The index the next argument takes.
    unsigned int next() const { return next_; }
    CommandEncoder& encoder() const { return encoder_; }

private:
    CommandEncoder& encoder_;
    unsigned int next_;
};

// Whether launches check their arguments: each of the kernel's get_argument_count()
// arguments bound exactly once by the launch, none past the last. On in debug builds and
// when the environment sets KOPRAVEL_CHECK_KERNEL_ARGUMENTS (to anything but "0"; the tests
// do); set_kernel_argument_check() turns it on or off for the process.
bool kernel_argument_check();
void set_kernel_argument_check(bool on);

}  // namespace kopravel
