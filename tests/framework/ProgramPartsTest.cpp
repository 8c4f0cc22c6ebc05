// The assembler's rules for the parts of the kernel program: every kernel in exactly one part, a
// header's kernels only in the part that names it. A main file that breaks one stops the build
// with a message naming what is wrong; a sound one gives each part the kernels it names.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Assembled {
    int status = -1;
    std::string output;
};

// Assembles `main` (written into a fresh folder) as the build does.
Assembled assemble(const std::string& main, const fs::path& folder) {
    fs::create_directories(folder);
    std::ofstream(folder / "Main.cl") << main;
    std::string command = std::string(KOPRAVEL_PYTHON) + " " + KOPRAVEL_ASSEMBLE_PROGRAM +
                          " --main " + (folder / "Main.cl").string() + " --root " +
                          KOPRAVEL_SOURCE_ROOT + " --text " + (folder / "out.cl").string() +
                          " --cpp " + (folder / "out.cpp").string() + " --depfile " +
                          (folder / "out.d").string();
    for (const char* dir : {"/gpulib/include", "/framework/include", "/framework/shaders"})
        command += std::string(" --include ") + KOPRAVEL_SOURCE_ROOT + dir;
    Assembled run;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) run.output += buffer;
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(ProgramParts, TheAssemblerRefusesPartsThatBreakTheRules) {
    const char* tmp = std::getenv("KOPRAVEL_TEST_TMP");
    const fs::path root =
        fs::path(tmp ? tmp : "/tmp") / ("program-parts-" + std::to_string(::getpid()));
    const std::string common = "#include \"kopravel/gpu/kernels/lib.h\"\n";
    const struct {
        const char* what;
        std::string parts;
        const char* message;  // empty: assembles
    } cases[] = {
        {"one part each",
         "// part a: x\n#include \"kopravel/gpu/kernels/opencl/std_kernels.h\"\n"
         "#include \"kopravel/gpu/kernels/resize_kernels.h\"\n#include "
         "\"kopravel/gpu/kernels/opencl/blur_kernels.h\"\n#include "
         "\"kopravel/gpu/kernels/gamma_kernels.h\"\n#include "
         "\"kopravel/gpu/kernels/rgba_kernels.h\"\n#include "
         "\"kopravel/gpu/kernels/histogram_image_kernel.h\"\n#include "
         "\"kopravel/gpu/kernels/histogram_kernel.h\"\n// part b: y\n#include "
         "\"shared/MorphKernels.h\"\n",
         ""},
        {"a header in two parts", "// part a: x\n#include \"shared/ClippingColors.h\"\n"
                                  "// part b: y\n#include \"shared/ClippingColors.h\"\n",
         "is named by more than one part"},
        {"kernels of no part", "// part a: x\n#include \"shared/MorphKernels.h\"\n",
         "but no part of"},
        {"a kernel listed that does not exist",
         "// part a: x\n#include \"shared/MorphKernels.h\"  // kernels: kernel_dilate, kernel_nope\n",
         "name kernel_nope, and leave out kernel_erode"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Assembled run = assemble(common + c.parts, root / std::to_string(n++));
        if (*c.message == '\0') {
            EXPECT_EQ(run.status, 0) << run.output;
        } else {
            EXPECT_NE(run.status, 0);
            EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        }
    }
    fs::remove_all(root);
}

}  // namespace
