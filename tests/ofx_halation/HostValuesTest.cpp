// Values a host hands the plug-in that the inspector never would (scripts, project files,
// older projects): numbers outside their range or not finite, string-choice ids that are not
// offered; and a project saved and reopened, which must render what was saved.
#include <gtest/gtest.h>
#include <kopravel/ofxhost/Host.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "HostFixture.h"

using namespace kopravel::ofxhost;

std::string kopravel::test::host::installation(const std::string&) {
    return KOPRAVEL_HALATION_BUNDLE;
}

namespace {

// Small frames: every stage that acts shows on them as on larger ones (each slider that changes
// the picture at 64 x 36 changes it here), at about half the cost of a frame.
constexpr int W = 32, H = 18;

using kopravel::test::host::started;

// A bright square with a purple fringe on a dark field: every landed stage changes it.
RgbaImage spot_picture() {
    RgbaImage image(W, H, 0.05f);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            float* p = image.at(x, y);
            p[3] = 1.0f;
            const int dx = std::abs(x - W / 2), dy = std::abs(y - H / 2);
            if (dx < 6 && dy < 6) p[0] = p[1] = p[2] = 1.0f;
            if (dx == 6 && dy <= 6) p[0] = p[2] = 0.6f;
        }
    return image;
}

RgbaImage rendered(Host& host) {
    const auto result = host.render(spot_picture());
    EXPECT_EQ(result.status, kOfxStatOK) << host.log().dump();
    return result.output;
}

float max_difference(const RgbaImage& a, const RgbaImage& b) {
    if (a.pixels.size() != b.pixels.size()) return std::numeric_limits<float>::infinity();
    float worst = 0.0f;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        const float d = std::abs(a.pixels[i] - b.pixels[i]);
        if (!(d <= worst)) worst = d;  // NaN counts as a difference
    }
    return worst;
}

bool all_finite(const RgbaImage& image) {
    return std::all_of(image.pixels.begin(), image.pixels.end(),
                       [](float v) { return std::isfinite(v); });
}

bool is(Host& host, const std::string& name, const char* type) {
    return host.param(name).str(kOfxParamPropType) == type;
}

// Every tool switched on and every preset choice on "custom", so each slider acts on the
// picture.
// Film grain draws new grain, the overscan gate picks new perforation strips, film damage new
// sprites, and gate weave and film breath take the next step of their curves for every frame;
// these tests compare frames, so they stay off.
bool changes_every_frame(const std::string& name) {
    return name == "grainEnabled" || name == "overscanEnabled" || name == "filmDamageEnabled" ||
           name == "gateWeaveEnabled" || name == "filmBreathEnabled";
}

void still_frames(Host& host) {
    for (const auto& name : host.param_names()) {
        if (changes_every_frame(name)) {
            ASSERT_EQ(host.set_bool(name, false), kOfxStatOK);
        }
    }
}

void everything_acts(Host& host) {
    for (const auto& name : host.param_names()) {
        if (is(host, name, kOfxParamTypeBoolean) && name.ends_with("Enabled") &&
            !changes_every_frame(name)) {
            ASSERT_EQ(host.set_bool(name, true), kOfxStatOK) << name;
        }
        if (is(host, name, kOfxParamTypeStrChoice) &&
            std::ranges::count(host.param(name).strings(kOfxParamPropChoiceEnum), "custom") > 0) {
            ASSERT_EQ(host.set_string(name, "custom"), kOfxStatOK) << name;
        }
    }
}

// A host that keeps no value inside the declared range: the instance's parameter takes
// anything, so the plug-in sees what a script or a project file wrote.
OfxStatus set_unchecked(Host& host, const std::string& name, double value) {
    Props p = host.param(name);
    const double inf = std::numeric_limits<double>::infinity();
    p.set_double(kOfxParamPropMin, -inf);
    p.set_double(kOfxParamPropMax, inf);
    if (is(host, name, kOfxParamTypeInteger)) {
        p.set_int(kOfxParamPropMin, std::numeric_limits<int>::min());
        p.set_int(kOfxParamPropMax, std::numeric_limits<int>::max());
        return host.set_int(name, static_cast<int>(std::clamp(value, -2e9, 2e9)));
    }
    return host.set_double(name, value);
}

