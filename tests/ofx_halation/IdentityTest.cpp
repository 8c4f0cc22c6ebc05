/*
 * Checks what the plug-in says about itself: its label, tool mask, setting defaults, cache path,
 * installation folder, and the bundle worked out from a library's path.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "kopravel/ofx/Identity.h"

using namespace kopravel::ofx;

TEST(Identity, LabelsAndDefaults) {
    EXPECT_EQ(display_label(), "Kopravel Halation 7.4.0");
    EXPECT_EQ(identity::kToolMask,
              tool::input | tool::input_ca_reduction | tool::halation | tool::halation_variant);
    EXPECT_EQ(settings::false_color_overlay_type.load(), 0);
    EXPECT_TRUE(settings::camera_input_enabled.load());
    // No disk cache until load names the user's cache folder.
    EXPECT_EQ(get_kernel_cache_path(), "");
    // The path belongs to the whole process, so the empty default has to be checked before this
    // call.
    settings::set_kernel_cache_path("/x/opencl_cache");
    EXPECT_EQ(get_kernel_cache_path(), "/x/opencl_cache");
}

TEST(Identity, InstallationPath) {
    // Code outside a bundle (this test program) falls back to the standard folder.
    ::unsetenv(kInstallationPathVariable);
    EXPECT_EQ(get_installation_path(),
              "/usr/OFX/Plugins/KopravelHalationOpenCL_x86_64_v7.ofx.bundle");
    ::setenv(kInstallationPathVariable, "/build/x.ofx.bundle", 1);
    EXPECT_EQ(get_installation_path(), "/build/x.ofx.bundle");
    ::unsetenv(kInstallationPathVariable);
    EXPECT_EQ(get_gpu_lib_path(), "");
}

// The bundle is the path in front of /Contents/Linux-x86-64/ and a name ending in .ofx; a path
// that departs from this layout at any point gives an empty string. So
// /K.ofx.bundle/Contents/Linux-x86-64/K.ofx gives /K.ofx.bundle.
TEST(Identity, BundleOfALoadedLibrary) {
    const std::pair<const char*, const char*> cases[] = {
        {"/opt/ofx/K.ofx.bundle/Contents/Linux-x86-64/K.ofx", "/opt/ofx/K.ofx.bundle"},
        {"/K.ofx.bundle/Contents/Linux-x86-64/K.ofx", "/K.ofx.bundle"},
        {"/opt/ofx/K.ofx.bundle/Contents/Linux-x86-64/K.so", ""},  // not a plug-in library
        {"/opt/ofx/K.ofx.bundle/Contents/MacOS/K.ofx", ""},        // another layout
        {"/opt/ofx/K.ofx.bundle/Linux-x86-64/K.ofx", ""},
        {"/usr/bin/test_identity", ""},
        {"", ""},
    };
    for (const auto& [library, bundle] : cases)
        EXPECT_EQ(bundle_of_library(library), bundle) << library;
}
