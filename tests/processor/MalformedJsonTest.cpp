// Malformed documents for the JSON readers of the state and of the packaged tool profiles:
// records of the wrong kind, numbers a field cannot hold, broken text. Each is refused with 400
// and a sentence, and never reaches a crash. The fixtures in data/malformed are hand-made cases
// and what a mutation fuzzer (fuzz/JsonReadFuzz.cpp) found.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "kopravel/State.h"
#include "kopravel/states/ProfileList.h"

namespace {

namespace fs = std::filesystem;
using kopravel::Error;
using kopravel::State;

inline constexpr char kHalationKey[] = "halation";
inline constexpr char kFilm[] = "film";
using HalationList = kopravel::states::detail::ProfileList<
    kopravel::states::detail::ProfileItem<kopravel::states::Halation>, kHalationKey, kFilm>;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Error read_state(const std::string& text) {
    std::istringstream stream(text);
    State state;
    return state.read_json(stream);
}

Error read_halation_list(const std::string& text) {
    std::istringstream stream(text);
    HalationList list;
    return kopravel::states::detail::read_profile_list(stream, list);
}

void expect_refused(const Error& error, const std::string& what) {
    EXPECT_EQ(error.get_code(), 400) << what;
    EXPECT_EQ(error.get_message().rfind("Kopravel error: The ", 0), 0u)
        << what << ": " << error.get_message();
}

const fs::path kData = fs::path(KOPRAVEL_TEST_DATA) / "malformed";

TEST(MalformedJson, EveryStateFixtureIsRefused) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(kData / "state")) {
        expect_refused(read_state(read_file(entry.path())), entry.path().filename().string());
        ++count;
    }
    EXPECT_GE(count, 10);
}

TEST(MalformedJson, EveryToolProfileFixtureIsRefused) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(kData / "halation")) {
        expect_refused(read_halation_list(read_file(entry.path())),
                       entry.path().filename().string());
        ++count;
    }
    EXPECT_GE(count, 5);
}

// The message says what is wrong and, where the reader knows it, at which key.
TEST(MalformedJson, MessagesNameTheKey) {
    const struct {
        const char* file;
        const char* expected;
    } cases[] = {
        {"film_as_number.json", "at key \"film\": an object is expected."},
        {"state_as_string.json", "at key \"state\": an object is expected."},
        {"integer_beyond_int.json",
         "at key \"space.type\": a whole number from -2147483648 to 2147483647 is expected."},
        {"integer_beyond_uint64.json", "at key \"space.type\""},
        {"negative_unsigned.json",
         "at key \"id_hash\": a whole number from 0 to 18446744073709551615 is expected."},
        {"bool_as_string.json", "at key \"enabled\": true or false is expected."},
        {"string_as_number.json", "at key \"id\": a string is expected."},
        {"float_beyond_float.json",
         "the number 1.0000000000000001e+300 does not fit a float field"},
        {"float_infinite.json", "the number inf does not fit a float field"},
        {"cut_short.json", "The state document is not valid JSON"},
        {"empty.json", "The state document is not valid JSON"},
        {"root_number.json", "The state document is not a JSON object."},
        // A list given as an object: the reader has entered it before it finds out, so no key
        // (it would name the object's first member).
        {"fuzz_list_as_object.json", "out of range: an array is expected."},
    };
    for (const auto& c : cases) {
        const Error error = read_state(read_file(kData / "state" / c.file));
        EXPECT_NE(error.get_message().find(c.expected), std::string::npos)
            << c.file << ": " << error.get_message();
    }
    const Error list_error =
        read_halation_list(read_file(kData / "halation" / "list_as_number.json"));
    EXPECT_NE(list_error.get_message().find("The tool profile list has a value of the wrong kind"),
              std::string::npos)
        << list_error.get_message();
}

// Values nested far deeper than any record (a damaged or hostile file) are refused as any other
// broken document, without the reader descending as deep as the text: a parser that calls itself
// once per level ran out of stack and took the host with it.
TEST(MalformedJson, DeepNestingIsRefusedWithoutExhaustingTheStack) {
    for (const std::size_t depth : {std::size_t(100000), std::size_t(2000000)}) {
        SCOPED_TRACE(depth);
        const std::string arrays(depth, '[');
        std::string objects;
        for (std::size_t i = 0; i < depth / 8; ++i) objects += "{\"a\":";
        const struct {
            const char* what;
            std::string text;
        } cases[] = {
            {"arrays at the root", arrays},
            {"arrays as a value", "{\"state\": " + arrays},
            {"closed arrays as a value",
             "{\"list\": " + arrays + "1" + std::string(depth, ']') + "}"},
            {"objects as a value", "{\"state\": " + objects},
        };
        for (const auto& c : cases) {
            expect_refused(read_state(c.text), c.what);
            expect_refused(read_halation_list(c.text), c.what);
        }
    }
}

// The good documents the fixtures were made from are read.
TEST(MalformedJson, TheShippedAndDefaultDocumentsAreRead) {
    std::stringstream document;
    ASSERT_FALSE(State().write_json(document));
    EXPECT_FALSE(read_state(document.str()));
    const Error error =
        read_halation_list(read_file(fs::path(KOPRAVEL_SOURCE_DIR) /
                                     "ofx/halation/resources/profiles/halation/index_film.json"));
    EXPECT_FALSE(error) << error.get_message();
}

}  // namespace
