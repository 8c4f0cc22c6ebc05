/*
 * Names the stored fields of each state record for cereal and turns a JSON text into a filled
 * record or an Error. Control starts in read_json_document and goes down from the root key: a
 * record's function reads its keys, nested records are read by their own functions, and floats
 * pass through the checking overload. Keys are looked up by name, so their order in a document is
 * free, but the order in which versioned records are read must match the order of writing. Loading
 * writes straight into the given record, so what a document's version lacks keeps its former
 * value, except in Grain, which resets itself first. Failures travel as exceptions and become an
 * Error only in read_json_document.
 */
#pragma once
// JSON form of the state records (cereal archives). Heavy: include it only where a
// record is written or read (the state's JSON writer, the tool-profile repositories).
//
// Class versions are written once per document, before the first record of their
// class; later records of the same class do not repeat them. Ranges are written as
// {"value", "min", "max"}; their output interval keeps the reader's current values.
//
// Reading refuses what a record cannot hold: a value of another kind than the field (an object
// given as a number, a number given as a string), an integer beyond the field's type, a number
// beyond the float range or one that is not finite. The document is then refused as a whole
// (read_json_document).

// clang-format off
#include "kopravel/JsonConfig.h"  // before the library's headers
// clang-format on

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <cereal/archives/json.hpp>
#include <cereal/cereal.hpp>
#include <cereal/types/array.hpp>
#include <cereal/types/string.hpp>
#include <cereal/types/vector.hpp>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <istream>
#include <iterator>
#include <limits>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "kopravel/Error.h"
#include "kopravel/Hash.h"
#include "kopravel/states/Records.h"

// The number is what a writer stores and receives as its version argument; a reader receives the
// number found in the document. A new key therefore needs a higher number here and a matching
// version test in the record's function: without the test the key is required, and older documents
// are refused. Not every number has its own test: Print is at 5 while its last test is for 4, so 4
// and 5 read alike. The macros specialise a cereal template, so they must stand at global scope,
// ahead of the first use of the class in an archive.
CEREAL_CLASS_VERSION(kopravel::states::Developer, 2)
CEREAL_CLASS_VERSION(kopravel::states::FilmProfile, 3)
CEREAL_CLASS_VERSION(kopravel::states::FilmCompression, 1)
CEREAL_CLASS_VERSION(kopravel::states::CLutFile, 3)  // registered; its form takes no version
CEREAL_CLASS_VERSION(kopravel::states::Expand, 2)
CEREAL_CLASS_VERSION(kopravel::states::SplitToning, 2)
CEREAL_CLASS_VERSION(kopravel::states::Print, 5)
CEREAL_CLASS_VERSION(kopravel::states::ColorHead, 2)
CEREAL_CLASS_VERSION(kopravel::states::Camera, 2)
CEREAL_CLASS_VERSION(kopravel::states::Halation, 3)
CEREAL_CLASS_VERSION(kopravel::states::Bloom, 2)
CEREAL_CLASS_VERSION(kopravel::states::Grain, 5)
CEREAL_CLASS_VERSION(kopravel::states::Vignette, 2)
CEREAL_CLASS_VERSION(kopravel::states::FilmDamage, 3)
CEREAL_CLASS_VERSION(kopravel::states::FilmBreath, 2)
CEREAL_CLASS_VERSION(kopravel::states::GateWeave, 2)
CEREAL_CLASS_VERSION(kopravel::states::Overscan, 2)
CEREAL_CLASS_VERSION(kopravel::states::FalseColors, 3)
CEREAL_CLASS_VERSION(kopravel::states::ClippingColors, 1)
CEREAL_CLASS_VERSION(kopravel::states::Output, 4)
CEREAL_CLASS_VERSION(kopravel::states::Export, 4)
CEREAL_CLASS_VERSION(kopravel::states::CAReduction, 1)
CEREAL_CLASS_VERSION(kopravel::states::WhiteBalance, 1)
CEREAL_CLASS_VERSION(kopravel::states::Cut, 1)
CEREAL_CLASS_VERSION(kopravel::states::PatchState, 2)
// Camera::Exposure, ColorHead::Blending and TimeCurve take a version without a
// registration: they write version 0.

