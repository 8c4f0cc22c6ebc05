#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "kopravel/Hash.h"
#include "kopravel/State.h"
#include "kopravel/PrintMedia.h"
#include "kopravel/platform/ProfileInfo.h"
#include "kopravel/platform/User.h"

namespace fs = std::filesystem;
using kopravel::State;
using namespace kopravel::states;

namespace {

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
    for (auto pos = text.find(from); pos != std::string::npos;
         pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
}

// The damage types the damage-type registry supplies, written out from its table.
std::vector<PatchState> expected_damage_types() {
    auto make = [](const char* id, const char* name, float amount, float size_balance, float scale,
                   float scale_out, bool warp) {
        PatchState p;
        p.enabled = true;
        p.id = id;
        p.name = name;
        p.reference_size = 3840;
        p.random_warp = warp;
        p.random_angle = warp;
        p.amount = {amount, 0, 128, 0, 128};
        p.size_balance = {size_balance, 0, 100, 0, 1};
        p.scale = {scale, 0, 100, 0, scale_out};
        return p;
    };
    return {make("dust", "Dust", 4, 50, 50, 2, true), make("hairs", "Hairs", 4, 50, 50, 2, true),
            make("scratches", "Scratches", 2, 25, 20, 1, false)};
}

}  // namespace

TEST(State, DefaultIncludeAndEnabledFlags) {
    const State s;
    EXPECT_TRUE(s.enabled);
    struct Flag {
        const char* name;
        bool value;
        bool expected;
    };
    const Flag includes[] = {
        {"input", s.input.include, true},
        {"camera", s.input.camera.include, true},
        {"ca_reduction", s.input.ca_reduction.include, true},
        {"developer", s.input.developer.include, true},
        {"film", s.film.include, true},
        {"film_compression", s.film_compression.include, true},
        {"expand", s.expand.include, true},
        {"print", s.print_options.include, true},
        {"print_media", s.print_options.print_media.include, true},
        {"color_head", s.print_options.color_head.include, true},
        {"grain", s.grain_options.include, true},
        {"halation", s.halation_options.include, true},
        {"bloom", s.bloom_options.include, true},
        {"vignette", s.vignette_options.include, true},
        {"film_damage", s.film_damage.include, true},
        {"overscan", s.overscan.include, true},
        {"output", s.output.include, true},
        {"false_colors", s.output.false_colors.include, true},
        {"clipping_colors", s.output.clipping_colors.include, true},
        {"film_breath", s.film_breath.include, false},
        {"gate_weave", s.gate_weave.include, false},
        {"blur", s.blur.include, false},
        {"color_checker", s.color_checker.include, false},
    };
    for (const auto& f : includes) EXPECT_EQ(f.value, f.expected) << "include of " << f.name;
    const Flag enabled[] = {
        {"input", s.input.enabled, false},
        {"camera", s.input.camera.enabled, true},
        {"camera exposure", s.input.camera.exposure.enabled, true},
        {"ca_reduction", s.input.ca_reduction.enabled, false},
        {"developer", s.input.developer.enabled, false},
        {"film", s.film.enabled, true},
        {"film_compression", s.film_compression.enabled, false},
        {"expand", s.expand.enabled, true},
        {"print", s.print_options.enabled, true},
        {"print_media", s.print_options.print_media.enabled, true},
        {"color_head", s.print_options.color_head.enabled, false},
        {"toning", s.print_options.toning.enabled, false},
        {"grain", s.grain_options.enabled, true},
        {"halation", s.halation_options.enabled, false},
        {"bloom", s.bloom_options.enabled, false},
        {"vignette", s.vignette_options.enabled, false},
        {"film_damage", s.film_damage.enabled, false},
        {"film_breath", s.film_breath.enabled, false},
        {"overscan", s.overscan.enabled, false},
        {"gate_weave", s.gate_weave.enabled, false},
        {"blur", s.blur.enabled, false},
        {"color_checker", s.color_checker.enabled, false},
        {"false_colors", s.output.false_colors.enabled, false},
        {"clipping_colors", s.output.clipping_colors.enabled, false},
    };
    for (const auto& f : enabled) EXPECT_EQ(f.value, f.expected) << "enabled of " << f.name;
    EXPECT_FALSE(s.print_options.print_media.compression_enabled);
    EXPECT_TRUE(s.film.compression_enabled);
    EXPECT_EQ(s.input.space.id, "rec_709_g22");
    EXPECT_EQ(s.input.space.name, "Rec.709");
    EXPECT_EQ(s.overscan.id, "film_gates_academy_super_35mm_137");
    EXPECT_FLOAT_EQ(s.output.clipping_colors.low, 0.019607844f);
    EXPECT_FLOAT_EQ(s.output.clipping_colors.high, 0.98039216f);
    EXPECT_FLOAT_EQ(s.grain_options.resolution_factor.map(), 4.075f);
    EXPECT_FLOAT_EQ(s.bloom_options.bloom.get_diffusion_radius(), 0.7f * 12);
    EXPECT_FLOAT_EQ(s.bloom_options.get_diffusion_area(), 0.7f * 36);
}

