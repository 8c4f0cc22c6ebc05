// Damaged and hostile packaged presets (tests/ofx_halation/data/hostile_presets), installed as
// a bundle's own presets: the plug-in starts and renders with each of them, and a preset that
// cannot be read whole is left out with a line in the plug-in's log.
//
// "numbers": for each tool with presets, the default preset "huge" (every whole number
// 2147483647, every other number 3e38) and the presets "overflow" (period 2 and length
// 2147483647), "negative" (-2147483648 and -3e38), "tiny_ranges" (every range 0 to 1e-38 with
// the value 100), "all_e38" (3e38 also where a whole number belongs, where the read stops) and
// "nan" (numbers given as the text "NaN": the read stops there, if it came so far).
// "types": one preset whose record holds a value of the wrong kind (a number for a flag, a
// number for a record, a list for a record, a text or a fraction for a whole number, a record
// for a list).
//
// Each run is a process of its own: the repositories are read once per process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int W = 40, H = 24;

struct Tool {
    const char* key;       // folder of its presets
    const char* kind;      // "film", "dirt"
    const char* selector;  // the preset choice
    const char* enabled;   // the tool's switch
};

const std::vector<Tool> kEngineTools = {
    {"halation", "film", "halationProfileSelector", "halationEnabled"},
    {"bloom", "film", "bloomProfileSelector", "bloomCorrectionEnabled"},
    {"grain", "film", "grainProfileSelector", "grainEnabled"},
    {"film_breath", "film", "filmBreathProfileSelector", "filmBreathEnabled"},
    {"gate_weave", "film", "gateWeaveProfileSelector", "gateWeaveEnabled"},
    {"damage", "dirt", "filmDamageGlobalPresetSelector", "filmDamageEnabled"},
};
const std::vector<Tool> kHalationTools = {kEngineTools[0]};

const std::string& scratch() {
    static const std::string folder = [] {
        const char* tmp = std::getenv("KOPRAVEL_TEST_TMP");
        std::string f = std::string(tmp ? tmp : "/tmp/kopravel-hostile-presets") + "/presets-" +
                        std::to_string(::getpid());
        std::error_code stale;
        fs::remove_all(f, stale);
        fs::create_directories(f + "/user");
        // A frame with a bright spot, so halation and bloom have something to act on.
        cv::Mat frame(H, W, CV_32FC3, cv::Scalar(0.05f, 0.1f, 0.2f));
        cv::circle(frame, {W / 2, H / 2}, 5, cv::Scalar(1.0f, 1.0f, 1.0f), -1);
        cv::imwrite(f + "/frame.tif", frame);
        return f;
    }();
    return folder;
}

// An installation whose packaged presets are the fixtures of one kind.
std::string installation(const std::string& variant) {
    const std::string root = scratch() + "/" + variant;
    if (!fs::exists(root)) {
        fs::create_directories(root + "/Contents/Resources");
        fs::copy(std::string(KOPRAVEL_TEST_DATA) + "/hostile_presets/" + variant,
                 root + "/Contents/Resources/profiles", fs::copy_options::recursive);
    }
    return root;
}

struct HostRun {
    int status = -1;  // the host's exit code
    std::string out;  // what it printed
    std::string log;  // the plug-in's log
    cv::Mat picture;  // the rendered frame (float BGRA)
};

