/*
 * Starts a real shell script through Launcher and reads back what the script saw of its arguments,
 * environment and open descriptors. The order of use is set_path, set_arguments,
 * set_completion_handler, then launch, which reports its outcome both through the returned Error
 * and through the handler. The second test covers a path that does not exist and a file that
 * cannot be executed.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "TestSupport.h"
#include "kopravel/platform/Launcher.h"

namespace kopravel::platform {
namespace {

using namespace kopravel::test;

// A stub helper that records its arguments, one variable and whether a given
// descriptor reached it.
std::string write_stub(const std::string& dir) {
    // The space in the name checks that the program path is passed on as one piece.
    const std::string path = dir + "/stub helper.sh";
    write_text(path,
               "#!/bin/sh\n"
               "out=\"$STUB_OUT\"\n"
               ": > \"$out\"\n"
               "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> \"$out\"; done\n"
               "printf 'QT=%s\\n' \"$QT_SCALE_FACTOR\" >> \"$out\"\n"
               "if [ -e /proc/self/fd/$STUB_FD ]; then echo fd=open >> \"$out\"; else echo "
               "fd=closed >> \"$out\"; fi\n");
    ::chmod(path.c_str(), 0700);
    return path;
}

TEST(Launcher, RunsTheHelperWithItsArgumentsIntact) {
    const std::string dir = scratch_folder();
    const std::string out = dir + "/out.txt";
    const std::string stub = write_stub(dir);
    // Opened without O_CLOEXEC, so the descriptor would reach the helper if the launcher did not
    // keep it back; the stub must report it closed.
    int fd = ::open(stub.c_str(), O_RDONLY);  // inheritable on purpose
    ASSERT_GE(fd, 3);
    EnvGuard o("STUB_OUT", out.c_str());
    EnvGuard f("STUB_FD", std::to_string(fd).c_str());
    // The host holds "2" while the stub must print QT=1, which shows that the launcher sets its
    // own value for the child.
    EnvGuard q("QT_SCALE_FACTOR", "2");

    Launcher launcher;
    EXPECT_EQ(launcher.get_pid(), -1);
    ASSERT_FALSE(launcher.set_path(stub));
    launcher.set_arguments({"first"});
    launcher.set_arguments(
        {"-c", "a name with spaces", "say \"hi\"", "back\\", "$(touch " + dir + "/pwned)", ""});
    // The second set_arguments replaced the first, so "first" is gone. Inner quotes and
    // backslashes are not escaped, so this text cannot be split back into the arguments; what the
    // stub recorded is the proof that they arrived intact.
    EXPECT_EQ(launcher.get_command_line(),
              stub + " \"-c\" \"a name with spaces\" \"say \"hi\"\" \"back\\\" \"$(touch " + dir +
                  "/pwned)\" \"\"");
    // The status starts at 7 so that the 0 expected later can only have come from the handler.
    std::int32_t got_pid = 0, got_status = 7;
    int calls = 0;
    launcher.set_completion_handler([&](std::int32_t pid, std::int32_t status) {
        got_pid = pid;
        got_status = status;
        ++calls;
    });
    Error e = launcher.launch();
    ::close(fd);
    EXPECT_FALSE(e) << e.get_message();
    EXPECT_EQ(calls, 1);
    EXPECT_GT(got_pid, 0);
    EXPECT_EQ(got_status, 0);
    // The handler has already run once when launch returns, and the process id is back to its idle
    // value.
    EXPECT_EQ(launcher.get_pid(), -1);
    EXPECT_EQ(read_text(out), "[-c]\n[a name with spaces]\n[say \"hi\"]\n[back\\]\n[$(touch " +
                                  dir + "/pwned)]\n[]\nQT=1\nfd=closed\n");
    // The file would exist if a shell had expanded the $(touch ...) argument.
    EXPECT_FALSE(std::filesystem::exists(dir + "/pwned"));
    // The host's own environment is untouched.
    EXPECT_STREQ(std::getenv("QT_SCALE_FACTOR"), "2");
}

TEST(Launcher, MissingOrUnstartableHelper) {
    const std::string dir = scratch_folder();
    Launcher launcher;
    Error missing = launcher.set_path(dir + "/StockHarbor");
    EXPECT_EQ(missing.get_code(), 602);
    EXPECT_EQ(missing.get_message(), "Unknown error");

    const std::string plain = dir + "/not executable";
    write_text(plain, "data");
    ::chmod(plain.c_str(), 0600);
    // set_path accepts a file that exists even without execute permission; the failure appears
    // only at launch.
    ASSERT_FALSE(launcher.set_path(plain));
    launcher.set_arguments({"x y"});
    std::int32_t got_pid = 0, got_status = 0;
    launcher.set_completion_handler([&](std::int32_t pid, std::int32_t status) {
        got_pid = pid;
        got_status = status;
    });
    Error e = launcher.launch();
    EXPECT_EQ(e.get_code(), 500);
    EXPECT_EQ(e.get_message(), "Kopravel error: CreateProcess failed for " + plain + " \"x y\"");
    // The handler runs for a failed start too, with -1 for both values, so a caller waiting for it
    // is still told.
    EXPECT_EQ(got_pid, -1);
    EXPECT_EQ(got_status, -1);

    // A failed set_path keeps the previous program.
    EXPECT_TRUE(launcher.set_path(dir + "/gone"));
    EXPECT_EQ(launcher.get_command_line(), plain + " \"x y\"");
}

}  // namespace
}  // namespace kopravel::platform
