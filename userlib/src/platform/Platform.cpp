/*
 * Converts text between UTF-8 and UTF-16 and wraps a few file system and environment calls. Both
 * conversions go through single code points and put U+FFFD in place of malformed input, so they do
 * not fail on bad text. The file helpers report trouble as an Error value.
 */
#include "kopravel/platform/Platform.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace kopravel {
namespace utf8 {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point starting at text[i]; advances i past it.
char32_t decode_one(std::string_view text, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    // extra counts the continuation bytes and min is the smallest code point that needs this
    // length. For E2 82 AC, cp starts at 2, becomes 0x82 and ends as 0x20AC.
    int extra = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, cp = lead & 0x07, min = 0x10000;
    } else {
        // A stray continuation byte, or a lead of 0xF8 and above, uses up one byte so that the
        // caller's loop moves on.
        ++i;
        return kReplacement;
    }
    std::size_t k = i + 1;
    for (int n = 0; n < extra; ++n, ++k) {
        if (k >= text.size() || (byte(k) & 0xC0) != 0x80) {
            // The byte that broke the sequence is not consumed but decoded afresh on the next
            // call: E2 41 gives U+FFFD and then the letter A.
            i = k;
            return kReplacement;
        }
        cp = (cp << 6) | (byte(k) & 0x3F);
    }
    i = k;
    // Refuses overlong forms, surrogates and values past the Unicode range. C0 80, for one,
    // decodes to 0, which is below its min of 0x80.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
    return cp;
}

// Does no checking of its own: cp must be a valid code point and not a surrogate, which from_utf16
// sees to.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

std::u16string to_utf16(std::string_view text) {
    std::u16string out;
    // No UTF-8 sequence gives more UTF-16 units than it has bytes, so this is enough for the whole
    // result.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = decode_one(text, i);
        if (cp >= 0x10000) {
            // For U+1F600 the rest is 0xF600; its upper ten bits, 0x3D, give D83D and its lower
            // ten, 0x200, give DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::u16string to_utf16(const char* text) {
    if (text == nullptr) return {};
    return to_utf16(std::string_view(text));
}

std::string from_utf16(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                char32_t cp = 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00);
                append_utf8(out, cp);
                // The low half was used up with the high one; without this step it would be read
                // again as a lone surrogate.
                ++i;
            } else {
                append_utf8(out, kReplacement);
            }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            append_utf8(out, kReplacement);
        } else {
            append_utf8(out, unit);
        }
    }
    return out;
}

}  // namespace utf8

namespace platform {

Error check_access(const std::string& path, int mode) {
    if (!path.empty() && ::access(path.c_str(), mode) == 0) return {};
    return Error(ErrorCode::file_access_error,
                 error_message("File %s could not be found or has no certain permissions",
                               path.c_str()));
}

Error create_directories(const std::string& path) {
    std::error_code ec;
    // The error_code overload does not throw for file system errors, and a directory that already
    // exists is no error.
    std::filesystem::create_directories(std::filesystem::path(path), ec);
    if (ec) return Error(ErrorCode::exception, ec.message());
    return {};
}

std::string get_env(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    // An unset variable and an empty one look the same to the caller.
    return value ? std::string(value) : std::string();
}

}  // namespace platform
}  // namespace kopravel
