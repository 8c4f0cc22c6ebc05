// The Film Damage tool through the test host on the full-engine bundle: its parameters as
// described, its packaged presets, and frames of the sample video rendered with damage on.
#include <gtest/gtest.h>
#include <kopravel/ofxhost/Host.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <string>
#include <vector>

#include "HostFixture.h"

using namespace kopravel::ofxhost;
using nlohmann::json;
namespace fs = std::filesystem;

// The bundle is its own installation: its packaged tool profiles.
std::string kopravel::test::host::installation(const std::string&) {
    return KOPRAVEL_FULL_ENGINE_BUNDLE;
}

namespace {

// An overload without arguments that fixes the bundle for this program. The qualified call reaches
// the fixture's function, not this one, and the caller owns the host.
std::unique_ptr<Host> started() {
    return kopravel::test::host::started(KOPRAVEL_FULL_ENGINE_BUNDLE);
}

// The film-damage record a small frame rendered at the time used.
json render_state(Host& host, double time = 0, bool in_background = false) {
    // at() throws when a key is absent, so a dump without the film-damage record fails the test
    // here instead of yielding an empty value.
    return kopravel::test::host::render_dump(host, time, in_background)
        .at("state")
        .at("film_damage");
}

// Finds a type by its id and returns a pointer into the record, or null when no type has that id.
// The pointer is good only while that record lives and is not assigned to.
const json* damage_type(const json& record, const std::string& id) {
    for (const auto& t : record.at("damage_types"))
        if (t.at("id") == id) return &t;
    return nullptr;
}

// Looks the preset up in the bundle's own index file and returns a copy, as the parsed document
// ends with the call. An unknown id marks the test as failed but does not stop it.
json packaged_preset(const std::string& id) {
    std::ifstream file(std::string(KOPRAVEL_FULL_ENGINE_BUNDLE) +
                       "/Contents/Resources/profiles/damage/index_dirt.json");
    const json doc = json::parse(file);
    for (const auto& item : doc["dirt"]["profiles"])
        if (item["id"] == id) return item["profile"];
    ADD_FAILURE() << "no packaged preset " << id;
    return {};
}

const char* const kTypes[] = {"Dust", "Hairs", "Scratches"};
// Builds a parameter name from its parts: "Dust" and "_amount" give "filmDamageGroupDust_amount".
std::string type_param(const std::string& type, const char* suffix) {
    return "filmDamageGroup" + type + suffix;
}

// ---- parameters ---------------------------------------------------------------------------

TEST(FilmDamagePlugin, TheGroupsParametersInOrderWithTheirDefaultsAndRanges) {
    auto host = started();
    // The expected list has 23 names: the group and the selector, five for each of the three
    // types, then six that act on the damage as a whole.
    std::vector<std::string> order = {"filmDamageGroup", "filmDamageGlobalPresetSelector"};
    for (const char* type : kTypes)
        for (const char* suffix :
             {"_amount", "_scale", "_size_balance", "_negative_balance", "_enabled"})
            order.push_back(type_param(type, suffix));
    for (const char* name :
         {"amountImpactDamageGroup", "filmDamageGlobalPeriod", "filmDamageGlobalOpacity",
          "filmDamageGlobalChromaticity", "filmDamageAmountJitter", "filmDamageEnabled"})
        order.push_back(name);
    std::vector<std::string> listed;
    // rfind with position 0 matches a prefix only. "amountImpactDamageGroup" lacks the prefix and
    // is asked for by name. Since the lists are compared whole, a new parameter starting with
    // "filmDamage" fails here until it is added to the order above.
    for (const auto& name : host->param_names())
        if (name.rfind("filmDamage", 0) == 0 || name == "amountImpactDamageGroup")
            listed.push_back(name);
    EXPECT_EQ(listed, order);

    // One row holds what is expected of one parameter. Integer and boolean defaults are kept as
    // doubles too and cast back when compared.
    struct Row {
        std::string name;
        const char* type;
        std::string label, short_label, long_label, hint;
        double def, min, max, increment;  // NaN: not asked
    };
    // NaN equals nothing, so if the double branch below did read such a column, its comparison
    // would fail and not pass by chance.
    const double n = std::nan("");
    std::vector<Row> rows = {
        {"filmDamageGlobalPresetSelector", kOfxParamTypeStrChoice, "Profile", "Profile", "Profile",
         "Choose Film Damage Profile", n, n, n, n},
        {"amountImpactDamageGroup", kOfxParamTypeDouble, "Total Amount", "Total Amount",
         "Total Amount", "Total Amount", 0, -50, 50, 0.1},
        {"filmDamageGlobalPeriod", kOfxParamTypeInteger, "Global Period", "Global Period",
         "Global Period", "The Frequency of Amount Changing in Frames", 1, 1, 120, n},
        {"filmDamageGlobalOpacity", kOfxParamTypeDouble, "Global Opacity", "Global Opacity",
         "Global Opacity", "Global Opacity", 100, 0, 100, 0.1},
        {"filmDamageGlobalChromaticity", kOfxParamTypeDouble, "Global Chromaticity",
         "Global Chromaticity", "Global Chromaticity", "Global Chromaticity", 100, 0, 100, 0.1},
        {"filmDamageAmountJitter", kOfxParamTypeBoolean, "Amount Jitter", "Amount Jitter",
         "Amount Jitter Enabled", "", 1, n, n, n},
        // The main tool of the full engine is Halation: damage is off by default.
        {"filmDamageEnabled", kOfxParamTypeBoolean, "Enabled", "All Damage Enabled",
         "All Damage Enabled", "", 0, n, n, n},
    };
    // The three types differ in these defaults alone; the loop below gives them the same ranges,
    // increments and label patterns. It adds five rows a type, taking the table from 7 rows to 22.
    const struct {
        const char* name;
        double amount, scale, size_balance;
    } types[] = {{"Dust", 4, 50, 50}, {"Hairs", 4, 50, 50}, {"Scratches", 2, 20, 25}};
    for (const auto& t : types) {
        const std::string name = t.name;
        rows.push_back({type_param(name, "_amount"), kOfxParamTypeInteger, name + " Amount",
                        name + " Amount", name + " Amount", name + " Amount", t.amount, 0, 128, n});
        rows.push_back({type_param(name, "_scale"), kOfxParamTypeDouble, "Scale", "Scale", "Scale",
                        name + " Scale", t.scale, 0, 100, 0.1});
        rows.push_back({type_param(name, "_size_balance"), kOfxParamTypeDouble, "Size Balance",
                        "Size Balance", "Size Balance", name + " Size Balance", t.size_balance, 0,
                        100, 0.1});
        rows.push_back({type_param(name, "_negative_balance"), kOfxParamTypeDouble, "White-Black",
                        "White-Black", "White-Black", name + " White-Black", 0, 0, 100, 0.1});
        rows.push_back({type_param(name, "_enabled"), kOfxParamTypeBoolean, name + " Enabled",
                        name + " Enabled", name + " Enabled", "", 1, n, n, n});
    }
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Props p = host->param_descriptor(row.name);
        // An assertion, since the property reads that follow need a descriptor that exists.
        ASSERT_TRUE(p.valid());
        EXPECT_EQ(p.str(kOfxParamPropType), row.type);
        EXPECT_EQ(p.str(kOfxPropLabel), row.label);
        EXPECT_EQ(p.str(kOfxPropShortLabel), row.short_label);
        EXPECT_EQ(p.str(kOfxPropLongLabel), row.long_label);
        // An empty hint in the table means the hint is not compared, as for the switches.
        if (!row.hint.empty()) {
            EXPECT_EQ(p.str(kOfxParamPropHint), row.hint);
        }
        EXPECT_EQ(p.str(kOfxParamPropParent), "filmDamageGroup");
        // Copied into a std::string so that the comparisons below look at the text; comparing two
        // char pointers would compare addresses.
        const std::string type = row.type;
        if (type == kOfxParamTypeDouble) {
            EXPECT_DOUBLE_EQ(p.dbl(kOfxParamPropDefault), row.def);
            EXPECT_DOUBLE_EQ(p.dbl(kOfxParamPropMin), row.min);
            EXPECT_DOUBLE_EQ(p.dbl(kOfxParamPropMax), row.max);
            EXPECT_DOUBLE_EQ(p.dbl(kOfxParamPropDisplayMin), row.min);
            EXPECT_DOUBLE_EQ(p.dbl(kOfxParamPropDisplayMax), row.max);
            EXPECT_DOUBLE_EQ(p.dbl(kOfxParamPropIncrement), row.increment);
        } else if (type == kOfxParamTypeInteger) {
            EXPECT_EQ(p.integer(kOfxParamPropDefault), int(row.def));
            EXPECT_EQ(p.integer(kOfxParamPropMin), int(row.min));
            EXPECT_EQ(p.integer(kOfxParamPropMax), int(row.max));
            EXPECT_EQ(p.integer(kOfxParamPropDisplayMax), int(row.max));
        } else if (type == kOfxParamTypeBoolean) {
            EXPECT_EQ(p.integer(kOfxParamPropDefault), int(row.def));
            // The switches are described as not animating, which goes with their being read as
            // current values in the key test further down.
            EXPECT_EQ(p.integer(kOfxParamPropAnimates), 0);
        }
        if (type != kOfxParamTypeStrChoice) {
            EXPECT_EQ(p.integer(kOfxParamPropEvaluateOnChange), 1);
        }
    }
    // The group has no row in the table, as it has no default, range or parent to compare there.
    Props group = host->param_descriptor("filmDamageGroup");
    EXPECT_EQ(group.str(kOfxParamPropType), kOfxParamTypeGroup);
    EXPECT_EQ(group.str(kOfxPropLabel), "Film Damage");
    EXPECT_EQ(group.str(kOfxPropLongLabel), "Film Damage");
    EXPECT_EQ(group.str(kOfxParamPropHint), "Film Damage");
    // The group and "Amount Jitter" are not on the page; the others are.
    const auto page = host->param_descriptor("main_page").strings(kOfxParamPropPageChild);
    const auto on_page = [&](const std::string& name) {
        return std::find(page.begin(), page.end(), name) != page.end();
    };
    EXPECT_FALSE(on_page("filmDamageGroup"));
    EXPECT_FALSE(on_page("filmDamageAmountJitter"));
    for (const auto& row : rows) {
        if (row.name != "filmDamageAmountJitter") {
            EXPECT_TRUE(on_page(row.name)) << row.name;
        }
    }
}