TEST(State, DefaultDamageTypesComeFromTheRegistry) {
    const State s;
    EXPECT_EQ(s.film_damage.get_damage_types(), expected_damage_types());
}

TEST(State, CopiesAndCompares) {
    const State& shared = kopravel::default_state();
    EXPECT_EQ(&shared, &kopravel::default_state());
    State copy = shared;
    EXPECT_EQ(copy, shared);
    copy.film_damage.enabled = true;
    EXPECT_NE(copy, shared);
    copy = shared;
    EXPECT_EQ(copy, shared);
    copy.input.space.id = "camera";
    copy.input.space.type = 30;
    EXPECT_NE(copy, shared);
    State moved = std::move(copy);
    EXPECT_EQ(moved.input.space.id, "camera");
}

TEST(StateJson, DefaultPresetMatchesTheGoldenDocument) {
    const fs::path local =
        fs::path(std::getenv("KOPRAVEL_TEST_TMP") ? std::getenv("KOPRAVEL_TEST_TMP") : "/tmp") /
        ("golden-user-" + std::to_string(::getpid()));
    fs::remove_all(local);
    fs::create_directories(local);
    ::setenv("KOPRAVEL_USER_LOCAL", local.c_str(), 1);
    const kopravel::platform::User user("com.kopravel.halation.v7", 12);

    const State state;
    std::ostringstream out;
    const auto error = state.to_json(out, user);
    EXPECT_FALSE(error) << error.get_message();

    std::string golden = read_file(fs::path(KOPRAVEL_TEST_DATA) / "default_state.kppreset");
    const std::string cache = user.get_film_luts_cache_path();
    const std::string container = user.get_container_path();
    replace_all(golden, "{{FILM_CACHE_HASH}}", std::to_string(kopravel::fnv1a64(cache)));
    replace_all(golden, "{{CONTAINER_HASH}}", std::to_string(kopravel::fnv1a64(container)));
    replace_all(golden, "{{FILM_CACHE}}", cache);
    replace_all(golden, "{{CONTAINER}}", container);
    EXPECT_EQ(out.str(), golden);
    // The State itself is untouched by the export.
    EXPECT_EQ(state.film.profile.cache_dir_path, "");
    fs::remove_all(local);
}

