// The camera stage reading a profile of the user's data through the
// process-wide profile cache (its default source of camera LUTs).
#include <gtest/gtest.h>

#include <cmath>

#include "LutFixtures.h"
#include "kopravel/Cipher.h"
#include "kopravel/Profiles.h"
#include "kopravel/effects/InputStages.h"
#include "kopravel/gpu/DeviceCache.h"

namespace kopravel {
namespace {

using namespace kopravel::test;

TEST(CameraProfileStage, LoadsTheStatesProfileThroughTheCache) {
    // Being static, the cache outlives the textures and stages below, which use its queue.
    static gpu_device_cache cache;
    const void* queue = cache.get_default_command_queue();
    if (!queue) GTEST_SKIP() << "no OpenCL device";
    const std::string dir = scratch_folder();
    PacketFixture packet;
    packet.mlut = false;
    // The payloads are enciphered with the same test_key() that set_profile_lut_key installs
    // below; the two must agree for the stage to read the LUT.
    for (const auto& c : encipher_chain({identity_lut_png(2, 60)}, test_key()))
        packet.payloads.push_back(base64_lines(c));
    write_text(dir + "/camera.clut", make_packet(packet));
    set_profile_lut_key(test_key());
    set_camera_lut_source(nullptr);
    // The cache is shared by the whole process, so it is emptied first to make the stage load the
    // file written above.
    CameraProfileCache::instance().clear();

    State state;
    // The folder is given with its trailing slash and local_path is only the file name, so
    // together they name the packet just written.
    state.input.camera.profile.set_storage_dir_path(dir + "/");
    state.input.camera.profile.local_path = "camera.clut";

    TextureDesc d;
    d.width = 4;
    d.height = 1;
    const float pixels[16] = {0, 0, 0, 1, 0.5f, 0.5f, 0.5f, 0.25f, 1, 1, 1, 1, 0.2f, 0.7f, 0.1f, 1};
    auto src = TextureHolder::Make(queue, d, pixels);
    auto dst = TextureHolder::Make(queue, d);
    CameraProfileKernel stage(queue, state, src, dst);
    ASSERT_NE(stage.get_camera_lut(), nullptr);
    EXPECT_EQ(stage.get_camera_lut()->get_depth(), 4u);
    stage.process();
    std::vector<float> out(16);
    ASSERT_FALSE(dst->get_bytes(out.data(), out.size() * sizeof(float)));
    bool changed = false;
    for (int i = 0; i < 16; ++i) {
        ASSERT_TRUE(std::isfinite(out[i]));
        // Every fourth float is an alpha. It must match exactly, and the 0.25 in the second pixel
        // would expose a stage that simply writes 1.
        if (i % 4 == 3)
            EXPECT_EQ(out[i], pixels[i]);  // alpha kept
        else
            changed = changed || std::fabs(out[i] - pixels[i]) > 1e-3f;
    }
    EXPECT_TRUE(changed);  // the shifted LUT acts on the picture

    // A state without a camera profile copies.
    CameraProfileKernel none(queue, State{}, src, dst);
    EXPECT_EQ(none.get_camera_lut(), nullptr);
    // Empties the shared cache again, so the scratch profile does not stay behind for later tests.
    CameraProfileCache::instance().clear();
}

}  // namespace
}  // namespace kopravel