// A preset picked sets every slider it holds and hides them all but "Total Amount"; the render
// takes the preset's damage types while the global sliders still act; "Custom" shows the
// sliders and the render reads them. "Disable All Tools" switches damage and jitter off.
TEST(FilmDamagePlugin, PresetsApplyAsTheHalationPresetsDo) {
    auto host = started();
    Props selector = host->param("filmDamageGlobalPresetSelector");
    const auto options = selector.strings(kOfxParamPropChoiceOption);
    // The test needs three options: "custom", the starting "light_dust" and "archive_print".
    ASSERT_GE(options.size(), 3u);
    EXPECT_EQ(options.front(), "Custom");
    EXPECT_EQ(host->get_string("filmDamageGlobalPresetSelector"), "light_dust");
    // Reads the property of the live parameter at each call, so the same lambda shows the state
    // before and after a change of preset.
    const auto secret = [&](const std::string& name) {
        return host->param(name).integer(kOfxParamPropSecret) != 0;
    };

    // The selector starts at "light_dust", so this is a real change. The sliders are read straight
    // after it, with no render in between: setting the choice must itself move them.
    ASSERT_EQ(host->set_string("filmDamageGlobalPresetSelector", "archive_print"), kOfxStatOK);
    // The expected values come from the packaged file, so the test follows the preset when its
    // numbers are edited.
    const json preset = packaged_preset("archive_print");
    EXPECT_DOUBLE_EQ(host->get_double("amountImpactDamageGroup"),
                     preset["total_amount"]["value"].get<double>());
    EXPECT_FALSE(secret("amountImpactDamageGroup"));
    for (const char* name :
         {"filmDamageGlobalPeriod", "filmDamageGlobalOpacity", "filmDamageGlobalChromaticity"})
        EXPECT_TRUE(secret(name)) << name;
    for (const auto& t : preset["damage_types"]) {
        // The preset's "name" is the spelling used in parameter names, such as "Dust"; its "id" is
        // what damage_type looks for, such as "dust".
        const std::string name = t["name"];
        // The amount is a number in the file but an integer parameter, so the fraction is cut off:
        // 12.7 would be expected as 12.
        EXPECT_EQ(host->get_int(type_param(name, "_amount")),
                  int(t["amount"]["value"].get<double>()))
            << name;
        EXPECT_DOUBLE_EQ(host->get_double(type_param(name, "_scale")),
                         t["scale"]["value"].get<double>());
        EXPECT_EQ(host->get_bool(type_param(name, "_enabled")), t["enabled"].get<bool>());
        EXPECT_TRUE(secret(type_param(name, "_amount")));
    }

    // Damage is off by default, so it is switched on before the record is asked to show it
    // enabled.
    ASSERT_EQ(host->set_bool("filmDamageEnabled", true), kOfxStatOK);
    // The preset stays selected while its total is overridden. The record must then show -25 for
    // the total and still carry the preset's own amount for dust.
    ASSERT_EQ(host->set_double("amountImpactDamageGroup", -25), kOfxStatOK);
    json state = render_state(*host);
    EXPECT_TRUE(state.at("enabled").get<bool>());
    EXPECT_DOUBLE_EQ(state.at("total_amount").at("value").get<double>(), -25);
    const json* dust = damage_type(state, "dust");
    ASSERT_TRUE(dust);
    EXPECT_DOUBLE_EQ(dust->at("amount").at("value").get<double>(),
                     damage_type(preset, "dust")->at("amount").at("value").get<double>());

    ASSERT_EQ(host->set_string("filmDamageGlobalPresetSelector", "custom"), kOfxStatOK);
    EXPECT_FALSE(secret(type_param("Dust", "_amount")));
    EXPECT_FALSE(secret("filmDamageGlobalPeriod"));
    // One setting of a different kind is changed in each type, an integer, a double and a switch,
    // so a value that landed on the wrong type would show.
    ASSERT_EQ(host->set_int(type_param("Dust", "_amount"), 17), kOfxStatOK);
    ASSERT_EQ(host->set_double(type_param("Hairs", "_negative_balance"), 40), kOfxStatOK);
    ASSERT_EQ(host->set_bool(type_param("Scratches", "_enabled"), false), kOfxStatOK);
    // Assigning to state destroys the old record, so the dust pointer taken above must not be used
    // after this; the checks below look the types up again.
    state = render_state(*host);
    EXPECT_DOUBLE_EQ(damage_type(state, "dust")->at("amount").at("value").get<double>(), 17);
    EXPECT_DOUBLE_EQ(damage_type(state, "hairs")->at("negative_balance").at("value").get<double>(),
                     40);
    EXPECT_FALSE(damage_type(state, "scratches")->at("enabled").get<bool>());

    // The button is checked twice: in the parameters it changes, and in the record of a render
    // made afterwards.
    ASSERT_EQ(host->press_button("allDisableButton"), kOfxStatOK);
    EXPECT_FALSE(host->get_bool("filmDamageEnabled"));
    EXPECT_FALSE(host->get_bool("filmDamageAmountJitter"));
    state = render_state(*host);
    EXPECT_FALSE(state.at("enabled").get<bool>());
    EXPECT_FALSE(state.at("amount_jitter").get<bool>());
}

