#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kopravel/ofx/Identity.h"
#include "kopravel/processor/StreamInput.h"

using kopravel::StreamSpace;
using kopravel::processor::video::StreamInputPlugin;
namespace settings = kopravel::ofx::settings;

namespace {

struct CameraSetting {
    explicit CameraSetting(bool value) : saved(settings::camera_input_enabled.load()) {
        settings::camera_input_enabled = value;
    }
    ~CameraSetting() { settings::camera_input_enabled = saved; }
    bool saved;
};

std::vector<std::string> ids(const StreamInputPlugin& list) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < list.size(); ++i) out.push_back(list.get(i).id);
    return out;
}

}  // namespace

TEST(StreamInput, ListFollowsTheCameraSetting) {
    struct Case {
        bool camera;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {true, {"rec_709_g22", "rec_2020_g22", "apple_gamma", "camera"}},
        {false, {"rec_709_g22", "rec_2020_g22", "apple_gamma"}},  // DaVinci Resolve host
    };
    for (const auto& c : cases) {
        CameraSetting setting(c.camera);
        const StreamInputPlugin list;
        EXPECT_EQ(ids(list), c.expected);
        EXPECT_EQ(list.find_by_id("camera"), c.camera ? 3 : -1);
    }
}

TEST(StreamInput, EntriesAndLookups) {
    CameraSetting setting(true);
    StreamInputPlugin list;
    struct Entry {
        const char* id;
        const char* name;
        std::int32_t type;
        bool identity_func;
    };
    const Entry entries[] = {{"rec_709_g22", "Rec.709", 0, true},
                             {"rec_2020_g22", "Rec.2020", 0, true},
                             {"apple_gamma", "Apple Gamma 2.0", 0, false},
                             {"camera", "Choose Camera", 30, true}};
    for (std::size_t i = 0; i < std::size(entries); ++i) {
        const StreamSpace& s = list.get(i);
        EXPECT_EQ(s.id, entries[i].id);
        EXPECT_EQ(s.name, entries[i].name);
        EXPECT_EQ(s.type, entries[i].type);
        EXPECT_EQ(s.expandable, 1u) << s.id;
        EXPECT_EQ(s.transform_func.is_identity != 0, entries[i].identity_func) << s.id;
        EXPECT_EQ(s.transform_lut.is_identity, 1u) << s.id;
        EXPECT_EQ(list.find_by_name(entries[i].name), static_cast<int>(i));
    }
    const auto& gamma = list.get(2).transform_func.cs_params.gamma;
    EXPECT_EQ(gamma.enabled, 1u);
    EXPECT_EQ(gamma.base, 1.1111112f);
    EXPECT_EQ(gamma.lin_side_coeff, 1.0f);
    EXPECT_EQ(gamma.lin_side_slope, 1.0f);
    EXPECT_EQ(list.get(2).transform_func.cs_params.log.enabled, 0u);

    // Out-of-range indices give the default stream (Rec.709, expandable).
    for (std::size_t index : {static_cast<std::size_t>(-1), list.size(), list.size() + 7}) {
        EXPECT_EQ(list.get(index).id, "rec_709_g22");
        EXPECT_EQ(list.get(index).expandable, 1u);
    }
    EXPECT_EQ(list.find_by_name("rec.2020"), -1);  // case matters
    EXPECT_EQ(list.find_by_id("aces_cct_ap1"), -1);

    // Duplicates are refused and leave the list unchanged.
    StreamSpace again;
    again.id = "apple_gamma";
    again.name = "Other";
    EXPECT_FALSE(list.add(again));
    EXPECT_EQ(list.size(), 4u);
    EXPECT_EQ(list.get(2).name, "Apple Gamma 2.0");
    again.id = "new";
    EXPECT_TRUE(list.add(again));
    EXPECT_EQ(list.find_by_id("new"), 4);
}

TEST(StreamInput, EmptyListFallsBackToTheDefaultSpace) {
    kopravel::processor::StreamInput empty;
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_EQ(empty.get(0).id, "rec_709_g22");
    EXPECT_EQ(empty.get(0).expandable, 0u);
    EXPECT_EQ(empty.find_by_id("rec_709_g22"), -1);
}

TEST(StreamInput, LutSpacesFollowTheirSetting) {
    struct DvrSetting {
        DvrSetting() : saved(settings::dvr_spaces_enabled.load()) {
            settings::dvr_spaces_enabled = true;
        }
        ~DvrSetting() { settings::dvr_spaces_enabled = saved; }
        bool saved;
    } dvr;
    CameraSetting camera(true);
    const StreamInputPlugin list;
    EXPECT_EQ(ids(list), (std::vector<std::string>{"rec_709_g22", "rec_2020_g22", "apple_gamma",
                                                   "aces_cct_ap1", "dvr_wg_rec709",
                                                   "dvr_wg_intermediate", "cineon_log", "camera"}));
    for (std::size_t i = 3; i < 7; ++i) {
        const StreamSpace& s = list.get(i);
        EXPECT_EQ(s.type, 0);
        EXPECT_EQ(s.expandable, 0u);
        EXPECT_EQ(s.transform_func.is_identity, 1u);
        EXPECT_EQ(s.transform_lut.is_identity, 0u);
        EXPECT_EQ(s.transform_lut.forward.enabled, 1u) << s.id;
        EXPECT_EQ(s.transform_lut.forward.size, 65u) << s.id;
        EXPECT_EQ(s.transform_lut.forward.channels, 4u) << s.id;
        EXPECT_NE(s.transform_lut.forward.data, nullptr) << s.id;
        EXPECT_EQ(s.transform_lut.inverse.enabled, i < 6 ? 1u : 0u) << s.id;
        EXPECT_EQ(s.transform_lut.inverse.size, i < 6 ? 65u : 0u) << s.id;
        EXPECT_EQ(s.transform_lut.inverse.data == nullptr, i == 6) << s.id;
    }
    EXPECT_EQ(list.get(4).name, "DVR WG/Rec709");
    EXPECT_EQ(list.get(6).name, "Cineon Film Log");
}
