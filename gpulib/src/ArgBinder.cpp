/*
 * Holds the process-wide switch for argument checking and implements the encoder wrapper that does
 * the checking. Each set call on the wrapper first marks its index and then forwards the value to
 * the wrapped encoder. Once binding is over, verify() reports the indexes that were never marked.
 * Marks are not cleared, so one wrapper covers one round of binding.
 */
#include "kopravel/gpu/ArgBinder.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "ArgumentCheck.h"

namespace kopravel {

namespace {
// Builds without NDEBUG start with the check on and ignore the environment.
bool check_by_default() {
#ifndef NDEBUG
    return true;
#else
    // An unset or empty variable, or exactly "0", leaves the check off. Any other text turns it
    // on, even "false".
    const char* value = std::getenv("KOPRAVEL_CHECK_KERNEL_ARGUMENTS");
    return value && *value && std::strcmp(value, "0") != 0;
#endif
}

// The static is initialised on first use, so the environment is read once and later changes to it
// have no effect. The setter comes through here too, so its store lands after that default.
std::atomic<bool>& check_switch() {
    static std::atomic<bool> on{check_by_default()};
    return on;
}
}  // namespace

// Relaxed order is enough because the flag publishes no other data; another thread may merely
// notice a change a little later.
bool kernel_argument_check() { return check_switch().load(std::memory_order_relaxed); }

void set_kernel_argument_check(bool on) { check_switch().store(on, std::memory_order_relaxed); }

namespace impl {

// Both the encoder and the kernel name are kept as references, so they must outlive this object. A
// kernel with no arguments gets an empty table, and then any bind throws.
ArgumentCheck::ArgumentCheck(CommandEncoder& encoder, const std::string& kernel_name)
    : encoder_(encoder), name_(kernel_name), bound_(encoder.get_argument_count(), 0) {}

// Runs before the value is forwarded, so a refused argument never reaches the wrapped encoder.
// With three arguments, indexes 0 to 2 pass and 3 throws; the range test also protects the table
// lookups below it.
void ArgumentCheck::bind(unsigned int index) {
    if (index >= bound_.size()) {
        throw std::runtime_error("Kernel " + name_ + " takes " + std::to_string(bound_.size()) +
                                 " arguments; the launch binds one at index " +
                                 std::to_string(index) + ".");
    }
    if (bound_[index]) {
        throw std::runtime_error("Kernel " + name_ + ": the launch binds its argument " +
                                 std::to_string(index) + " twice.");
    }
    bound_[index] = 1;
}

// Call it after the last set. If a kernel takes four arguments and only 0 and 2 were bound, the
// message says it binds 2 and lists "1, 3" as not bound.
void ArgumentCheck::verify() const {
    std::size_t count = 0;
    std::string missing;
    for (std::size_t i = 0; i < bound_.size(); ++i) {
        if (bound_[i]) {
            ++count;
        } else {
            missing += (missing.empty() ? "" : ", ") + std::to_string(i);
        }
    }
    if (!missing.empty()) {
        throw std::runtime_error("Kernel " + name_ + " takes " + std::to_string(bound_.size()) +
                                 " arguments; the launch binds " + std::to_string(count) +
                                 " (not bound: " + missing + ").");
    }
}

// Queries are answered by the wrapped encoder, so a launch computes the same sizes with or without
// the check.
std::size_t ArgumentCheck::get_block_max_size() const { return encoder_.get_block_max_size(); }
std::size_t ArgumentCheck::get_lanes() const { return encoder_.get_lanes(); }
std::size_t ArgumentCheck::get_argument_count() const { return encoder_.get_argument_count(); }
CommandEncoder::ComputeSize ArgumentCheck::ask_compute_size(std::size_t width, std::size_t height,
                                                            std::size_t depth) const {
    return encoder_.ask_compute_size(width, height, depth);
}

// Every setter records its index and hands the value on unchanged, so the backend's own layout
// of the value (a float3 as 16 bytes, a bool as an int) still applies.
#define KOPRAVEL_FORWARD_SET(...)                                    \
    void ArgumentCheck::set(__VA_ARGS__ value, unsigned int index) { \
        bind(index);                                                 \
        encoder_.set(value, index);                                  \
    }
// The macro is variadic because a type such as std::array<bool, 4> contains a comma, which would
// otherwise split it into two arguments.
KOPRAVEL_FORWARD_SET(const std::array<bool, 4>&)
KOPRAVEL_FORWARD_SET(const std::array<bool, 3>&)
KOPRAVEL_FORWARD_SET(const std::array<bool, 2>&)
KOPRAVEL_FORWARD_SET(const arma::Col<float>::fixed<4>&)
KOPRAVEL_FORWARD_SET(const arma::Col<float>::fixed<3>&)
KOPRAVEL_FORWARD_SET(const arma::Col<float>::fixed<2>&)
KOPRAVEL_FORWARD_SET(const arma::Col<std::int32_t>::fixed<4>&)
KOPRAVEL_FORWARD_SET(const arma::Col<std::int32_t>::fixed<3>&)
KOPRAVEL_FORWARD_SET(const arma::Col<std::int32_t>::fixed<2>&)
KOPRAVEL_FORWARD_SET(const arma::Mat<float>::fixed<4, 4>&)
KOPRAVEL_FORWARD_SET(const arma::Mat<float>::fixed<3, 3>&)
KOPRAVEL_FORWARD_SET(const arma::Mat<float>::fixed<2, 2>&)
KOPRAVEL_FORWARD_SET(const math::float4&)
KOPRAVEL_FORWARD_SET(const math::float3&)
KOPRAVEL_FORWARD_SET(const math::float2&)
KOPRAVEL_FORWARD_SET(float)
KOPRAVEL_FORWARD_SET(std::int32_t)
KOPRAVEL_FORWARD_SET(std::int16_t)
KOPRAVEL_FORWARD_SET(std::int8_t)
KOPRAVEL_FORWARD_SET(std::uint32_t)
KOPRAVEL_FORWARD_SET(std::uint16_t)
KOPRAVEL_FORWARD_SET(std::uint8_t)
KOPRAVEL_FORWARD_SET(char)
KOPRAVEL_FORWARD_SET(bool)
KOPRAVEL_FORWARD_SET(const std::shared_ptr<MemoryHolder>&)
KOPRAVEL_FORWARD_SET(const std::shared_ptr<TextureHolder>&)
#undef KOPRAVEL_FORWARD_SET

void ArgumentCheck::set(const void* bytes, std::size_t length, unsigned int index) {
    bind(index);
    encoder_.set(bytes, length, index);
}

}  // namespace impl

}  // namespace kopravel
