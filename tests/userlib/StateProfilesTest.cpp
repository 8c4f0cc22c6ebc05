// The render state's profile references resolved against a populated user
// container (stores written with raw SQL, profile files present on disk).
#include <gtest/gtest.h>

#include <filesystem>

#include "StoreFixtures.h"
#include "kopravel/PrintMedia.h"
#include "kopravel/State.h"
#include "kopravel/platform/ProfileStorage.h"
#include "kopravel/platform/User.h"

namespace kopravel {
namespace {

using namespace kopravel::test;
namespace fs = std::filesystem;

// A user container on disk with its three stores, found through the environment variable that the
// guard sets. The members depend on their order: root is made first because the guard and path are
// initialised from it. Build it before the User, and keep it alive as long as the User is in use,
// since its destruction restores the variable.
struct Container {
    std::string root = scratch_folder();
    EnvGuard local{"KOPRAVEL_USER_LOCAL", root.c_str()};
    std::string path = root + "/kopravel/com.kopravel.halation.v7";

    Container() {
        fs::create_directories(path + "/LUTs/film");
        fs::create_directories(path + "/LUTs/print");
        // One byte is enough: these tests ask whether the file exists and do not decode it.
        write_text(path + "/LUTs/film/v3.mlut", "x");
        write_text(path + "/LUTs/print/2383.mlut", "x");
        {
            // Each store is written in its own scope, so the database is closed before a User
            // opens the same file.
            RawDb film(path + "/film_profiles_1_4.db");
            film.exec(kFilmSchemaSql);
            insert_film_row(film,
                            {.id = "v3",
                             .caption = "V3",
                             .data = msgpack(film_record("v3", 1, "V3", "/LUTs/film/v3.mlut"))});
            // The record names a file that is not created, which separates a known profile from a
            // present one.
            insert_film_row(
                film, {.id = "gone",
                       .caption = "Gone",
                       .data = msgpack(film_record("gone", 1, "Gone", "/LUTs/film/gone.mlut"))});
        }
        {
            RawDb print(path + "/print_profiles_1_4.db");
            print.exec(kFilmSchemaSql);
            insert_film_row(
                print, {.id = "2383",
                        .caption = "2383",
                        .data = msgpack(film_record("2383", 1, "2383", "/LUTs/print/2383.mlut"))});
        }
        {
            RawDb camera(path + "/camera_profile_1_4.db");
            camera.exec(kCameraSchemaSql);
            // No table file is written for this profile either, so its path resolves while
            // is_exist stays false.
            insert_camera_profile(camera, "arri-logc3", "LogC3", "arri", "alexa", "logc3", true,
                                  true);
        }
    }
};

TEST(StateProfiles, FilmProfileResolvesToItsFile) {
    Container c;
    platform::User user("com.kopravel.halation.v7", 12);
    State state;
    // An Error converts to true on failure, so EXPECT_FALSE here means that the call succeeded.
    EXPECT_FALSE(state.resolve_film_profile("v3", user));
    EXPECT_EQ(state.film.profile.id, "v3");
    EXPECT_EQ(state.film.profile.get_path(), c.path + "/LUTs/film/v3.mlut");
    EXPECT_EQ(state.film.profile.get_cache_dir_path(), c.path + "/LUTs/film/cache");
    EXPECT_TRUE(state.film.profile.is_exist);

    // A missing file is no error: the call succeeds and only is_exist tells the difference.
    State missing_file;
    EXPECT_FALSE(missing_file.resolve_film_profile("gone", user));
    EXPECT_FALSE(missing_file.film.profile.is_exist);

    // An id the store does not hold is an error, and the path keeps the value of a fresh State.
    State unknown;
    Error e = unknown.resolve_film_profile("nothing", user);
    EXPECT_EQ(e.get_code(), 602);
    EXPECT_EQ(unknown.film.profile.local_path, State().film.profile.local_path);
}

TEST(StateProfiles, CameraProfileOnlyForCameraSpaces) {
    Container c;
    platform::User user("com.kopravel.halation.v7", 12);
    // With the default input space the id is recorded but the store's path is not taken over, so
    // local_path stays empty.
    State plain;
    EXPECT_FALSE(plain.resolve_camera_profile("arri-logc3", user));
    EXPECT_EQ(plain.input.camera.profile.id, "arri-logc3");
    EXPECT_EQ(plain.input.camera.profile.local_path, "");

    State camera;
    // This space type makes the same call do more: it takes the path from the record, turns the
    // camera on although it was set to off, and turns film compression off.
    camera.input.space.type = 30;
    camera.input.camera.enabled = false;
    EXPECT_FALSE(camera.resolve_camera_profile("arri-logc3", user));
    EXPECT_TRUE(camera.input.camera.enabled);
    EXPECT_FALSE(camera.film.compression_enabled);
    // The path keeps the backslashes of the stored record; resolving does not rewrite them.
    EXPECT_EQ(camera.input.camera.profile.local_path, "\\LUTs\\camera\\arri-logc3.clut");
    EXPECT_FALSE(camera.input.camera.profile.is_exist);
    EXPECT_EQ(camera.resolve_camera_profile("nothing", user).get_code(), 602);
}

TEST(StateProfiles, PrintMediaFromTheRebuiltList) {
    Container c;
    platform::User user("com.kopravel.halation.v7", 12);
    // The list is a singleton, so it has to be filled from this container's print store before an
    // id can be resolved against that store's media.
    PrintMediaList::instance().rebuild(user.get_print_storage());
    State state;
    state.print_options.enabled = true;
    EXPECT_FALSE(state.resolve_print_media("2383", user));
    const auto& p = state.print_options.print_media.profile;
    EXPECT_TRUE(p.is_exist);
    EXPECT_EQ(p.get_path(), c.path + "/LUTs/print/2383.mlut");
    EXPECT_TRUE(state.film.compensate_paper);
    EXPECT_FALSE(state.film.profile.normalize);

    // Unlike an unknown film id, an unknown print medium gives no error. The id is kept and
    // is_exist drops back to false, so nothing of the earlier medium shows through.
    EXPECT_FALSE(state.resolve_print_media("not-there", user));
    EXPECT_FALSE(state.print_options.print_media.profile.is_exist);
    EXPECT_EQ(state.print_options.print_media.profile.id, "not-there");

    State off;
    // With printing off the requested medium does not decide the result: the same id gave
    // normalize false above and gives true here.
    off.print_options.enabled = false;
    EXPECT_FALSE(off.resolve_print_media("2383", user));
    EXPECT_TRUE(off.film.profile.normalize);  // from "linear", the first entry
    // The singleton outlives this container, so it is reloaded rather than left with the entries
    // of this test.
    PrintMediaList::instance().reload();
}

}  // namespace
}  // namespace kopravel