// Every number parameter of every tool context in the build with every tool (the contexts
// describe their tables there), at its bounds, beyond both, at ±inf and NaN: each renders in
// bounded time; a value beyond a bound renders as the bound, a non-finite one as the default.
TEST(HostValues, NumbersOutsideTheirRangeRenderClampedAndNonFiniteOnesAsTheDefault) {
    auto host = started(KOPRAVEL_FULL_ENGINE_BUNDLE);
    still_frames(*host);
    everything_acts(*host);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The picture with every parameter at its default (each is set back after its turn).
    const RgbaImage defaults = rendered(*host);
    int numbers = 0;
    for (const auto& name : host->param_names()) {
        if (!is(*host, name, kOfxParamTypeDouble) && !is(*host, name, kOfxParamTypeInteger))
            continue;
        // The print's hash is kept with the project and read by nothing.
        if (name == "printProfileHash") continue;
        ++numbers;
        SCOPED_TRACE(name);
        const Props declared = host->param_descriptor(name);
        const bool integer = is(*host, name, kOfxParamTypeInteger);
        const auto number = [&](const char* property) {
            return integer ? double(declared.integer(property)) : declared.dbl(property);
        };
        const double def = number(kOfxParamPropDefault), lo = number(kOfxParamPropMin),
                     hi = number(kOfxParamPropMax);
        const double span = std::max(hi - lo, 1.0);

        // Each group: the value it must render as, then the values that must render the same.
        struct Group {
            double renders_as;
            std::vector<double> values;
        };
        std::vector<Group> groups = {
            {lo, {lo - span}},
            {hi, {hi + 1e5}},
        };
        // An integer parameter holds no infinity or NaN (the host stores a whole number).
        if (!integer) groups.push_back({def, {inf, -inf, nan}});
        testing::internal::CaptureStderr();
        for (const Group& group : groups) {
            // An integer parameter carries no value that is not finite.
            if (integer && !std::isfinite(group.values.front())) continue;
            SCOPED_TRACE(group.renders_as);
            // A bound that is not the default renders once, here.
            RgbaImage expected = defaults;
            if (group.renders_as != def) {
                ASSERT_EQ(set_unchecked(*host, name, group.renders_as), kOfxStatOK);
                expected = rendered(*host);
            }
            for (const double value : group.values) {
                SCOPED_TRACE(value);
                ASSERT_EQ(set_unchecked(*host, name, value), kOfxStatOK);
                const RgbaImage got = rendered(*host);
                EXPECT_TRUE(all_finite(got));
                EXPECT_EQ(max_difference(got, expected), 0.0f);
            }
        }
        const std::string log = testing::internal::GetCapturedStderr();
        // One line for the non-finite values of this parameter, not one per frame.
        std::size_t lines = 0;
        for (std::size_t at = log.find(name + ":"); at != std::string::npos;
             at = log.find(name + ":", at + 1))
            ++lines;
        // The green and blue blur radii follow the red one while they are ganged (the default),
        // so their own value never reaches the state and nothing is said of it.
        const bool ganged = name == "blurGRadius" || name == "blurBRadius";
        EXPECT_EQ(lines, ganged ? lines : integer ? 0u : 1u) << log;
        EXPECT_LE(lines, 1u) << log;
        ASSERT_EQ(set_unchecked(*host, name, def), kOfxStatOK);
    }
    EXPECT_GE(numbers, 14);  // Input's and Halation's sliders at least
}

// The vignette's centre has no range; a coordinate that is not a number renders as the default
// centre's, a far one (the centre off the picture; this host keeps an infinity as the largest
// number) still renders finite pixels.
TEST(HostValues, ANonFiniteVignetteCentreRendersAsTheDefaultCentre) {
    auto host = started(KOPRAVEL_FULL_ENGINE_BUNDLE);
    still_frames(*host);
    everything_acts(*host);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const RgbaImage expected = rendered(*host);  // the default centre (0, 0)
    const std::pair<double, double> same[] = {{nan, 0}, {0, nan}, {nan, nan}};
    for (const auto& [x, y] : same) {
        SCOPED_TRACE(testing::Message() << x << ", " << y);
        ASSERT_EQ(host->set_double2d("vignettePosition", x, y), kOfxStatOK);
        const RgbaImage got = rendered(*host);
        EXPECT_TRUE(all_finite(got));
        EXPECT_EQ(max_difference(got, expected), 0.0f);
    }
    for (const double far : {1e30, -1e30, inf}) {
        ASSERT_EQ(host->set_double2d("vignettePosition", far, -far), kOfxStatOK);
        EXPECT_TRUE(all_finite(rendered(*host))) << far;
    }
}

