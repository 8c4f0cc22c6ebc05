// A short mutation fuzzer of the JSON readers of the state and of the packaged tool profiles,
// for a developer to run by hand (not part of the test suite): it takes a good document,
// replaces one value (found by walking the document) with a value of another kind or range,
// drops a key or cuts the text, and reads the result. A reader must refuse what it cannot
// hold with 400 and a message, and never crash (run it in a sanitizer build to see more).
//
//   fuzz_json_read <state|halation> <document> <iterations> <seed> <out folder>
//
// Each candidate is written to <out>/last.json before it is read, so a crash leaves it there.
// Candidates that are refused with a new message, or accepted with a non-finite float, are kept
// as <out>/<n>.json with the outcome in <out>/<n>.txt.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kopravel/State.h"
#include "kopravel/states/ProfileList.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

inline constexpr char kHalationKey[] = "halation";
inline constexpr char kFilm[] = "film";
using HalationList = kopravel::states::detail::ProfileList<
    kopravel::states::detail::ProfileItem<kopravel::states::Halation>, kHalationKey, kFilm>;

// Every value of the document by its JSON pointer.
void collect(const json& j, const json::json_pointer& at, std::vector<json::json_pointer>& out) {
    out.push_back(at);
    if (j.is_object()) {
        for (const auto& [key, value] : j.items()) collect(value, at / key, out);
    } else if (j.is_array()) {
        for (std::size_t i = 0; i < j.size(); ++i) collect(j[i], at / i, out);
    }
}

json replacement(std::mt19937_64& rng) {
    static const std::vector<json> values = {
        3,
        "x",
        json::array(),
        json::object(),
        json::array({1, 2}),
        json::object({{"a", 1}}),
        true,
        nullptr,
        -1,
        2147483648LL,
        -2147483649LL,
        std::numeric_limits<std::int64_t>::min(),
        std::numeric_limits<std::uint64_t>::max(),
        1e300,
        -1e300,
        1e39,
        0.5,
        "@NaN",  // written as the bare tokens NaN, Infinity, -Infinity below
        "@Infinity",
        "@-Infinity",
    };
    return values[rng() % values.size()];
}

std::string mutate(const json& seed, const std::string& text, std::mt19937_64& rng) {
    const int kind = static_cast<int>(rng() % 10);
    if (kind == 0) return text.substr(0, rng() % (text.size() + 1));  // cut short
    json j = seed;
    std::vector<json::json_pointer> pointers;
    collect(j, json::json_pointer(), pointers);
    const int edits = 1 + static_cast<int>(rng() % 3);
    for (int e = 0; e < edits; ++e) {
        const auto& at = pointers[1 + rng() % (pointers.size() - 1)];
        if (!j.contains(at)) continue;
        if (kind == 1 && !at.parent_pointer().empty()) {
            json& parent = j[at.parent_pointer()];
            if (parent.is_object()) parent.erase(at.back());
        } else {
            j[at] = replacement(rng);
        }
    }
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

// NaN and infinities as the state's JSON writer writes them (the readers accept the tokens).
std::string with_special_numbers(std::string text) {
    for (const char* token : {"NaN", "Infinity", "-Infinity"}) {
        const std::string quoted = std::string("\"@") + token + "\"";
        for (auto at = text.find(quoted); at != std::string::npos; at = text.find(quoted, at))
            text.replace(at, quoted.size(), token);
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::cerr
            << "usage: fuzz_json_read <state|halation> <document> <iterations> <seed> <out>\n";
        return 2;
    }
    const std::string reader = argv[1];
    std::ifstream in(argv[2], std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const json seed = json::parse(text);
    const long iterations = std::atol(argv[3]);
    std::mt19937_64 rng(std::strtoull(argv[4], nullptr, 10));
    const fs::path out = argv[5];
    fs::create_directories(out);

    std::set<std::string> seen;
    int kept = 0;
    for (long i = 0; i < iterations; ++i) {
        const std::string candidate = with_special_numbers(mutate(seed, text, rng));
        {
            std::ofstream last(out / "last.json", std::ios::binary | std::ios::trunc);
            last << candidate;
        }
        std::istringstream stream(candidate);
        kopravel::Error error;
        bool non_finite = false;
        if (reader == "state") {
            kopravel::State state;
            error = state.read_json(stream);
        } else {
            HalationList list;
            error = kopravel::states::detail::read_profile_list(stream, list);
            for (const auto& item : list.profiles)
                non_finite |= !std::isfinite(item.profile.power.value) ||
                              !std::isfinite(item.profile.opacity.value);
        }
        if (error && error.get_code() != 400) {
            std::cerr << "unexpected code " << error.get_code() << "\n";
            return 1;
        }
        // One kept example per distinct message (numbers cut out), and every non-finite value
        // that got through.
        std::string message = error ? error.get_message() : "accepted";
        std::string shape;
        for (char c : message)
            if (!std::isdigit(static_cast<unsigned char>(c))) shape += c;
        if (seen.insert(shape).second || non_finite) {
            const std::string name = std::to_string(kept++);
            std::ofstream(out / (name + ".json"), std::ios::binary) << candidate;
            std::ofstream(out / (name + ".txt"))
                << (non_finite ? "NON-FINITE " : "") << message << "\n";
        }
    }
    std::cout << iterations << " documents read, " << kept << " kept in " << out << "\n";
    return 0;
}
