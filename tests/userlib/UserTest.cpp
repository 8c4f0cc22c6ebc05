/*
 * Checks where a User puts its container, which folders and stores it names there, and when it
 * takes the cipher key from a file. The tests steer it through environment variables, so the
 * guards must be in place before the User is built. The key setting is shared by the whole
 * process, so the key tests empty it before building a User and once more at the end.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "LutFixtures.h"
#include "StoreFixtures.h"
#include "kopravel/Cipher.h"
#include "kopravel/platform/ProfileStorage.h"
#include "kopravel/platform/User.h"

namespace kopravel::platform {
namespace {

using namespace kopravel::test;
namespace fs = std::filesystem;

constexpr const char* kId = "com.kopravel.halation.v7";

// Returns only the nine permission bits, leaving out the file type, so the result compares
// directly with 0700.
int mode_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

TEST(UserContainer, FollowsTheLocalFolderSettings) {
    const std::string dir = scratch_folder();
    struct Case {
        const char* local;
        const char* xdg;
        const char* home;
        std::string expected;
    };
    // The cases go down the order of precedence: the program's own variable, then XDG_DATA_HOME,
    // then .local/share under HOME. An empty value is passed over like an unset one, a relative
    // XDG path is ignored, and a trailing slash must not be doubled.
    const Case cases[] = {
        {"/L1", "/X", "/H", "/L1/kopravel/"},
        {"/L2/", "/X", "/H", "/L2/kopravel/"},
        {"", "/X", "/H", "/X/kopravel/"},
        {nullptr, "relative", "/H", "/H/.local/share/kopravel/"},
        {nullptr, nullptr, "/H", "/H/.local/share/kopravel/"},
    };
    for (const auto& c : cases) {
        // Moves absolute paths below the scratch folder, so "/X" becomes dir + "/X" and nothing is
        // created at the root of the system. Relative and empty values stay as they are, because
        // being so is what their case tests.
        const auto prefix = [&](const char* p) {
            return p && *p == '/' ? dir + p : std::string(p ? p : "");
        };
        const std::string local = prefix(c.local), xdg = prefix(c.xdg), home = prefix(c.home);
        EnvGuard l("KOPRAVEL_USER_LOCAL", c.local ? local.c_str() : nullptr);
        EnvGuard x("XDG_DATA_HOME", c.xdg ? xdg.c_str() : nullptr);
        EnvGuard h("HOME", home.c_str());
        User user(kId, 12);
        const std::string expected = dir + c.expected + kId;
        EXPECT_EQ(user.get_container_path(), expected) << c.expected;
        EXPECT_EQ(user.get_name(), kId);
        EXPECT_TRUE(fs::is_directory(expected)) << expected;
        EXPECT_EQ(mode_of(expected), 0700);
        // The parent folder is made by the User as well and must be just as closed to others.
        EXPECT_EQ(mode_of(fs::path(expected).parent_path().string()), 0700);
    }
}

TEST(UserContainer, LutFoldersAndStores) {
    const std::string dir = scratch_folder();
    EnvGuard l("KOPRAVEL_USER_LOCAL", dir.c_str());
    const std::string c = dir + "/kopravel/" + kId;
    User user(kId, 12);
    EXPECT_EQ(user.get_film_luts_path(true), "/LUTs/film");
    EXPECT_EQ(user.get_film_luts_path(false), c + "/LUTs/film");
    EXPECT_EQ(user.get_film_luts_cache_path(), c + "/LUTs/film/cache");
    EXPECT_EQ(user.get_camera_luts_path(true), "/LUTs/camera");
    EXPECT_EQ(user.get_camera_luts_cache_path(), c + "/LUTs/camera/cache");
    EXPECT_EQ(user.get_print_luts_path(false), c + "/LUTs/print");
    EXPECT_EQ(user.get_print_luts_cache_path(), c + "/LUTs/print/cache");
    // Asking for the paths creates nothing; the folders appear only when something is put in them.
    EXPECT_FALSE(fs::exists(c + "/LUTs"));
    // Stored paths may use backslashes, which become slashes below the container. A path that
    // climbs out with ".." is refused and gives no value.
    EXPECT_EQ(user.resolve_profile_path("\\LUTs\\film\\a.mlut"), c + "/LUTs/film/a.mlut");
    EXPECT_FALSE(user.resolve_profile_path("\\..\\x").has_value());

    // Flags: 4 film and print read-only, 8 camera read-only.
    struct Flags {
        int flags;
        bool film_ro, camera_ro;
    };
    // 12 is 4 + 8 and sets both groups; 4 and 8 alone show that each bit leaves the other group
    // writable.
    for (auto f : {Flags{12, true, true}, Flags{4, true, false}, Flags{8, false, true}}) {
        User u(kId, f.flags);
        EXPECT_EQ(u.get_film_storage().is_read_only(), f.film_ro);
        EXPECT_EQ(u.get_print_storage().is_read_only(), f.film_ro);
        EXPECT_EQ(u.get_camera_storage().is_read_only(), f.camera_ro);
    }
}

TEST(UserContainer, ReadOnlyStoresCreateNoFiles) {
    const std::string dir = scratch_folder();
    EnvGuard l("KOPRAVEL_USER_LOCAL", dir.c_str());
    User user(kId, 12);
    // A read-only store without a file acts as an empty one. The check on the folder below shows
    // that these reads did not create a database either.
    EXPECT_TRUE(user.get_film_storage().get_profile_ids().empty());
    EXPECT_TRUE(user.get_camera_storage().get_vendors().empty());
    EXPECT_TRUE(fs::is_empty(user.get_container_path()));

    // The film fixture serves as a print store because both use the same schema; only the file
    // name differs.
    write_film_store(user.get_container_path() + "/print_profiles_1_4.db");
    User again(kId, 12);
    // Five ids from six listed rows, as the two revisions of a-stock count once.
    EXPECT_EQ(again.get_print_storage().get_profile_ids().size(), 5u);
}

TEST(UserContainer, UnusableFolderStillGivesAUser) {
    const std::string dir = scratch_folder();
    // A plain file stands where the folder should be, so no container can be created below it. The
    // User must still be built, and its stores answer as empty.
    write_text(dir + "/file", "not a folder");
    EnvGuard l("KOPRAVEL_USER_LOCAL", (dir + "/file").c_str());
    User user(kId, 12);
    EXPECT_TRUE(user.get_film_storage().get_profile_ids().empty());
    EXPECT_FALSE(user.get_camera_storage().get_profile("x").has_value());
}

// The cipher setting comes from an owner-only key file when the environment
// does not give it; a file others can read is ignored.
TEST(UserContainer, KeyFileMustBeOwnerOnly) {
    const std::string dir = scratch_folder();
    EnvGuard l("KOPRAVEL_USER_LOCAL", dir.c_str());
    // Unset, because a key given by the environment would take the place of the file and hide what
    // is tested.
    EnvGuard k("KOPRAVEL_PROFILE_LUT_KEY", nullptr);
    const std::string c = dir + "/kopravel/" + kId;
    fs::create_directories(c);
    const std::string key_file = c + "/" + User::kKeyFileName;
    // The line break at the end, as an editor would leave it, must not become part of the key.
    write_text(key_file, test_key_text() + "\n");

    ::chmod(key_file.c_str(), 0644);
    // Emptied first, so that the value read afterwards can only come from the User built on the
    // next line.
    set_profile_lut_key({});
    { User user(kId, 12); }
    EXPECT_TRUE(profile_lut_key().empty());

    ::chmod(key_file.c_str(), 0600);
    { User user(kId, 12); }
    EXPECT_EQ(profile_lut_key(), test_key());
    set_profile_lut_key({});
}

// A key file that is no regular file is ignored without waiting on it: opening a FIFO for
// reading would block until some writer opened it, and the host with it.
TEST(UserContainer, KeyFileThatIsNoRegularFileIsIgnored) {
    const std::string dir = scratch_folder();
    EnvGuard l("KOPRAVEL_USER_LOCAL", dir.c_str());
    EnvGuard k("KOPRAVEL_PROFILE_LUT_KEY", nullptr);
    const std::string c = dir + "/kopravel/" + kId;
    fs::create_directories(c);
    const std::string key_file = c + "/" + User::kKeyFileName;
    // The mode of the FIFO is 0600, so it is its type and not its permissions that must rule it
    // out.
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(key_file.c_str(), 0600), 0); }},
        {"folder", [&] { fs::create_directory(key_file); }},
    };
    for (const auto& c : cases) {
        // The cases share one path, so what the previous one made is removed first; remove_all
        // handles the FIFO and the folder alike.
        fs::remove_all(key_file);
        c.make();
        set_profile_lut_key({});
        { User user(kId, 12); }
        EXPECT_TRUE(profile_lut_key().empty()) << c.what;
    }
    set_profile_lut_key({});
}

}  // namespace
}  // namespace kopravel::platform