// A string-choice value the choice does not offer (an unknown preset id, a path, an unknown
// quality) renders as the choice's default, and says so once.
TEST(HostValues, UnknownStringChoicesRenderAsTheirDefaultAndAreLoggedOnce) {
    auto host = started(KOPRAVEL_FULL_ENGINE_BUNDLE);
    still_frames(*host);
    int choices = 0;
    for (const auto& name : host->param_names()) {
        if (!is(*host, name, kOfxParamTypeStrChoice) ||
            host->param(name).dimension(kOfxParamPropChoiceEnum) == 0)
            continue;
        ++choices;
        SCOPED_TRACE(name);
        const std::string def = host->param(name).str(kOfxParamPropDefault);
        ASSERT_FALSE(def.empty());
        ASSERT_EQ(host->set_string(name, def), kOfxStatOK);
        const RgbaImage expected = rendered(*host);
        testing::internal::CaptureStderr();
        for (const char* value : {"no-such-option", "../../etc/passwd", "no-such-option"}) {
            SCOPED_TRACE(value);
            ASSERT_EQ(host->set_string(name, value), kOfxStatOK);
            EXPECT_EQ(max_difference(rendered(*host), expected), 0.0f);
        }
        const std::string log = testing::internal::GetCapturedStderr();
        // One line for each value, however many frames render with it.
        for (const std::string value : {"no-such-option", "../../etc/passwd"}) {
            const std::string line = name + ": \"" + value + "\" is not one of its options";
            const auto at = log.find(line);
            EXPECT_NE(at, std::string::npos) << log;
            if (at != std::string::npos) {
                EXPECT_EQ(log.find(line, at + 1), std::string::npos) << log;
            }
        }
        ASSERT_EQ(host->set_string(name, def), kOfxStatOK);
    }
    EXPECT_GE(choices, 3);  // source stream, halation profile, quality
}

// A project saved as a host saves it (the persistent values) and reopened in a fresh instance
// renders the same picture: "custom" with the user's sliders, and the quality, are kept. Hosts
// without string choices save the index of a plain choice, "custom" being the first.
class ReopenedProject : public testing::TestWithParam<bool> {};

// Choices by label, as a user sees them, whether the host has string choices or not.
bool is_string_choice(Host& host, const std::string& name) {
    return host.param(name).str(kOfxParamPropType) == kOfxParamTypeStrChoice;
}
int label_index(Host& host, const std::string& name, const std::string& label) {
    const auto labels = host.param(name).strings(kOfxParamPropChoiceOption);
    const auto it = std::find(labels.begin(), labels.end(), label);
    return it == labels.end() ? -1 : static_cast<int>(it - labels.begin());
}
OfxStatus choose(Host& host, const std::string& name, const std::string& label) {
    const int index = label_index(host, name, label);
    if (index < 0) return kOfxStatErrValue;
    if (!is_string_choice(host, name)) return host.set_choice(name, index);
    return host.set_string(name, host.param(name).str(kOfxParamPropChoiceEnum, index));
}
std::string chosen(Host& host, const std::string& name) {
    int index = host.get_choice(name);
    if (is_string_choice(host, name)) {
        const auto ids = host.param(name).strings(kOfxParamPropChoiceEnum);
        const auto it = std::find(ids.begin(), ids.end(), host.get_string(name));
        index = it == ids.end() ? -1 : static_cast<int>(it - ids.begin());
    }
    const auto labels = host.param(name).strings(kOfxParamPropChoiceOption);
    return index >= 0 && index < static_cast<int>(labels.size()) ? labels[size_t(index)] : "";
}

