#pragma once
// The render state: one value that says which film tools exist, which are on, and
// every number, curve and profile reference they use. Passed and returned by value;
// every update produces a new State.

#include <iosfwd>
#include <memory>

#include "kopravel/Error.h"
#include "kopravel/gpu/StreamSpace.h"
#include "kopravel/states/Records.h"

namespace kopravel {

namespace platform {
class User;
}

namespace states {

struct Input {
    bool include = true;
    bool enabled = false;        // source boost and white balance run
    bool precision_half = true;  // images are processed as 16-bit float textures
    bool space_active = true;    // the conversion from the input space runs
    StreamSpace space;           // colour space of the incoming image
    StreamSpace default_space;   // the stream list's default stream (no JSON)
    Camera camera;
    WhiteBalance wb;
    CAReduction ca_reduction;
    Developer developer;

    // Colour spaces compare by type and id.
    bool operator==(const Input& other) const;
};

}  // namespace states

class State {
public:
    bool enabled = true;  // master switch of the whole effect
    states::Input input;
    states::FilmProfile film;
    states::FilmCompression film_compression;
    states::Expand expand;
    states::Print print_options;
    states::Grain grain_options;
    states::Halation halation_options;
    states::Bloom bloom_options;
    states::Vignette vignette_options;
    states::FilmDamage film_damage;
    states::FilmBreath film_breath;
    states::Overscan overscan;
    states::GateWeave gate_weave;
    states::Blur blur;
    states::ColorChecker color_checker;
    states::Output output;
    states::Export export_options;

    // Every record at its defaults; the damage types come from the damage-type
    // registry and the overscan gate from the gate registry.
    State();

    bool operator==(const State&) const = default;

    // Writes {"state": ...} for a copy of this State whose profile references have been
    // resolved against the user's data. Exceptions become 400 with their text.
    Error to_json(std::ostream& stream, const platform::User& user) const;

    // Writes {"state": ...} for this State as it is (no resolution).
    Error write_json(std::ostream& stream) const;
    // Reads {"state": ...} into this State; fields the document lacks keep their values.
    // Exceptions become 400 with their text.
    Error read_json(std::istream& stream);

    // Profile references (film profile, print medium, camera profile).
    Error resolve_film_profile(const std::string& id, const platform::User& user);
    Error resolve_print_media(const std::string& id, const platform::User& user);
    Error resolve_camera_profile(const std::string& id, const platform::User& user);
    Error resolve(const platform::User& user);
};

// The process-wide default State, built on first use.
const State& default_state();

}  // namespace kopravel