// Starts the plug-in of `bundle` in the command-line host with the tools switched on, their
// preset choices set to `preset` (none: the default preset), and renders one frame.
HostRun run(const std::string& bundle, const std::string& variant, const std::vector<Tool>& tools,
            const std::string& preset) {
    static int count = 0;
    const std::string name =
        variant + "-" + (preset.empty() ? "default" : preset) + "-" + std::to_string(++count);
    const std::string log = scratch() + "/" + name + ".log";
    const std::string output = scratch() + "/" + name + ".tif";
    std::string params;
    for (const Tool& t : tools) {
        params += std::string(" --param ") + t.enabled + "=1";
        if (!preset.empty()) params += std::string(" --param ") + t.selector + "=" + preset;
    }
    const std::string cmd = "env KOPRAVEL_INSTALLATION_PATH=" + installation(variant) +
                            " KOPRAVEL_USER_LOCAL=" + scratch() + "/user KOPRAVEL_OFX_LOG=" + log +
                            " " + KOPRAVEL_OFXHOST_EXE + " " + bundle + " --input " + scratch() +
                            "/frame.tif --output " + output + params + " 2>&1";
    HostRun r;
    if (FILE* pipe = popen(cmd.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) r.out += buffer;
        const int status = pclose(pipe);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::ifstream file(log);
    r.log.assign(std::istreambuf_iterator<char>(file), {});
    r.picture = cv::imread(output, cv::IMREAD_UNCHANGED);
    return r;
}

void expect_rendered(const HostRun& r, const std::string& what) {
    EXPECT_EQ(r.status, 0) << what << "\n" << r.out;
    ASSERT_FALSE(r.picture.empty()) << what << "\n" << r.out;
    EXPECT_EQ(r.picture.cols, W) << what;
    EXPECT_EQ(r.picture.rows, H) << what;
    EXPECT_TRUE(cv::checkRange(r.picture)) << what << ": the frame holds a number that is not";
}

// Whether the log has the line that leaves the tool's preset out.
bool logged_left_out(const HostRun& r, const Tool& tool, const std::string& id) {
    const std::string file =
        std::string("/") + tool.key + "/index_" + tool.kind + ".json is left out";
    std::istringstream lines(r.log);
    for (std::string line; std::getline(lines, line);)
        if (line.find("\"" + id + "\"") != std::string::npos &&
            line.find(file) != std::string::npos)
            return true;
    return false;
}

TEST(HostilePresets, EveryToolStartsAndRendersWithEachOfThem) {
    // The default preset is applied to the parameters as the instance is made.
    const HostRun start = run(KOPRAVEL_FULL_ENGINE_BUNDLE, "numbers", kEngineTools, "");
    expect_rendered(start, "the default preset");
    for (const char* preset : {"huge", "overflow", "negative", "tiny_ranges", "all_e38", "nan"})
        expect_rendered(run(KOPRAVEL_FULL_ENGINE_BUNDLE, "numbers", kEngineTools, preset), preset);

    // The preset the read stopped in is left out with a line: "all_e38" where a whole number
    // belongs (the tools with a period, and grain's resolution type), otherwise "nan". The read
    // of a file ends where it stopped: presets after it are never offered.
    for (const Tool& t : kEngineTools) {
        const std::string key = t.key;
        const bool whole_numbers = key != "halation" && key != "bloom";
        EXPECT_TRUE(logged_left_out(start, t, whole_numbers ? "all_e38" : "nan")) << key << "\n"
                                                                                  << start.log;
    }
}

TEST(HostilePresets, APresetOfTheWrongKindIsLeftOutWithALogLine) {
    const HostRun r = run(KOPRAVEL_FULL_ENGINE_BUNDLE, "types", kEngineTools, "");
    expect_rendered(r, "presets of the wrong kind");
    for (const Tool& t : kEngineTools) {
        EXPECT_NE(
            r.log.find(std::string(t.key) + "/index_" + t.kind + ".json could not be read whole"),
            std::string::npos)
            << t.key << "\n"
            << r.log;
        EXPECT_TRUE(logged_left_out(r, t, "wrong_types")) << t.key << "\n" << r.log;
    }
}

// The delivered halation plug-in offers the halation presets alone.
TEST(HostilePresets, TheHalationPlugInStartsAndRendersWithThem) {
    const HostRun start = run(KOPRAVEL_HALATION_BUNDLE, "numbers", kHalationTools, "");
    expect_rendered(start, "default");
    EXPECT_TRUE(logged_left_out(start, kHalationTools[0], "nan")) << start.log;
    for (const char* preset : {"overflow", "negative", "tiny_ranges", "all_e38", "nan"})
        expect_rendered(run(KOPRAVEL_HALATION_BUNDLE, "numbers", kHalationTools, preset), preset);
}

}  // namespace
