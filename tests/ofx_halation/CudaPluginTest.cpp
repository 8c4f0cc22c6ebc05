// The CUDA deliverable through the test host on a machine without a CUDA driver or device: it
// loads and describes itself as the OpenCL deliverable does but declares CUDA rendering, a
// render reports a clear failure, and the library exports only the two OFX entry points and
// needs no CUDA or OpenCL library to load.

#include <gtest/gtest.h>
#include <kopravel/ofxhost/Host.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "HostFixture.h"

using namespace kopravel::ofxhost;
namespace fs = std::filesystem;

// The argument is ignored: whichever bundle is asked about, the answer is the CUDA one.
std::string kopravel::test::host::installation(const std::string&) {
    return KOPRAVEL_CUDA_BUNDLE;
}

namespace {

const std::string kCudaLibrary =
    std::string(KOPRAVEL_CUDA_BUNDLE) + "/Contents/Linux-x86-64/KopravelHalationCuda_x86_64_v7.ofx";

using kopravel::test::host::started;

// Runs the command through the shell and returns its standard output; the exit status is dropped.
// An empty string can mean no output or a pipe that did not open. Lines longer than the buffer
// arrive in pieces and are joined again.
std::string command_output(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
        ::pclose(p);
    }
    return out;
}

}  // namespace

TEST(CudaPlugin, DescribesTheSamePluginWithCudaRendering) {
    auto cuda = started(KOPRAVEL_CUDA_BUNDLE);
    auto opencl = started(KOPRAVEL_HALATION_BUNDLE);
    // The two strings come from different libraries, so their text is compared and not their
    // addresses.
    EXPECT_STREQ(cuda->plugin()->pluginIdentifier, opencl->plugin()->pluginIdentifier);
    EXPECT_EQ(cuda->plugin()->pluginVersionMajor, opencl->plugin()->pluginVersionMajor);
    EXPECT_EQ(cuda->plugin()->pluginVersionMinor, opencl->plugin()->pluginVersionMinor);
    Props c = cuda->effect_descriptor();
    Props o = opencl->effect_descriptor();
    EXPECT_EQ(c.str(kOfxPropLabel), o.str(kOfxPropLabel));
    EXPECT_EQ(c.integer(kOfxPropVersion, 3), o.integer(kOfxPropVersion, 3));
    EXPECT_EQ(c.str(kOfxImageEffectPropCudaRenderSupported), "true");
    EXPECT_EQ(c.str(kOfxImageEffectPropCudaStreamSupported), "true");
    // Any value other than "true" passes here, not just "false".
    EXPECT_NE(c.str(kOfxImageEffectPropOpenCLRenderSupported), "true");
    EXPECT_EQ(o.str(kOfxImageEffectPropOpenCLRenderSupported), "true");
    EXPECT_NE(o.str(kOfxImageEffectPropCudaRenderSupported), "true");
    EXPECT_EQ(cuda->param_names(), opencl->param_names());
}

TEST(CudaPlugin, RenderWithoutADeviceFailsWithAMessage) {
    auto host = started(KOPRAVEL_CUDA_BUNDLE);
    // grep prints nothing when the loader cache has no CUDA driver, so empty output lets the test
    // go on. The host has been started by then, so loading the bundle is exercised even where the
    // render is skipped.
    if (!command_output("ldconfig -p | grep -F libcuda.so.1").empty())
        GTEST_SKIP() << "a CUDA driver is installed";
    const auto result = host->render(RgbaImage(8, 4, 0.25f));
    EXPECT_EQ(result.status, kOfxStatFailed);
    bool told = false;
    // One message that mentions CUDA is enough; the rest of its wording is free.
    for (const auto& e : host->log().find("message")) {
        if (e.value.find("CUDA") != std::string::npos) told = true;
    }
    EXPECT_TRUE(told) << host->log().dump();
}

TEST(CudaPlugin, ExportsTheEntryPointsOnlyAndNeedsNoGpuLibrary) {
    ASSERT_TRUE(fs::exists(kCudaLibrary));
    // awk keeps the third column of nm, the symbol name, and sort makes the order fixed. The loop
    // then joins the names with a space after each, so one extra or missing export changes the
    // whole string.
    std::istringstream symbols(
        command_output("nm -D --defined-only '" + kCudaLibrary + "' | awk '{print $3}' | sort"));
    std::string line, listed;
    while (std::getline(symbols, line)) listed += line + " ";
    EXPECT_EQ(listed, "OfxGetNumberOfPlugins OfxGetPlugin ");

    const std::string needed = command_output("objdump -p '" + kCudaLibrary + "' | grep NEEDED");
    // Without this check a failed objdump would pass the searches below, since nothing is found in
    // an empty text.
    EXPECT_FALSE(needed.empty());
    // These are substring searches, so a version suffix such as ".so.1" does not hide a library.
    for (const char* library : {"libcuda", "libcudart", "libOpenCL"})
        EXPECT_EQ(needed.find(library), std::string::npos) << needed;

    const fs::path module = fs::path(KOPRAVEL_CUDA_BUNDLE) / "Contents/Resources/default.fatbin";
    // file_size throws for a missing file, so existence is asserted first.
    ASSERT_TRUE(fs::exists(module));
    EXPECT_GT(fs::file_size(module), 0u);
}
