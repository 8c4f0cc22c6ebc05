// The command line on a host without string choices, and float output files: a string choice
// set by option id takes effect there too, and PFM and Radiance HDR files hold the rendered
// floats (values above 1 included), not 8-bit codes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>

namespace fs = std::filesystem;

namespace {

fs::path scratch(const std::string& name) {
    const char* tmp = std::getenv("KOPRAVEL_TEST_TMP");
    fs::path dir = fs::path(tmp ? tmp : "/tmp") / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Runs the host on the gain plug-in's bundle; returns the exit code and the output.
int run(const std::string& args, std::string& output) {
    const std::string cmd =
        std::string(KOPRAVEL_OFXHOST_EXE) + " " + KOPRAVEL_TEST_BUNDLE + " " + args + " 2>&1";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return -1;
    char buf[512];
    output.clear();
    while (std::fgets(buf, sizeof buf, pipe)) output += buf;
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// The test plug-in's preset "bright" doubles the gain when the user chooses it. Chosen by its
// option id on a host without string choices, the picture doubles: 8-bit codes c in, floats
// 2c / 255 out, above 1 for the brighter half.
TEST(OfxHostCommandLine, SetsOptionIdsWithoutStringChoicesAndWritesFloatFiles) {
    const fs::path dir = scratch("choice-float");
    cv::Mat src(4, 6, CV_8UC3);
    for (int y = 0; y < src.rows; ++y)
        for (int x = 0; x < src.cols; ++x)
            src.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(40 * x), uchar(60 * y), 200);  // B, G, R
    ASSERT_TRUE(cv::imwrite((dir / "in.png").string(), src));
    const struct {
        const char* extension;
        double tolerance;  // relative: Radiance HDR keeps 8 bits of mantissa
    } files[] = {{".pfm", 1e-6}, {".hdr", 1.0 / 64}};
    for (const char* choices : {"", "--no-string-choice "}) {
        for (const auto& file : files) {
            SCOPED_TRACE(std::string(choices) + file.extension);
            const std::string out_file = (dir / (std::string("out") + file.extension)).string();
            std::string out;
            ASSERT_EQ(run(std::string(choices) + "--input " + (dir / "in.png").string() +
                              " --output " + out_file + " --param preset=bright",
                          out),
                      0)
                << out;
            const cv::Mat result = cv::imread(out_file, cv::IMREAD_UNCHANGED);
            ASSERT_EQ(result.type(), CV_32FC3);
            ASSERT_EQ(result.size(), src.size());
            for (int y = 0; y < src.rows; ++y)
                for (int x = 0; x < src.cols; ++x)
                    for (int c = 0; c < 3; ++c) {
                        const double expected = 2.0 * src.at<cv::Vec3b>(y, x)[c] / 255.0;
                        EXPECT_NEAR(result.at<cv::Vec3f>(y, x)[c], expected,
                                    file.tolerance * std::max(expected, 1e-3))
                            << x << "," << y << "," << c;
                    }
        }
    }

    // An id the choice does not offer is refused there.
    std::string out;
    EXPECT_NE(run("--no-string-choice --describe --param preset=nothing", out), 0);
    EXPECT_NE(out.find("Cannot set preset"), std::string::npos) << out;
}
