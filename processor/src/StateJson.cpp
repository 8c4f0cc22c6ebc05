// The State's JSON form: {"state": ...}, written through cereal's pretty writer.
// clang-format off
#include "kopravel/JsonConfig.h"  // before the library's headers
// clang-format on

#include <charconv>
#include <exception>
#include <istream>
#include <ostream>
#include <rapidjson/internal/dtoa.h>
#include <sstream>
#include <string>
#include <string_view>

#include "kopravel/State.h"
#include "kopravel/states/RecordsArchive.h"

CEREAL_CLASS_VERSION(kopravel::State, 7)
CEREAL_CLASS_VERSION(kopravel::states::Input, 8)

namespace kopravel {

namespace states {

template <class Archive>
void save(Archive& ar, const Input& r, std::uint32_t /*version*/) {
    const StreamSpace& s = r.space;
    ar(make_nvp("enabled", r.enabled), make_nvp("space.type", static_cast<int>(s.type)),
       make_nvp("space.id", s.id), make_nvp("space.name", s.name),
       make_nvp("space.expandable", s.expandable != 0),
       make_nvp("space.transform_func.is_identity", s.transform_func.is_identity != 0),
       make_nvp("space.transform_lut.is_identity", s.transform_lut.is_identity != 0),
       make_nvp("camera", r.camera), make_nvp("ca_reduction", r.ca_reduction), make_nvp("wb", r.wb),
       make_nvp("precision_half", r.precision_half), make_nvp("space_active", r.space_active),
       make_nvp("developer", r.developer));
}

template <class Archive>
void load(Archive& ar, Input& r, std::uint32_t version) {
    StreamSpace& s = r.space;
    int type = s.type;
    bool expandable = false, func_identity = false, lut_identity = false;
    ar(make_nvp("enabled", r.enabled), make_nvp("space.type", type), make_nvp("space.id", s.id),
       make_nvp("space.name", s.name), make_nvp("space.expandable", expandable),
       make_nvp("space.transform_func.is_identity", func_identity),
       make_nvp("space.transform_lut.is_identity", lut_identity), make_nvp("camera", r.camera),
       make_nvp("ca_reduction", r.ca_reduction));
    s.type = type;
    s.expandable = expandable;
    s.transform_func.is_identity = func_identity;
    s.transform_lut.is_identity = lut_identity;
    if (version >= 2) ar(make_nvp("wb", r.wb));
    if (version >= 3) ar(make_nvp("precision_half", r.precision_half));
    if (version >= 4) ar(make_nvp("space_active", r.space_active));
    if (version >= 8) ar(make_nvp("developer", r.developer));
}

}  // namespace states

namespace {

// One fractional number of the document in its nearest shortest form: the fewest
// digits that read back to the same double and, among those, the nearest to it, laid
// out as the writer lays out numbers (always with a fractional part or an exponent).
std::string nearest_float_form(std::string_view token) {
    double value = 0.0;
    const auto parsed = std::from_chars(token.data(), token.data() + token.size(), value);
    if (parsed.ec != std::errc{} || value == 0.0) return std::string(token);
    char scientific[64];
    const auto written = std::to_chars(scientific, scientific + sizeof scientific,
                                       value < 0 ? -value : value, std::chars_format::scientific);
    if (written.ec != std::errc{}) return std::string(token);
    // "d.ddde+XX" -> digits and the power of ten of the last digit
    char digits[64];
    int length = 0;
    const char* p = scientific;
    for (; p < written.ptr && *p != 'e'; ++p)
        if (*p != '.') digits[length++] = *p;
    int exponent = 0;
    std::from_chars(p + 1 + (p[1] == '+'), written.ptr, exponent);
    std::string out = value < 0 ? "-" : "";
    const char* end = rapidjson::internal::Prettify(digits, length, exponent - (length - 1), 324);
    return out.append(digits, static_cast<std::size_t>(end - digits));
}

// The writer's shortest digits read back to the right double but are not always the
// nearest of the equally short forms (5/255 comes out as ...527 where ...526 is
// nearer); every fractional number outside strings is put in its nearest form.
std::string with_nearest_float_forms(const std::string& json) {
    std::string out;
    out.reserve(json.size());
    bool in_string = false;
    bool escaped = false;
    for (std::size_t i = 0; i < json.size();) {
        const char c = json[i];
        if (in_string) {
            out += c;
            ++i;
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
            out += c;
            ++i;
            continue;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            std::size_t j = i + 1;
            while (j < json.size() && std::string_view("+-0123456789.eE").find(json[j]) !=
                                          std::string_view::npos)
                ++j;
            const std::string_view token(json.data() + i, j - i);
            if (token.find_first_of(".eE") != std::string_view::npos)
                out += nearest_float_form(token);
            else
                out += token;
            i = j;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

}  // namespace

template <class Archive>
void serialize(Archive& ar, State& r, std::uint32_t version) {
    using cereal::make_nvp;
    ar(make_nvp("enabled", r.enabled), make_nvp("input", r.input), make_nvp("film", r.film),
       make_nvp("expand", r.expand), make_nvp("print_options", r.print_options),
       make_nvp("grain_options", r.grain_options), make_nvp("bloom_options", r.bloom_options),
       make_nvp("halation_options", r.halation_options),
       make_nvp("vignette_options", r.vignette_options), make_nvp("film_breath", r.film_breath),
       make_nvp("gate_weave", r.gate_weave), make_nvp("output", r.output),
       make_nvp("export_options", r.export_options));
    if (version >= 2) ar(make_nvp("film_compression", r.film_compression));
    if (version >= 6) ar(make_nvp("film_damage", r.film_damage));
    if (version >= 7) ar(make_nvp("overscan", r.overscan));
}

Error State::write_json(std::ostream& stream) const {
    try {
        std::ostringstream document;
        {
            cereal::JSONOutputArchive archive(document,
                                              cereal::JSONOutputArchive::Options::Default());
            archive(cereal::make_nvp("state", *this));
        }  // closing the archive writes the document's closing brace
        stream << with_nearest_float_forms(document.str());
        stream.flush();
    } catch (const std::exception& e) {
        return Error(ErrorCode::exception, e.what());
    }
    return {};
}

Error State::read_json(std::istream& stream) {
    return states::read_json_document(stream, "state", "state document", *this);
}

Error State::to_json(std::ostream& stream, const platform::User& user) const {
    try {
        State copy(*this);
        (void)copy.resolve(user);  // a reference that cannot be found keeps its previous values
        return copy.write_json(stream);
    } catch (const std::exception& e) {
        return Error(ErrorCode::exception, e.what());
    }
}

}  // namespace kopravel
