/*
 * Gives each test a folder of its own, restores environment variables when a scope ends, and reads
 * and writes files and SQLite databases directly, so that fixtures do not depend on the code under
 * test. A test usually takes its scratch folder first, points a variable at it through a guard,
 * and then fills it. Failures inside RawDb are reported as failures of the running test.
 */
#pragma once
// Shared helpers of the profile tests: scratch folders, environment guards and
// independent writers of the fixtures (raw SQL, MessagePack, Blowfish-CBC
// straight from OpenSSL, base64, PNG through OpenCV).

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kopravel::test {

using ByteVector = std::vector<std::uint8_t>;

// A fresh folder per test below $KOPRAVEL_TEST_TMP (or the system temp folder).
inline std::string scratch_folder() {
    // A variable that is set but empty counts as unset, and the system temp folder is used.
    const char* root = std::getenv("KOPRAVEL_TEST_TMP");
    std::filesystem::path base =
        root && *root ? root : std::filesystem::temp_directory_path() / "kopravel-tests";
    // The folder is named after the running test, as in "Suite.Name", so this must be called while
    // a test runs; outside one there is no test info.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::filesystem::path dir = base / (std::string(info->test_suite_name()) + "." + info->name());
    // Removes what an earlier run left. A second call within one test therefore wipes the folder
    // that the first one returned.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

// Sets a variable, or unsets it for a null value, and puts the former state back at the end of the
// scope. Guards on the same variable must end in reverse order, as locals do.
class EnvGuard {
public:
    EnvGuard(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        // Copied before the change, since setenv may invalidate the pointer that getenv returned.
        if (had_) old_ = old;
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~EnvGuard() {
        if (had_) {
            ::setenv(name_.c_str(), old_.c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }

private:
    std::string name_;
    std::string old_;
    // Tells a variable that was unset from one that was set to an empty value.
    bool had_ = false;
};

inline void write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline ByteVector read_bytes(const std::string& path) {
    std::string t = read_text(path);
    return ByteVector(t.begin(), t.end());
}

// Raw SQL against a database file, with blobs bound in order to "?" markers.
class RawDb {
public:
    explicit RawDb(const std::string& path) {
        // EXPECT rather than ASSERT, because ASSERT returns from the function and cannot be used
        // in a constructor.
        EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
    }
    ~RawDb() { sqlite3_close(db_); }
    void exec(const std::string& sql) {
        char* err = nullptr;
        ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK)
            << (err ? err : "") << "\n"
            << sql;
    }
    void exec_blob(const std::string& sql, const ByteVector& blob) {
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db_);
        // Markers are counted from 1. SQLITE_TRANSIENT makes SQLite take its own copy of the
        // bytes.
        sqlite3_bind_blob(st, 1, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(st), SQLITE_DONE) << sqlite3_errmsg(db_);
        sqlite3_finalize(st);
    }
    std::int64_t scalar(const std::string& sql) {
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db_);
        // Stays as the result when the query gives no row, so a test can tell that from a count of
        // 0.
        std::int64_t v = -12345;
        if (sqlite3_step(st) == SQLITE_ROW) v = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        return v;
    }

private:
    sqlite3* db_ = nullptr;
};

}  // namespace kopravel::test
