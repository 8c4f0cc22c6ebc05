/*
 * Pins down the observable behaviour of the error record, its category and message formatter, and
 * the FNV-1a hash. An error's text comes from its own string if there is one and otherwise from
 * the category, while its truth value depends on the code alone. The expected strings are exact,
 * so a change of wording fails here.
 */
#include <gtest/gtest.h>

#include <string>

#include "kopravel/Error.h"
#include "kopravel/Hash.h"

using kopravel::Error;
using kopravel::ErrorCode;

TEST(ErrorRecord, MessagesFallBackToTheCategory) {
    struct Row {
        ErrorCode code;
        std::string text;
        std::string expected;
        bool failure;
    };
    const Row rows[] = {
        {ErrorCode::ok, "", "OK", false},
        {ErrorCode::ok, "text", "text", false},
        {ErrorCode::not_supported_format, "", "Not supported format", true},
        {ErrorCode::file_access_error, "", "Unknown error", true},
        {ErrorCode::file_access_error, "a file", "a file", true},
        {ErrorCode::not_found, "", "Unknown error", true},
    };
    for (const auto& row : rows) {
        Error e(row.code, row.text);
        EXPECT_EQ(e.get_message(), row.expected);
        EXPECT_EQ(static_cast<bool>(e), row.failure);
        EXPECT_EQ(e.get_code(), static_cast<int>(row.code));
    }
    EXPECT_FALSE(static_cast<bool>(Error()));
}

TEST(ErrorRecord, CategoryNameAndEquivalence) {
    EXPECT_STREQ(kopravel::error_category().name(), "Kopravel");
    // The code belongs to another category, yet it must match by number alone; the standard
    // library's default equivalent() would also demand the same category.
    std::error_code foreign(602, std::generic_category());
    EXPECT_TRUE(kopravel::error_category().equivalent(foreign, 602));
    EXPECT_FALSE(kopravel::error_category().equivalent(foreign, 603));
    std::error_code ours = ErrorCode::not_found;
    EXPECT_EQ(&ours.category(), &kopravel::error_category());
}

TEST(ErrorRecord, FormatterPrefixesAndCutsAt1023) {
    EXPECT_EQ(kopravel::error_message("Gate %s not found: ", "X"),
              "Kopravel error: Gate X not found: ");
    std::string path(2000, 'p');
    std::string text = kopravel::error_message(
        "File %s could not be found or has no certain permissions", path.c_str());
    std::string full = "File " + path + " could not be found or has no certain permissions";
    // The limit applies to the formatted text without the 16-character prefix. "File " takes 5 of
    // the 1023 characters, so 1018 of the 2000 p's remain and the closing words are lost.
    EXPECT_EQ(text, "Kopravel error: " + full.substr(0, 1023));
}

TEST(Fnv1a64, KnownVectors) {
    // Empty input returns the starting value of the hash, and the static_assert also requires the
    // function to work at compile time.
    static_assert(kopravel::fnv1a64("") == 0xcbf29ce484222325ull);
    EXPECT_EQ(kopravel::fnv1a64("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(kopravel::fnv1a64("foobar"), 0x85944171f73967e8ull);
    std::string s = "foobar";
    EXPECT_EQ(kopravel::fnv1a64(s.data(), s.size()), kopravel::fnv1a64(s));
}
