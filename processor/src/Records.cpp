/*
 * Supplies the copying, comparing and lookup behind the state records. CLutFile recomputes its id
 * hash on each assignment and turns its stored folder and local path into one usable path.
 * FilmDamage and Overscan each carry a mutex, which is why their copies are written by hand: the
 * operators take both locks, then assign_fields copies everything but the mutex. A field added to
 * either record has to be added to its assign_fields, or copies will drop it.
 */
#include "kopravel/states/Records.h"

#include <cmath>

#include "kopravel/Hash.h"
#include "kopravel/platform/ProfileInfo.h"

namespace kopravel::states {

// Maps value linearly from min..max to out_min..out_max, measured from max when inverse. With min
// 0, max 10, value 2 and output 0 to 1 the result is 0.2, or 0.8 inverse. Nothing is clamped, so a
// value outside the range gives a result outside the output range.
float MappedRange::map(bool inverse) const {
    const float span = max - min;
    // An empty input range would divide by zero below.
    if (span == 0.0f) return out_min;
    const float t = inverse ? (max - value) / span : (value - min) / span;
    return out_min + (out_max - out_min) * t;
}

CLutFile& CLutFile::operator=(const CLutFile& other) {
    if (this != &other) {
        id = other.id;
        is_exist = other.is_exist;
        normalize = other.normalize;
        local_path = other.local_path;
        cache_dir_path = other.cache_dir_path;
        storage_dir_path = other.storage_dir_path;
    }
    // Recomputed from id instead of copied, so the hash fits the id even if the source's hash did
    // not; self-assignment refreshes it too.
    id_hash = fnv1a64(id);
    return *this;
}

// Only the strings are moved. The source keeps its flags and old hash, so it should be assigned
// again before its id is used.
CLutFile& CLutFile::operator=(CLutFile&& other) noexcept {
    if (this != &other) {
        id = std::move(other.id);
        is_exist = other.is_exist;
        normalize = other.normalize;
        local_path = std::move(other.local_path);
        cache_dir_path = std::move(other.cache_dir_path);
        storage_dir_path = std::move(other.storage_dir_path);
    }
    id_hash = fnv1a64(id);
    return *this;
}

// Without a storage folder the local path is returned as it stands. With one, a path that cannot
// be resolved comes back empty, which callers read as no file.
std::string CLutFile::get_path() const {
    if (storage_dir_path.empty()) return local_path;
    return platform::resolve_local_path(storage_dir_path, local_path).value_or(std::string());
}

// Keeps id and hash in step. The folders, is_exist and normalize stay as they were, so the caller
// sets those itself.
void CLutFile::set(const std::string& profile_id, const std::string& path) {
    id = profile_id;
    id_hash = fnv1a64(id);
    local_path = path;
}

std::uint64_t PatchState::get_key() const { return fnv1a64(id); }

// ---- FilmDamage -------------------------------------------------------------

void FilmDamage::assign_fields(const FilmDamage& other) {
    include = other.include;
    enabled = other.enabled;
    period = other.period;
    length = other.length;
    period_jitter = other.period_jitter;
    amount_jitter = other.amount_jitter;
    freeze = other.freeze;
    opacity = other.opacity;
    chromaticity = other.chromaticity;
    total_amount = other.total_amount;
    damage_types = other.damage_types;
}

FilmDamage::FilmDamage(const FilmDamage& other) {
    std::scoped_lock lock(mutex_, other.mutex_);
    assign_fields(other);
}

FilmDamage& FilmDamage::operator=(const FilmDamage& other) {
    // This test has to come before the locking, since one object's mutex would otherwise be locked
    // twice. For two objects, scoped_lock avoids the deadlock of a = b running against b = a.
    if (this == &other) return *this;
    std::scoped_lock lock(mutex_, other.mutex_);
    assign_fields(other);
    return *this;
}

// Hands out a copy made under the lock, so callers can loop over it freely; edits reach the record
// only through set_damage_type.
std::vector<PatchState> FilmDamage::get_damage_types() const {
    std::lock_guard lock(mutex_);
    return damage_types;
}

// Ids stay unique here: a known id is replaced in its place, keeping the order, and a new one goes
// to the end.
void FilmDamage::set_damage_type(const PatchState& type) {
    std::lock_guard lock(mutex_);
    for (auto& entry : damage_types) {
        if (entry.id == type.id) {
            entry = type;
            return;
        }
    }
    damage_types.push_back(type);
}

bool FilmDamage::operator==(const FilmDamage& other) const {
    if (this == &other) return true;
    std::scoped_lock lock(mutex_, other.mutex_);
    return include == other.include && enabled == other.enabled && period == other.period &&
           length == other.length && period_jitter == other.period_jitter &&
           amount_jitter == other.amount_jitter && freeze == other.freeze &&
           opacity == other.opacity && chromaticity == other.chromaticity &&
           total_amount == other.total_amount && damage_types == other.damage_types;
}

// ---- Overscan ---------------------------------------------------------------

void Overscan::assign_fields(const Overscan& other) {
    include = other.include;
    enabled = other.enabled;
    id = other.id;
    gate_shape_id = other.gate_shape_id;
    scale = other.scale;
    gate_defocus = other.gate_defocus;
    lens_zoom = other.lens_zoom;
    offset_x = other.offset_x;
    offset_y = other.offset_y;
    exposure = other.exposure;
    static_gate = other.static_gate;
    perforation_mode = other.perforation_mode;
    film_orientation = other.film_orientation;
    flip = other.flip;
}

Overscan::Overscan(const Overscan& other) {
    std::scoped_lock lock(mutex_, other.mutex_);
    assign_fields(other);
}

Overscan& Overscan::operator=(const Overscan& other) {
    if (this == &other) return *this;
    std::scoped_lock lock(mutex_, other.mutex_);
    assign_fields(other);
    return *this;
}

bool Overscan::operator==(const Overscan& other) const {
    // The limit itself counts as different, and so does NaN. Scales 1.0 and 1.00005 differ, while
    // exposures 0.5 and 0.5005 count as equal.
    const auto near = [](float a, float b, float tolerance) {
        return std::fabs(a - b) < tolerance;
    };
    return id == other.id && gate_shape_id == other.gate_shape_id &&
           static_gate == other.static_gate && perforation_mode == other.perforation_mode &&
           film_orientation == other.film_orientation && flip == other.flip &&
           near(scale.value, other.scale.value, 1e-5f) &&
           near(gate_defocus.value, other.gate_defocus.value, 1e-5f) &&
           near(lens_zoom.value, other.lens_zoom.value, 1e-5f) &&
           near(offset_x.value, other.offset_x.value, 1e-5f) &&
           near(offset_y.value, other.offset_y.value, 1e-5f) &&
           near(exposure, other.exposure, 1e-3f);
}

}  // namespace kopravel::states