// "Enabled", "Amount Jitter" and each type's "Enabled" are read as their current values, the
// sliders at the render time: keys (a project may hold them) at 0 and 10, a frame rendered in
// the background at 10 while the host stands at 0.
TEST(FilmDamagePlugin, SwitchesReadTheirCurrentValueSlidersTheirValueAtTheRenderTime) {
    auto host = started();
    // Under "custom" the render reads the type sliders; with a preset selected the dust keys below
    // would not reach the record.
    ASSERT_EQ(host->set_string("filmDamageGlobalPresetSelector", "custom"), kOfxStatOK);
    host->set_time(0);
    const std::string dust_enabled = type_param("Dust", "_enabled");
    const std::string dust_amount = type_param("Dust", "_amount");
    // The keys put 1 at time 0 and 0 at time 10. With the host at 0 and the render at 10, a switch
    // recorded as true was read as its current value, and false would mean it was read at the
    // render time.
    for (const std::string& name :
         {std::string("filmDamageEnabled"), std::string("filmDamageAmountJitter"), dust_enabled}) {
        ASSERT_EQ(host->set_int_key(name, 0, 1), kOfxStatOK) << name;
        ASSERT_EQ(host->set_int_key(name, 10, 0), kOfxStatOK) << name;
    }
    // The slider keys differ at both times, so a read at the host's time shows: the amount would
    // be 3 instead of 9, the period 2 instead of 6 and the opacity 20 instead of 40.
    ASSERT_EQ(host->set_int_key(dust_amount, 0, 3), kOfxStatOK);
    ASSERT_EQ(host->set_int_key(dust_amount, 10, 9), kOfxStatOK);
    ASSERT_EQ(host->set_int_key("filmDamageGlobalPeriod", 0, 2), kOfxStatOK);
    ASSERT_EQ(host->set_int_key("filmDamageGlobalPeriod", 10, 6), kOfxStatOK);
    ASSERT_EQ(host->set_double_key("filmDamageGlobalOpacity", 0, 20), kOfxStatOK);
    ASSERT_EQ(host->set_double_key("filmDamageGlobalOpacity", 10, 40), kOfxStatOK);

    const json state = render_state(*host, 10, true);
    EXPECT_TRUE(state.at("enabled").get<bool>());
    EXPECT_TRUE(state.at("amount_jitter").get<bool>());
    const json* dust = damage_type(state, "dust");
    ASSERT_TRUE(dust);
    EXPECT_TRUE(dust->at("enabled").get<bool>());
    EXPECT_DOUBLE_EQ(dust->at("amount").at("value").get<double>(), 9);
    EXPECT_EQ(state.at("period").get<int>(), 6);
    EXPECT_DOUBLE_EQ(state.at("opacity").at("value").get<double>(), 40);
}