TEST_P(ReopenedProject, RendersWhatWasSaved) {
    HostOptions options;
    options.supports_str_choice = GetParam();
    auto host = started(KOPRAVEL_HALATION_BUNDLE, options);
    const std::string default_profile = chosen(*host, "halationProfileSelector");
    ASSERT_NE(default_profile, "Custom");
    ASSERT_NE(default_profile, "");
    const RgbaImage fresh = rendered(*host);

    ASSERT_EQ(choose(*host, "halationProfileSelector", "Custom"), kOfxStatOK);
    ASSERT_EQ(choose(*host, "precisionComputation", "High - slow"), kOfxStatOK);
    ASSERT_EQ(host->set_double("halationDiffusion", 100.0), kOfxStatOK);
    ASSERT_EQ(host->set_double("halationHue", 12.0), kOfxStatOK);
    ASSERT_EQ(host->set_double("halationOpacity", 100.0), kOfxStatOK);
    const RgbaImage saved_look = rendered(*host);
    ASSERT_GT(max_difference(saved_look, fresh), 1e-3f);  // the edits show

    const Host::ProjectValues project = host->project_values();
    ASSERT_EQ(host->destroy_instance(), kOfxStatOK);
    ASSERT_EQ(host->reopen_instance(project), kOfxStatOK) << host->log().dump();
    EXPECT_EQ(chosen(*host, "halationProfileSelector"), "Custom");
    EXPECT_EQ(chosen(*host, "precisionComputation"), "High - slow");
    EXPECT_EQ(host->get_double("halationHue"), 12.0);
    EXPECT_EQ(host->param("halationHue").integer(kOfxParamPropSecret), 0);  // custom shows it
    EXPECT_EQ(max_difference(rendered(*host), saved_look), 0.0f);

    // A preset the installation no longer offers (an index past the list on a plain choice):
    // the default preset, with a line in the log naming a lost id; the saved sliders stay as
    // they were.
    const std::string lost = GetParam() ? "a-preset-no-longer-shipped" : "99";
    Host::ProjectValues gone = project;
    for (auto& [name, value] : gone)
        if (name == "halationProfileSelector") value = lost;
    ASSERT_EQ(host->destroy_instance(), kOfxStatOK);
    testing::internal::CaptureStderr();
    ASSERT_EQ(host->reopen_instance(gone), kOfxStatOK) << host->log().dump();
    const std::string log = testing::internal::GetCapturedStderr();
    if (GetParam()) {
        EXPECT_NE(log.find(lost), std::string::npos) << log;
    }
    EXPECT_EQ(chosen(*host, "halationProfileSelector"), default_profile);
    EXPECT_EQ(host->get_double("halationHue"), 12.0);
}

// Every choice of every tool, each with an option other than its default (the film stock has
// only its placeholder without a film store). In the order they are set: a preset choice before
// the choices its presets set, the gate before its shape.
struct SavedChoice {
    const char* name;
    const char* label;
};
const SavedChoice kSavedChoices[] = {
    {"inputSource", "Rec.2020"},
    {"profileList", "Update Profiles"},
    {"colorMode", "Luma"},
    {"printProfileList", "Cineon Film Log"},
    {"grainProfileSelector", "Custom"},
    {"grainResolutionType", "Positive"},
    {"grainTypeGenerator", "Noise"},
    {"halationProfileSelector", "Soft Glow"},
    {"bloomProfileSelector", "Dreamy"},
    {"filmDamageGlobalPresetSelector", "Archive Print"},
    {"filmBreathProfileSelector", "Old Print"},
    {"gateWeaveProfileSelector", "Worn Projector"},
    {"overscanGateSelector", "Super 16mm 1.66:1"},
    {"overscanGateShapeShapeSelector", "Neat Rounded"},
    {"overscanPerforationType", "Positive"},
    {"overscanOrientation", "Horizontal"},
    {"sizeSelector", "Normal (33x33x33)"},
    {"cc_Selector", "CC24 Passport"},
    {"precisionComputation", "High - slow"},
};