// Floats are widened to double and written in the shortest form that reads back to that
// double, the nearest such form when several are equally short, always with a fraction.
TEST(StateJson, FloatForms) {
    struct Case {
        float value;
        const char* text;
    };
    const Case cases[] = {
        {0.95f, "0.949999988079071"},
        {5.0f / 255.0f, "0.019607843831181526"},
        {250.0f / 255.0f, "0.9803921580314636"},
        {0.001f, "0.0010000000474974513"},
        {100.0f, "100.0"},
        {-0.25f, "-0.25"},
        {1.6f, "1.600000023841858"},
        {-3.0e-7f, "-3.000000106112566e-7"},
        {1.0e22f, "9.999999778196308e21"},
    };
    for (const auto& c : cases) {
        State state;
        state.print_options.exposure = c.value;
        std::ostringstream out;
        ASSERT_FALSE(state.write_json(out));
        const std::string expected = std::string("\"exposure\": ") + c.text + ",\n";
        EXPECT_NE(out.str().find(expected), std::string::npos) << c.text;
    }
    // Digits inside strings are left alone.
    State state;
    state.film.profile.set("0.019607843831181527", "x1.50e3");
    std::ostringstream out;
    ASSERT_FALSE(state.write_json(out));
    EXPECT_NE(out.str().find("\"id\": \"0.019607843831181527\""), std::string::npos);
    EXPECT_NE(out.str().find("\"local_path\": \"x1.50e3\""), std::string::npos);
}

TEST(StateJson, WrittenStateReadsBackEqual) {
    State state;
    state.enabled = false;
    state.input.space.id = "camera";
    state.input.space.type = 30;
    state.input.space.name = "Choose \"Camera\"\\\n\t";
    state.film.profile.set("kodak/\"250d\"", "/LUTs/film/k.clut");
    state.grain_options.scale.value = 12.5f;
    state.halation_options.smoothness.value = 33.3f;
    state.vignette_options.position.coord = {0.25f, -0.5f};
    state.vignette_options.gradient[1].value = 90;
    state.film_damage.period_jitter = false;
    state.film_damage.freeze = true;
    PatchState dust;
    dust.id = "dust";
    dust.name = "Dust";
    state.film_damage.set_damage_type(dust);
    state.overscan.offset_y.value = 12;
    state.overscan.film_orientation = 1;
    state.export_options.enabled.overscan = true;
    state.print_options.print_model = 100;
    state.print_options.color_head.blending.mode = 2;
    state.output.clipping_colors.enabled = true;

    std::stringstream document;
    ASSERT_FALSE(state.write_json(document));
    State read;
    const auto error = read.read_json(document);
    ASSERT_FALSE(error) << error.get_message();
    EXPECT_EQ(read, state);
    EXPECT_EQ(read.input.space.name, state.input.space.name);
    EXPECT_EQ(read.film.profile.id_hash, kopravel::fnv1a64("kodak/\"250d\""));

    std::istringstream broken(R"({"state": {"cereal_class_version": 7, "enabled": true}})");
    EXPECT_EQ(read.read_json(broken).get_code(), 400);
}

class StateResolve : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const char* base = std::getenv("KOPRAVEL_TEST_TMP");
        const fs::path local =
            fs::path(base ? base : "/tmp") / ("resolve-user-" + std::to_string(::getpid()));
        fs::remove_all(local);
        fs::create_directories(local);
        ::setenv("KOPRAVEL_USER_LOCAL", local.c_str(), 1);
        user_ = new kopravel::platform::User("com.kopravel.halation.v7", 12);
        local_ = new fs::path(local);
    }
    static void TearDownTestSuite() {
        delete user_;
        user_ = nullptr;
        fs::remove_all(*local_);
        delete local_;
    }
    static kopravel::platform::User* user_;
    static fs::path* local_;
};
fs::path* StateResolve::local_ = nullptr;
kopravel::platform::User* StateResolve::user_ = nullptr;

TEST_F(StateResolve, MissingFilmProfileStopsResolutionWithTheStoreError) {
    State s;
    s.print_options.print_media.profile.id = "linear";
    const auto error = s.resolve(*user_);
    EXPECT_TRUE(error);
    EXPECT_NE(error.get_code(), 0);
    EXPECT_EQ(s.film.profile.cache_dir_path, user_->get_film_luts_cache_path());
    EXPECT_EQ(s.film.profile.storage_dir_path, user_->get_container_path());
    EXPECT_FALSE(s.film.profile.is_exist);
    // print media was not reached: its flags are untouched
    EXPECT_TRUE(s.film.profile.normalize);
    EXPECT_EQ(s.print_options.print_media.profile.cache_dir_path, "");
}