// ---- frames of the sample video -------------------------------------------------------------

constexpr const char* kVideo = "/usr/share/doc/opencv-doc/examples/data/vtest.avi";

// Reads up to count frames from the start of the video. A short or unreadable file gives fewer, so
// the callers assert the size before they index.
std::vector<RgbaImage> video_frames(int count) {
    std::vector<RgbaImage> frames;
    cv::VideoCapture capture(kVideo);
    cv::Mat bgr, rgb;
    while (int(frames.size()) < count && capture.read(bgr)) {
        // OpenCV decodes to blue-green-red order, while the host image takes red first.
        cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
        RgbaImage image(rgb.cols, rgb.rows);
        for (int y = 0; y < rgb.rows; ++y)
            for (int x = 0; x < rgb.cols; ++x) {
                // Rows bottom-up, as OFX images are.
                const auto& c = rgb.at<cv::Vec3b>(rgb.rows - 1 - y, x);
                float* p = image.at(x, y);
                // Bytes become floats in 0..1: 51 gives 0.2 and 255 gives 1. The video has no
                // alpha, so the frame is made opaque.
                for (int k = 0; k < 3; ++k) p[k] = float(c[k]) / 255.0f;
                p[3] = 1.0f;
            }
        frames.push_back(std::move(image));
    }
    return frames;
}

