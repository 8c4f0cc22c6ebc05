/*
 * Carries failures as values rather than exceptions. An ErrorCode turns into a std::error_code
 * through make_error_code, gains optional text inside an Error, and reaches the caller either
 * directly or as the unexpected side of an Expected. The two read in opposite senses: an Error
 * tests true on failure, an Expected tests true on success.
 */
#pragma once
// The error record every fallible operation returns, its category and the
// printf-style message formatter.

#include <cstdarg>
#include <expected>
#include <string>
#include <system_error>

namespace kopravel {

enum class ErrorCode : int {
    ok = 0,
    not_supported_format = 300,
    exception = 400,
    process_error = 500,
    not_found = 602,
    gpu_memory_error = 603,
    read_only = 604,
    file_access_error = 605,
};

}  // namespace kopravel

// Lets an ErrorCode convert implicitly to std::error_code, which finds make_error_code by
// argument-dependent lookup.
template <>
struct std::is_error_code_enum<kopravel::ErrorCode> : std::true_type {};

namespace kopravel {

class ErrorCategory final : public std::error_category {
public:
    const char* name() const noexcept override;
    std::string message(int value) const override;
    bool equivalent(const std::error_code& code, int condition) const noexcept override;
};

const std::error_category& error_category();

std::error_code make_error_code(ErrorCode value);

class Error {
public:
    Error() = default;
    Error(std::error_code code, std::string message = {});
    Error(ErrorCode code, std::string message = {}) : Error(make_error_code(code), std::move(message)) {}

    int get_code() const { return code_.value(); }
    const std::error_code& code() const { return code_; }
    std::string get_message() const;

    // True means failure.
    explicit operator bool() const { return code_.value() != 0; }

private:
    // Zero counts as success whatever the category, so a default Error tests false.
    std::error_code code_{0, error_category()};
    std::string message_;
};

template <typename T>
using Expected = std::expected<T, Error>;

// Pass a code other than ok, or the result holds no value while its Error tests false.
inline std::unexpected<Error> make_unexpected(ErrorCode code, std::string message = {}) {
    return std::unexpected<Error>(Error(code, std::move(message)));
}

// "Kopravel error: " followed by the formatted text, cut to 1023 characters.
std::string error_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The caller runs va_start and va_end, and needs va_copy to use args again.
std::string verror_message(const char* format, va_list args);

}  // namespace kopravel
