#pragma once
// The set-up shared by the tests that drive a built plug-in bundle through the test host in
// their own process (kopravel/ofxhost/Host.h).
//
// The plug-in reads its environment when it is loaded, and the host keeps a bundle loaded for
// the rest of the process, so all hosts of a test process share one environment, made here
// before the first host starts:
//   KOPRAVEL_USER_LOCAL          <scratch>/user: the user's stores and settings, empty at first
//   KOPRAVEL_INSTALLATION_PATH   the test program's installation (host::installation), or unset
//   KOPRAVEL_STATE_DUMP          <scratch>/state.json: the render state after each update
//   QT_SCALE_FACTOR              unset
// <scratch> is $KOPRAVEL_TEST_TMP/host-<process id> (ctest gives each test program a folder of
// its own), emptied when it is made and removed when the process ends.
//
// A test program defines host::installation once; a test then needs no more than
//     TEST(MyTool, RendersWhatItShould) {
//         auto host = kopravel::test::host::started(KOPRAVEL_FULL_ENGINE_BUNDLE);
//         const auto state = kopravel::test::host::render_dump(*host).at("state");
//         ...
//     }
// Whatever a test writes into the user's folder stays for the later tests of its process: a
// test that reads the stores writes them first.

#include <gtest/gtest.h>
#include <kopravel/ofxhost/Host.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace kopravel::test::host {

// Defined once by each test program: the folder its plug-in takes for its installation, a
// built bundle (KOPRAVEL_..._BUNDLE) or one made inside `scratch`, the process's scratch folder;
// or "" to leave KOPRAVEL_INSTALLATION_PATH unset, so that each bundle is its own installation.
std::string installation(const std::string& scratch);

// The process's scratch folder, with the environment above set on first use.
inline const std::string& scratch() {
    namespace fs = std::filesystem;
    static const std::string folder = [] {
        const char* tmp = std::getenv("KOPRAVEL_TEST_TMP");
        const std::string f = std::string(tmp ? tmp : "/tmp/kopravel-host-tests") + "/host-" +
                              std::to_string(::getpid());
        // A process of an earlier run may have had the same id and left its folder behind.
        std::error_code stale;
        fs::remove_all(f, stale);
        fs::create_directories(f + "/user");
        ::setenv("KOPRAVEL_USER_LOCAL", (f + "/user").c_str(), 1);
        if (const std::string folder = installation(f); folder.empty())
            ::unsetenv("KOPRAVEL_INSTALLATION_PATH");
        else
            ::setenv("KOPRAVEL_INSTALLATION_PATH", folder.c_str(), 1);
        ::setenv("KOPRAVEL_STATE_DUMP", (f + "/state.json").c_str(), 1);
        ::unsetenv("QT_SCALE_FACTOR");
        return f;
    }();
    // Registered once the folder's name exists, so that it runs before the name is destroyed.
    static const bool removed_at_exit = [] {
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        });
        return true;
    }();
    (void)removed_at_exit;
    return folder;
}

// The file the plug-in writes its render state to after each update.
inline std::string state_dump() { return scratch() + "/state.json"; }

// A host with the bundle (its folder or library) loaded and its one plug-in started: loaded,
// described and instantiated.
inline std::unique_ptr<ofxhost::Host> started(const std::string& bundle,
                                              ofxhost::HostOptions options = {}) {
    scratch();
    auto host = std::make_unique<ofxhost::Host>(std::move(options));
    EXPECT_EQ(host->open(bundle), "");
    EXPECT_EQ(host->plugin_count(), 1);
    EXPECT_EQ(host->start(), kOfxStatOK) << host->log().dump();
    return host;
}

// Renders one 8 x 4 frame at `time` and returns the plug-in's dump: the render state it used
// ("state") and the presence flags of the records ("present"). In the background the host's
// current time stays where it stands.
inline nlohmann::json render_dump(ofxhost::Host& host, double time = 0,
                                  bool in_background = false) {
    std::filesystem::remove(state_dump());
    ofxhost::RenderOptions options;
    options.time = time;
    options.in_background = in_background;
    const auto result = host.render(ofxhost::RgbaImage(8, 4, 0.25f), options);
    EXPECT_EQ(result.status, kOfxStatOK) << host.log().dump();
    std::ifstream file(state_dump());
    if (!file) {
        ADD_FAILURE() << "no state written";
        return {};
    }
    return nlohmann::json::parse(file);
}

}  // namespace kopravel::test::host