// Halation and grain off: nothing but the damage changes from frame to frame.
std::unique_ptr<Host> quiet_host(bool damage) {
    auto host = started();
    // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns one.
    EXPECT_EQ(host->set_bool("halationEnabled", false), kOfxStatOK);
    EXPECT_EQ(host->set_bool("grainEnabled", false), kOfxStatOK);
    EXPECT_EQ(host->set_string("filmDamageGlobalPresetSelector", "custom"), kOfxStatOK);
    EXPECT_EQ(host->set_bool("filmDamageAmountJitter", false), kOfxStatOK);
    EXPECT_EQ(host->set_bool("filmDamageEnabled", damage), kOfxStatOK);
    return host;
}

RgbaImage render(Host& host, const RgbaImage& frame, int time) {
    RenderOptions options;
    options.time = time;
    auto result = host.render(frame, options);
    EXPECT_EQ(result.status, kOfxStatOK) << host.log().dump();
    // A member of a local is not moved on return by itself; the explicit move spares a copy of the
    // pixels.
    return std::move(result.output);
}

// The texels the damage changed: any channel off the undamaged frame by more than 1 %.
std::vector<bool> damaged(const RgbaImage& with, const RgbaImage& without) {
    // Both images must have the same size, as one index serves both. Pixels are stored four floats
    // to a texel, so texel 5 is read at 20 to 22 and its alpha at 23 is left out. A texel counts
    // once, however many of its channels changed.
    std::vector<bool> out(std::size_t(with.width) * std::size_t(with.height));
    for (std::size_t i = 0; i < out.size(); ++i)
        for (int k = 0; k < 3; ++k)
            if (std::fabs(with.pixels[i * 4 + k] - without.pixels[i * 4 + k]) > 0.01f)
                out[i] = true;
    return out;
}

