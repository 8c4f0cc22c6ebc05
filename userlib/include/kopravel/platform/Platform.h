#pragma once
// The small layer through which the system touches the file system and the
// environment. Paths and environment values are UTF-8 everywhere; UTF-16 text
// exists only for the few places that speak it.

#include <fstream>
#include <string>
#include <string_view>

#include "kopravel/Error.h"

namespace kopravel {

namespace utf8 {

// Invalid sequences become U+FFFD; an empty input gives an empty output.
std::u16string to_utf16(std::string_view text);
std::u16string to_utf16(const char* text);
std::string from_utf16(std::u16string_view text);

// File streams opened by a UTF-8 path. The share mode is accepted for the
// interface's sake: POSIX never locks other readers or writers out.
inline constexpr int kShareDenyNone = 0x40;

class ifstream : public std::ifstream {
public:
    ifstream() = default;
    explicit ifstream(const std::string& path, std::ios::openmode mode = std::ios::in) {
        open(path, mode, kShareDenyNone);
    }
    void open(const std::string& path, std::ios::openmode mode = std::ios::in,
              int share = kShareDenyNone) {
        (void)share;
        std::ifstream::open(path, mode | std::ios::in);
    }
};

class ofstream : public std::ofstream {
public:
    ofstream() = default;
    explicit ofstream(const std::string& path, std::ios::openmode mode = std::ios::out) {
        open(path, mode, kShareDenyNone);
    }
    void open(const std::string& path, std::ios::openmode mode = std::ios::out,
              int share = kShareDenyNone) {
        (void)share;
        std::ofstream::open(path, mode | std::ios::out);
    }
};

}  // namespace utf8

namespace platform {

// Access modes: 0 exists, 4 readable, 6 readable and writable.
inline constexpr int kAccessExists = 0;
inline constexpr int kAccessRead = 4;
inline constexpr int kAccessReadWrite = 6;

// 0 when the path has the access, else 605 "File %s could not be found or has
// no certain permissions".
Error check_access(const std::string& path, int mode);

// Creates the folder and its missing parents; an existing folder is success,
// a failure is 400 with the system's text.
Error create_directories(const std::string& path);

// The variable's value, or the empty text when it is not set.
std::string get_env(const std::string& name);

}  // namespace platform
}  // namespace kopravel