TEST_F(StateResolve, PrintMedia) {
    State s;
    // Not in the list, print enabled: id kept, not present, success.
    EXPECT_FALSE(s.resolve_print_media("no-such-medium", *user_));
    EXPECT_EQ(s.print_options.print_media.profile.id, "no-such-medium");
    EXPECT_FALSE(s.print_options.print_media.profile.is_exist);

    // A built-in medium: a bare reference and the medium's flags.
    s.film.profile.normalize = false;
    EXPECT_FALSE(s.resolve_print_media("cineon:film-log", *user_));
    EXPECT_EQ(s.print_options.print_media.profile.id, "cineon:film-log");
    EXPECT_EQ(s.print_options.print_media.profile.local_path, "");
    EXPECT_FALSE(s.print_options.print_media.profile.is_exist);
    EXPECT_TRUE(s.film.compensate_paper);
    EXPECT_TRUE(s.print_options.cineon_print_space);
    EXPECT_FALSE(s.film.profile.normalize);

    // Print disabled: the first medium's flags ("linear": normalise, no paper compensation).
    s.print_options.enabled = false;
    EXPECT_FALSE(s.resolve_print_media("cineon:film-log", *user_));
    EXPECT_TRUE(s.film.profile.normalize);
    EXPECT_FALSE(s.film.compensate_paper);
    EXPECT_FALSE(s.print_options.cineon_print_space);
}

TEST_F(StateResolve, CameraProfileOnlyForTheCameraSpace) {
    State s;
    const State before = s;
    EXPECT_FALSE(s.resolve_camera_profile("some-camera", *user_));
    EXPECT_EQ(s.input.camera.profile.id, "some-camera");
    State expected = before;
    expected.input.camera.profile.id = "some-camera";
    EXPECT_EQ(s, expected);

    s.input.space.type = 30;
    const auto error = s.resolve_camera_profile("some-camera", *user_);
    EXPECT_TRUE(error);  // not in the (empty) store
    EXPECT_EQ(s.input.camera.profile.cache_dir_path, user_->get_camera_luts_cache_path());
    EXPECT_TRUE(s.film.compression_enabled);
}

// A stored medium's path is taken inside the user container, also when it was written with
// Windows separators; one that would leave the container is not present.
TEST_F(StateResolve, StoredPrintMediaPathsStayInsideTheContainer) {
    struct Case {
        const char* local_path;
        std::string expected_path;
        bool present;
    };
    const std::string container = user_->get_container_path();
    const Case cases[] = {
        {"\\LUTs\\print\\stock.mlut", container + "/LUTs/print/stock.mlut", true},
        {"/LUTs/print/stock.mlut", container + "/LUTs/print/stock.mlut", true},
        {"\\..\\..\\stock.mlut", "", false},
    };
    for (const auto& c : cases) {
        kopravel::platform::FilmProfileInfo info;
        info.id = "stock";
        info.caption = "Stock";
        info.local_path = c.local_path;
        kopravel::PrintMediaList::instance().reload();
        kopravel::PrintMediaList::instance().add(info);
        State s;
        EXPECT_FALSE(s.resolve_print_media("stock", *user_));
        const auto& profile = s.print_options.print_media.profile;
        EXPECT_EQ(profile.get_path(), c.expected_path) << c.local_path;
        EXPECT_EQ(profile.is_exist, c.present) << c.local_path;
        EXPECT_EQ(profile.get_cache_dir_path(), user_->get_print_luts_cache_path());
    }
    kopravel::PrintMediaList::instance().reload();
}