std::size_t count(const std::vector<bool>& mask) {
    return std::size_t(std::count(mask.begin(), mask.end(), true));
}

TEST(FilmDamageRender, TwentyFourFramesOfTheSampleVideo) {
    if (!fs::exists(kVideo)) GTEST_SKIP() << "no sample video (package opencv-doc)";
    const auto frames = video_frames(24);
    ASSERT_EQ(frames.size(), 24u);
    const int W = frames[0].width, H = frames[0].height;
    auto clean = quiet_host(false);
    std::vector<RgbaImage> undamaged;
    // The undamaged frames are rendered at the same times as the damaged ones below, so each pair
    // shares both its picture and its time.
    for (int t = 0; t < 24; ++t) undamaged.push_back(render(*clean, frames[std::size_t(t)], t));

    auto host = quiet_host(true);
    ASSERT_EQ(host->set_int(type_param("Dust", "_amount"), 24), kOfxStatOK);
    ASSERT_EQ(host->set_int(type_param("Hairs", "_amount"), 4), kOfxStatOK);
    ASSERT_EQ(host->set_int(type_param("Scratches", "_amount"), 3), kOfxStatOK);
    std::vector<std::vector<bool>> masks;
    std::vector<std::size_t> quadrants(4, 0);
    for (int t = 0; t < 24; ++t) {
        const RgbaImage out = render(*host, frames[std::size_t(t)], t);
        // The sizes are asserted first, because the mask comparison and the index y * W + x depend
        // on them.
        ASSERT_EQ(out.width, W);
        ASSERT_EQ(out.height, H);
        // Covers alpha as well as colour. The small margins allow for rounding at 0 and 1.
        for (float v : out.pixels) ASSERT_TRUE(std::isfinite(v) && v >= -1e-4f && v <= 1.0001f);
        masks.push_back(damaged(out, undamaged[std::size_t(t)]));
        EXPECT_GT(count(masks.back()), 0u) << "frame " << t;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (masks.back()[std::size_t(y * W + x)])
                    ++quadrants[(y < H / 2 ? 0 : 2) + (x < W / 2 ? 0 : 1)];
    }
    for (int t = 1; t < 24; ++t) {
        std::size_t moved = 0;
        // Counts the texels damaged in just one of two neighbouring frames. If 100 texels are
        // damaged in each and none are shared, 200 have moved against a limit of 50; a repeated
        // frame gives 0 and fails.
        for (std::size_t i = 0; i < masks[0].size(); ++i)
            moved += masks[std::size_t(t)][i] != masks[std::size_t(t - 1)][i];
        EXPECT_GT(moved, count(masks[std::size_t(t)]) / 2)
            << "frame " << t << " repeats the damage";
    }
    // Over the clip the damage reaches every part of the picture.
    for (std::size_t q = 0; q < 4; ++q) EXPECT_GT(quadrants[q], 0u) << "quadrant " << q;
}

