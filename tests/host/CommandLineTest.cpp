// The command line of the host: describe, render a still and a frame range of a video.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>
#include <string>

namespace fs = std::filesystem;

namespace {

// Gives a test an empty directory of its own: what an earlier run left under the same name is
// deleted first, so a file found there later was written by this run. The root is
// KOPRAVEL_TEST_TMP, or /tmp when that is unset. Tests that may run side by side need different
// names, or one would delete the other's files.
fs::path scratch(const std::string& name) {
    const char* tmp = std::getenv("KOPRAVEL_TEST_TMP");
    fs::path dir = fs::path(tmp ? tmp : "/tmp") / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Runs the host on a bundle (the gain plug-in's by default); returns the exit code and the
// output.
int run(const std::string& args, std::string& output, const char* bundle = KOPRAVEL_TEST_BUNDLE) {
    // A shell splits this line, so a caller must quote an argument that has to stay one word.
    // Stderr is merged into stdout, which lets the tests search one string for results and error
    // messages alike.
    const std::string cmd = std::string(KOPRAVEL_OFXHOST_EXE) + " " + bundle + " " + args + " 2>&1";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return -1;
    char buf[512];
    // Clearing here lets a test pass the same string to several runs and search the text of the
    // last one. When popen fails, the old text stays.
    output.clear();
    while (std::fgets(buf, sizeof buf, pipe)) output += buf;
    const int status = pclose(pipe);
    // pclose returns a wait status, not the exit code: an exit with 1 would read as 256 on Linux.
    // A command that did not exit normally gives -1, as a failed popen does, so checks for 0 fail
    // on both.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(OfxHostCommandLine, DescribesThePlugin) {
    std::string out;
    ASSERT_EQ(run("--describe", out), 0) << out;
    // The searched texts are literal, down to spacing and number format (default=1, not 1.0), so a
    // change to how the host prints a description must be matched here.
    EXPECT_NE(out.find("Plug-in: com.kopravel.test.gain 1.2"), std::string::npos) << out;
    EXPECT_NE(out.find("gain [Double] \"Gain\" default=1 range=[0 .. 4] parent=gainGroup"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("preset [StrChoice] \"Preset\" default=none ids={none, bright, dark}"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Source: components OfxImageComponentRGBA"), std::string::npos) << out;
}

// Renders one small picture by several routes. Blue varies along x, green along y and red is
// constant, so a channel mix-up changes the values compared below.
TEST(OfxHostCommandLine, RendersAStillWithParametersAndSideBySide) {
    const fs::path dir = scratch("still");
    cv::Mat src(6, 8, CV_8UC3);
    for (int y = 0; y < src.rows; ++y)
        for (int x = 0; x < src.cols; ++x)
            src.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(10 * x), uchar(20 * y), 100);  // B, G, R
    // PNG is lossless, so the host reads exactly these 8-bit codes and the expected values can be
    // computed from them.
    ASSERT_TRUE(cv::imwrite((dir / "in.png").string(), src));
    std::string out;
    ASSERT_EQ(run("--input " + (dir / "in.png").string() + " --output " +
                      (dir / "out.png").string() + " --side-by-side " + (dir / "sbs.png").string() +
                      " --param gain=0.5 --param channel=Red",
                  out),
              0)
        << out;
    // IMREAD_UNCHANGED keeps the 16-bit depth and the alpha channel; the default mode would
    // convert to 8-bit BGR and make the Vec4w access below wrong.
    const cv::Mat result = cv::imread((dir / "out.png").string(), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(result.depth(), CV_16U);
    ASSERT_EQ(result.size(), src.size());
    for (int y = 0; y < src.rows; ++y)
        for (int x = 0; x < src.cols; ++x) {
            const auto p = result.at<cv::Vec4w>(y, x);  // B, G, R, A
            // For x = 3 the code 30 becomes 30 / 255 = 0.1176, stored as 7710 of 65535. The
            // tolerance is about 6 codes of 16 bits but far below one 8-bit step (0.0039), so a
            // result rounded to 8 bits after the gain would not pass for red.
            EXPECT_NEAR(p[0] / 65535.0, 10 * x / 255.0, 1e-4);
            EXPECT_NEAR(p[2] / 65535.0, 0.5 * 100 / 255.0, 1e-4);  // only red is scaled
            // The source has no alpha channel; the output must come out fully opaque.
            EXPECT_EQ(p[3], 65535);
        }
    const cv::Mat sbs = cv::imread((dir / "sbs.png").string(), cv::IMREAD_UNCHANGED);
    // Two pictures of 8 columns next to each other give 16, with the height unchanged.
    EXPECT_EQ(sbs.cols, 16);
    EXPECT_EQ(sbs.rows, 6);

    // The same render on the host's OpenCL queue gives the same picture.
    ASSERT_EQ(run("--opencl --input " + (dir / "in.png").string() + " --output " +
                      (dir / "out_cl.png").string() + " --param gain=0.5 --param channel=Red",
                  out),
              0)
        << out;
    const cv::Mat cl = cv::imread((dir / "out_cl.png").string(), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(cl.size(), result.size());
    // The largest difference over all channels must be zero, so not even one 16-bit code may
    // differ between the two paths. The sizes are asserted first because cv::norm throws on a
    // mismatch.
    EXPECT_EQ(cv::norm(cl, result, cv::NORM_INF), 0.0);

    // Scaled to a width first, the height by the aspect ratio.
    for (const auto& [width, size] : {std::pair{16, cv::Size(16, 12)}, {3, cv::Size(3, 2)}}) {
        // The source is 8 x 6: width 16 gives 16 * 6 / 8 = 12 rows, and width 3 gives 2.25, which
        // must become 2.
        const std::string name = (dir / ("w" + std::to_string(width) + ".png")).string();
        ASSERT_EQ(run("--input " + (dir / "in.png").string() + " --width " + std::to_string(width) +
                          " --output " + name + " --param gain=0.5",
                      out),
                  0)
            << out;
        EXPECT_EQ(cv::imread(name, cv::IMREAD_UNCHANGED).size(), size);
    }
}

TEST(OfxHostCommandLine, RendersAFrameRangeOfAVideo) {
    const fs::path dir = scratch("video");
    const std::string video = (dir / "in.avi").string();
    {
        // The writer sits in its own block because its destructor finishes and closes the file;
        // the host must not open the video before that. Motion JPEG is lossy, so this test checks
        // which files appear and not their pixels.
        cv::VideoWriter writer(video, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10,
                               cv::Size(16, 16));
        ASSERT_TRUE(writer.isOpened());
        for (int k = 0; k < 4; ++k)
            writer.write(cv::Mat(16, 16, CV_8UC3, cv::Scalar(40 * k, 40 * k, 40 * k)));
    }
    std::string out;
    // Frames count from 0 and both ends of the range are included. The number put into %02d is the
    // frame's own, not a count of outputs, so 1-2 writes out_01 and out_02.
    ASSERT_EQ(
        run("--input " + video + " --frames 1-2 --output " + (dir / "out_%02d.png").string(), out),
        0)
        << out;
    EXPECT_FALSE(fs::exists(dir / "out_00.png"));
    EXPECT_TRUE(fs::exists(dir / "out_01.png"));
    EXPECT_TRUE(fs::exists(dir / "out_02.png"));
    // The video does have a frame 3, so this file would appear if the render ran past the end of
    // the range.
    EXPECT_FALSE(fs::exists(dir / "out_03.png"));
    EXPECT_NE(out.find("Rendered 2 frame(s)."), std::string::npos) << out;
}

// String choices are set by option id whatever the instance lists at the moment: plug-ins
// fill or refill their options at run time ("soft" is one the test plug-in appends later).
TEST(OfxHostCommandLine, SetsStringChoicesByOptionIdOrLabel) {
    std::string out;
    // An unlisted id is a note, not an error: the exit code stays 0.
    EXPECT_EQ(run("--describe --param preset=soft", out), 0) << out;
    EXPECT_NE(out.find("Note: preset lists no option \"soft\""), std::string::npos) << out;
    EXPECT_EQ(out.find("Cannot set"), std::string::npos) << out;
    // The first value is a label and the second an option id; both are recognised, so no note is
    // printed.
    EXPECT_EQ(run("--describe --param preset=Dark --param preset=bright", out), 0) << out;
    EXPECT_EQ(out.find("Note:"), std::string::npos) << out;
}

TEST(OfxHostCommandLine, RejectsBadArguments) {
    std::string out;
    EXPECT_NE(run("--input /nonexistent.png --output /tmp/x.png", out), 0);
    EXPECT_NE(run("--describe --param gain=abc", out), 0);
    EXPECT_NE(out.find("Cannot set gain"), std::string::npos) << out;
    EXPECT_NE(run("--describe --frames 3-1", out), 0);
    for (const char* width : {"0", "-4", "12px", ""}) {
        // The single quotes keep the empty value as an argument of its own; without them the shell
        // would drop it and --width would have no value at all.
        EXPECT_NE(run(std::string("--describe --width '") + width + "'", out), 0) << width;
        EXPECT_NE(out.find("--width expects"), std::string::npos) << out;
    }
}

// A mask picture for the optional mask clip (its grey level is the alpha), a report of the
// render times, and a host without string choices.
TEST(OfxHostCommandLine, GivesClipsPicturesReportsTimesAndCanLackStringChoices) {
    const fs::path dir = scratch("clips");
    const cv::Mat src(4, 6, CV_8UC3, cv::Scalar(200, 200, 200));
    cv::Mat mask(4, 6, CV_8UC1, cv::Scalar(0));
    // colRange excludes its end, so columns 0 to 2 are white and 3 to 5 stay black. The probes
    // below use columns 0 and 5, away from the edge.
    mask.colRange(0, 3).setTo(255);  // the left half
    ASSERT_TRUE(cv::imwrite((dir / "in.png").string(), src));
    ASSERT_TRUE(cv::imwrite((dir / "mask.png").string(), mask));
    const std::string in = " --input " + (dir / "in.png").string();
    std::string out;
    ASSERT_EQ(run(in + " --clip Mask=" + (dir / "mask.png").string() + " --output " +
                      (dir / "masked.png").string() + " --report " + (dir / "times.json").string(),
                  out, KOPRAVEL_TEST_MASK_BUNDLE),
              0)
        << out;
    const cv::Mat masked = cv::imread((dir / "masked.png").string(), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(masked.size(), src.size());
    // Where the mask is 255, the code 200 comes out halved.
    EXPECT_NEAR(masked.at<cv::Vec4w>(1, 0)[0] / 65535.0, 100 / 255.0, 1e-3);  // darkened
    EXPECT_NEAR(masked.at<cv::Vec4w>(1, 5)[0] / 65535.0, 200 / 255.0, 1e-3);  // untouched
    std::ifstream report(dir / "times.json");
    // The empty braces make the end-of-stream iterator, so the whole file is read. A report that
    // was not written leaves the string empty and the searches below fail.
    const std::string json((std::istreambuf_iterator<char>(report)), {});
    EXPECT_NE(json.find("\"plugin\": \"com.kopravel.test.mask\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"render_ms\": "), std::string::npos) << json;
    EXPECT_NE(json.find("\"status\": \"kOfxStatOK\""), std::string::npos) << json;

    // A clip name the plug-in does not define must stop the run instead of being ignored.
    EXPECT_NE(run(in + " --clip Nothing=" + (dir / "mask.png").string() + " --output " +
                      (dir / "x.png").string(),
                  out, KOPRAVEL_TEST_MASK_BUNDLE),
              0);
    EXPECT_NE(out.find("no input clip Nothing"), std::string::npos) << out;

    // Without string choices the preset is a plain choice chosen by its label.
    ASSERT_EQ(run("--no-string-choice --describe --param preset=Bright", out), 0) << out;
    // The described type changes with the option: the same parameter is listed as StrChoice on a
    // host that has string choices.
    EXPECT_NE(out.find("preset [Choice]"), std::string::npos) << out;
}
