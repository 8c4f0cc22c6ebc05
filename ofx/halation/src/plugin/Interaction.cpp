/*
 * Keeps one effect instance's State in step with its parameters and opens two helper programs on
 * request. The constructor builds the tool contexts, marks which records are present and primes
 * the state. After that, update_state and changedParam pass the state through the contexts in
 * update_order, each context receiving the previous one's result. Both finish with working_state_
 * equal to render_state_, and mutex_ guards the pair. state_at runs the same chain on a copy and
 * stores nothing. changedParam also starts the helpers, one of which is handed the current state
 * in a temporary file.
 */
#include "kopravel/ofx/Interaction.h"

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <utility>

#include "kopravel/Profiles.h"
#include "kopravel/ofx/Identity.h"
#include "kopravel/platform/Launcher.h"
#include "kopravel/platform/User.h"
#include "kopravel/processor/PresetFile.h"
#include "kopravel/processor/TimeCurves.h"

namespace kopravel::ofx {

namespace c = common_params;

namespace {

// The state-dump file, read once when the library loads.
const std::string& state_dump_path() {
    // The lambda runs once, on the first call, so later changes to the environment have no effect.
    // The null test is needed because a std::string must not be built from a null pointer.
    static const std::string path = [] {
        const char* value = std::getenv(kStateDumpVariable);
        return std::string(value ? value : "");
    }();
    return path;
}
// Binding this reference during static initialisation is what forces the read at load time.
// Without it the variable would first be read at the first dump.
[[maybe_unused]] const std::string& kStateDumpAtLoad = state_dump_path();

// True when at least one bit of b is set in mask, not necessarily all of them: mask 5 with b 6
// gives 4, so true. mark_present_tools relies on this when it passes two tools joined with "|".
bool bit(std::uint32_t mask, std::uint32_t b) { return (mask & b) != 0; }

// With an installation path of /opt/k and the name CubeForge this gives
// /opt/k/Contents/apps/CubeForge. Nothing here checks that the file exists; the callers learn that
// from Launcher::set_path.
std::string helper_path(const char* name) {
    return get_installation_path() + "/Contents/apps/" + name;
}

// Prefers the error's own message and falls back to the category's text for its code, so a report
// still says something when the message is empty.
std::string error_text(const Error& error) {
    const std::string message = error.get_message();
    return message.empty() ? error_category().message(error.get_code()) : message;
}

}  // namespace

// Gives null when effect is null or is not an Interaction, so callers have to test the result.
Interaction* EffectContext::get_interaction() const { return dynamic_cast<Interaction*>(effect); }

// The order of the body matters: the contexts must exist before mark_present_tools asks about
// them, and precision_ must be fetched before precision_is_half reads it.
Interaction::Interaction(OfxImageEffectHandle handle, std::shared_ptr<platform::User> user,
                         std::uint32_t tool_mask, std::uint32_t main_tool)
    : OFX::ImageEffect(handle),
      title_(display_label()),
      tool_mask_(tool_mask),
      main_tool_(main_tool),
      curves_(std::make_unique<TimeCurves>()),
      user_(std::move(user)) {
    // Passes the member user_, because the parameter user has already been moved from in the
    // initialiser list.
    contexts_ = make_contexts(tool_mask_, main_tool_, user_, this);
    mark_present_tools();

    // A description without this parameter is accepted; precision_is_half then answers false for
    // the null pointer.
    if (paramExists(c::kPrecision)) precision_ = fetchStrChoiceParam(c::kPrecision);
    output_clip_ = fetchClip(kOfxImageEffectOutputClipName);
    source_clip_ = fetchClip(kOfxImageEffectSimpleSourceClipName);

    render_state_.input.precision_half = precision_is_half();
    // working_state_ must start as a copy of the marked state, since update_state builds on it and
    // then overwrites render_state_ with the result.
    working_state_ = render_state_;
    // Runs the chain once with default arguments, so render_state_ and curves_ are filled before
    // the host's first render.
    update_state(OFX::RenderArguments{});
}

Interaction::~Interaction() = default;

// A tool's record is present when its context was created: a tool this build has no context
// for yet stays out of the render (its stage is not built), whatever the mask says. Parts of a
// record follow their own mask bits within a present tool.
void Interaction::mark_present_tools() {
    const std::uint32_t m = tool_mask_;
    const auto has = [this](Tool t) { return contexts_.has(t); };
    State& s = render_state_;
    if (has(Tool::input)) {
        s.input.enabled = true;
        s.input.camera.include = bit(m, tool::input_camera);
        s.input.ca_reduction.include = bit(m, tool::input_ca_reduction);
    } else {
        s.input.include = false;
    }
    // The developer record sits inside input but depends on the film profile tool, so it is set
    // outside the branch above.
    s.input.developer.include = has(Tool::film_profile) && bit(m, tool::input_developer);
    s.film.include = has(Tool::film_profile);
    s.film_compression.include = has(Tool::film_compression);
    s.expand.include = has(Tool::film_expand);
    const bool print = has(Tool::film_print);
    // Either bit is enough here, but the print tool's context must exist as well.
    s.print_options.include = print && bit(m, tool::film_print | tool::film_breath);
    s.print_options.color_head.include = print && bit(m, tool::color_head | tool::film_breath);
    s.print_options.print_media.include = print && bit(m, tool::print_media);
    // Only false colours follow the Monitor Colors tool; clipping colours keep the record's
    // presence (switched off, they run in no build without the tool).
    s.output.false_colors.include = has(Tool::monitor_colors);
    s.grain_options.include = has(Tool::grain);
    s.halation_options.include = has(Tool::halation);
    s.bloom_options.include = has(Tool::bloom);
    s.vignette_options.include = has(Tool::vignette);
    s.film_breath.include = has(Tool::film_breath);
    // Film breath offsets print exposure, tonal contrast and the colour head: it brings their
    // records into the render, switched off where no tool of their own brought them.
    if (s.film_breath.include) {
        // The pairs hold pointers, so the loop writes straight into s although each pair is a
        // copy. Example: with film breath but no print context, print_options.include is false
        // here, so enabled becomes false and include becomes true. Where include was already true,
        // enabled keeps its value.
        for (auto [include, enabled] :
             {std::pair{&s.print_options.include, &s.print_options.enabled},
              std::pair{&s.print_options.color_head.include,
                        &s.print_options.color_head.enabled}}) {
            if (!*include) *enabled = false;
            *include = true;
        }
    }
    s.gate_weave.include = has(Tool::gate_weave);
    s.film_damage.include = has(Tool::film_damage);
    s.overscan.include = has(Tool::overscan);
    s.output.include = has(Tool::output);
    s.blur.include = has(Tool::blur);
    s.color_checker.include = has(Tool::color_checker);
}

// A missing parameter counts as full precision. The stored value goes through offered_or_default
// before the comparison, so it is not compared raw.
bool Interaction::precision_is_half() const {
    return precision_ != nullptr &&
           offered_or_default(*precision_, precision_->getValue()) == c::kPrecisionHalf;
}

// Advances the stored state to the given arguments and returns a copy, so the caller can render
// from it after the lock is released.
State Interaction::update_state(const OFX::RenderArguments& args) {
    std::lock_guard lock(mutex_);
    // Each context starts from what the one before it produced, so changing update_order can
    // change the result.
    for (const auto& context : contexts_.update_order)
        working_state_ = context->update_state(working_state_, args);
    render_state_ = working_state_;
    // The curves are derived from the finished state, so this has to follow the assignment to
    // render_state_.
    curves_->update(render_state_);
    dump_state();
    return render_state_;
}

// Answers what the state would be at the given arguments without moving the instance there: the
// members, the curves and the dump file stay untouched.
State Interaction::state_at(const OFX::RenderArguments& args) {
    std::lock_guard lock(mutex_);
    State state = working_state_;
    for (const auto& context : contexts_.update_order) state = context->update_state(state, args);
    return state;
}

State Interaction::get_render_state() {
    std::lock_guard lock(mutex_);
    return render_state_;
}

// Handles the push buttons first, then gives every change, buttons included, to each context's
// changed_param. mutex_ is held throughout, also while a helper is being started.
void Interaction::changedParam(const OFX::InstanceChangedArgs& args, const std::string& name) {
    std::lock_guard lock(mutex_);
    if (name == c::kExportButton) {
        open_cube_forge();
    } else if (name == c::kDisableAll) {
        // Only a user's click disables the tools; a change the host reports with another reason
        // leaves them as they are.
        if (args.reason == OFX::eChangeUserEdit)
            for (const auto& context : contexts_.update_order)
                render_state_ = context->disable(render_state_, args, name);
    } else if (name == c::kFilmDownloadButton || name == c::kPrintDownloadButton ||
               name == c::kCameraDownloadButton || name == c::kUpdateButton) {
        open_stock_harbor();
        // open_stock_harbor returns nothing and catches its own exceptions, so the profiles are
        // reloaded even when the helper could not be started.
        for (const auto& context : contexts_.update_order)
            render_state_ = context->reload_profiles(render_state_, args, name);
    }
    render_state_.input.precision_half = precision_is_half();
    for (const auto& context : contexts_.update_order)
        render_state_ = context->changed_param(render_state_, args, name);
    // Without this copy the next update_state would start from the old working_state_ and the edit
    // would be lost from render_state_.
    working_state_ = render_state_;
}

void Interaction::report_launch(const std::string& prefix, const std::string& text,
                                const std::string& path) {
    const std::string message =
        prefix + text + " \n\n" + "Kopravel installation path: " + path + " \n\n";
    sendMessage(OFX::Message::eMessageError, message, message);
}

// Writes the current state to a preset file and starts the helper with that file's path. Each
// failure ends in a message to the host and an early return. Expects the caller to hold mutex_, as
// changedParam does, because it reads render_state_ without locking.
void Interaction::open_cube_forge() {
    const std::string prefix = "Cube Forge: ";
    const std::string path = helper_path("CubeForge");
    try {
        platform::Launcher launcher;
        if (const Error error = launcher.set_path(path)) {
            report_launch(prefix, error_text(error), path);
            return;
        }
        // Must come before the preset is written, as both the folder name and the JSON writer
        // dereference user_.
        if (!user_) {
            report_launch(prefix, "user container error", path);
            return;
        }
        const State state = render_state_;
        const auto preset = processor::write_preset_file(
            processor::temp_folder(), user_->get_name(),
            [&](std::ostream& stream) { return state.to_json(stream, *user_); });
        if (!preset) {
            report_launch(prefix, error_text(preset.error()), path);
            return;
        }
        const std::string preset_path = *preset;
        launcher.set_arguments({"-c", user_->get_name(), "--title", "Kopravel Cube Forge",
                                "--gpu-lib-path", get_gpu_lib_path(), "--installation-path",
                                get_installation_path(), "--profile-state-file", preset_path,
                                "--scale-mode-off"});
        // Set before launch so that it is in place when the helper ends. It captures the path by
        // value because it may run after this function has returned.
        launcher.set_completion_handler(
            [preset_path](std::int32_t, std::int32_t) { std::remove(preset_path.c_str()); });
        if (const Error error = launcher.launch()) {
            std::remove(preset_path.c_str());  // the handler may not have run
            report_launch(prefix, error_text(error), path);
        }
    } catch (const std::exception& e) {
        const std::string message = prefix + e.what();
        sendMessage(OFX::Message::eMessageError, message, message);
    } catch (...) {
        const std::string message = prefix + "unknown error";
        sendMessage(OFX::Message::eMessageError, message, message);
    }
}

// Starts the profile helper in the same way, but passes no state and so needs no temporary file.
void Interaction::open_stock_harbor() {
    const std::string prefix = "Stock harbor: ";
    const std::string path = helper_path("StockHarbor");
    try {
        platform::Launcher launcher;
        if (const Error error = launcher.set_path(path)) {
            report_launch(prefix, error_text(error), path);
            return;
        }
        // Without a user there is no container to name, and the method ends without a message,
        // unlike open_cube_forge.
        if (!user_) return;
        std::vector<std::string> arguments{"--container", user_->get_name(), "--title", title_,
                                           "--scale-mode-off"};
        // Only the variable's presence counts: an empty value or "0" also adds the argument.
        if (std::getenv("KOPRAVEL_TEST_MODE_PROFILES") != nullptr)
            arguments.emplace_back("--published-mode");
        if (!bit(tool_mask_, tool::print_media)) arguments.emplace_back("--disable-print-media");
        launcher.set_arguments(arguments);
        // Emptying the caches makes later look-ups load profiles afresh once the helper has ended.
        // The handler captures nothing, so it does not depend on this instance still being alive.
        launcher.set_completion_handler([](std::int32_t, std::int32_t) {
            CameraProfileCache::instance().clear();
            FilmProfileCache::instance().clear();
        });
        if (const Error error = launcher.launch()) report_launch(prefix, error_text(error), path);
    } catch (const std::exception& e) {
        const std::string message = prefix + e.what();
        sendMessage(OFX::Message::eMessageError, message, message);
    } catch (...) {
        const std::string message = prefix + "unknown error";
        sendMessage(OFX::Message::eMessageError, message, message);
    }
}

// Called by update_state with mutex_ held. Every failure is silent, because a failed dump must not
// disturb a render.
void Interaction::dump_state() const {
    const std::string& path = state_dump_path();
    if (path.empty()) return;
    // The JSON form leaves the presence flags out; the dump adds them under "present".
    std::ostringstream text;
    // A true result means the writer reported an error, and no file is written then.
    if (render_state_.write_json(text)) return;
    // The last argument turns parse exceptions off; bad text gives a discarded value instead,
    // tested on the next line.
    nlohmann::json doc = nlohmann::json::parse(text.str(), nullptr, false);
    if (doc.is_discarded()) return;
    const State& s = render_state_;
    doc["present"] = {
        {"input", s.input.include},
        {"input.camera", s.input.camera.include},
        {"input.ca_reduction", s.input.ca_reduction.include},
        {"input.developer", s.input.developer.include},
        {"film", s.film.include},
        {"film_compression", s.film_compression.include},
        {"expand", s.expand.include},
        {"print_options", s.print_options.include},
        {"print_options.color_head", s.print_options.color_head.include},
        {"print_options.print_media", s.print_options.print_media.include},
        {"grain_options", s.grain_options.include},
        {"halation_options", s.halation_options.include},
        {"bloom_options", s.bloom_options.include},
        {"vignette_options", s.vignette_options.include},
        {"film_breath", s.film_breath.include},
        {"gate_weave", s.gate_weave.include},
        {"film_damage", s.film_damage.include},
        {"overscan", s.overscan.include},
        {"output", s.output.include},
        {"output.false_colors", s.output.false_colors.include},
        {"output.clipping_colors", s.output.clipping_colors.include},
        {"blur", s.blur.include},
        {"color_checker", s.color_checker.include},
    };
    // The colour checker has no JSON form of its own; the dump shows it for the tests.
    doc["color_checker"] = {{"enabled", s.color_checker.enabled}, {"chart", s.color_checker.chart}};
    // Each dump replaces the previous one, so the file holds the latest state only.
    std::ofstream file(path, std::ios::trunc);
    if (file) file << doc.dump();
}

// Answers true only when the host supplies the property with a non-zero value. A null clip, a
// missing property or an exception counts as an ordinary clip.
bool is_thumbnail_clip(const OFX::Clip* clip) {
    if (clip == nullptr) return false;
    const auto& props = clip->getPropertySet();
    static constexpr const char* kThumbnail = "kOfxImageClipPropThumbnail";
    try {
        if (!props.propExists(kThumbnail)) return false;
        return props.propGetInt(kThumbnail, 0, false) != 0;
    } catch (...) {
        return false;
    }
}

}  // namespace kopravel::ofx
