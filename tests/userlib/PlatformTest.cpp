/*
 * Checks the platform helpers for file access, folder creation and environment lookup, and the
 * UTF-8/UTF-16 conversions and stream wrappers, against the real file system and process
 * environment. Tests that touch files first empty a named folder through scratch(), so leftovers
 * of an earlier run cannot decide a result. An Error converts to true on failure, which is why
 * success is asserted with EXPECT_FALSE.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "kopravel/platform/Platform.h"

namespace fs = std::filesystem;
using namespace kopravel;

namespace {
// The name alone separates one caller's folder from another's under the same base, so two tests
// sharing a name would delete each other's files.
fs::path scratch(const char* name) {
    const char* base = std::getenv("KOPRAVEL_TEST_TMP");
    fs::path dir = fs::path(base ? base : fs::temp_directory_path().string()) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}
}  // namespace

TEST(PlatformHelpers, CheckAccess) {
    fs::path dir = scratch("access");
    std::string missing = (dir / "missing.txt").string();
    Error e = platform::check_access(missing, platform::kAccessExists);
    EXPECT_EQ(e.get_code(), 605);
    EXPECT_EQ(e.get_message(), "Kopravel error: File " + missing +
                                   " could not be found or has no certain permissions");

    fs::path file = dir / "ro.txt";
    std::ofstream(file) << "x";
    ::chmod(file.c_str(), 0444);
    EXPECT_FALSE(platform::check_access(file.string(), platform::kAccessRead));
    if (::geteuid() != 0) {  // root may write anything
        EXPECT_EQ(platform::check_access(file.string(), platform::kAccessReadWrite).get_code(),
                  605);
    }
    EXPECT_EQ(platform::check_access("", platform::kAccessExists).get_code(), 605);
}

TEST(PlatformHelpers, CreateDirectories) {
    fs::path dir = scratch("dirs");
    EXPECT_FALSE(platform::create_directories((dir / "a/b/c").string()));
    // Asking for folders that already exist must succeed as well.
    EXPECT_FALSE(platform::create_directories((dir / "a/b/c").string()));
    std::ofstream(dir / "file") << "x";
    // A regular file stands where a parent folder is needed, so creation fails with 400 and
    // without the prefix that check_access puts in its message.
    Error e = platform::create_directories((dir / "file/sub").string());
    EXPECT_EQ(e.get_code(), 400);
    EXPECT_EQ(e.get_message().find("Kopravel error"), std::string::npos);
    EXPECT_FALSE(e.get_message().empty());
}

TEST(PlatformHelpers, EnvironmentAndText) {
    ::unsetenv("KOPRAVEL_TEST_UNSET");
    EXPECT_EQ(platform::get_env("KOPRAVEL_TEST_UNSET"), "");
    ::setenv("KOPRAVEL_TEST_VALUE", "Grüße", 1);
    EXPECT_EQ(platform::get_env("KOPRAVEL_TEST_VALUE"), "Grüße");

    EXPECT_TRUE(utf8::to_utf16("").empty());
    EXPECT_TRUE(utf8::from_utf16(u"").empty());
    EXPECT_TRUE(utf8::to_utf16(static_cast<const char*>(nullptr)).empty());
    // The clef takes four bytes in UTF-8 and a surrogate pair in UTF-16, so the round trip has to
    // split and rejoin it.
    std::string text = "Grüße 𝄞";
    EXPECT_EQ(utf8::to_utf16(text), u"Grüße 𝄞");
    EXPECT_EQ(utf8::from_utf16(utf8::to_utf16(text)), text);
    // The byte 0xff cannot occur in valid UTF-8; it becomes the replacement character instead of
    // vanishing.
    EXPECT_EQ(utf8::to_utf16("\xff"), u"\xfffd");

    fs::path dir = scratch("streams");
    std::string path = (dir / "häuser.txt").string();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read back.
    utf8::ofstream(path, std::ios::binary) << "hello";
    utf8::ifstream in(path, std::ios::binary);
    std::string word;
    in >> word;
    EXPECT_EQ(word, "hello");
}
