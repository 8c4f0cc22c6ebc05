#include <gtest/gtest.h>
#include <stdlib.h>

#include "kopravel/ofx/Identity.h"

using namespace kopravel::ofx;

TEST(Identity, LabelsAndDefaults) {
    EXPECT_EQ(display_label(), "Kopravel Halation 7.4.0");
    EXPECT_EQ(identity::kToolMask, tool::input | tool::input_ca_reduction | tool::halation |
                                       tool::halation_variant);
    EXPECT_EQ(settings::false_color_overlay_type.load(), 0);
    EXPECT_TRUE(settings::camera_input_enabled.load());
    // No disk cache until load names the user's cache folder.
    EXPECT_EQ(get_kernel_cache_path(), "");
    settings::set_kernel_cache_path("/x/opencl_cache");
    EXPECT_EQ(get_kernel_cache_path(), "/x/opencl_cache");
}

TEST(Identity, InstallationPath) {
    ::unsetenv(kInstallationPathVariable);
    EXPECT_EQ(get_installation_path(),
              "/usr/OFX/Plugins/KopravelHalationOpenCL_x86_64_v7.ofx.bundle");
    ::setenv(kInstallationPathVariable, "/build/x.ofx.bundle", 1);
    EXPECT_EQ(get_installation_path(), "/build/x.ofx.bundle");
    ::unsetenv(kInstallationPathVariable);
    EXPECT_EQ(get_gpu_lib_path(), "");
}