// Each damage type alone, over the same four frames: more sprites and larger sprites change
// more of the picture.
TEST(FilmDamageRender, DensityAndSizeOfEachTypeChangeWhatIsDrawn) {
    if (!fs::exists(kVideo)) GTEST_SKIP() << "no sample video (package opencv-doc)";
    const auto frames = video_frames(4);
    ASSERT_EQ(frames.size(), 4u);
    auto clean = quiet_host(false);
    std::vector<RgbaImage> undamaged;
    for (int t = 0; t < 4; ++t) undamaged.push_back(render(*clean, frames[std::size_t(t)], t));

    auto host = quiet_host(true);
    // Draws one type alone and returns the damaged texels summed over the four frames. The host
    // keeps its settings between calls, so the three switches, the amount and the scale are set
    // anew each time.
    const auto changed = [&](const std::string& type, int amount, double scale) {
        for (const char* other : kTypes)
            EXPECT_EQ(host->set_bool(type_param(other, "_enabled"), type == other), kOfxStatOK);
        EXPECT_EQ(host->set_int(type_param(type, "_amount"), amount), kOfxStatOK);
        EXPECT_EQ(host->set_double(type_param(type, "_scale"), scale), kOfxStatOK);
        std::size_t total = 0;
        for (int t = 0; t < 4; ++t)
            total +=
                count(damaged(render(*host, frames[std::size_t(t)], t), undamaged[std::size_t(t)]));
        return total;
    };
    // In each row many is four times few, while small and large are two scales for that type.
    const struct {
        const char* type;
        int few, many;
        double small, large;
    } cases[] = {
        {"Dust", 12, 48, 30, 100}, {"Hairs", 4, 16, 30, 100}, {"Scratches", 3, 12, 15, 70}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // This run is the base of both comparisons: the second changes only the amount, the third
        // only the scale.
        const std::size_t few = changed(c.type, c.few, c.large);
        const std::size_t many = changed(c.type, c.many, c.large);
        const std::size_t small = changed(c.type, c.few, c.small);
        // Keeps the ratios below from resting on a handful of texels, where 2 against 1 would
        // already pass.
        EXPECT_GE(few, 10u);
        // Four times the sprites: overlaps and the random sizes (a few large specks can weigh
        // more than many small ones) keep the covered area well short of four times, and the
        // draw is random: one run in many gave 1.8 times.
        EXPECT_GT(double(many), 1.5 * double(few)) << few << " vs " << many;
        // Here the base is the larger side: with 300 texels at the large scale, the small one must
        // stay under 200.
        EXPECT_GT(double(few), 1.5 * double(small)) << small << " vs " << few;
    }
}

}  // namespace