// A project reopened keeps every tool's choices (the gate's shape among them, whose options
// follow the gate). A value no longer offered gives the default: a shape the gate lacks, a plain
// choice's option past its list (which renders as the default option, said once).
TEST_P(ReopenedProject, KeepsEveryToolsChoices) {
    HostOptions options;
    options.supports_str_choice = GetParam();
    auto host = started(KOPRAVEL_FULL_ENGINE_BUNDLE, options);
    std::set<std::string> choices, listed;
    for (const auto& name : host->param_names())
        if (is(*host, name, kOfxParamTypeChoice) || is(*host, name, kOfxParamTypeStrChoice))
            choices.insert(name);
    for (const auto& row : kSavedChoices) listed.insert(row.name);
    EXPECT_EQ(listed, choices) << "every choice of the full engine has a row";

    for (const auto& row : kSavedChoices) {
        SCOPED_TRACE(row.name);
        if (std::string(row.name) != "profileList") EXPECT_NE(chosen(*host, row.name), row.label);
        ASSERT_EQ(choose(*host, row.name, row.label), kOfxStatOK);
    }
    for (const auto& row : kSavedChoices) EXPECT_EQ(chosen(*host, row.name), row.label);
    const Host::ProjectValues project = host->project_values();
    ASSERT_EQ(host->destroy_instance(), kOfxStatOK);
    ASSERT_EQ(host->reopen_instance(project), kOfxStatOK) << host->log().dump();
    for (const auto& row : kSavedChoices) EXPECT_EQ(chosen(*host, row.name), row.label);

    // Gone: the shape (an id, or an index on a host without string choices) and a plain
    // choice's option. The film gate drawn without perforations, so that frames compare.
    still_frames(*host);
    ASSERT_EQ(choose(*host, "overscanGateShapeShapeSelector", "Neat Normal"), kOfxStatOK);
    ASSERT_EQ(choose(*host, "overscanPerforationType", "OFF"), kOfxStatOK);
    ASSERT_EQ(choose(*host, "overscanOrientation", "Vertical"), kOfxStatOK);
    ASSERT_EQ(host->set_bool("overscanEnabled", true), kOfxStatOK);
    const RgbaImage vertical = rendered(*host);
    // (Each case its own values: the log names a value once per process.)
    const std::string lost_shape = GetParam() ? "a-shape-no-longer-shipped" : "99";
    const std::string lost_orientation = GetParam() ? "7" : "8";
    Host::ProjectValues gone = host->project_values();
    for (auto& [name, value] : gone) {
        if (name == "overscanGateShapeShapeSelector") value = lost_shape;
        if (name == "overscanOrientation") value = lost_orientation;
    }
    ASSERT_EQ(host->destroy_instance(), kOfxStatOK);
    testing::internal::CaptureStderr();
    ASSERT_EQ(host->reopen_instance(gone), kOfxStatOK) << host->log().dump();
    EXPECT_EQ(chosen(*host, "overscanGateSelector"), "Super 16mm 1.66:1");
    EXPECT_EQ(chosen(*host, "overscanGateShapeShapeSelector"), "Neat Normal");
    // The default orientation, not the last one.
    EXPECT_EQ(max_difference(rendered(*host), vertical), 0.0f);
    const std::string log = testing::internal::GetCapturedStderr();
    if (GetParam()) {
        EXPECT_NE(log.find(lost_shape), std::string::npos) << log;
    }
    EXPECT_NE(log.find("overscanOrientation: the host gave option " + lost_orientation),
              std::string::npos)
        << log;

    // The first gate (index 0, where a host without string choices also starts a choice never
    // set) is kept too.
    ASSERT_EQ(choose(*host, "overscanGateSelector", "Super 8mm 1.33:1"), kOfxStatOK);
    const Host::ProjectValues first_gate = host->project_values();
    ASSERT_EQ(host->destroy_instance(), kOfxStatOK);
    ASSERT_EQ(host->reopen_instance(first_gate), kOfxStatOK) << host->log().dump();
    EXPECT_EQ(chosen(*host, "overscanGateSelector"), "Super 8mm 1.33:1");
}

INSTANTIATE_TEST_SUITE_P(HostValues, ReopenedProject, testing::Bool(), [](const auto& info) {
    return info.param ? "WithStringChoices" : "WithoutStringChoices";
});

}  // namespace
