/*
 * Ties the library's integer error codes to std::error_code through one shared category and builds
 * the message texts. An Error pairs a code with an optional text of its own, and get_message falls
 * back to the category's text when that is empty.
 */
#include "kopravel/Error.h"

#include <array>
#include <cstdio>

namespace kopravel {

const char* ErrorCategory::name() const noexcept { return "Kopravel"; }

std::string ErrorCategory::message(int value) const {
    switch (value) {
        case 0:
            return "OK";
        case 300:
            return "Not supported format";
        default:
            return "Unknown error";
    }
}

bool ErrorCategory::equivalent(const std::error_code& code, int condition) const noexcept {
    return code.value() == condition;
}

const std::error_category& error_category() {
    // Standard error codes compare their categories by address, so all codes must refer to this
    // single object.
    static const ErrorCategory category;
    return category;
}

std::error_code make_error_code(ErrorCode value) {
    return {static_cast<int>(value), error_category()};
}

Error::Error(std::error_code code, std::string message)
    : code_(code), message_(std::move(message)) {}

std::string Error::get_message() const {
    if (!message_.empty()) return message_;
    return code_.category().message(code_.value());
}

std::string verror_message(const char* format, va_list args) {
    // A longer text is cut to 1023 characters plus the terminator; the prefix is added afterwards
    // and does not count.
    std::array<char, 1024> buffer{};
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    return std::string("Kopravel error: ") + buffer.data();
}

std::string error_message(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = verror_message(format, args);
    va_end(args);
    return text;
}

}  // namespace kopravel
