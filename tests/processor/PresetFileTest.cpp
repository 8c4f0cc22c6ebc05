/*
 * Runs write_preset_file in a scratch folder and checks the file's name, contents, permissions,
 * name collisions and failure cases, then checks how the temp folder is chosen from the
 * environment. SetUp gives each fixture test an empty folder and TearDown removes it, so what a
 * test finds there is its own work. The document comes from a callback that gets the output stream
 * and returns an Error, an empty one meaning success. The last test uses no fixture: it changes
 * environment variables of the whole process and puts them back at its end.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kopravel/processor/PresetFile.h"

namespace fs = std::filesystem;
using kopravel::Error;
using kopravel::ErrorCode;
using kopravel::processor::write_preset_file;

namespace {

class PresetFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* base = std::getenv("KOPRAVEL_TEST_TMP");
        // The test's own name is in the path, so different tests of this fixture can run in
        // parallel processes without deleting each other's files.
        folder_ = fs::path(base ? base : "/tmp") /
                  ("preset-" +
                   std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Leftovers of an aborted run would take names or be counted as presets, so the folder is
        // emptied first.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Ends in a slash because the tests append a subfolder directly, as in folder() + "sub/".
    std::string folder() const { return folder_.string() + "/"; }

    static std::string read_file(const fs::path& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static long long now() {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }

    fs::path folder_;
};

const auto kWriteDocument = [](std::ostream& out) {
    out << "{\"state\": {}}";
    return Error{};
};

}  // namespace

TEST_F(PresetFileTest, CreatesOwnerOnlyFileWithTheDocument) {
    const auto before = now();
    // The "sub" folder does not exist yet, so this call also has to create it.
    auto path = write_preset_file(folder() + "sub/", "com.kopravel.halation.v7", kWriteDocument);
    ASSERT_TRUE(path) << path.error().get_message();
    const fs::path file(*path);
    EXPECT_EQ(file.parent_path(), folder_ / "sub");
    const std::string stem = file.filename().string();
    EXPECT_TRUE(stem.starts_with("com.kopravel.halation.v7_")) << stem;
    EXPECT_TRUE(stem.ends_with(".kppreset")) << stem;
    // The prefix up to and including the underscore is 25 characters long; stoll then reads the
    // digits and stops at the dot.
    const long long seconds = std::stoll(stem.substr(25));
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, now());
    EXPECT_EQ(read_file(file), "{\"state\": {}}");
    struct stat info {};
    ASSERT_EQ(::stat(path->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600);
}

TEST_F(PresetFileTest, TakenNamesAndLinksGetASuffixAndAreLeftAlone) {
    // Occupy the plain names of this second and the next: one by a file, one by a link.
    const fs::path target = folder_ / "target.txt";
    std::ofstream(target) << "keep";
    // The clock may tick between here and the write, so the names for t and t + 1 are both taken.
    // Either way the first choice is occupied and the suffix _1 is expected.
    const auto t = now();
    std::ofstream(folder_ / ("p_" + std::to_string(t) + ".kppreset")) << "old";
    // Writing through this link would replace the text of target.txt, which the check for "keep"
    // below would show.
    fs::create_symlink(target, folder_ / ("p_" + std::to_string(t + 1) + ".kppreset"));
    auto path = write_preset_file(folder(), "p", kWriteDocument);
    ASSERT_TRUE(path) << path.error().get_message();
    EXPECT_TRUE(path->ends_with("_1.kppreset")) << *path;
    EXPECT_EQ(read_file(target), "keep");
    EXPECT_EQ(read_file(folder_ / ("p_" + std::to_string(t) + ".kppreset")), "old");
}

TEST_F(PresetFileTest, FailuresAreReportedAndLeaveNoFile) {
    // The folder cannot exist: a file stands in its place.
    std::ofstream(folder_ / "plain") << "x";
    auto blocked = write_preset_file(folder() + "plain/", "p", kWriteDocument);
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().get_code(), 605);
    EXPECT_NE(blocked.error().get_message().find("could not be created"), std::string::npos);

    // The writer fails: its error comes back and the half-written file is removed.
    auto failed = write_preset_file(folder(), "p", [](std::ostream& out) {
        // Part of the document is written before the error, so the failure comes with an
        // incomplete file.
        out << "{\"state\": ";
        return Error(ErrorCode::exception, "boom");
    });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().get_code(), 400);
    EXPECT_EQ(failed.error().get_message(), "boom");
    int files = 0;
    // The file named "plain" from the first half is still here, hence the filter on the extension.
    for (const auto& entry : fs::directory_iterator(folder_))
        files += entry.path().extension() == ".kppreset";
    EXPECT_EQ(files, 0);
}

TEST(TempFolder, TmpdirThenTempThenSlashTmp) {
    const char* saved_tmpdir = std::getenv("TMPDIR");
    const char* saved_temp = std::getenv("TEMP");
    // Copied into strings because setenv and unsetenv may invalidate what getenv returned; the old
    // pointers are later only compared with null.
    const std::string keep_tmpdir = saved_tmpdir ? saved_tmpdir : "";
    const std::string keep_temp = saved_temp ? saved_temp : "";
    ::setenv("TMPDIR", "/a/b", 1);
    ::setenv("TEMP", "/c", 1);
    EXPECT_EQ(kopravel::processor::read_temp_folder(), "/a/b/");
    ::unsetenv("TMPDIR");
    EXPECT_EQ(kopravel::processor::read_temp_folder(), "/c/");
    ::unsetenv("TEMP");
    EXPECT_EQ(kopravel::processor::read_temp_folder(), "/tmp/");
    // A variable that was unset at the start stays unset instead of coming back as an empty
    // string.
    if (saved_tmpdir) ::setenv("TMPDIR", keep_tmpdir.c_str(), 1);
    if (saved_temp) ::setenv("TEMP", keep_temp.c_str(), 1);
    EXPECT_TRUE(kopravel::processor::temp_folder().ends_with("/"));
}
