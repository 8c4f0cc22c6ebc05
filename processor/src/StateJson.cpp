// The State's JSON form: {"state": ...}, written through cereal's pretty writer.
#include <exception>
#include <istream>
#include <ostream>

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
        {
            cereal::JSONOutputArchive archive(stream,
                                              cereal::JSONOutputArchive::Options::Default());
            archive(cereal::make_nvp("state", *this));
        }  // closing the archive writes the document's closing brace
        stream.flush();
    } catch (const std::exception& e) {
        return Error(ErrorCode::exception, e.what());
    }
    return {};
}

Error State::read_json(std::istream& stream) {
    try {
        cereal::JSONInputArchive archive(stream);
        archive(cereal::make_nvp("state", *this));
    } catch (const std::exception& e) {
        return Error(ErrorCode::exception, e.what());
    }
    return {};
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