namespace cereal {

// Every float of the records: the number is read as a double and refused when the float cannot
// hold it (converting it would be undefined) or when it is not finite. Whole numbers are read
// by the library, which refuses a number of another kind or beyond the field's type (GetInt,
// GetUint64: JsonConfig.h).
inline void CEREAL_LOAD_FUNCTION_NAME(JSONInputArchive& ar, float& value) {
    // loadValue takes the double directly, so this overload is not entered again for the same
    // number.
    double number = 0.0;
    ar.loadValue(number);
    // The test must come before the cast. 1e39 is finite as a double but above the largest float,
    // about 3.4e38, so it is refused, while 0.1 passes and is rounded to the nearest float. A NaN
    // fails isfinite. The range_error ends in the general handler of read_json_document, whose
    // message carries this text but no key.
    if (!std::isfinite(number) || std::abs(number) > std::numeric_limits<float>::max()) {
        char text[64];
        std::snprintf(text, sizeof text, "%.17g", number);
        throw std::range_error(std::string("the number ") + text +
                               " does not fit a float field (a finite number is expected)");
    }
    value = static_cast<float>(number);
}

}  // namespace cereal

namespace kopravel::states {

namespace archive_detail {
template <class Archive>
inline constexpr bool is_loading = Archive::is_loading::value;
}  // namespace archive_detail

using cereal::make_nvp;

// ---- basic records ------------------------------------------------------------

template <class Archive>
void serialize(Archive& ar, MappedRange& r) {
    // out_min and out_max are not in the document, so the enclosing record has to supply them
    // before the read. WhiteBalance, for example, presets -0.8 to 0.8 for temperature: a stored
    // value 50 with bounds -100 and 100 gives t = 0.75 and maps to 0.4. Read into a bare
    // MappedRange, the same document would map to 0.75.
    ar(make_nvp("value", r.value), make_nvp("min", r.min), make_nvp("max", r.max));
}

template <class Archive>
void serialize(Archive& ar, Range& r) {
    // Range has no output interval, so these three keys restore it completely.
    ar(make_nvp("value", r.value), make_nvp("min", r.min), make_nvp("max", r.max));
}

template <class Archive>
void serialize(Archive& ar, Cut& r, std::uint32_t /*version*/) {
    // The keys are those of Range, but Cut is versioned: the first Cut written in a document also
    // holds the class version. Exchanging one type for the other in a record therefore changes the
    // stored form.
    ar(make_nvp("value", r.value), make_nvp("min", r.min), make_nvp("max", r.max));
}

template <class Archive>
void serialize(Archive& ar, LowHigh& r) {
    ar(make_nvp("low", r.low), make_nvp("high", r.high));
}

template <class Archive>
void serialize(Archive& ar, Size& r) {
    ar(make_nvp("width", r.width), make_nvp("height", r.height));
}

template <class Archive>
void serialize(Archive& ar, MaskView& r) {
    ar(make_nvp("mode", r.mode), make_nvp("level", r.level));
}

template <class Archive>
void serialize(Archive& ar, CenterPoint& r) {
    // A std::array has a fixed length, so cereal writes no size for it and the JSON form is an
    // object with the keys value0 and value1, not a list.
    ar(make_nvp("coord", r.coord), make_nvp("in_progress", r.in_progress));
}

template <class Archive>
void serialize(Archive& ar, TimeCurve& r, std::uint32_t /*version*/) {
    // The curve stays an object of its own around "impact", which leaves room for the version
    // entry that the first curve of a document carries.
    ar(make_nvp("impact", r.impact));
}

template <class Archive>
void serialize(Archive& ar, Thresholds& r) {
    ar(make_nvp("upper_value", r.upper_value), make_nvp("min", r.min), make_nvp("max", r.max));
}

template <class Archive>
void serialize(Archive& ar, EdgeRadius& r) {
    // The single field is still wrapped in an object: the default inverse mask of Bloom is stored
    // as {"edge_radius": 32.0}, not as a bare number.
    ar(make_nvp("edge_radius", r.edge_radius));
}

// ---- profile reference --------------------------------------------------------

template <class Archive>
void save(Archive& ar, const CLutFile& f) {
    // The three path hashes are computed from the strings while writing and have no field in the
    // record. id_hash, by contrast, is written as the record holds it, without being derived again
    // from id.
    ar(make_nvp("id", f.id), make_nvp("is_exist", f.is_exist), make_nvp("normalize", f.normalize),
       make_nvp("id_hash", f.id_hash), make_nvp("local_path", f.local_path),
       make_nvp("cache_dir_path", f.cache_dir_path),
       make_nvp("storage_dir_path", f.storage_dir_path),
       make_nvp("path_hash", fnv1a64(f.local_path)),
       make_nvp("cache_dir_hash", fnv1a64(f.cache_dir_path)),
       make_nvp("storage_dir_hash", fnv1a64(f.storage_dir_path)));
}

template <class Archive>
void load(Archive& ar, CLutFile& f) {
    // Read only to be dropped: the record has no place for these hashes, and they are not compared
    // with the paths. Their keys are still required, so a document without one of them is refused.
    std::uint64_t path_hash = 0, cache_dir_hash = 0, storage_dir_hash = 0;
    // id_hash is taken from the document as it stands. A later copy assignment derives it again
    // from id, while copy construction carries the stored number along.
    ar(make_nvp("id", f.id), make_nvp("is_exist", f.is_exist), make_nvp("normalize", f.normalize),
       make_nvp("id_hash", f.id_hash), make_nvp("local_path", f.local_path),
       make_nvp("cache_dir_path", f.cache_dir_path),
       make_nvp("storage_dir_path", f.storage_dir_path), make_nvp("path_hash", path_hash),
       make_nvp("cache_dir_hash", cache_dir_hash), make_nvp("storage_dir_hash", storage_dir_hash));
}

// ---- input parts ----------------------------------------------------------------

template <class Archive>
void serialize(Archive& ar, Camera::Exposure& r, std::uint32_t /*version*/) {
    ar(make_nvp("enabled", r.enabled), make_nvp("compensation", r.compensation),
       make_nvp("min", r.min), make_nvp("max", r.max), make_nvp("delim", r.delim));
}

template <class Archive>
void serialize(Archive& ar, Camera& r, std::uint32_t /*version*/) {
    // "include" is not part of the form, so a reader leaves that flag as the record already had
    // it.
    ar(make_nvp("enabled", r.enabled), make_nvp("profile", r.profile),
       make_nvp("exposure", r.exposure));
}

template <class Archive>
void serialize(Archive& ar, CAReduction& r, std::uint32_t /*version*/) {
    ar(make_nvp("enabled", r.enabled), make_nvp("basic_size", r.basic_size),
       make_nvp("amount", r.amount), make_nvp("details", r.details));
}

template <class Archive>
void serialize(Archive& ar, WhiteBalance& r, std::uint32_t /*version*/) {
    ar(make_nvp("temperature", r.temperature), make_nvp("tint", r.tint));
}

template <class Archive>
void serialize(Archive& ar, Developer& r, std::uint32_t version) {
    // True only for a document of version 1. Writing passes the registered version 2, so "include"
    // is no longer written, but an older document must still contain it.
    if (version < 2) ar(make_nvp("include", r.include));
    ar(make_nvp("enabled", r.enabled), make_nvp("contrast", r.contrast),
       make_nvp("midtone_point", r.midtone_point), make_nvp("color_contrast", r.color_contrast),
       make_nvp("color_boost", r.color_boost));
}

// ---- film, print, expand, compression -----------------------------------------------

template <class Archive>
void serialize(Archive& ar, FilmProfile& r, std::uint32_t version) {
    // "include" and "opacity" are not stored and keep the reader's values. The same function
    // serves the film profile and the print media inside Print, so a key added here appears in
    // both.
    ar(make_nvp("enabled", r.enabled), make_nvp("iso_index", r.iso_index),
       make_nvp("compression_impact", r.compression_impact),
       make_nvp("compression_enabled", r.compression_enabled), make_nvp("profile", r.profile));
    // A version 1 document leaves the flag as it was, which is false in a fresh record. Versions 2
    // and 3 read alike.
    if (version >= 2) ar(make_nvp("compensate_paper", r.compensate_paper));
}

template <class Archive>
void serialize(Archive& ar, Expand& r, std::uint32_t /*version*/) {
    // "value.mode" and "value.impact" are flat keys whose names contain a dot; there is no nested
    // "value" object. "blacks" must stay ahead of "whites": when these are the first two Cut
    // records of a document, the version entry sits in "blacks", and reading "whites" first would
    // look for it in the wrong object.
    ar(make_nvp("enabled", r.enabled), make_nvp("auto_enabled", r.auto_enabled),
       make_nvp("blacks", r.blacks), make_nvp("whites", r.whites),
       make_nvp("value.mode", r.value.mode), make_nvp("value.impact", r.value.impact),
       make_nvp("clipping", r.clipping));
}

template <class Archive>
void serialize(Archive& ar, ColorHead::Blending& r, std::uint32_t /*version*/) {
    ar(make_nvp("mode", r.mode), make_nvp("opacity", r.opacity));
}

template <class Archive>
void serialize(Archive& ar, ColorHead& r, std::uint32_t /*version*/) {
    // "blending" is a versioned record of its own, so its object can hold a version entry beside
    // "mode" and "opacity".
    ar(make_nvp("enabled", r.enabled), make_nvp("yellow", r.yellow), make_nvp("magenta", r.magenta),
       make_nvp("cyan", r.cyan), make_nvp("preserve_exposure", r.preserve_exposure),
       make_nvp("blending", r.blending), make_nvp("preserve_density", r.preserve_density),
       make_nvp("colors_gang", r.colors_gang));
}

template <class Archive>
void serialize(Archive& ar, SplitToning& r, std::uint32_t /*version*/) {
    ar(make_nvp("enabled", r.enabled), make_nvp("shadows", r.shadows),
       make_nvp("midtones", r.midtones), make_nvp("highlights", r.highlights));
}

template <class Archive>
void serialize(Archive& ar, Print& r, std::uint32_t version) {
    // These keys are required in every version. The ones tested below came with higher versions,
    // and a document that predates them leaves the fields untouched.
    ar(make_nvp("enabled", r.enabled), make_nvp("print_density", r.print_density),
       make_nvp("exposure", r.exposure), make_nvp("tonal_contrast", r.tonal_contrast),
       make_nvp("color_density", r.color_density), make_nvp("saturation", r.saturation),
       make_nvp("print_film_emulation", r.print_film_emulation),
       make_nvp("print_model", r.print_model), make_nvp("color_head", r.color_head));
    // The tests build on each other: a version 3 document supplies this flag and the print media
    // but not the toning, which stays as the record had it.
    if (version >= 2) ar(make_nvp("cineon_print_space", r.cineon_print_space));
    // The nested FilmProfile follows its own class version, not the version of Print. Without this
    // key the media keeps its preset, which in a fresh Print has compression switched off.
    if (version >= 3) ar(make_nvp("print_media", r.print_media));
    if (version >= 4) ar(make_nvp("toning", r.toning));
}

template <class Archive>
void serialize(Archive& ar, FilmCompression& r, std::uint32_t /*version*/) {
    // white_point is a Cut, a class that Expand uses too. In a document holding both records, the
    // Cut version entry is in whichever was written first, so they have to be read in that order.
    ar(make_nvp("enabled", r.enabled), make_nvp("impact", r.impact),
       make_nvp("white_point", r.white_point), make_nvp("range", r.range),
       make_nvp("color_density", r.color_density));
}

// ---- grain, halation, bloom, vignette -------------------------------------------------

template <class Archive>
void save(Archive& ar, const Grain& r, std::uint32_t /*version*/) {
    // The bounds of "scale" and "resolution_factor" are written along with their values, although
    // load puts the default bounds back.
    ar(make_nvp("scale", r.scale), make_nvp("enabled", r.enabled),
       make_nvp("canvas_size", r.canvas_size), make_nvp("amount", r.amount),
       make_nvp("shadows", r.shadows), make_nvp("midtones", r.midtones),
       make_nvp("highlights", r.highlights), make_nvp("color", r.color),
       make_nvp("cluster_size", r.cluster_size), make_nvp("rotation", r.rotation),
       make_nvp("is_colored", r.is_colored), make_nvp("is_clustered", r.is_clustered),
       make_nvp("resolution_factor", r.resolution_factor),
       make_nvp("resolution_type", r.resolution_type), make_nvp("type", r.type));
}

// Grain starts from its defaults; the bounds of "scale" and "resolution_factor" stay
// the defaults, only their values come from the document.
template <class Archive>
void load(Archive& ar, Grain& r, std::uint32_t version) {
    const Grain defaults;
    // The reset covers fields outside the form as well, so "include" becomes true whatever it was
    // before. It also means that keys missing from an older version get the defaults here, not the
    // record's former values.
    r = defaults;
    ar(make_nvp("scale", r.scale));
    // Must follow the read, which has just overwritten min and max. A stored {"value": 12, "min":
    // 0, "max": 100} becomes 12 within 1 to 48 and maps to about 1.35. The value itself is not
    // clamped: a stored 60 stays 60.
    r.scale = MappedRange{r.scale.value, defaults.scale.min, defaults.scale.max,
                          defaults.scale.out_min, defaults.scale.out_max};
    ar(make_nvp("enabled", r.enabled), make_nvp("canvas_size", r.canvas_size),
       make_nvp("amount", r.amount), make_nvp("shadows", r.shadows),
       make_nvp("midtones", r.midtones), make_nvp("highlights", r.highlights),
       make_nvp("color", r.color), make_nvp("cluster_size", r.cluster_size),
       make_nvp("rotation", r.rotation), make_nvp("is_colored", r.is_colored),
       make_nvp("is_clustered", r.is_clustered));
    // A version 1 document has neither key and keeps the defaults, 75 and type 0.
    if (version >= 2) {
        ar(make_nvp("resolution_factor", r.resolution_factor));
        const auto& d = defaults.resolution_factor;
        // Restores the reversed default bounds, min 100 and max 0, on which the mapping relies:
        // the value 75 gives t = (75 - 100) / (0 - 100) = 0.25 and maps to 0.1 + 15.9 * 0.25 =
        // 4.075.
        r.resolution_factor =
            MappedRange{r.resolution_factor.value, d.min, d.max, d.out_min, d.out_max};
        ar(make_nvp("resolution_type", r.resolution_type));
    }
    // Documents of version 1 or 2 stay at type 0, film grain, through the reset above.
    if (version >= 3) ar(make_nvp("type", r.type));
}

template <class Archive>
void serialize(Archive& ar, Halation::Exposure& r) {
    // Unlike Camera::Exposure, this nested record takes no version, so its form cannot branch on
    // one; a change has to be tested through the version of Halation.
    ar(make_nvp("threshold", r.threshold), make_nvp("low", r.low), make_nvp("high", r.high));
}

template <class Archive>
void serialize(Archive& ar, Halation& r, std::uint32_t version) {
    ar(make_nvp("enabled", r.enabled), make_nvp("basic_size", r.basic_size),
       make_nvp("mask_view", r.mask_view), make_nvp("exposure", r.exposure),
       make_nvp("local_diffusion", r.local_diffusion), make_nvp("hue", r.hue),
       make_nvp("power", r.power), make_nvp("blue_compensation", r.blue_compensation),
       make_nvp("global_diffusion", r.global_diffusion), make_nvp("opacity", r.opacity));
    // A version 1 document leaves smoothness as it was, which is 0 in a fresh record.
    if (version >= 2) ar(make_nvp("smoothness", r.smoothness));
}

template <class Archive>
void serialize(Archive& ar, Bloom::EdgesMask& r) {
    ar(make_nvp("edge_radius", r.edge_radius), make_nvp("edge_width", r.edge_width),
       make_nvp("edge_strength", r.edge_strength), make_nvp("details_radius", r.details_radius));
}

template <class Archive>
void serialize(Archive& ar, Bloom::Diffusion& r) {
    // "thresholds" and "inverse_mask" are nested objects with their own keys. The radius given by
    // get_diffusion_radius is not stored, since it follows from diffusion_amount.
    ar(make_nvp("thresholds", r.thresholds), make_nvp("diffusion_amount", r.diffusion_amount),
       make_nvp("brightness_amplify", r.brightness_amplify),
       make_nvp("inverse_mask", r.inverse_mask));
}

template <class Archive>
void serialize(Archive& ar, Bloom& r, std::uint32_t /*version*/) {
    // The key "bloom" holds the Diffusion part, so a document has a "bloom" object inside the
    // Bloom record.
    ar(make_nvp("enabled", r.enabled), make_nvp("mask_view", r.mask_view),
       make_nvp("basic_size", r.basic_size), make_nvp("lights_mask_level", r.lights_mask_level),
       make_nvp("edges_mask", r.edges_mask), make_nvp("bloom", r.bloom),
       make_nvp("falloff", r.falloff), make_nvp("saturation", r.saturation),
       make_nvp("impact", r.impact));
}

template <class Archive>
void serialize(Archive& ar, Vignette& r, std::uint32_t /*version*/) {
    // "gradient" is a std::array of two ranges, stored as an object: value0 is the start point and
    // value1 the end point. They are read by position, so their order carries the meaning.
    ar(make_nvp("enabled", r.enabled), make_nvp("mask_view", r.mask_view),
       make_nvp("gradient", r.gradient), make_nvp("exposure", r.exposure),
       make_nvp("position", r.position), make_nvp("ratio", r.ratio),
       make_nvp("opacity", r.opacity));
}

// ---- animated tools -------------------------------------------------------------

template <class Archive>
void serialize(Archive& ar, FilmBreath& r, std::uint32_t /*version*/) {
    // "exposure" is the first TimeCurve handled here. When the document has no earlier one, the
    // version entry of the class is in that object and "contrast" and "color" go without, so a
    // reordering of these three would break the reading of existing documents.
    ar(make_nvp("enabled", r.enabled), make_nvp("period", r.period), make_nvp("length", r.length),
       make_nvp("exposure", r.exposure), make_nvp("contrast", r.contrast),
       make_nvp("color", r.color), make_nvp("impact", r.impact));
}

template <class Archive>
void serialize(Archive& ar, GateWeave& r, std::uint32_t /*version*/) {
    // Among the three curves "translate_curve_x" comes first and may carry the TimeCurve version
    // entry; keep it ahead of the other two.
    ar(make_nvp("enabled", r.enabled), make_nvp("auto_zoom", r.auto_zoom),
       make_nvp("period", r.period), make_nvp("length", r.length), make_nvp("scale", r.scale),
       make_nvp("translate_x", r.translate_x), make_nvp("translate_y", r.translate_y),
       make_nvp("angle", r.angle), make_nvp("translate_curve_x", r.translate_curve_x),
       make_nvp("translate_curve_y", r.translate_curve_y), make_nvp("rotate", r.rotate),
       make_nvp("impact", r.impact));
}

template <class Archive>
void serialize(Archive& ar, PatchState& r, std::uint32_t /*version*/) {
    // amount_factor, reference_size and the random_ switches are left out. An entry newly created
    // by the reader gets the defaults for them, so the parameters of its damage type have to come
    // from elsewhere.
    ar(make_nvp("enabled", r.enabled), make_nvp("id", r.id), make_nvp("name", r.name),
       make_nvp("amount", r.amount), make_nvp("opacity", r.opacity), make_nvp("scale", r.scale),
       make_nvp("size_balance", r.size_balance), make_nvp("negative_balance", r.negative_balance),
       make_nvp("chromaticity", r.chromaticity));
}

template <class Archive>
void save(Archive& ar, const FilmDamage& r, std::uint32_t /*version*/) {
    // Held for the whole write, so that a copy assignment or set_damage_type on another thread
    // cannot change the list between its size and its entries. The mutex is mutable, which is why
    // a const record can be locked.
    std::lock_guard lock(r.mutex());
    ar(make_nvp("enabled", r.enabled), make_nvp("opacity", r.opacity),
       make_nvp("chromaticity", r.chromaticity), make_nvp("total_amount", r.total_amount),
       make_nvp("period", r.period), make_nvp("length", r.length),
       make_nvp("period_jitter", r.period_jitter), make_nvp("damage_types", r.damage_types),
       make_nvp("amount_jitter", r.amount_jitter), make_nvp("freeze", r.freeze));
}

// "period_jitter" is optional: a document without it reads as false.
template <class Archive>
void load(Archive& ar, FilmDamage& r, std::uint32_t version) {
    // Held until the read ends and released by an exception too; the fields read before that
    // exception stay changed.
    std::lock_guard lock(r.mutex());
    // cereal resizes the list to the stored length and reads into the entries by position. An
    // entry that was already there therefore keeps its unstored parameters even if the document
    // puts another id in its place; start from an empty list where that matters.
    ar(make_nvp("enabled", r.enabled), make_nvp("opacity", r.opacity),
       make_nvp("chromaticity", r.chromaticity), make_nvp("total_amount", r.total_amount),
       make_nvp("period", r.period), make_nvp("length", r.length),
       make_nvp("damage_types", r.damage_types));
    // Version 1 lacks both this flag and "freeze", version 2 lacks only "freeze"; a missing flag
    // keeps the record's value.
    if (version >= 2) ar(make_nvp("amount_jitter", r.amount_jitter));
    if (version >= 3) ar(make_nvp("freeze", r.freeze));
    try {
        ar(make_nvp("period_jitter", r.period_jitter));
    } catch (const cereal::RapidJSONException&) {
        // RapidJSONException derives from cereal::Exception, so this handler has to come first. In
        // the other order such an error would be taken for a missing key and turned into false.
        throw;  // present with the wrong type
    } catch (const cereal::Exception&) {
        r.period_jitter = false;  // absent
    }
}

template <class Archive>
void serialize(Archive& ar, Overscan& r, std::uint32_t version) {
    // One function serves both directions, so this lock covers writing as well as reading.
    std::lock_guard lock(r.mutex());
    ar(make_nvp("enabled", r.enabled), make_nvp("id", r.id),
       make_nvp("gate_shape_id", r.gate_shape_id), make_nvp("scale", r.scale),
       make_nvp("gate_defocus", r.gate_defocus), make_nvp("exposure", r.exposure),
       make_nvp("static_gate", r.static_gate), make_nvp("perforation_mode", r.perforation_mode),
       make_nvp("flip", r.flip));
    // A version 1 document leaves the zoom, the offsets and the orientation as they were; in a
    // fresh record that means zoom value 100, no offset and "Vertical".
    if (version >= 2) {
        ar(make_nvp("lens_zoom", r.lens_zoom), make_nvp("offset_x", r.offset_x),
           make_nvp("offset_y", r.offset_y), make_nvp("film_orientation", r.film_orientation));
    }
}

// ---- output and export ----------------------------------------------------------

template <class Archive>
void serialize(Archive& ar, FalseColors& r, std::uint32_t version) {
    ar(make_nvp("enabled", r.enabled));
    // Versions 2 and 3 read alike; a version 1 document leaves the scale switch as it was.
    if (version >= 2) ar(make_nvp("scale_enabled", r.scale_enabled));
}

template <class Archive>
void serialize(Archive& ar, ClippingColors& r, std::uint32_t /*version*/) {
    // The limits low and high are not stored: a reader keeps its own, 5/255 and 250/255 in a fresh
    // record.
    ar(make_nvp("enabled", r.enabled));
}

template <class Archive>
void serialize(Archive& ar, Output& r, std::uint32_t version) {
    ar(make_nvp("false_colors", r.false_colors), make_nvp("opacity", r.opacity));
    // A version 1 document leaves space_active untouched, so the conversion stays on in a fresh
    // record.
    if (version >= 2) ar(make_nvp("space_active", r.space_active));
    // The nested record has its own class version. Versions 3 and 4 of Output read alike.
    if (version >= 3) ar(make_nvp("clipping_colors", r.clipping_colors));
}

template <class Archive>
void serialize(Archive& ar, Export& r, std::uint32_t version) {
    auto& e = r.enabled;
    // The dots belong to the key names: "enabled.grain" is one flat key, not a member of an
    // "enabled" object. Turning Options or Enabled into nested records would make existing
    // documents unreadable.
    ar(make_nvp("options.resolution", r.options.resolution), make_nvp("enabled.grain", e.grain),
       make_nvp("enabled.bloom", e.bloom), make_nvp("enabled.halation", e.halation),
       make_nvp("enabled.vignette", e.vignette), make_nvp("enabled.auto_expand", e.auto_expand),
       make_nvp("enabled.film_breath", e.film_breath), make_nvp("enabled.gate_weave", e.gate_weave),
       make_nvp("enabled.camera_profile", e.camera_profile));
    // A document of version 1 or 2 leaves these three as they were; a fresh record has film damage
    // off and the other two on.
    if (version >= 3) {
        ar(make_nvp("enabled.film_damage", e.film_damage),
           make_nvp("enabled.film_compression", e.film_compression),
           make_nvp("enabled.developer", e.developer));
    }
    if (version >= 4) ar(make_nvp("enabled.overscan", e.overscan));
}

namespace archive_detail {
// What the field asks for, from the text of the library's broken assertion.
inline const char* expected_kind(const std::string& assertion) {
    // The left column matches pieces of RapidJSON's own assertion conditions, so it depends on how
    // the library words them. No entry is contained in another ("kIntFlag" does not occur in
    // "kInt64Flag"), so the integer tests cannot be confused. The right column consists of string
    // literals, so the returned pointer stays valid.
    static constexpr std::pair<const char*, const char*> kinds[] = {
        {"IsObject()", "an object is expected"},
        {"IsArray()", "an array is expected"},
        {"IsString()", "a string is expected"},
        {"IsBool()", "true or false is expected"},
        {"IsNumber()", "a number is expected"},
        {"kIntFlag", "a whole number from -2147483648 to 2147483647 is expected"},
        {"kUintFlag", "a whole number from 0 to 4294967295 is expected"},
        {"kInt64Flag", "a whole number of 64 bits is expected"},
        {"kUint64Flag", "a whole number from 0 to 18446744073709551615 is expected"},
    };
    for (const auto& [test, kind] : kinds)
        if (assertion.find(test) != std::string::npos) return kind;
    // Reached when the assertion text holds none of the listed tests, for instance after the
    // library rewords one; the error is still reported, only less precisely.
    return "the value does not fit its field";
}
}  // namespace archive_detail

// Reads the value under `root` of a JSON document (cereal's archive) into `value`. Broken JSON,
// a document that is not an object, a missing required key, a value of the wrong kind and a
// number out of range give 400 with a sentence that names `what` and, where it is known, the
// key; `value` keeps what was read before the failure.
template <class T>
Error read_json_document(std::istream& stream, const char* root, const char* what, T& value) {
    // The text is kept because it is parsed twice, first for the checks below and then by the
    // archive. The stream is read from its current position to its end.
    const std::string text{std::istreambuf_iterator<char>(stream),
                           std::istreambuf_iterator<char>()};
    {
        // The block releases this first document before the archive builds its own, so the two
        // trees are not in memory together.
        rapidjson::Document document;
        // The configured flags (kopravel/JsonConfig.h), as cereal's own parse takes them.
        document.Parse(text.data(), text.size());
        // Checking here gives the message the byte offset and the parser's own sentence. An empty
        // stream also ends here, as a parse error at offset 0.
        if (document.HasParseError()) {
            return Error(ErrorCode::exception,
                         error_message("The %s is not valid JSON (offset %zu): %s", what,
                                       document.GetErrorOffset(),
                                       rapidjson::GetParseError_En(document.GetParseError())));
        }
        // Valid JSON such as [1, 2] or 5 passes the parser but has no keys under which `root`
        // could be found.
        if (!document.IsObject())
            return Error(ErrorCode::exception, error_message("The %s is not a JSON object.", what));
    }
    // Declared before the archive that reads from it, and so destroyed after it.
    std::istringstream in(text);
    // Lives outside the try block so that the handlers can still ask it for the current key; it is
    // empty if its construction threw.
    std::optional<cereal::JSONInputArchive> archive;
    try {
        // Built inside the try block so that an exception from the constructor becomes an Error
        // too.
        archive.emplace(in);
        (*archive)(cereal::make_nvp(root, value));
    } catch (const JsonAssertion& e) {
        // The library stops on the value it was asked to read, and the archive still stands on
        // its key; except for a list, whose size is asked for once the archive has entered it.
        const bool list = std::string_view(e.what()).find("IsArray()") != std::string_view::npos;
        // For a list, the archive already stands inside the array, so the name found there would
        // not be the list's own key. The name is also null for an element without a key; both
        // cases get the shorter message below. The pointer belongs to the archive, which outlives
        // its use here.
        const char* key = archive && !list ? archive->getNodeName() : nullptr;
        const char* kind = archive_detail::expected_kind(e.what());
        if (key) {
            // A string under "period", for example, is reported with the key "period" and the
            // sentence for a whole number from -2147483648 to 2147483647.
            return Error(ErrorCode::exception,
                         error_message("The %s has a value of the wrong kind or out of range at "
                                       "key \"%s\": %s.",
                                       what, key, kind));
        }
        return Error(
            ErrorCode::exception,
            error_message("The %s has a value of the wrong kind or out of range: %s.", what, kind));
    } catch (const std::exception& e) {
        // Takes the remaining failures, among them cereal's exception for a missing key, `root`
        // included, and the range_error of the float overload. The key appears only if the
        // exception's own text names it.
        return Error(ErrorCode::exception,
                     error_message("The %s could not be read: %s", what, e.what()));
    }
    return {};
}

}  // namespace kopravel::states
