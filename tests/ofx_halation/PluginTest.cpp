// The built plug-in bundle driven through the test host: what the host sees at describe, and
// how the instance turns parameter changes and renders into parameter edits (the host's log)
// and the render state (written by the plug-in to KOPRAVEL_STATE_DUMP after each update).
#include <gtest/gtest.h>
#include <kopravel/ofxhost/Host.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "HostFixture.h"
#include "LutFixtures.h"
#include "StoreFixtures.h"
#include "kopravel/ofx/Contexts.h"

using namespace kopravel::ofxhost;
using nlohmann::json;
namespace fs = std::filesystem;

// The installation: the built bundle's resources, and stand-in helper applications that
// record their arguments, their QT_SCALE_FACTOR and the preset they were given.
std::string kopravel::test::host::installation(const std::string& scratch) {
    // The apps folder is a real folder of this installation, while Resources is only a link to the
    // built bundle. A test can therefore delete or replace a helper here and leave the build as it
    // was.
    const std::string install = scratch + "/install";
    fs::create_directories(install + "/Contents/apps");
    // This overload throws when the link already exists, so the function can run only once for a
    // given scratch folder.
    fs::create_directory_symlink(std::string(KOPRAVEL_HALATION_BUNDLE) + "/Contents/Resources",
                                 install + "/Contents/Resources");
    for (const char* app : {"StockHarbor", "CubeForge"}) {
        // In the script $0 is the script's own path, so each helper writes beside itself. NAME.run
        // gets one argument per line and then the QT_SCALE_FACTOR line; NAME.preset gets a copy of
        // the file that follows --profile-state-file. The copy is what the export test reads,
        // because by then the file handed over has been removed.
        const std::string path = install + "/Contents/apps/" + app;
        std::ofstream(path) << "#!/bin/sh\n"
                               "out=\"$0.run\"\n"
                               "printf '%s\\n' \"$@\" > \"$out\"\n"
                               "echo \"QT_SCALE_FACTOR=$QT_SCALE_FACTOR\" >> \"$out\"\n"
                               "prev=\"\"\n"
                               "for a in \"$@\"; do\n"
                               "  [ \"$prev\" = \"--profile-state-file\" ] && cp \"$a\" \"$0.preset\"\n"
                               "  prev=\"$a\"\n"
                               "done\n"
                               "exit 0\n";
        // The output stream was a temporary, so the script is written and closed before it becomes
        // executable. Linux refuses to run a file that is still open for writing.
        fs::permissions(path, fs::perms::owner_all);
    }
    return install;
}

namespace {

using kopravel::test::host::render_dump;
using kopravel::test::host::scratch;
using kopravel::test::host::state_dump;

// Brings up the halation bundle with the default host options unless told otherwise. The options
// are taken by value and moved on, so the caller's own HostOptions object stays usable after the
// call.
std::unique_ptr<Host> started(const char* bundle = KOPRAVEL_HALATION_BUNDLE,
                              HostOptions options = {}) {
    return kopravel::test::host::started(bundle, std::move(options));
}

// Renders one frame and returns the "state" part of what the plug-in dumped for it. Each call is a
// new render, so an edit shows only in a call made after it. With in_background the frame at
// `time` is rendered while the host stays at its own current time, which is how the tests tell a
// current value from a value at the render time. The result is a copy, since the dump it comes
// from is a temporary.
json render_state(Host& host, double time = 0, bool in_background = false) {
    return render_dump(host, time, in_background).at("state");
}

// The number at a path of keys in a dump (a switch as 0 or 1).
double number_at(const json& record, const std::vector<std::string>& path) {
    // A pointer walks down the tree because a reference could not be pointed at the next node.
    // at() throws on a key that is not there, so a wrong path ends the test with an exception and
    // is not read as zero. An empty path returns the record's own number.
    const json* j = &record;
    for (const auto& key : path) j = &j->at(key);
    // get<double>() refuses a JSON boolean with a type error, so a switch is read as bool first
    // and then becomes 0 or 1.
    return j->is_boolean() ? double(j->get<bool>()) : j->get<double>();
}

// The values of one packaged halation profile, read independently from the bundle.
json packaged_halation(const std::string& id) {
    // The expected values come straight from the JSON file, without the plug-in's own reader in
    // between, so a mistake in that reader cannot hide by appearing on both sides of a comparison.
    std::ifstream file(std::string(KOPRAVEL_HALATION_BUNDLE) +
                       "/Contents/Resources/profiles/halation/index_film.json");
    // The document is constant, so the lookups below cannot add a key: "film" and "profiles" have
    // to be present in the index.
    const json doc = json::parse(file);
    for (const auto& item : doc["film"]["profiles"])
        if (item["id"] == id) return item["profile"];
    // ADD_FAILURE marks the test as failed but does not leave it. The caller gets a null value,
    // and looking up a member in that throws.
    ADD_FAILURE() << "no packaged profile " << id;
    return {};
}

// Returns the plug-in's own writes to one parameter, in log order. The log holds param_set events
// of other origins too, the test's own edits among them, and the object field tells them apart.
// Everything since the last clear() is searched, so a test clears the log just before the edit
// whose effect it wants to count.
std::vector<Event> plugin_sets(Host& host, const std::string& name) {
    std::vector<Event> out;
    for (const auto& e : host.log().find("param_set", name))
        if (e.object == "plugin") out.push_back(e);
    return out;
}

// Reads the property on the instance and not on the descriptor, because the plug-in shows and
// hides parameters while it runs, as a profile is chosen. Any value other than 0 means hidden.
bool secret(Host& host, const std::string& name) {
    return host.param(name).integer(kOfxParamPropSecret) != 0;
}

// The sliders a packaged profile controls, with the profile member each one shows.
const std::vector<std::pair<std::string, std::vector<std::string>>> kProfileSliders = {
    {"halationExposureThresholdLow", {"exposure", "low"}},
    {"halationExposureThresholdHigh", {"exposure", "high"}},
    {"halationDiffusion", {"local_diffusion"}},
    {"halationHue", {"hue"}},
    {"halationEdgeBlending", {"smoothness"}},
    {"halationSaveLights", {"global_diffusion"}},
    {"halationOpacity", {"opacity"}},
    {"halationDefringe", {"blue_compensation"}},
};

// Follows a path and reads the "value" member at its end: {"exposure", "low"} reads
// exposure.low.value. The packaged profiles and the render state's halation_options have the same
// layout, so one path serves for both sides of a comparison. The lookup is on constant data, so
// every key of the path has to exist.
double member(const json& record, const std::vector<std::string>& path) {
    const json* node = &record;
    for (const auto& key : path) node = &(*node)[key];
    return (*node)["value"].get<double>();
}

}  // namespace

// ---- describe --------------------------------------------------------------------------------

TEST(HalationPluginDescribe, IdentityClipsAndPage) {
    // Most of what follows reads the descriptor, that is, what describe declared before any
    // profile or edit could change it.
    auto host = started();
    EXPECT_STREQ(host->plugin()->pluginIdentifier, "com.kopravel.halation.v7");
    EXPECT_EQ(host->plugin()->pluginVersionMajor, 7u);
    EXPECT_EQ(host->plugin()->pluginVersionMinor, 4u);
    Props d = host->effect_descriptor();
    EXPECT_EQ(d.str(kOfxPropLabel), "Kopravel Halation 7.4.0");
    EXPECT_EQ(d.str(kOfxImageEffectPluginPropGrouping), "Film Emulation");
    // Both lists are compared whole, so the order counts as well as the members: a context added,
    // dropped or moved fails here.
    EXPECT_EQ(
        d.strings(kOfxImageEffectPropSupportedContexts),
        (std::vector<std::string>{kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}));
    // Float is the only depth declared, so a host has to convert any other material before it
    // hands over an image.
    EXPECT_EQ(d.strings(kOfxImageEffectPropSupportedPixelDepths),
              (std::vector<std::string>{kOfxBitDepthFloat}));
    // Instance-safe lets a host render several instances at the same time but not two frames of
    // one instance. State kept per instance, such as the render state, relies on this.
    EXPECT_EQ(d.str(kOfxImageEffectPluginRenderThreadSafety), kOfxImageEffectRenderInstanceSafe);
    // The version property is a row of integers. Index 3 is the fourth of them, which the label
    // with its three numbers does not show.
    EXPECT_EQ(d.integer(kOfxPropVersion, 3), 614);
    EXPECT_EQ(host->clip_names(), (std::vector<std::string>{"Source", "Output"}));

    // Groups and parameters in definition order: Input, Halation, then the common options.
    const std::vector<std::string> expected = {"main_page",
                                               "inputGroup",
                                               "cameraCAReductionAmount",
                                               "cameraCAReductionDetails",
                                               "inputEnabled",
                                               "inputVendorId",
                                               "inputModelId",
                                               "inputFormatId",
                                               "halationGroup",
                                               "halationProfileSelector",
                                               "halationExposureThresholdLow",
                                               "halationExposureThresholdHigh",
                                               "halationEdgeBlending",
                                               "halationDiffusion",
                                               "halationSaveLights",
                                               "halationPower",
                                               "halationHue",
                                               "halationDefringe",
                                               "halationOpacity",
                                               "halationMaskMode",
                                               "halationEnabled",
                                               "propertiesGroup",
                                               "precisionComputation",
                                               "allDisableButton",
                                               "x2bh9d3hi7lkm933wq84sge"};
    auto names = host->param_names();
    // The host lists the context descriptor's parameters; the page may come first or not.
    std::vector<std::string> sorted_expected = expected, sorted_names = names;
    // With both copies sorted, a missing, additional or doubled name still fails the comparison,
    // while a mere difference in order does not.
    std::sort(sorted_expected.begin(), sorted_expected.end());
    std::sort(sorted_names.begin(), sorted_names.end());
    EXPECT_EQ(sorted_names, sorted_expected);
    // In OpenFX a page is defined as a parameter of its own type, which is why it stands in the
    // list of names above beside the groups and sliders.
    EXPECT_EQ(host->param_descriptor("main_page").str(kOfxParamPropType), kOfxParamTypePage);
}

// One table drives all the checks, and a row's type decides which properties are read for it. The
// values are those of the descriptors: Local Diffusion has the default 15 here, while on an
// instance the chosen packaged profile puts its own number in that place, as a later test shows.
TEST(HalationPluginDescribe, EveryParameterHasItsKindDefaultRangeAndFlags) {
    auto host = started();
    // One shape serves for every kind of parameter. A check box keeps its default as 0 or 1 in
    // `def` and is turned back into an int for the comparison; a null label means that the labels
    // of that row are not compared.
    struct Row {
        const char* name;
        const char* type;
        const char* label;
        const char* parent;
        double def;  // NaN: not a number parameter
        double min, max;
    };
    // NaN compares equal to nothing, so a NaN cell that was used by mistake as an expected number
    // would fail the test and could not slip through.
    const double n = std::nan("");
    const Row rows[] = {
        {"cameraCAReductionAmount", kOfxParamTypeDouble, "Defringe", "inputGroup", 50, 0, 100},
        {"cameraCAReductionDetails", kOfxParamTypeDouble, "Defringe Radius", "inputGroup", 50, 0,
         100},
        {"inputEnabled", kOfxParamTypeBoolean, "Defringe Enabled", "inputGroup", 0, n, n},
        {"halationExposureThresholdLow", kOfxParamTypeDouble, "Source Limiter", "halationGroup", 0,
         0, 100},
        {"halationExposureThresholdHigh", kOfxParamTypeDouble, "Background Gain", "halationGroup",
         80, 0, 100},
        {"halationEdgeBlending", kOfxParamTypeDouble, "Smoothness", "halationGroup", 0, 0, 100},
        {"halationDiffusion", kOfxParamTypeDouble, "Local Diffusion", "halationGroup", 15, 0, 100},
        {"halationSaveLights", kOfxParamTypeDouble, "Global Diffusion", "halationGroup", 15, 0,
         100},
        {"halationPower", kOfxParamTypeDouble, "Amplify", "halationGroup", 40, 0, 100},
        {"halationHue", kOfxParamTypeDouble, "Hue", "halationGroup", 50, 0, 100},
        {"halationDefringe", kOfxParamTypeDouble, "Blue Comp.", "halationGroup", 0, 0, 100},
        {"halationOpacity", kOfxParamTypeDouble, "Impact", "halationGroup", 80, 0, 100},
        {"halationMaskMode", kOfxParamTypeBoolean, "Mask Mode", "halationGroup", 0, n, n},
        {"halationEnabled", kOfxParamTypeBoolean, "Enabled", "halationGroup", 1, n, n},
        {"halationProfileSelector", kOfxParamTypeStrChoice, "Profile", "halationGroup", n, n, n},
        {"precisionComputation", kOfxParamTypeStrChoice, "Quality", "propertiesGroup", n, n, n},
        {"allDisableButton", kOfxParamTypePushButton, "Disable All Tools", "propertiesGroup", n, n,
         n},
        {"inputFormatId", kOfxParamTypeString, nullptr, "inputGroup", n, n, n},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Props p = host->param_descriptor(row.name);
        // ASSERT leaves the test at once: with no such parameter there are no properties to read
        // for the rest of the row.
        ASSERT_TRUE(p.valid());
        EXPECT_EQ(p.str(kOfxParamPropType), row.type);
        if (row.label) {
            EXPECT_EQ(p.str(kOfxPropLabel), row.label);
            EXPECT_EQ(p.str(kOfxPropLongLabel), row.label);
        }
        EXPECT_EQ(p.str(kOfxParamPropParent), row.parent);
        if (std::string(row.type) == kOfxParamTypeDouble) {
            // The hard range and the display range are held to the same numbers, so the slider's
            // travel covers every value the parameter accepts.
            EXPECT_DOUBLE_EQ(p.dbl(kOfxParamPropDefault), row.def);
            EXPECT_DOUBLE_EQ(p.dbl(kOfxParamPropMin), row.min);
            EXPECT_DOUBLE_EQ(p.dbl(kOfxParamPropMax), row.max);
            EXPECT_DOUBLE_EQ(p.dbl(kOfxParamPropDisplayMin), row.min);
            EXPECT_DOUBLE_EQ(p.dbl(kOfxParamPropDisplayMax), row.max);
            EXPECT_DOUBLE_EQ(p.dbl(kOfxParamPropIncrement), 1.0);
            EXPECT_EQ(p.str(kOfxParamPropDoubleType), kOfxParamDoubleTypeScale);
            EXPECT_EQ(p.integer(kOfxParamPropEvaluateOnChange), 1);
            // With bit 0x400 set, "Blue Comp." is visible.
            EXPECT_EQ(p.integer(kOfxParamPropSecret), 0);
        } else if (std::string(row.type) == kOfxParamTypeBoolean) {
            // A check box has no range, so only its default and flags are read. It must not
            // animate, yet a change to it still has to cause a new render.
            EXPECT_EQ(p.integer(kOfxParamPropDefault), int(row.def));
            EXPECT_EQ(p.integer(kOfxParamPropAnimates), 0);
            EXPECT_EQ(p.integer(kOfxParamPropEvaluateOnChange), 1);
        } else if (std::string(row.type) == kOfxParamTypeStrChoice) {
            EXPECT_EQ(p.integer(kOfxParamPropAnimates), 0);
            // The choices select the look: a project keeps them.
            EXPECT_EQ(p.integer(kOfxParamPropPersistant), 1);
            // The script name equals the parameter's own name, so a script finds the choice under
            // the name used throughout these tests.
            EXPECT_EQ(p.str(kOfxParamPropScriptName), row.name);
        } else if (std::string(row.type) == kOfxParamTypeString) {
            // A hidden text that is saved with the project: the user does not see it, but it has
            // to survive closing and opening the project.
            EXPECT_EQ(p.integer(kOfxParamPropSecret), 1);
            EXPECT_EQ(p.integer(kOfxParamPropPersistant), 1);
        }
    }
    Props precision = host->param_descriptor("precisionComputation");
    // The stored value is an id from ChoiceEnum, and ChoiceOption is the parallel list of the
    // texts shown. The two do not match by wording: id "half" is shown as "Normal - fast", and id
    // "normal" is the one shown as "High - slow". Projects hold the ids, so changing one would
    // break saved choices, while a text can change freely.
    EXPECT_EQ(precision.str(kOfxParamPropDefault), "half");
    EXPECT_EQ(precision.strings(kOfxParamPropChoiceEnum),
              (std::vector<std::string>{"half", "normal"}));
    EXPECT_EQ(precision.strings(kOfxParamPropChoiceOption),
              (std::vector<std::string>{"Normal - fast", "High - slow"}));
    EXPECT_EQ(host->param_descriptor("propertiesGroup").str(kOfxPropLongLabel),
              "Kopravel Common Options");
    EXPECT_EQ(host->param_descriptor("halationGroup").str(kOfxPropLongLabel),
              "Processing Halation From Red Wave Components");
    EXPECT_EQ(host->param_descriptor("inputGroup").str(kOfxPropLongLabel),
              "Processing Input Timeline");
    EXPECT_EQ(host->param_descriptor("x2bh9d3hi7lkm933wq84sge").integer(kOfxParamPropSecret), 1);
}

// ---- halation --------------------------------------------------------------------------------

TEST(HalationPlugin, NewInstanceSelectsTheDefaultPackagedProfile) {
    // A fresh instance with no edits, so all that is read before the first set call below is the
    // result of making the instance.
    auto host = started();
    Props selector = host->param("halationProfileSelector");
    // "custom" stands first and the packaged ids follow. The order matters to hosts that store a
    // choice as an index.
    EXPECT_EQ(selector.strings(kOfxParamPropChoiceEnum),
              (std::vector<std::string>{"custom", "vision_classic", "soft_glow", "strong_red",
                                        "tungsten_warm", "subtle"}));
    EXPECT_EQ(selector.strings(kOfxParamPropChoiceOption).front(), "Custom");
    // The selection is the first packaged profile and not "custom", although "custom" is the first
    // entry of the list.
    EXPECT_EQ(host->get_string("halationProfileSelector"), "vision_classic");

    const json profile = packaged_halation("vision_classic");
    for (const auto& [slider, path] : kProfileSliders) {
        SCOPED_TRACE(slider);
        // It is the default that is checked and not only the value: resetting a slider in the host
        // must bring back the profile's number, not the one declared at describe. While a packaged
        // profile is chosen the sliders it controls are hidden.
        EXPECT_DOUBLE_EQ(host->param(slider).dbl(kOfxParamPropDefault), member(profile, path));
        EXPECT_TRUE(secret(*host, slider));
    }
    // These stay visible beside a packaged profile: three of them act on top of it, and the
    // selector is the way to leave it.
    EXPECT_FALSE(secret(*host, "halationPower"));
    EXPECT_FALSE(secret(*host, "halationMaskMode"));
    EXPECT_FALSE(secret(*host, "halationEnabled"));
    EXPECT_FALSE(secret(*host, "halationProfileSelector"));

    // The render takes the whole profile; Amplify, Mask Mode and Enabled act on it.
    ASSERT_EQ(host->set_double("halationPower", 62), kOfxStatOK);
    // Amplify was set to 62 with a packaged profile still chosen, so its arrival in the record
    // shows that this one number comes from the slider while the others come from the profile.
    const json h = render_state(*host).at("halation_options");
    for (const auto& [slider, path] : kProfileSliders)
        EXPECT_DOUBLE_EQ(member(h, path), member(profile, path)) << slider;
    // The threshold has no slider and so no place in kProfileSliders. Comparing it on its own
    // shows that the whole profile is taken and not just the members a slider stands for.
    EXPECT_DOUBLE_EQ(h["exposure"]["threshold"]["value"].get<double>(),
                     member(profile, {"exposure", "threshold"}));
    EXPECT_DOUBLE_EQ(h["power"]["value"].get<double>(), 62);
    EXPECT_TRUE(h["enabled"].get<bool>());
    EXPECT_FALSE(h["mask_view"]["mode"].get<bool>());
}

// Goes both ways through the selector: from the default profile to another one, then to "custom".
// The log is cleared before each choice, so the events counted belong to that choice alone.
TEST(HalationPlugin, PickingAPresetAppliesItAndHidesTheSlidersCustomShowsThem) {
    auto host = started();
    host->log().clear();
    ASSERT_EQ(host->set_string("halationProfileSelector", "soft_glow"), kOfxStatOK);
    // The expected numbers are read from the bundle, so the values the plug-in writes are measured
    // against the file.
    const json profile = packaged_halation("soft_glow");
    const auto events = host->log().events();
    for (const auto& [slider, path] : kProfileSliders) {
        SCOPED_TRACE(slider);
        // Before: keyframes deleted; after: the preset's value set by the plug-in.
        const auto deletes = host->log().find("param_key_delete", slider);
        // One deletion per slider and no more. A keyframe left behind would go on deciding the
        // slider's value over time, and the preset's number would not hold.
        ASSERT_EQ(deletes.size(), 1u);
        const auto sets = plugin_sets(*host, slider);
        // At least one write by the plug-in itself is asked for; how often it writes is left open.
        ASSERT_FALSE(sets.empty());
        EXPECT_DOUBLE_EQ(host->get_double(slider), member(profile, path));
        EXPECT_TRUE(secret(*host, slider));
    }
    // Amplify stays visible and is missing from kProfileSliders, yet picking a preset writes the
    // preset's power into it as well.
    EXPECT_DOUBLE_EQ(host->get_double("halationPower"), profile["power"]["value"].get<double>());

    // "Custom": the sliders show, keep the preset's values, and the render reads them.
    host->log().clear();
    ASSERT_EQ(host->set_string("halationProfileSelector", "custom"), kOfxStatOK);
    // Going to "custom" must leave keyframes alone. It only hands over control: the sliders become
    // visible and start from the values the preset left in them.
    EXPECT_EQ(host->log().count("param_key_delete"), 0u);
    for (const auto& [slider, path] : kProfileSliders) {
        EXPECT_FALSE(secret(*host, slider)) << slider;
        EXPECT_DOUBLE_EQ(host->get_double(slider), member(profile, path)) << slider;
    }
    // Three sliders get different numbers, so one wired to the wrong member shows up. Local
    // Diffusion is left untouched and must still carry the preset's value in the render below.
    ASSERT_EQ(host->set_double("halationHue", 12), kOfxStatOK);
    ASSERT_EQ(host->set_double("halationEdgeBlending", 44), kOfxStatOK);
    ASSERT_EQ(host->set_double("halationDefringe", 9), kOfxStatOK);
    const json h = render_state(*host).at("halation_options");
    EXPECT_DOUBLE_EQ(h["hue"]["value"].get<double>(), 12);
    EXPECT_DOUBLE_EQ(h["smoothness"]["value"].get<double>(), 44);
    EXPECT_DOUBLE_EQ(h["blue_compensation"]["value"].get<double>(), 9);
    EXPECT_DOUBLE_EQ(h["local_diffusion"]["value"].get<double>(),
                     profile["local_diffusion"]["value"].get<double>());
    // No slider feeds the threshold: it keeps what it had (the last profile applied).
    EXPECT_DOUBLE_EQ(h["exposure"]["threshold"]["value"].get<double>(), 80);
    // Editing a slider never moves the selector back to "Custom" (and here it is custom).
    EXPECT_EQ(host->get_string("halationProfileSelector"), "custom");
}

// Each slider gets a number of its own, so two members swapped on the way to the state cannot
// pass. Local Diffusion carries keys instead, 10 at time 0 and 30 at time 10, which makes its
// value tell the time it was read at.
TEST(HalationPlugin, EveryCustomValueReachesTheRenderStateAtTheRenderTime) {
    auto host = started();
    // Without this the render would take the packaged profile and leave the sliders unread.
    ASSERT_EQ(host->set_string("halationProfileSelector", "custom"), kOfxStatOK);
    ASSERT_EQ(host->set_double_key("halationDiffusion", 0, 10), kOfxStatOK);
    ASSERT_EQ(host->set_double_key("halationDiffusion", 10, 30), kOfxStatOK);
    const std::map<std::string, double> values = {{"halationExposureThresholdLow", 7},
                                                  {"halationExposureThresholdHigh", 77},
                                                  {"halationEdgeBlending", 21},
                                                  {"halationSaveLights", 33},
                                                  {"halationPower", 55},
                                                  {"halationHue", 66},
                                                  {"halationDefringe", 4},
                                                  {"halationOpacity", 88}};
    // The map hands out its entries by name, so the high threshold (77) is set before the low one
    // (7). The rule that keeps low at or under high then has nothing to correct at the end, and
    // both numbers stand as given.
    for (const auto& [name, value] : values) ASSERT_EQ(host->set_double(name, value), kOfxStatOK);
    ASSERT_EQ(host->set_bool("halationMaskMode", true), kOfxStatOK);

    // Frame 5 lies between the two keys: 10 + (30 - 10) * 5 / 10 = 20. A read at either key would
    // give 10 or 30.
    const json h = render_state(*host, 5).at("halation_options");
    EXPECT_DOUBLE_EQ(h["exposure"]["low"]["value"].get<double>(), 7);
    EXPECT_DOUBLE_EQ(h["exposure"]["high"]["value"].get<double>(), 77);
    EXPECT_DOUBLE_EQ(h["smoothness"]["value"].get<double>(), 21);
    EXPECT_DOUBLE_EQ(h["global_diffusion"]["value"].get<double>(), 33);
    EXPECT_DOUBLE_EQ(h["power"]["value"].get<double>(), 55);
    EXPECT_DOUBLE_EQ(h["hue"]["value"].get<double>(), 66);
    EXPECT_DOUBLE_EQ(h["blue_compensation"]["value"].get<double>(), 4);
    EXPECT_DOUBLE_EQ(h["opacity"]["value"].get<double>(), 88);
    EXPECT_NEAR(h["local_diffusion"]["value"].get<double>(), 20, 1e-4);  // halfway between keys
    EXPECT_TRUE(h["mask_view"]["mode"].get<bool>());
    EXPECT_TRUE(h["enabled"].get<bool>());
    // A second frame from the same instance, now on the later key, must read 30: the state is made
    // anew for the frame asked for and not kept from the one before.
    const json later = render_state(*host, 10).at("halation_options");
    EXPECT_NEAR(later["local_diffusion"]["value"].get<double>(), 30, 1e-4);
}

// The profile choice and the source stream are read as they are now, not at the render time: a
// host without string choices keeps them as plain choices, which a project may hold keys of.
// With "Custom" (Rec.709) keyed at 0 and the default profile (Rec.2020) at 10, a frame rendered
// in the background at 10 while the host stands at 0 takes "Custom" (Rec.709).
TEST(HalationPlugin, ProfileChoiceAndSourceStreamReadTheirCurrentValue) {
    HostOptions options;
    // On such a host the selector is a plain choice, set by index and keyed with integers. That is
    // what makes the keys further down possible.
    options.supports_str_choice = false;
    auto host = started(KOPRAVEL_INPUT_TEST_BUNDLE, options);
    ASSERT_EQ(host->set_choice("halationProfileSelector", 0), kOfxStatOK);  // "custom"
    // 100 marks the slider: finding it in the state means that the slider was read, and so that
    // "custom" was in force.
    ASSERT_EQ(host->set_double("halationDiffusion", 100), kOfxStatOK);
    // Ties index 1 to this stream before it is used as a key. If the list were ever reordered, the
    // test would stop here and not fail later for an unclear reason.
    ASSERT_EQ(host->param("inputSource").strings(kOfxParamPropChoiceOption).at(1), "Rec.2020");
    // From here on the host stands at 0, so "current value" means the key at 0 in everything that
    // follows.
    host->set_time(0);
    for (const char* name : {"halationProfileSelector", "inputSource"}) {
        // Index 0 at time 0 and index 1 at time 10, for both choices.
        ASSERT_EQ(host->set_int_key(name, 0, 0), kOfxStatOK) << name;
        ASSERT_EQ(host->set_int_key(name, 10, 1), kOfxStatOK) << name;
    }
    // A background render at 10 leaves the host's own time at 0. Had the two choices been read at
    // the render time, they would give index 1 each: the packaged profile's diffusion and the
    // other stream.
    const json state = render_state(*host, 10, true);
    EXPECT_DOUBLE_EQ(state["halation_options"]["local_diffusion"]["value"].get<double>(), 100);
    EXPECT_EQ(state["input"]["space.id"], "rec_709_g22");
}

// The command-line host sets the profile choice by id also when the plug-in lists no packaged
// profiles (an installation without them): "custom" makes the render read the sliders.
TEST(HalationPlugin, CommandLineSetsTheProfileChoiceWithoutPackagedProfiles) {
    const std::string dir = scratch() + "/cli";
    fs::create_directories(dir);
    {
        // The inner block closes the file before the host process opens it; a stream still open
        // could leave the picture unwritten.
        std::ofstream ppm(dir + "/in.ppm", std::ios::binary);
        // A picture of 4 x 2 pixels: the header, then 4 * 2 * 3 = 24 bytes of the same grey.
        ppm << "P6\n4 2\n255\n" << std::string(4 * 2 * 3, '\x40');
    }
    // Removes the dump of an earlier render. Without this, a run that writes no dump would be
    // judged by the old file.
    fs::remove(state_dump());
    // The folder named as the installation is not created, so there are no packaged profiles to
    // list. The dump file is not named in the command: the child takes that setting from this
    // process's environment.
    const std::string cmd = "KOPRAVEL_INSTALLATION_PATH=" + dir + "/no-installation " +
                            KOPRAVEL_OFXHOST_EXE + " " + KOPRAVEL_HALATION_BUNDLE + " --input " +
                            dir + "/in.ppm --output " + dir +
                            "/out.png --param halationProfileSelector=custom"
                            " --param halationHue=12 2>&1";
    // The command ends in 2>&1, so error output comes through the same pipe and can be shown when
    // a check fails.
    FILE* pipe = popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe)) out += buf;
    // Called only after the output has been read to its end. Closing the pipe earlier could stop
    // the child with a broken pipe and spoil its exit code.
    const int status = pclose(pipe);
    // WIFEXITED comes first because the exit code has a meaning only when the process ended by
    // itself and not by a signal.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    EXPECT_EQ(out.find("Cannot set"), std::string::npos) << out;
    std::ifstream file(state_dump());
    ASSERT_TRUE(file) << out;
    const json h = json::parse(file).at("state").at("halation_options");
    // Hue reaches the record from its slider only under "custom", so 12 here proves both settings:
    // the choice was accepted by id, and the slider was read.
    EXPECT_DOUBLE_EQ(h["hue"]["value"].get<double>(), 12);
}

// The two thresholds are kept in order, low at or under high. The one that was edited wins and the
// other follows it: from 20 and 60, low to 70 lifts high to 70; then high to 30 pulls low down to
// 30; then low set to 30 once more finds the pair in order and writes nothing.
TEST(HalationPlugin, ThresholdsStayConsistentOnUserAndPluginEdits) {
    auto host = started();
    // Under "custom" the render reads the two sliders, which the check of the state at the end
    // depends on.
    ASSERT_EQ(host->set_string("halationProfileSelector", "custom"), kOfxStatOK);
    ASSERT_EQ(host->set_double("halationExposureThresholdLow", 20), kOfxStatOK);
    ASSERT_EQ(host->set_double("halationExposureThresholdHigh", 60), kOfxStatOK);

    // Raising the limiter above the gain drags the gain up.
    host->log().clear();
    ASSERT_EQ(host->set_double("halationExposureThresholdLow", 70), kOfxStatOK);
    // One write to the follower, and none to the slider just edited: the correction goes one way
    // and does not come back as a second correction.
    ASSERT_EQ(plugin_sets(*host, "halationExposureThresholdHigh").size(), 1u);
    EXPECT_DOUBLE_EQ(host->get_double("halationExposureThresholdHigh"), 70);
    EXPECT_TRUE(plugin_sets(*host, "halationExposureThresholdLow").empty());

    // Lowering the gain below the limiter drags the limiter down.
    host->log().clear();
    ASSERT_EQ(host->set_double("halationExposureThresholdHigh", 30), kOfxStatOK);
    // The same rule seen from the other slider, with the roles exchanged.
    ASSERT_EQ(plugin_sets(*host, "halationExposureThresholdLow").size(), 1u);
    EXPECT_DOUBLE_EQ(host->get_double("halationExposureThresholdLow"), 30);

    // Equal values change nothing.
    host->log().clear();
    ASSERT_EQ(host->set_double("halationExposureThresholdLow", 30), kOfxStatOK);
    EXPECT_TRUE(plugin_sets(*host, "halationExposureThresholdHigh").empty());

    // The rule runs for plug-in edits too (here reported without a user edit).
    ASSERT_EQ(host->set_double_key("halationExposureThresholdLow", 0, 50), kOfxStatOK);
    host->log().clear();
    // The key put 50 on the low threshold without running the rule, so high is still 30 at this
    // point. The notice that the value changed is what runs it, and it must do so although the
    // reason given is an edit by the plug-in and not by the user.
    ASSERT_EQ(host->notify_changed("halationExposureThresholdLow", kOfxChangePluginEdited),
              kOfxStatOK);
    EXPECT_EQ(plugin_sets(*host, "halationExposureThresholdHigh").size(), 1u);
    EXPECT_DOUBLE_EQ(host->get_double("halationExposureThresholdHigh"), 50);

    // Both numbers are 50 in the state too: the render sees the corrected pair.
    const json h = render_state(*host).at("halation_options");
    EXPECT_DOUBLE_EQ(h["exposure"]["low"]["value"].get<double>(), 50);
    EXPECT_DOUBLE_EQ(h["exposure"]["high"]["value"].get<double>(), 50);
}

// The Enabled switch has two effects: it greys out Mask Mode through the enabled property, which
// is not the same as hiding it, and it travels into the halation record. It is switched off and on
// again, so that coming back is checked as well as going.
TEST(HalationPlugin, EnabledSwitchesMaskModeAndTheRecord) {
    auto host = started();
    EXPECT_EQ(host->param("halationMaskMode").integer(kOfxParamPropEnabled), 1);
    ASSERT_EQ(host->set_bool("halationEnabled", false), kOfxStatOK);
    EXPECT_EQ(host->param("halationMaskMode").integer(kOfxParamPropEnabled), 0);
    EXPECT_FALSE(render_state(*host)["halation_options"]["enabled"].get<bool>());
    ASSERT_EQ(host->set_bool("halationEnabled", true), kOfxStatOK);
    EXPECT_EQ(host->param("halationMaskMode").integer(kOfxParamPropEnabled), 1);
    EXPECT_TRUE(render_state(*host)["halation_options"]["enabled"].get<bool>());
}

// ---- disable all ------------------------------------------------------------------------------

TEST(HalationPlugin, DisableAllToolsSwitchesEveryToolOffOnUserEditsOnly) {
    auto host = started();
    // The input tool's switch is off in a new instance. It has to be on first, or there would be
    // nothing for the button to switch off.
    ASSERT_EQ(host->set_bool("inputEnabled", true), kOfxStatOK);
    // A programmatic change of the button does nothing.
    host->log().clear();
    // Reports the button as changed by the plug-in. Buttons act on the user's press alone, so
    // replaying such a notice must not wipe the user's switches.
    ASSERT_EQ(host->notify_changed("allDisableButton", kOfxChangePluginEdited), kOfxStatOK);
    EXPECT_TRUE(plugin_sets(*host, "halationEnabled").empty());
    EXPECT_TRUE(host->get_bool("halationEnabled"));

    host->log().clear();
    ASSERT_EQ(host->press_button("allDisableButton"), kOfxStatOK);
    // The writes are collected before the next render, and exactly one per tool is expected, since
    // the log was cleared just before the press.
    const auto halation = plugin_sets(*host, "halationEnabled");
    const auto input = plugin_sets(*host, "inputEnabled");
    ASSERT_EQ(halation.size(), 1u);
    ASSERT_EQ(input.size(), 1u);
    EXPECT_FALSE(host->get_bool("halationEnabled"));
    EXPECT_FALSE(host->get_bool("inputEnabled"));
    const json state = render_state(*host);
    EXPECT_FALSE(state["halation_options"]["enabled"].get<bool>());
    EXPECT_FALSE(state["input"]["ca_reduction"]["enabled"].get<bool>());
    EXPECT_TRUE(state["input"]["enabled"].get<bool>());  // the input stage itself stays on
}

// The records present in the render state follow the tool mask: the chains build stages only
// for them.
TEST(HalationPlugin, TheToolMaskMarksTheRecordsPresent) {
    // These records are absent under both masks tried below, so one list serves twice. "present"
    // is a flat object: "output.false_colors" is a single key with a dot in it and not a path into
    // nested objects.
    const std::vector<std::string> always_absent = {"input.developer",
                                                    "film",
                                                    "film_compression",
                                                    "expand",
                                                    "print_options",
                                                    "print_options.color_head",
                                                    "print_options.print_media",
                                                    "grain_options",
                                                    "bloom_options",
                                                    "vignette_options",
                                                    "film_breath",
                                                    "gate_weave",
                                                    "film_damage",
                                                    "overscan",
                                                    "output",
                                                    "output.false_colors",
                                                    "blur",
                                                    "color_checker"};
    {
        // 1541 is 0x605, that is, the bits 0x1, 0x4, 0x200 and 0x400. The camera bit 0x2 is not
        // among them, which is why the input record is present below while its camera part is
        // absent. The block ends this host before the second bundle is started.
        SCOPED_TRACE("mask 1541");
        auto host = started();
        const json dump = render_dump(*host);
        // A reference into `dump`, which therefore has to stay a named variable for as long as
        // `present` is used.
        const json& present = dump.at("present");
        for (const auto& name : always_absent) EXPECT_FALSE(present.at(name).get<bool>()) << name;
        EXPECT_TRUE(present.at("input").get<bool>());
        EXPECT_TRUE(present.at("input.ca_reduction").get<bool>());
        EXPECT_FALSE(present.at("input.camera").get<bool>());
        EXPECT_TRUE(present.at("halation_options").get<bool>());
        // Clipping colours keep the record's presence whatever the mask, and stay off.
        EXPECT_TRUE(present.at("output.clipping_colors").get<bool>());
        EXPECT_TRUE(dump.at("state").at("input").at("enabled").get<bool>());
    }
    {
        // A single bit, for the halation tool alone. Bit 0x1 is missing, so the whole input record
        // is absent here.
        SCOPED_TRACE("mask 0x200");
        auto host = started(KOPRAVEL_HALATION_ONLY_BUNDLE);
        // This time a copy and not a reference: the dump is a temporary that is gone at the end of
        // the statement.
        const json present = render_dump(*host).at("present");
        for (const auto& name : always_absent) EXPECT_FALSE(present.at(name).get<bool>()) << name;
        EXPECT_FALSE(present.at("input").get<bool>());
        EXPECT_TRUE(present.at("halation_options").get<bool>());
    }
}

// ---- input ------------------------------------------------------------------------------------

TEST(HalationPlugin, InputDefringeReachesTheState) {
    // The first render pins down what an untouched instance gives; the second shows each value
    // moved away from that.
    auto host = started();
    json in = render_state(*host)["input"];
    EXPECT_FALSE(in["ca_reduction"]["enabled"].get<bool>());  // "Defringe Enabled" defaults off
    // "space.id" is one key with a dot in its name. There is no "space" object to look into.
    EXPECT_EQ(in["space.id"], "rec_709_g22");
    EXPECT_TRUE(in["precision_half"].get<bool>());

    // Both sliders start at 50. 70 and 25 differ from that and from each other, so neither an
    // unconnected slider nor a swapped pair could pass.
    ASSERT_EQ(host->set_double("cameraCAReductionAmount", 70), kOfxStatOK);
    ASSERT_EQ(host->set_double("cameraCAReductionDetails", 25), kOfxStatOK);
    ASSERT_EQ(host->set_bool("inputEnabled", true), kOfxStatOK);
    // The id "normal" is the slower, finer choice, so the half-precision flag has to drop from
    // true to false.
    ASSERT_EQ(host->set_string("precisionComputation", "normal"), kOfxStatOK);
    const json state = render_state(*host);
    in = state["input"];
    EXPECT_DOUBLE_EQ(in["ca_reduction"]["amount"]["value"].get<double>(), 70);
    EXPECT_DOUBLE_EQ(in["ca_reduction"]["details"]["value"].get<double>(), 25);
    EXPECT_TRUE(in["ca_reduction"]["enabled"].get<bool>());
    EXPECT_FALSE(in["precision_half"].get<bool>());
    // The film record is marked as not present under this mask, yet the state still carries it and
    // this member of it is read.
    EXPECT_TRUE(state["film"]["compression_enabled"].get<bool>());
}

// A build whose mask adds the camera part of the Input tool (0x2): source stream, exposure,
// temperature and tint.
TEST(InputToolPlugin, SourceStreamAndCompensationsReachTheState) {
    auto host = started(KOPRAVEL_INPUT_TEST_BUNDLE);
    // The source stream exists only in builds with the camera bit. The list of parameters of the
    // delivered bundle, checked further up, does not have it.
    Props source = host->param("inputSource");
    ASSERT_TRUE(source.valid());
    const auto ids = source.strings(kOfxParamPropChoiceEnum);
    // ASSERT and not EXPECT, because the first entry of the list is read right after.
    ASSERT_GE(ids.size(), 3u);
    EXPECT_EQ(ids[0], "rec_709_g22");
    // The default is given as an id and is also the first entry, so hosts that store ids and hosts
    // that store indices start from the same stream.
    EXPECT_EQ(host->param_descriptor("inputSource").str(kOfxParamPropDefault), "rec_709_g22");
    EXPECT_DOUBLE_EQ(host->param_descriptor("cameraExposureComp").dbl(kOfxParamPropIncrement),
                     0.25);
    EXPECT_DOUBLE_EQ(host->param_descriptor("cameraExposureComp").dbl(kOfxParamPropMin), -3);

    // Each of the four values differs from the others and from the state of a new instance, so
    // every one has to arrive by its own way.
    ASSERT_EQ(host->set_string("inputSource", "rec_2020_g22"), kOfxStatOK);
    ASSERT_EQ(host->set_double("cameraExposureComp", 1), kOfxStatOK);
    ASSERT_EQ(host->set_double("inputTemperature", -40), kOfxStatOK);
    ASSERT_EQ(host->set_double("inputTint", 15), kOfxStatOK);
    json state = render_state(*host);
    EXPECT_EQ(state["input"]["space.id"], "rec_2020_g22");
    // The exposure of 1 on the slider arrives as 0.25, while temperature and tint arrive with the
    // numbers they were given. Whoever changes the slider's scale has to keep this factor in mind,
    // since saved projects hold the slider's number.
    EXPECT_DOUBLE_EQ(state["input"]["camera"]["exposure"]["compensation"].get<double>(), 0.25);
    EXPECT_DOUBLE_EQ(state["input"]["wb"]["temperature"]["value"].get<double>(), -40);
    EXPECT_DOUBLE_EQ(state["input"]["wb"]["tint"]["value"].get<double>(), 15);
    EXPECT_TRUE(state["film"]["compression_enabled"].get<bool>());

    // A source id that names no stream selects the default stream.
    ASSERT_EQ(host->set_string("inputSource", "no_such_space"), kOfxStatOK);
    // The same document is overwritten by a new render. The unknown id must not keep the stream
    // chosen before it, rec_2020_g22, in force.
    state = render_state(*host);
    EXPECT_EQ(state["input"]["space.id"], "rec_709_g22");
}

// ---- overlay and environment -----------------------------------------------------------------

TEST(HalationPlugin, NoVignetteToolMeansNoOverlayInstance) {
    // The bundle declares an overlay in this build too, so a host may try to create one. Without
    // the vignette's parameters there is nothing to draw or drag, and the create action has to
    // answer with something other than OK.
    auto host = started();
    ASSERT_TRUE(host->has_overlay());
    EXPECT_NE(host->overlay_create(), kOfxStatOK);
}

// The plug-in lives in the host's own process, so a QT_SCALE_FACTOR set there would reach the
// host's windows as well; it is meant for the helper programs only. The test relies on being
// started without that variable.
TEST(HalationPlugin, RendersLeaveTheHostEnvironmentAlone) {
    auto host = started();
    render_state(*host);
    ASSERT_EQ(host->press_button("allDisableButton"), kOfxStatOK);
    EXPECT_EQ(std::getenv("QT_SCALE_FACTOR"), nullptr);
    // The instance is destroyed first, and only then are the allocations counted: memory still
    // held by a living instance would be no mistake.
    EXPECT_EQ(host->destroy_instance(), kOfxStatOK);
    EXPECT_EQ(host->outstanding_allocations(), 0);
}

// ---- vignette-centre overlay (test build with the two vignette parameters) -------------------

namespace {

// The two parameters the overlay writes during a drag: the centre itself, and a hidden flag that
// is raised while the pen is down. The tests look for these names in the log.
const char* kPosition = "vignettePosition";
const char* kFlag = "vignettePositionInteraction";

// Makes a host with a 200 x 100 project, a size whose half widths of 100 and 50 keep the expected
// coordinates simple. The check inside is an EXPECT because ASSERT returns without a value, which
// a function with a result cannot do.
std::unique_ptr<Host> overlay_host() {
    auto host = started(KOPRAVEL_INPUT_TEST_BUNDLE);
    host->set_project_size(200, 100);
    EXPECT_TRUE(host->has_overlay());
    return host;
}

}  // namespace

// The centre is stored in units of half the project, with 0 in the middle and -1 and 1 at the
// edges.
TEST(PositionOverlay, PenPositionsMapOntoTheProject) {
    auto host = overlay_host();
    ASSERT_EQ(host->overlay_create(), kOfxStatOK) << host->log().dump();
    // With a 200 x 100 project x = px / 100 - 1 and y = py / 50 - 1. The pen at (150, 25) gives
    // 1.5 - 1 = 0.5 and 0.5 - 1 = -0.5.
    const struct {
        double px, py, x, y;
    } cases[] = {{100, 50, 0, 0}, {0, 0, -1, -1}, {200, 100, 1, 1}, {150, 25, 0.5, -0.5}};
    for (const auto& c : cases) {
        // Pressing alone already moves the centre, without any motion. Each press is released
        // before the next, since a press opens a drag and its edit block.
        ASSERT_EQ(host->overlay_pen_down(c.px, c.py), kOfxStatOK);
        EXPECT_DOUBLE_EQ(host->get_double2d(kPosition).x, c.x);
        EXPECT_DOUBLE_EQ(host->get_double2d(kPosition).y, c.y);
        ASSERT_EQ(host->overlay_pen_up(c.px, c.py), kOfxStatOK);
    }
}

// Presses at (100, 50), moves to (120, 60) and (140, 70), and lets go far outside the project. The
// writes are therefore (0, 0), (0.2, 0.2), (0.4, 0.4), and on release (0.4, 0.4) once more: the
// place of the release itself, (300, 300), does not count.
TEST(PositionOverlay, ADragIsOneEditBlockWithTheFlagUpWhileMoving) {
    auto host = overlay_host();
    ASSERT_EQ(host->overlay_create(), kOfxStatOK);
    host->log().clear();
    ASSERT_EQ(host->overlay_pen_down(100, 50), kOfxStatOK);
    ASSERT_EQ(host->overlay_pen_motion(120, 60), kOfxStatOK);
    ASSERT_EQ(host->overlay_pen_motion(140, 70), kOfxStatOK);
    ASSERT_EQ(host->overlay_pen_up(300, 300), kOfxStatOK);  // release writes the last drag value

    std::vector<std::string> sequence;  // edit blocks, flag and position writes, in order
    // Keeps the edit blocks and the plug-in's writes to the two overlay parameters, and drops all
    // other events, so that the fixed places checked below do not shift when something else is
    // logged.
    for (const auto& e : host->log().events()) {
        if (e.kind == "edit_begin" || e.kind == "edit_end") sequence.push_back(e.kind);
        if (e.kind == "param_set" && e.object == "plugin" &&
            (e.name == kPosition || e.name == kFlag))
            sequence.push_back(e.name + "=" + e.value);
    }
    // Eight entries: begin, flag, three positions, flag, position, end. ASSERT, because the places
    // up to 7 are read next.
    ASSERT_EQ(sequence.size(), 8u) << host->log().dump();
    EXPECT_EQ(sequence[0], "edit_begin");
    // rfind with start 0 can match only at the very beginning, so this asks whether the entry
    // starts with the flag's name. The text logged for the value is left open.
    EXPECT_EQ(sequence[1].rfind(std::string(kFlag) + "=", 0), 0u);  // flag up
    for (int k : {2, 3, 4}) EXPECT_EQ(sequence[k].rfind(kPosition, 0), 0u) << sequence[k];
    EXPECT_EQ(sequence[5].rfind(std::string(kFlag) + "=", 0), 0u);  // flag down
    EXPECT_EQ(sequence[6].rfind(kPosition, 0), 0u);
    EXPECT_EQ(sequence[6], sequence[4]);  // the final write repeats the last drag position
    EXPECT_EQ(sequence[7], "edit_end");
    // After the release the flag is down again. If it stayed up, the state would go on reporting a
    // drag in progress.
    EXPECT_FALSE(host->get_bool(kFlag));
    EXPECT_DOUBLE_EQ(host->get_double2d(kPosition).x, 0.4);
    EXPECT_DOUBLE_EQ(host->get_double2d(kPosition).y, 0.4);
}

// Motion and release without a press before them. Any answer but OK tells the host that the
// overlay did not take the event, and nothing may be written: a stray edit_end would close a block
// that was never opened.
TEST(PositionOverlay, PenUpWithoutADragChangesNothing) {
    auto host = overlay_host();
    ASSERT_EQ(host->overlay_create(), kOfxStatOK);
    host->log().clear();
    EXPECT_NE(host->overlay_pen_motion(10, 10), kOfxStatOK);
    EXPECT_NE(host->overlay_pen_up(10, 10), kOfxStatOK);
    EXPECT_EQ(host->log().count("param_set"), 0u);
    EXPECT_EQ(host->log().count("edit_end"), 0u);
    EXPECT_DOUBLE_EQ(host->get_double2d(kPosition).x, 0);
}

// A host can take the focus away with the pen still down, and then no release follows. The overlay
// has to finish the drag by itself: flag down, edit block closed, picture redrawn. The position
// stays where the last event put it.
TEST(PositionOverlay, LosingFocusMidDragDropsTheFlagAndClosesTheEditBlock) {
    auto host = overlay_host();
    ASSERT_EQ(host->overlay_create(), kOfxStatOK);
    ASSERT_EQ(host->overlay_pen_down(50, 50), kOfxStatOK);
    // Cleared after the press, so the flag going up and the edit_begin are not counted, only what
    // losing the focus brings about.
    host->log().clear();
    ASSERT_EQ(host->overlay_lose_focus(), kOfxStatOK);
    EXPECT_TRUE(plugin_sets(*host, kPosition).empty());
    ASSERT_EQ(plugin_sets(*host, kFlag).size(), 1u);
    EXPECT_FALSE(host->get_bool(kFlag));
    // An edit block left open would gather the user's later edits into the same undo step.
    EXPECT_EQ(host->log().count("edit_end"), 1u);
    EXPECT_EQ(host->log().count("redraw"), 1u);
    // The drag is over: a later release writes nothing.
    host->log().clear();
    EXPECT_NE(host->overlay_pen_up(10, 10), kOfxStatOK);
    EXPECT_EQ(host->log().count("param_set"), 0u);
}

// Three cases in which the overlay has to keep its hands off: the host draws a handle of its own
// for the position, the position is hidden, or it is disabled. A host handle and the overlay both
// acting on one drag would write the same parameter twice.
TEST(PositionOverlay, StaysPassiveForHostHandlesAndHiddenOrDisabledPositions) {
    {
        auto host = overlay_host();
        // This property is set before the overlay is created. The overlay is still created without
        // complaint and only lets the pen events pass.
        host->param(kPosition).set_int(kOfxParamPropHasHostOverlayHandle, 1);
        ASSERT_EQ(host->overlay_create(), kOfxStatOK);
        EXPECT_NE(host->overlay_pen_down(100, 50), kOfxStatOK);
        EXPECT_EQ(host->log().count("param_set", kPosition), 0u);
    }
    for (const char* property : {kOfxParamPropSecret, kOfxParamPropEnabled}) {
        SCOPED_TRACE(property);
        auto host = overlay_host();
        ASSERT_EQ(host->overlay_create(), kOfxStatOK);
        // Set after the overlay exists, so the overlay has to look at the property when the pen
        // event comes and not just once at its creation. Hidden means secret is 1, disabled means
        // enabled is 0, hence the two different numbers.
        host->param(kPosition).set_int(property,
                                       std::string(property) == kOfxParamPropSecret ? 1 : 0);
        host->log().clear();
        EXPECT_NE(host->overlay_pen_down(100, 50), kOfxStatOK);
        // With the press refused, no drag was started, so the motion and the release have to be
        // refused as well.
        EXPECT_NE(host->overlay_pen_motion(120, 50), kOfxStatOK);
        EXPECT_NE(host->overlay_pen_up(120, 50), kOfxStatOK);
        EXPECT_EQ(host->log().count("param_set"), 0u);
    }
}

// ---- Grain, Bloom, Vignette and Blur (on the full-engine test build) -------------------------

namespace {

// The tests of the look and motion tools need this build: the delivered bundle describes the Input
// and Halation tools and the common options only.
std::unique_ptr<Host> look_host() { return started(KOPRAVEL_FULL_ENGINE_BUNDLE); }

// Like packaged_halation, but for any tool whose index holds a "film" section. It reads from the
// halation bundle because the test installation links to that bundle's Resources, so the host
// under test and this function see the same files, also when the host runs the full engine.
json packaged(const std::string& tool, const std::string& id) {
    std::ifstream file(std::string(KOPRAVEL_HALATION_BUNDLE) + "/Contents/Resources/profiles/" +
                       tool + "/index_film.json");
    const json doc = json::parse(file);
    for (const auto& item : doc["film"]["profiles"])
        if (item["id"] == id) return item["profile"];
    // The test is marked as failed here, and the caller goes on with a null value.
    ADD_FAILURE() << "no packaged " << tool << " profile " << id;
    return {};
}

}  // namespace

// Every parameter of the look and motion tools, in the order each group is described, with its
// kind, labels, hint, parent, default, range and increment.
TEST(LookToolsDescribe, EveryParameterAsTheToolsDefineIt) {
    auto host = look_host();
    // One row for each parameter. Integer rows carry a NaN increment, since no increment is
    // checked for them, and a null hint skips that check. `secret` and `long_label` have defaults,
    // so only the rows that differ need to spell them out.
    struct Row {
        const char* name;
        const char* type;
        const char* label;
        const char* hint;                 // null: none
        double def, min, max, increment;  // NaN: not a number parameter
        bool secret = false;
        const char* long_label = nullptr;  // null: the label
    };
    const double n = std::nan("");
    // The rows are listed in the order in which the tool describes them, and that order is
    // checked. `before` names parameters that another tool has put into the same group earlier.
    struct Group {
        const char* name;
        const char* label;
        const char* long_label;
        const char* hint;
        std::vector<Row> rows;
        // Another tool's parameters described into the same group before these rows.
        std::vector<std::string> before = {};
    };
    // The numbers are those of describe. On an instance the packaged profiles replace the defaults
    // of the parameters they control, so a difference between this table and an instance is to be
    // expected.
    const Group groups[] = {
        {"grainGroup",
         "Film Grain",
         "Film Grain Emulation",
         "Film Grain",
         {
             {"grainProfileSelector", kOfxParamTypeStrChoice, "Profile",
              "Choose Film Grain Profile", n, n, n, n},
             {"grainSizeScale", kOfxParamTypeDouble, "Size", "Apply Grain Size", 1, 1, 48, 0.01},
             {"grainAmount", kOfxParamTypeDouble, "Amount", "Apply Total Grain Amount", 20, 0, 100,
              1},
             {"grainResolutionFactor", kOfxParamTypeDouble, "Film Resolution",
              "Apply Total Film Resolution", 75, 0, 100, 0.1},
             {"grainShadows", kOfxParamTypeDouble, "Shadows", "Apply Grain Shadows Amount", 50, 0,
              100, 1},
             {"grainMidtones", kOfxParamTypeDouble, "Midtones", "Apply Grain Midtones Amount", 75,
              0, 100, 1},
             {"grainHighlights", kOfxParamTypeDouble, "Highlights", "Apply Grain Highlights Amount",
              50, 0, 100, 1},
             {"grainColorAmount", kOfxParamTypeDouble, "Chroma", "Apply Grain Chroma Amount", 50, 0,
              100, 1},
             {"grainResolutionType", kOfxParamTypeChoice, "Film Type", nullptr, 0, n, n, n},
             {"grainTypeGenerator", kOfxParamTypeChoice, "Mode", nullptr, 0, n, n, n},
             {"grainClusterSize", kOfxParamTypeDouble, "Uniformity",
              "Apply Grain Uniformity Amount", 1.6, 0.4, 3.0, 0.001, true},
             {"grainIsClustered", kOfxParamTypeBoolean, "Clustered", nullptr, 1, n, n, n, true},
             {"grainEnabled", kOfxParamTypeBoolean, "Enabled", nullptr, 1, n, n, n},
         }},
        {"bloomGroup",
         "Bloom",
         "Bloom",
         "Bloom",
         {
             {"bloomProfileSelector", kOfxParamTypeStrChoice, "Profile", "Choose Bloom Profile", n,
              n, n, n},
             {"bloomHighlightsThreshold", kOfxParamTypeDouble, "Highlights",
              "Apply Highlights Threshold", 80, 0, 100, 1},
             {"bloomFalloff", kOfxParamTypeDouble, "Source Limiter", "Apply Source Limiter Level",
              30, 0, 100, 1},
             {"bloomDetails", kOfxParamTypeDouble, "Details", "Apply Details Filter", 50, 0, 100,
              1},
             {"bloomDiffusionDepth", kOfxParamTypeDouble, "Diffusion", "Apply Diffusion Depth", 70,
              0, 100, 1},
             {"bloomAmplifyBrightness", kOfxParamTypeDouble, "Amplify",
              "Apply Amplify Emitter Brightness", 50, 0, 100, 1},
             {"bloomLightsMaskLevel", kOfxParamTypeDouble, "Save Lights", "Apply Save Lights Level",
              100, 0, 100, 1},
             {"bloomSaturation", kOfxParamTypeDouble, "Saturation", "Apply Bloom Saturation Level",
              100, 0, 100, 1},
             {"bloomImpact", kOfxParamTypeDouble, "Impact", "Apply Bloom Impact", 60, 0, 100, 1},
             {"bloomMaskMode", kOfxParamTypeBoolean, "Mask Mode", nullptr, 0, n, n, n},
             {"bloomCorrectionEnabled", kOfxParamTypeBoolean, "Enabled", nullptr, 0, n, n, n},
         }},
        {"vignetteGroup",
         "Vignette",
         "Vignette",
         "Vignette",
         {
             {"vignetteExposure", kOfxParamTypeDouble, "Exposure", "Apply Vignette Exposure", -0.25,
              -2, 2, 1},
             {"vignetteGradientSize", kOfxParamTypeDouble, "Size", "Apply Vignette Size", 50, 0,
              100, 1},
             {"vignetteGradientFeather", kOfxParamTypeDouble, "Feather", "Apply Vignette Feather",
              100, 0, 100, 1},
             {"vignettePositionInteraction", kOfxParamTypeBoolean, "Interaction", nullptr, 0, n, n,
              n, true},
             {"vignetteRatio", kOfxParamTypeDouble, "Aspect Ratio", "Apply Vignette Aspect Ratio",
              0, -100, 100, 1},
             {"vignettePosition", kOfxParamTypeDouble2D, "Center", "Position of Vignette Center", n,
              n, n, n},
             {"vignetteMaskMode", kOfxParamTypeBoolean, "Mask Mode", nullptr, 0, n, n, n},
             {"vignetteEnabled", kOfxParamTypeBoolean, "Enabled", nullptr, 0, n, n, n},
         }},
        {"blurGroup",
         "Blur",
         "Blur",
         "Blur",
         {
             {"blurRRadius", kOfxParamTypeDouble, "Red Radius", "Apply Blur Red Channel", 4, 0, 120,
              1},
             {"blurGRadius", kOfxParamTypeDouble, "Green Radius", "Apply Blur Green Channel", 4, 0,
              120, 1},
             {"blurBRadius", kOfxParamTypeDouble, "Blue Radius", "Apply Blur Blue Channel", 4, 0,
              120, 1},
             {"blurGang", kOfxParamTypeBoolean, "Gang", nullptr, 1, n, n, n},
             {"blurEnabled", kOfxParamTypeBoolean, "Enabled", nullptr, 0, n, n, n},
             {"blurLegacy", kOfxParamTypeBoolean, "Legacy", nullptr, 0, n, n, n},
         },
         // Film Expand names its group "blurGroup" as well and is described first.
         {"blackPoint", "whitePoint", "colorMode", "expandEnabled"}},
        {"filmBreath",
         "Film Breath",
         "Film Breath",
         "Film Breath",
         {
             {"filmBreathProfileSelector", kOfxParamTypeStrChoice, "Profile",
              "Choose Film Breath profile", n, n, n, n},
             {"filmBreathPeriod", kOfxParamTypeInteger, "Period", "Breath Duration In Frames", 3, 1,
              120, n},
             {"filmBreathExposure", kOfxParamTypeDouble, "Exposure", "Exposure Breath", 10, 0, 100,
              1},
             {"filmBreathContrast", kOfxParamTypeDouble, "Tonal Contrast", "Tonal Contrast Breath",
              10, 0, 100, 1},
             {"filmBreathColor", kOfxParamTypeDouble, "Color", "Color Breath", 10, 0, 100, 1},
             {"filmBreathImpact", kOfxParamTypeDouble, "Impact", "Total Impact Breath", 100, 0, 100,
              1},
             {"filmBreathEnabled", kOfxParamTypeBoolean, "Enabled", nullptr, 0, n, n, n},
         }},
        {"gateWeave",
         "Gate Weave",
         "Gate Weave",
         "Gate Weave",
         {
             {"gateWeaveProfileSelector", kOfxParamTypeStrChoice, "Profile",
              "Choose Gate Weave profile", n, n, n, n},
             {"gateWeavePeriod", kOfxParamTypeInteger, "Period", "Gate Weave Duration In Frames", 3,
              1, 120, n},
             {"gateWeaveOffset_x", kOfxParamTypeDouble, "Translation X",
              "Horizontal translation Gate Weave Impact", 10, 0, 100, 1},
             {"gateWeaveOffset_y", kOfxParamTypeDouble, "Translation Y",
              "Vertical translation Gate Weave Impact", 10, 0, 100, 1},
             {"gateWeaveRotate", kOfxParamTypeDouble, "Rotation", "Rotation Gate Weave Impact", 5,
              0, 100, 1},
             {"gateWeaveImpact", kOfxParamTypeDouble, "Impact", "Total Impact Gate Weave", 100, 0,
              100, 1},
             {"gateWeaveKeepSize", kOfxParamTypeBoolean, "Auto Zoom", nullptr, 1, n, n, n, false,
              "Zoom and Keep Source Size"},
             {"gateWeaveEnabled", kOfxParamTypeBoolean, "Enabled", nullptr, 0, n, n, n},
         }},
    };
    const auto names = host->param_names();
    std::vector<std::string> group_order;
    for (const auto& g : groups) {
        SCOPED_TRACE(g.name);
        Props group = host->param_descriptor(g.name);
        ASSERT_TRUE(group.valid());
        EXPECT_EQ(group.str(kOfxPropLabel), g.label);
        EXPECT_EQ(group.str(kOfxParamPropHint), g.hint);
        EXPECT_EQ(group.str(kOfxPropShortLabel), g.long_label);
        EXPECT_EQ(group.str(kOfxPropLongLabel), g.long_label);
        // Collects the group's children in the host's order and compares them with `before`
        // followed by the rows. For "blurGroup" that means the four parameters of Film Expand and
        // then the six of Blur; a parameter that slipped into another group is missed in one list
        // and found too many in the other.
        std::vector<std::string> in_group, expected = g.before;
        for (const auto& name : names)
            if (host->param_descriptor(name).str(kOfxParamPropParent) == g.name)
                in_group.push_back(name);
        for (const auto& row : g.rows) expected.push_back(row.name);
        EXPECT_EQ(in_group, expected);
        group_order.push_back(g.name);
        for (const auto& row : g.rows) {
            SCOPED_TRACE(row.name);
            Props p = host->param_descriptor(row.name);
            ASSERT_TRUE(p.valid());
            EXPECT_EQ(p.str(kOfxParamPropType), row.type);
            EXPECT_EQ(p.str(kOfxPropLabel), row.label);
            // The centre has a label only.
            if (std::string(row.name) != "vignettePosition") {
                // The short label follows the long one. Auto Zoom is the row where they differ
                // from the label: it shows "Auto Zoom" but has "Zoom and Keep Source Size" as its
                // longer text.
                const char* long_label = row.long_label ? row.long_label : row.label;
                EXPECT_EQ(p.str(kOfxPropShortLabel), long_label);
                EXPECT_EQ(p.str(kOfxPropLongLabel), long_label);
            }
            if (row.hint) {
                EXPECT_EQ(p.str(kOfxParamPropHint), row.hint);
            }
            EXPECT_EQ(p.integer(kOfxParamPropSecret), row.secret ? 1 : 0);
            const std::string type = row.type;
            if (type == kOfxParamTypeDouble) {
                EXPECT_DOUBLE_EQ(p.dbl(kOfxParamPropDefault), row.def);
                EXPECT_DOUBLE_EQ(p.dbl(kOfxParamPropMin), row.min);
                EXPECT_DOUBLE_EQ(p.dbl(kOfxParamPropMax), row.max);
                EXPECT_DOUBLE_EQ(p.dbl(kOfxParamPropDisplayMin), row.min);
                EXPECT_DOUBLE_EQ(p.dbl(kOfxParamPropDisplayMax), row.max);
                // The tolerance is far smaller than the error of single precision: 0.01 passed
                // through a float would be off by about 2e-10 and fail.
                EXPECT_NEAR(p.dbl(kOfxParamPropIncrement), row.increment, 1e-12);
                EXPECT_EQ(p.str(kOfxParamPropDoubleType), kOfxParamDoubleTypeScale);
                EXPECT_EQ(p.integer(kOfxParamPropEvaluateOnChange), 1);
            } else if (type == kOfxParamTypeInteger) {
                // The table holds doubles throughout, and the whole numbers in it convert to int
                // without loss.
                EXPECT_EQ(p.integer(kOfxParamPropDefault), int(row.def));
                EXPECT_EQ(p.integer(kOfxParamPropMin), int(row.min));
                EXPECT_EQ(p.integer(kOfxParamPropMax), int(row.max));
                EXPECT_EQ(p.integer(kOfxParamPropDisplayMin), int(row.min));
                EXPECT_EQ(p.integer(kOfxParamPropDisplayMax), int(row.max));
                EXPECT_EQ(p.integer(kOfxParamPropEvaluateOnChange), 1);
            } else if (type == kOfxParamTypeBoolean) {
                EXPECT_EQ(p.integer(kOfxParamPropDefault), int(row.def));
                EXPECT_EQ(p.integer(kOfxParamPropEvaluateOnChange), 1);
            } else if (type == kOfxParamTypeChoice) {
                // For a plain choice the default is an index into its options. The options
                // themselves and the hint built from them are compared further down.
                EXPECT_EQ(p.integer(kOfxParamPropDefault), int(row.def));
                EXPECT_EQ(p.integer(kOfxParamPropAnimates), 0);
            } else if (type == kOfxParamTypeStrChoice) {
                EXPECT_EQ(p.integer(kOfxParamPropAnimates), 0);
                EXPECT_EQ(p.str(kOfxParamPropScriptName), row.name);
            }
        }
    }
    // The switches that the host must not animate.
    for (const char* name : {"grainEnabled", "bloomMaskMode", "bloomCorrectionEnabled",
                             "vignetteEnabled", "blurGang", "blurEnabled", "blurLegacy",
                             "filmBreathEnabled", "gateWeaveKeepSize", "gateWeaveEnabled"})
        EXPECT_EQ(host->param_descriptor(name).integer(kOfxParamPropAnimates), 0) << name;
    // The check boxes whose animation stays on: the hidden clustering and centre-drag flag, and
    // the vignette's mask view.
    for (const char* name : {"grainIsClustered", "vignettePositionInteraction", "vignetteMaskMode"})
        EXPECT_EQ(host->param_descriptor(name).integer(kOfxParamPropAnimates), 1) << name;
    // Groups come in the tools' describe order: the Blur group where Film Expand, described
    // first, made it, then Grain, Halation, Bloom and Vignette.
    std::vector<std::string> described;
    // Picks five groups out of the host's list without changing their order. "blurGroup" has to
    // appear once, although two tools describe parameters into it.
    for (const auto& name : names)
        if (name == "grainGroup" || name == "halationGroup" || name == "bloomGroup" ||
            name == "vignetteGroup" || name == "blurGroup")
            described.push_back(name);
    EXPECT_EQ(described, (std::vector<std::string>{"blurGroup", "grainGroup", "halationGroup",
                                                   "bloomGroup", "vignetteGroup"}));
    EXPECT_EQ(host->param_descriptor("blurGroup").integer(kOfxParamPropGroupOpen), 1);

    // The options are compared as whole lists because the state holds their index: exchanging two
    // texts would change the meaning of every saved project.
    Props type = host->param_descriptor("grainResolutionType");
    EXPECT_EQ(type.strings(kOfxParamPropChoiceOption),
              (std::vector<std::string>{"Negative", "Positive"}));
    Props mode = host->param_descriptor("grainTypeGenerator");
    EXPECT_EQ(mode.strings(kOfxParamPropChoiceOption),
              (std::vector<std::string>{"Analogue", "Noise"}));
    // The hint names each option once, after a blank line ("Mode" relabels its options).
    EXPECT_EQ(mode.str(kOfxParamPropHint),
              "Generator Mode\n\nAnalogue: Analogue Grain\nNoise: Noise Grain");
    // Here the options have no second wording, so each line of the hint repeats the option's own
    // text.
    EXPECT_EQ(type.str(kOfxParamPropHint), "Film Type\n\nNegative: Negative\nPositive: Positive");
    // The centre is a position on the picture, and its default is given in normalised coordinates,
    // so it means the same place whatever the size of the project.
    Props centre = host->param_descriptor("vignettePosition");
    EXPECT_EQ(centre.str(kOfxParamPropDoubleType), kOfxParamDoubleTypeXYAbsolute);
    EXPECT_EQ(centre.str(kOfxParamPropDefaultCoordinateSystem), kOfxParamCoordinatesNormalised);
}

// A new instance selects each tool's default packaged profile and hides the sliders it
// controls; the render takes the whole profile, with Amount (grain) and Amplify (bloom) on top.
TEST(LookTools, PackagedBloomAndGrainProfilesApplyAsHalationsDo) {
    auto host = look_host();
    // Both tools choose a packaged profile by themselves in a new instance, independently of the
    // halation profile.
    EXPECT_EQ(host->get_string("grainProfileSelector"), "fine_35mm");
    EXPECT_EQ(host->get_string("bloomProfileSelector"), "soft_bloom");
    const json grain = packaged("grain", "fine_35mm");
    const json bloom = packaged("bloom", "soft_bloom");
    // The default on the instance is the profile's number. At describe the same slider has 50.
    EXPECT_DOUBLE_EQ(host->param("grainShadows").dbl(kOfxParamPropDefault),
                     grain["shadows"]["value"].get<double>());
    // All that a profile controls is hidden, the two plain choices of the grain included.
    for (const char* name :
         {"grainResolutionFactor", "grainSizeScale", "grainShadows", "grainMidtones",
          "grainHighlights", "grainColorAmount", "grainResolutionType", "grainTypeGenerator",
          "bloomHighlightsThreshold", "bloomFalloff", "bloomImpact", "bloomDetails",
          "bloomDiffusionDepth", "bloomLightsMaskLevel", "bloomSaturation"})
        EXPECT_TRUE(secret(*host, name)) << name;
    // What stays visible acts on top of the profile: the amount of the grain, the bloom's
    // amplification, and the switches.
    for (const char* name : {"grainAmount", "grainEnabled", "grainProfileSelector",
                             "bloomAmplifyBrightness", "bloomMaskMode", "bloomCorrectionEnabled"})
        EXPECT_FALSE(secret(*host, name)) << name;

    ASSERT_EQ(host->set_double("grainAmount", 33), kOfxStatOK);
    ASSERT_EQ(host->set_double("bloomAmplifyBrightness", 12), kOfxStatOK);
    ASSERT_EQ(host->set_bool("bloomCorrectionEnabled", true), kOfxStatOK);
    // Kept as a named value, because `g` and `b` below are references into it.
    const json state = render_state(*host);
    const json& g = state.at("grain_options");
    EXPECT_DOUBLE_EQ(g["amount"]["value"].get<double>(), 33);
    EXPECT_DOUBLE_EQ(g["midtones"]["value"].get<double>(),
                     grain["midtones"]["value"].get<double>());
    EXPECT_DOUBLE_EQ(g["canvas_size"]["width"].get<double>(),
                     grain["canvas_size"]["width"].get<double>());
    EXPECT_TRUE(g["enabled"].get<bool>());
    const json& b = state.at("bloom_options");
    // Bloom's Amplify ends up one level deeper than the other members, inside the record's own
    // "bloom" object.
    EXPECT_DOUBLE_EQ(b["bloom"]["brightness_amplify"]["value"].get<double>(), 12);
    EXPECT_DOUBLE_EQ(b["impact"]["value"].get<double>(), bloom["impact"]["value"].get<double>());
    EXPECT_TRUE(b["enabled"].get<bool>());

    // Picking the other grain profile sets the sliders (keys of Amount are kept), "Custom"
    // shows them and the render reads them, the two choices as their index.
    ASSERT_EQ(host->set_double_key("grainAmount", 5, 40), kOfxStatOK);
    // The key on Amount is in place before the log is cleared, so any deletion found below comes
    // from choosing the profile.
    host->log().clear();
    ASSERT_EQ(host->set_string("grainProfileSelector", "coarse_16mm"), kOfxStatOK);
    const json coarse = packaged("grain", "coarse_16mm");
    EXPECT_DOUBLE_EQ(host->get_double("grainSizeScale"), coarse["scale"]["value"].get<double>());
    // Amount is the user's own setting on top of a profile, so its animation survives. Size is set
    // by the profile, and a key left on it would go on overriding the profile's number.
    EXPECT_EQ(host->log().find("param_key_delete", "grainAmount").size(), 0u);
    EXPECT_EQ(host->log().find("param_key_delete", "grainSizeScale").size(), 1u);
    ASSERT_EQ(host->set_string("grainProfileSelector", "custom"), kOfxStatOK);
    EXPECT_FALSE(secret(*host, "grainSizeScale"));
    // Possible only after the step to "custom": under a packaged profile the render takes the mode
    // from the profile and not from this choice.
    ASSERT_EQ(host->set_choice("grainTypeGenerator", 1), kOfxStatOK);
    ASSERT_EQ(host->set_double("grainShadows", 7), kOfxStatOK);
    const json custom = render_state(*host).at("grain_options");
    // The choice travels as its index, and 1 is "Noise", the second option.
    EXPECT_EQ(custom["type"].get<int>(), 1);
    EXPECT_DOUBLE_EQ(custom["shadows"]["value"].get<double>(), 7);

    // Enabled off greys out Mask Mode; "Disable All Tools" switches both tools off.
    ASSERT_EQ(host->set_bool("bloomCorrectionEnabled", false), kOfxStatOK);
    EXPECT_EQ(host->param("bloomMaskMode").integer(kOfxParamPropEnabled), 0);
    // Bloom is off already when the button is pressed and has to stay off; the grain is still on
    // and has to be switched off.
    ASSERT_EQ(host->press_button("allDisableButton"), kOfxStatOK);
    EXPECT_FALSE(host->get_bool("grainEnabled"));
    const json off = render_state(*host);
    EXPECT_FALSE(off["grain_options"]["enabled"].get<bool>());
    EXPECT_FALSE(off["bloom_options"]["enabled"].get<bool>());
}

// The motion tools' presets: a new instance selects each tool's default packaged profile and
// hides the parameters it controls; the render takes the whole profile with Impact and Enabled
// on top (the record's presence stays the plug-in's); another profile sets the controlled
// parameters (their keys deleted, Impact's kept), "Custom" shows them and the render reads them,
// and "Disable All Tools" stops both (no shift, no zoom).
TEST(LookTools, PackagedFilmBreathAndGateWeaveProfilesApplyAsHalationsDo) {
    // `path` leads to the same member in the packaged profile and in the render state, so the two
    // can be compared without a second table.
    struct Controlled {
        const char* param;
        std::vector<std::string> path;  // in the profile record and the render state
    };
    // Parameter names are put together from the prefix: "filmBreath" and "Impact" give
    // filmBreathImpact. `tool` does double duty, as the folder of the profiles and as the name of
    // the record in the dump.
    struct MotionTool {
        const char* tool;  // profile folder and state record
        std::string prefix;
        const char *default_id, *other_id;
        std::vector<Controlled> controlled;
    };
    // Impact is kept apart from the controlled parameters because no profile sets it: the render
    // always takes it from the slider.
    const std::vector<std::string> impact = {"impact", "value"};
    const MotionTool tools[] = {
        {"film_breath",
         "filmBreath",
         "gentle_breath",
         "old_print",
         {{"filmBreathPeriod", {"period"}},
          {"filmBreathExposure", {"exposure", "impact", "value"}},
          {"filmBreathContrast", {"contrast", "impact", "value"}},
          {"filmBreathColor", {"color", "impact", "value"}}}},
        {"gate_weave",
         "gateWeave",
         "steady_gate",
         "worn_projector",
         {{"gateWeaveKeepSize", {"auto_zoom"}},
          {"gateWeavePeriod", {"period"}},
          {"gateWeaveOffset_x", {"translate_curve_x", "impact", "value"}},
          {"gateWeaveOffset_y", {"translate_curve_y", "impact", "value"}},
          {"gateWeaveRotate", {"rotate", "impact", "value"}}}},
    };
    auto host = look_host();
    // A parameter's value (or default) as a number, whatever its kind.
    const auto number = [&](const std::string& name, bool default_value) {
        // The controlled parameters are of three kinds, and each kind has its own getter and its
        // own type of default. Whatever is neither a double nor an integer is read as a check box,
        // which here is Auto Zoom.
        Props p = host->param(name);
        const std::string type = p.str(kOfxParamPropType);
        if (type == kOfxParamTypeDouble)
            return default_value ? p.dbl(kOfxParamPropDefault) : host->get_double(name);
        if (type == kOfxParamTypeInteger)
            return double(default_value ? p.integer(kOfxParamPropDefault) : host->get_int(name));
        return double(default_value ? p.integer(kOfxParamPropDefault) : host->get_bool(name));
    };
    // Both tools go through the same steps on one host, one after the other, so the second also
    // runs with the first one's edits in place.
    for (const auto& t : tools) {
        SCOPED_TRACE(t.tool);
        const std::string selector = t.prefix + "ProfileSelector";
        const json chosen = packaged(t.tool, t.default_id);
        const json other = packaged(t.tool, t.other_id);
        EXPECT_EQ(host->get_string(selector), t.default_id);
        for (const auto& c : t.controlled) {
            EXPECT_TRUE(secret(*host, c.param)) << c.param;
            // The instance's default and not its value, as for halation: a reset in the host
            // returns to the profile.
            EXPECT_DOUBLE_EQ(number(c.param, true), number_at(chosen, c.path)) << c.param;
        }
        for (const std::string suffix : {"Impact", "Enabled", "ProfileSelector"})
            EXPECT_FALSE(secret(*host, t.prefix + suffix)) << suffix;

        ASSERT_EQ(host->set_double(t.prefix + "Impact", 40), kOfxStatOK);
        ASSERT_EQ(host->set_bool(t.prefix + "Enabled", true), kOfxStatOK);
        json dump = render_dump(*host);
        // Presence depends on the build's tools and not on the switch. A profile is a whole
        // record, and taking it over must not carry its own idea of presence along.
        EXPECT_TRUE(dump.at("present").at(t.tool).get<bool>());
        json record = dump.at("state").at(t.tool);
        for (const auto& c : t.controlled)
            EXPECT_DOUBLE_EQ(number_at(record, c.path), number_at(chosen, c.path)) << c.param;
        // No parameter exists for the length, so finding the profile's number here shows that the
        // profile is taken as a whole.
        EXPECT_EQ(record.at("length"), chosen.at("length"));
        EXPECT_DOUBLE_EQ(number_at(record, impact), 40);
        EXPECT_TRUE(record.at("enabled").get<bool>());

        // The other profile: the controlled parameters take its values, their keys cleared;
        // Impact keeps its keys.
        ASSERT_EQ(host->set_double_key(t.prefix + "Impact", 5, 70), kOfxStatOK);
        // Cleared after the key on Impact was set, so that the deletions counted are those of the
        // profile change.
        host->log().clear();
        ASSERT_EQ(host->set_string(selector, t.other_id), kOfxStatOK);
        for (const auto& c : t.controlled) {
            EXPECT_DOUBLE_EQ(number(c.param, false), number_at(other, c.path)) << c.param;
            EXPECT_EQ(host->log().find("param_key_delete", c.param).size(), 1u) << c.param;
        }
        EXPECT_EQ(host->log().find("param_key_delete", t.prefix + "Impact").size(), 0u);
        // Rendered at 5, the time of the key on Impact, which therefore reads 70 and not the 40
        // set earlier. controlled[1] is the exposure for film breath and the period for gate
        // weave, so one member of each kind is followed into the state.
        record = render_state(*host, 5).at(t.tool);
        EXPECT_DOUBLE_EQ(number_at(record, t.controlled[1].path),
                         number_at(other, t.controlled[1].path));
        EXPECT_DOUBLE_EQ(number_at(record, impact), 70);

        // "Custom" shows the parameters and the render reads them.
        ASSERT_EQ(host->set_string(selector, "custom"), kOfxStatOK);
        for (const auto& c : t.controlled) EXPECT_FALSE(secret(*host, c.param)) << c.param;
        // A period under "custom" comes from its parameter, so the 7 has to arrive in place of the
        // profile's number.
        ASSERT_EQ(host->set_int(t.prefix + "Period", 7), kOfxStatOK);
        EXPECT_EQ(render_state(*host).at(t.tool).at("period").get<int>(), 7);
    }
    // Pressed once, after both tools were switched on in the loop, so one press has to reach both.
    ASSERT_EQ(host->press_button("allDisableButton"), kOfxStatOK);
    EXPECT_FALSE(host->get_bool("filmBreathEnabled"));
    EXPECT_FALSE(host->get_bool("gateWeaveEnabled"));
    const json off = render_state(*host);
    EXPECT_FALSE(off.at("film_breath").at("enabled").get<bool>());
    const json& weave = off.at("gate_weave");
    EXPECT_FALSE(weave.at("enabled").get<bool>());
    // With the tool off, the movement itself must be neutral: no shift, no turn, and below a scale
    // of exactly 1. A zoom left over would enlarge a picture that no longer moves.
    for (const char* moved : {"translate_x", "translate_y", "angle"})
        EXPECT_EQ(weave.at(moved).get<double>(), 0.0) << moved;
    EXPECT_EQ(weave.at("scale").get<double>(), 1.0);
}

// The vignette's two switches and the grain's two choices are read as their current values,
// the sliders at the render time: with keys (a project may hold them, animated or not) at 0 and
// 10, a frame rendered in the background at 10 while the host stands at 0 takes the switches and
// choices of 0.
TEST(LookTools, SwitchesAndChoicesReadTheirCurrentValueSlidersTheirValueAtTheRenderTime) {
    auto host = look_host();
    // The two grain choices are read from their parameters only under "custom"; with a packaged
    // profile their keys would have no effect.
    ASSERT_EQ(host->set_string("grainProfileSelector", "custom"), kOfxStatOK);
    struct Case {
        const char* param;
        std::vector<std::string> path;
    };
    // The paths lead to switches and to indices; number_at turns both into plain numbers, so one
    // comparison fits all four.
    const Case cases[] = {
        {"vignetteEnabled", {"vignette_options", "enabled"}},
        {"vignetteMaskMode", {"vignette_options", "mask_view", "mode"}},
        {"grainResolutionType", {"grain_options", "resolution_type"}},
        {"grainTypeGenerator", {"grain_options", "type"}},
    };
    host->set_time(0);
    for (const auto& c : cases) {
        // Each of them is 1 at time 0 and 0 at time 10. A read at the render time would give 0.
        ASSERT_EQ(host->set_int_key(c.param, 0, 1), kOfxStatOK) << c.param;
        ASSERT_EQ(host->set_int_key(c.param, 10, 0), kOfxStatOK) << c.param;
    }
    // The slider is the counterpart: 20 at time 0 and 40 at time 10. In the same frame it has to
    // give 40, the value at the render time.
    ASSERT_EQ(host->set_double_key("vignetteGradientSize", 0, 20), kOfxStatOK);
    ASSERT_EQ(host->set_double_key("vignetteGradientSize", 10, 40), kOfxStatOK);
    const json state = render_state(*host, 10, true);
    for (const auto& c : cases) {
        EXPECT_EQ(number_at(state, c.path), 1) << c.param;
    }
    EXPECT_DOUBLE_EQ(state["vignette_options"]["gradient"]["value0"]["value"].get<double>(), 40);
}

// The same for the motion, expand and export tools: film breath's and gate weave's switches,
// gate weave's "Auto Zoom", expand's colour mode and export's "Disable Input Transform" are read
// as their current values; the periods, the LUT size and expand's and compression's switches at
// the render time. Keys at 0 and 10; a background frame at 10 while the host stands at 0.
TEST(LookTools, MotionExpandAndExportSwitchesReadTheirCurrentValue) {
    auto host = look_host();
    // Under a packaged profile the periods and Auto Zoom would come from the profile, and their
    // keys would not be seen.
    for (const char* selector : {"filmBreathProfileSelector", "gateWeaveProfileSelector"})
        ASSERT_EQ(host->set_string(selector, "custom"), kOfxStatOK) << selector;
    // `expected` is written out and not derived from the two key values, because the state does
    // not hold every switch the same way round.
    struct Case {
        const char* param;
        std::vector<std::string> path;
        int at_0, at_10;
        double expected;  // as the state holds it
    };
    // "Disable Input Transform" is stored the other way round: 1 at time 0 means that the camera
    // profile is not enabled, so 0 is expected. Every row has different values at 0 and 10, so
    // each result shows which time was read.
    const Case cases[] = {
        // Current value: the key at 0.
        {"filmBreathEnabled", {"film_breath", "enabled"}, 1, 0, 1},
        {"gateWeaveEnabled", {"gate_weave", "enabled"}, 1, 0, 1},
        {"gateWeaveKeepSize", {"gate_weave", "auto_zoom"}, 0, 1, 0},
        {"colorMode", {"expand", "value.mode"}, 1, 0, 1},
        {"exportDisableInputTransform", {"export_options", "enabled.camera_profile"}, 1, 0, 0},
        // At the render time: the key at 10.
        {"filmBreathPeriod", {"film_breath", "period"}, 5, 9, 9},
        {"gateWeavePeriod", {"gate_weave", "period"}, 5, 9, 9},
        {"sizeSelector", {"export_options", "options.resolution"}, 0, 1, 1},
        {"expandEnabled", {"expand", "enabled"}, 0, 1, 1},
        {"filmCompressionGroupEnabled", {"film_compression", "enabled"}, 0, 1, 1},
    };
    host->set_time(0);
    for (const auto& c : cases) {
        ASSERT_EQ(host->set_int_key(c.param, 0, c.at_0), kOfxStatOK) << c.param;
        ASSERT_EQ(host->set_int_key(c.param, 10, c.at_10), kOfxStatOK) << c.param;
    }
    // One background frame serves for all rows: the host stands at 0, the frame is at 10.
    const json state = render_state(*host, 10, true);
    for (const auto& c : cases) {
        EXPECT_EQ(number_at(state, c.path), c.expected) << c.param;
    }
}

// The profile choice is read as its current value too. A host without string choices keeps it
// as a plain choice, which a project may key: "Custom" (index 0) at 0, the first packaged
// profile at 10; a background frame at 10 while the host stands at 0 reads the tool's own
// values (grain's hidden uniformity included, which a preset leaves as it came).
TEST(LookTools, ProfileChoicesReadTheirCurrentValue) {
    HostOptions options;
    // A string choice does not animate in these tools, so it is the plain choice, an integer, that
    // can carry the keys used here.
    options.supports_str_choice = false;
    auto host = started(KOPRAVEL_FULL_ENGINE_BUNDLE, options);
    struct Case {
        const char* selector;
        const char* param;
        double value;
        const char* record;
        const char* member;
    };
    // The values lie inside the parameters' ranges, 1 to 120 for the periods and 0.4 to 3.0 for
    // the uniformity, and away from their defaults of 3 and 1.6. Finding them in the state means
    // that the tool's own parameters were read.
    const Case cases[] = {
        {"filmBreathProfileSelector", "filmBreathPeriod", 117, "film_breath", "period"},
        {"gateWeaveProfileSelector", "gateWeavePeriod", 117, "gate_weave", "period"},
        {"grainProfileSelector", "grainClusterSize", 2.5, "grain_options", "cluster_size"},
    };
    host->set_time(0);
    for (const auto& c : cases) {
        // Makes sure that the host really offers a plain choice. With a string choice the integer
        // keys below would have no meaning.
        ASSERT_EQ(host->param(c.selector).str(kOfxParamPropType), kOfxParamTypeChoice);
        ASSERT_EQ(host->set_int_key(c.selector, 0, 0), kOfxStatOK) << c.selector;
        ASSERT_EQ(host->set_int_key(c.selector, 10, 1), kOfxStatOK) << c.selector;
        // The period is an integer parameter and the uniformity a double, and each needs the
        // setter of its own kind.
        const bool integer = host->param(c.param).str(kOfxParamPropType) == kOfxParamTypeInteger;
        ASSERT_EQ(
            integer ? host->set_int(c.param, int(c.value)) : host->set_double(c.param, c.value),
            kOfxStatOK)
            << c.param;
    }
    // Read at the render time, the selectors would give index 1, and the members compared below
    // would come from the packaged profiles or stay as they were.
    const json state = render_state(*host, 10, true);
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(state.at(c.record).at(c.member).get<double>(), c.value) << c.param;
}

// The vignette reads its sliders and centre at the render time; the overlay drags the centre
// in this build, raising the interaction flag while the pen is down.
TEST(LookTools, VignetteCentreFollowsTheOverlayDrag) {
    auto host = look_host();
    // With this size the pen position (150, 25) means (0.5, -0.5), and (50, 75) means (-0.5, 0.5).
    host->set_project_size(200, 100);
    ASSERT_EQ(host->set_bool("vignetteEnabled", true), kOfxStatOK);
    ASSERT_EQ(host->set_double("vignetteGradientSize", 35), kOfxStatOK);
    ASSERT_EQ(host->set_double("vignetteRatio", -40), kOfxStatOK);
    ASSERT_TRUE(host->has_overlay());
    ASSERT_EQ(host->overlay_create(), kOfxStatOK) << host->log().dump();
    ASSERT_EQ(host->overlay_pen_down(150, 25), kOfxStatOK);
    // Rendered between press and release, so the flag has to be up. An earlier or later render
    // could not show it.
    json v = render_state(*host).at("vignette_options");
    EXPECT_TRUE(v["position"]["in_progress"].get<bool>());
    ASSERT_EQ(host->overlay_pen_motion(50, 75), kOfxStatOK);
    ASSERT_EQ(host->overlay_pen_up(50, 75), kOfxStatOK);
    // After the release the same record has the flag down and the centre at the last position of
    // the pen.
    v = render_state(*host).at("vignette_options");
    EXPECT_FALSE(v["position"]["in_progress"].get<bool>());
    EXPECT_DOUBLE_EQ(v["position"]["coord"]["value0"].get<double>(), -0.5);
    EXPECT_DOUBLE_EQ(v["position"]["coord"]["value1"].get<double>(), 0.5);
    EXPECT_TRUE(v["enabled"].get<bool>());
    // The sliders set before the drag must come through it unchanged; the overlay writes only the
    // centre and the flag.
    EXPECT_DOUBLE_EQ(v["ratio"]["value"].get<double>(), -40);
    EXPECT_DOUBLE_EQ(v["gradient"]["value0"]["value"].get<double>(), 35);
    ASSERT_EQ(host->press_button("allDisableButton"), kOfxStatOK);
    EXPECT_FALSE(render_state(*host)["vignette_options"]["enabled"].get<bool>());
}

// The gang is on in a new instance, so editing one radius sets the other two. What spreads a
// radius is the edit and not the switch: turning the gang on by itself leaves different radii as
// they are, unlike the gang of the colour head's filters.
TEST(LookTools, GangedBlurRadiiFollowTheEditedOne) {
    auto host = look_host();
    host->log().clear();
    ASSERT_EQ(host->set_double("blurGRadius", 10), kOfxStatOK);
    EXPECT_DOUBLE_EQ(host->get_double("blurRRadius"), 10);
    EXPECT_DOUBLE_EQ(host->get_double("blurBRadius"), 10);
    // With the gang off, blue goes to 3 and red keeps the 10 it got from the earlier ganged edit.
    ASSERT_EQ(host->set_bool("blurGang", false), kOfxStatOK);
    ASSERT_EQ(host->set_double("blurBRadius", 3), kOfxStatOK);
    EXPECT_DOUBLE_EQ(host->get_double("blurRRadius"), 10);
    // Turning the gang on leaves differing radii until one is edited.
    ASSERT_EQ(host->set_bool("blurGang", true), kOfxStatOK);
    EXPECT_DOUBLE_EQ(host->get_double("blurBRadius"), 3);
    host->log().clear();
    // Red is 10 already, yet setting it again counts as an edit and brings blue from 3 to 10.
    ASSERT_EQ(host->set_double("blurRRadius", 10), kOfxStatOK);  // the others follow: 10, 10
    EXPECT_DOUBLE_EQ(host->get_double("blurBRadius"), 10);
    host->log().clear();
    ASSERT_EQ(host->set_double("blurRRadius", 10), kOfxStatOK);  // already equal: no writes
    // Green is equal to red already, so no write may follow; needless writes would appear in the
    // host as changes of their own.
    EXPECT_TRUE(plugin_sets(*host, "blurGRadius").empty());
    // A script's NaN is taken as the render takes it (the default, 4): the others follow that,
    // never the NaN.
    ASSERT_EQ(host->set_double("blurGRadius", std::nan("")), kOfxStatOK);
    // Green holds NaN at this point. Copying it would spread a value that no comparison finds
    // equal to anything.
    EXPECT_DOUBLE_EQ(host->get_double("blurRRadius"), 4);
    EXPECT_DOUBLE_EQ(host->get_double("blurBRadius"), 4);
}

// The full look through the host: a flat grey frame with grain, vignette and bloom on. The
// grain changes from frame to frame and leaves the mean about where it was, the vignette darkens
// the corners and not the centre, and moving its centre moves the bright spot.
TEST(LookTools, GrainVignetteAndBloomRenderThroughTheHost) {
    auto host = look_host();
    // The film stock and print would move the grey: they stay out of these means.
    for (const char* tool : {"profileEnabled", "printCorrectionEnabled", "expandEnabled"})
        ASSERT_EQ(host->set_bool(tool, false), kOfxStatOK) << tool;
    ASSERT_EQ(host->set_bool("bloomCorrectionEnabled", true), kOfxStatOK);
    ASSERT_EQ(host->set_bool("vignetteEnabled", true), kOfxStatOK);
    ASSERT_EQ(host->set_double("vignetteExposure", -1.5), kOfxStatOK);
    ASSERT_EQ(host->set_double("vignetteGradientFeather", 20), kOfxStatOK);
    // Halation is off so that it cannot light up the patches measured below.
    ASSERT_EQ(host->set_bool("halationEnabled", false), kOfxStatOK);
    // One flat grey makes every difference in the result the work of the tools that are on.
    const RgbaImage grey(96, 54, 0.45f);
    // Each call renders the frame of the time it is given. The time matters here because the grain
    // is drawn anew for every frame.
    auto frame = [&](double time) {
        RenderOptions options;
        options.time = time;
        const auto result = host->render(grey, options);
        EXPECT_EQ(result.status, kOfxStatOK) << host->log().dump();
        return result.output;
    };
    // The same input and the same settings at two times, so the grain is what can differ between
    // them.
    const auto a = frame(0), b = frame(1);
    ASSERT_EQ(a.pixels.size(), grey.pixels.size());
    // Counts single components, four to a pixel: 96 * 54 * 4 = 20736 values, of which more than
    // 10368 have to differ. A comparison adds 1 when true and 0 when false.
    int differ = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) differ += a.pixels[i] != b.pixels[i];
    EXPECT_GT(differ, int(a.pixels.size() / 2));
    // Means over 9 x 9 patches: the grain averages out, the vignette does not.
    auto patch = [](const RgbaImage& img, int cx, int cy) {
        // The mean of the green component over 9 x 9 = 81 pixels. The centre has to lie at least 4
        // pixels from every edge: (4, 4) and (91, 49) are the outermost patches that fit a 96 x 54
        // picture, since 91 + 4 = 95 and 49 + 4 = 53.
        double sum = 0;
        for (int y = cy - 4; y <= cy + 4; ++y)
            for (int x = cx - 4; x <= cx + 4; ++x) sum += img.at(x, y)[1];
        return sum / 81;
    };
    // The middle of the picture lies inside the vignette's clear area, so it must keep the 0.45 of
    // the source within what the grain leaves in the mean.
    EXPECT_NEAR(patch(a, 48, 27), 0.45, 0.03);
    for (auto [x, y] : {std::pair{4, 4}, {91, 4}, {4, 49}, {91, 49}})
        EXPECT_LT(patch(a, x, y), 0.35) << x << "," << y;
    // In units of half the picture, -0.8 lies at about 0.2 * 48 = 10 pixels from the left and 0.2
    // * 27 = 5 pixels from the bottom, so the patch at (8, 8) becomes the bright one.
    ASSERT_EQ(host->set_double2d("vignettePosition", -0.8, -0.8), kOfxStatOK);
    const auto moved = frame(2);
    // The old centre is now the darker place. The margin of 0.05 is more than the 0.03 allowed for
    // the grain above.
    EXPECT_GT(patch(moved, 8, 8), patch(moved, 48, 27) + 0.05);
    const json state = render_state(*host);
    EXPECT_TRUE(state["bloom_options"]["enabled"].get<bool>());
    EXPECT_TRUE(state["grain_options"]["enabled"].get<bool>());
}

// ---- load ---------------------------------------------------------------------------------------

// DaVinci Resolve gets no camera input; only a name starting with "davinciresolve" (any case)
// counts.
TEST(InputToolPlugin, CameraInputIsOfferedOutsideDaVinciResolve) {
    // The first name has a space where the searched beginning has none, and the second is too
    // short, so both keep the camera entry. The third matches once upper and lower case are
    // treated alike.
    const struct {
        const char* host_name;
        bool camera;
    } cases[] = {
        {"DaVinci Resolve Studio", true}, {"DaVinci", true}, {"DAVINCIRESOLVElite", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host_name);
        HostOptions options;
        options.host_name = c.host_name;
        // The host's name is known to the plug-in only from its options, so each name needs a host
        // started anew.
        auto host = started(KOPRAVEL_INPUT_TEST_BUNDLE, options);
        const auto ids = host->param("inputSource").strings(kOfxParamPropChoiceEnum);
        EXPECT_EQ(std::find(ids.begin(), ids.end(), "camera") != ids.end(), c.camera);
        // Once off, the switch stays off for the process (the later cases are all "off").
        if (!c.camera) break;
    }
}

// Loading makes the cache folder in the user's container, under the plug-in's identifier. The
// unload and the second load show that loading can be repeated in one process and finds the
// existing folder no obstacle.
TEST(HalationPlugin, LoadPreparesTheKernelCacheFolder) {
    auto host = started();
    EXPECT_TRUE(
        fs::is_directory(scratch() + "/user/kopravel/com.kopravel.halation.v7/opencl_cache"));
    EXPECT_EQ(host->unload(), kOfxStatOK);
    EXPECT_EQ(host->load(), kOfxStatOK);
}

// ---- helper applications ------------------------------------------------------------------------

namespace {
// A file that is not there gives an empty list, so a helper that did not run shows up as missing
// arguments.
std::vector<std::string> lines(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) out.push_back(line);
    return out;
}
}  // namespace

// Reads the helper's record as soon as the press returns, so the helper has to have ended by then.
// No message in the host's log means that the launch was not reported as failed.
TEST(HelperLaunch, DownloadRunsStockHarborWithItsArgumentsAndLeavesTheHostEnvironment) {
    auto host = started(KOPRAVEL_INPUT_TEST_BUNDLE);
    const std::string record = scratch() + "/install/Contents/apps/StockHarbor.run";
    host->log().clear();
    ASSERT_EQ(host->press_button("printDownloadButton"), kOfxStatOK);
    EXPECT_EQ(host->log().count("message"), 0u) << host->log().dump();
    const auto args = lines(record);
    // The last entry is no argument: the script itself adds the line with the scale factor it
    // found in its environment.
    const std::vector<std::string> expected = {"--container",      "com.kopravel.halation.v7",
                                               "--title",          "Kopravel Halation 7.4.0",
                                               "--scale-mode-off", "--disable-print-media",
                                               "QT_SCALE_FACTOR=1"};
    EXPECT_EQ(args, expected);
    EXPECT_EQ(std::getenv("QT_SCALE_FACTOR"), nullptr);  // only the child had it
}

// The export writes the state to a file, hands its name to the helper and removes the file
// afterwards. The script's own copy is therefore the only place where the contents can still be
// read.
TEST(HelperLaunch, ExportHandsCubeForgeThePresetAndRemovesItAfterwards) {
    auto host = started(KOPRAVEL_INPUT_TEST_BUNDLE);
    ASSERT_EQ(host->set_double("cameraCAReductionAmount", 33), kOfxStatOK);
    render_state(*host);  // the export hands over the state of the last render
    ASSERT_EQ(host->press_button("exportButton"), kOfxStatOK);
    EXPECT_EQ(host->log().count("message"), 0u) << host->log().dump();
    const std::string apps = scratch() + "/install/Contents/apps/";
    const auto args = lines(apps + "CubeForge.run");
    // Eleven arguments and the line with the scale factor. ASSERT, because single places up to 11
    // are read next.
    ASSERT_EQ(args.size(), 12u);
    EXPECT_EQ(args[0], "-c");
    EXPECT_EQ(args[1], "com.kopravel.halation.v7");
    EXPECT_EQ(args[3], "Kopravel Cube Forge");
    EXPECT_EQ(args[4], "--gpu-lib-path");
    // An empty argument still takes a line of its own in the record, so the places after it do not
    // move.
    EXPECT_EQ(args[5], "");
    EXPECT_EQ(args[7], scratch() + "/install");
    EXPECT_EQ(args[8], "--profile-state-file");
    EXPECT_EQ(args[10], "--scale-mode-off");
    EXPECT_EQ(args[11], "QT_SCALE_FACTOR=1");
    // The file's name starts with the plug-in's identifier and an underscore; what comes after
    // that is left open, apart from the extension.
    EXPECT_NE(args[9].find("com.kopravel.halation.v7_"), std::string::npos);
    EXPECT_EQ(fs::path(args[9]).extension(), ".kppreset");
    EXPECT_FALSE(fs::exists(args[9]));  // removed once the helper ended
    std::ifstream preset(apps + "CubeForge.preset");
    // The preset has the same outer "state" as the render dump, and the 33 set above proves that
    // it was written from the last render and not from the defaults.
    const json doc = json::parse(preset);
    EXPECT_DOUBLE_EQ(doc["state"]["input"]["ca_reduction"]["amount"]["value"].get<double>(), 33);
    EXPECT_EQ(std::getenv("QT_SCALE_FACTOR"), nullptr);
}

// A helper that cannot be started is told to the user in a message, while the press itself still
// succeeds and the steps that follow a download go on.
TEST(HelperLaunch, AMissingHelperIsReportedAndProfilesStillReload) {
    auto host = started(KOPRAVEL_INPUT_TEST_BUNDLE);
    const std::string app = scratch() + "/install/Contents/apps/StockHarbor";
    // Nothing puts the script back, so later presses of a download button in the same process find
    // no helper either.
    fs::remove(app);
    host->log().clear();
    ASSERT_EQ(host->press_button("printDownloadButton"), kOfxStatOK);
    const auto messages = host->log().find("message");
    ASSERT_EQ(messages.size(), 1u) << host->log().dump();
    // The message has to start with the helper's title, and below it must name the full path that
    // was looked for, so that a user can see which installation is meant.
    EXPECT_EQ(messages[0].value.rfind("Stock harbor: ", 0), 0u) << messages[0].value;
    EXPECT_NE(messages[0].value.find("Kopravel installation path: " + app), std::string::npos);
    // The change still reaches every context afterwards (the render state is rebuilt).
    EXPECT_TRUE(render_state(*host).is_object());
}

// ---- a build without bit 0x400 and without the Input tool --------------------------------------

TEST(HalationOnlyPlugin, BlueCompensationIsHiddenAndOnlyPresetsSetIt) {
    // This build has the halation bit alone. Blue Comp. is still described, but hidden, and it
    // counts neither as a slider of the profile nor as an input of the render.
    auto host = started(KOPRAVEL_HALATION_ONLY_BUNDLE);
    EXPECT_FALSE(host->param("inputGroup").valid());
    // The default quality differs between builds: "normal" here, "half" in the delivered bundle.
    EXPECT_EQ(host->param_descriptor("precisionComputation").str(kOfxParamPropDefault), "normal");
    Props defringe = host->param_descriptor("halationDefringe");
    EXPECT_EQ(defringe.integer(kOfxParamPropSecret), 1);
    EXPECT_DOUBLE_EQ(defringe.dbl(kOfxParamPropDefault), 0);
    // Not listed among the profile sliders: no packaged default, no value set by a preset.
    EXPECT_DOUBLE_EQ(host->param("halationDefringe").dbl(kOfxParamPropDefault), 0);
    host->log().clear();
    ASSERT_EQ(host->set_string("halationProfileSelector", "soft_glow"), kOfxStatOK);
    // The preset's number must not be written into the hidden parameter, and its keys must not be
    // touched: the parameter takes no part in choosing a preset.
    EXPECT_TRUE(plugin_sets(*host, "halationDefringe").empty());
    EXPECT_EQ(host->log().count("param_key_delete", "halationDefringe"), 0u);
    EXPECT_TRUE(secret(*host, "halationDefringe"));
    // The parameter still holds 0, yet the record has the preset's number. The profile goes into
    // the record directly and not by way of the sliders.
    const json preset = packaged_halation("soft_glow");
    EXPECT_DOUBLE_EQ(
        render_state(*host)["halation_options"]["blue_compensation"]["value"].get<double>(),
        preset["blue_compensation"]["value"].get<double>());

    // "Custom" never reads it: the record keeps the preset's value.
    ASSERT_EQ(host->set_string("halationProfileSelector", "custom"), kOfxStatOK);
    EXPECT_TRUE(secret(*host, "halationDefringe"));  // keeps what describe gave it
    ASSERT_EQ(host->set_double("halationDefringe", 77), kOfxStatOK);
    // The 77 is in the parameter but must not reach the record, even though under "custom" the
    // other sliders are read.
    const json h = render_state(*host)["halation_options"];
    EXPECT_DOUBLE_EQ(h["blue_compensation"]["value"].get<double>(),
                     preset["blue_compensation"]["value"].get<double>());
    // Follows from the default "normal" of this build.
    EXPECT_FALSE(render_state(*host)["input"]["precision_half"].get<bool>());
}

namespace {

// Runs the command-line host with an environment prefix; returns the output, fails the test on
// a non-zero exit.
std::string run_cli(const std::string& env, const std::string& bundle, const std::string& args) {
    // env -u takes away an installation path inherited from this process, and the assignments that
    // come after it can set one again. The shell splits the line at spaces, so paths and values
    // given here must not contain any.
    const std::string cmd = "env -u KOPRAVEL_INSTALLATION_PATH " + env + " " +
                            KOPRAVEL_OFXHOST_EXE + " " + bundle + " " + args + " 2>&1";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) {
        // Without a pipe there is no child to wait for, so the function leaves here with an empty
        // text.
        ADD_FAILURE() << "cannot run " << cmd;
        return {};
    }
    std::string out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe)) out += buf;
    const int status = pclose(pipe);
    // EXPECT and not ASSERT: the output is returned after a failure as well, and the caller's next
    // checks add to the report.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << cmd << "\n" << out;
    return out;
}

// Reads a file byte by byte, without any conversion. A missing file gives an empty string, so
// callers check that one side is not empty before they compare two pictures; two missing files
// would be equal.
std::string file_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// A small frame with a bright spot, enough to show the halation of the default look.
std::string write_spot_picture(const std::string& dir) {
    // The stream is closed when the function returns, so the picture is complete before any host
    // is started on it.
    const std::string path = dir + "/spot.ppm";
    std::ofstream ppm(path, std::ios::binary);
    ppm << "P6\n24 16\n255\n";
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x) {
            // Columns 8 to 11 and rows 6 to 9: a white square of 4 x 4 pixels on dark grey in a
            // picture of 24 x 16.
            const bool spot = x >= 8 && x < 12 && y >= 6 && y < 10;
            // Three equal bytes, one each for red, green and blue, make one grey pixel.
            ppm << std::string(3, spot ? '\xff' : '\x20');
        }
    return path;
}

}  // namespace

// Hosts load bundles from wherever they are installed: a copy of the bundle in another folder,
// with no setting, finds its packaged profiles next to itself and renders the same picture as
// the built bundle pointed at by the setting; a bundle without them renders another picture
// and logs why.
TEST(HalationPlugin, BundleCopiedElsewhereFindsItsPackagedProfiles) {
    // Three runs of the same copy: without a setting, with the setting pointing at the built
    // bundle, and without a setting again after its profiles were deleted.
    const std::string dir = scratch() + "/copied";
    fs::create_directories(dir);
    const std::string copy = dir + "/KopravelHalationOpenCL_x86_64_v7.ofx.bundle";
    fs::copy(KOPRAVEL_HALATION_BUNDLE, copy, fs::copy_options::recursive);
    const std::string in = write_spot_picture(dir);
    const std::string user = "KOPRAVEL_USER_LOCAL=" + scratch() + "/user";
    // Ends in the output folder without a file name, so each run adds its own, as in "/copy.png".
    const std::string args = "--param halationEnabled=true --input " + in + " --output " + dir;
    // Begins with a space because it is put after another assignment. Each run writes a dump of
    // its own, so that the three can be compared at the end.
    auto dump = [&](const std::string& name) {
        return " KOPRAVEL_STATE_DUMP=" + dir + "/" + name + ".json";
    };
    // Gives null when the run wrote no dump. Two missing dumps would compare as equal, which the
    // check for null below rules out.
    auto halation = [&](const std::string& name) {
        std::ifstream file(dir + "/" + name + ".json");
        if (!file) return json();
        return json::parse(file).at("state").at("halation_options");
    };
    run_cli(user + dump("copy"), copy, args + "/copy.png");
    // The plug-in is the copy in this run too; only the place of the profiles differs. Equal
    // pictures then mean that the copy found the same profiles beside itself.
    run_cli(user + dump("set") + " KOPRAVEL_INSTALLATION_PATH=" + KOPRAVEL_HALATION_BUNDLE, copy,
            args + "/set.png");
    const std::string picture = file_bytes(dir + "/copy.png");
    ASSERT_FALSE(picture.empty());
    EXPECT_EQ(picture, file_bytes(dir + "/set.png"));
    // Comes before the comparison, so that the equality cannot rest on two dumps that are not
    // there.
    ASSERT_FALSE(halation("copy").is_null());
    EXPECT_EQ(halation("copy"), halation("set"));

    // Without its profiles: another look, and one log line.
    fs::remove_all(copy + "/Contents/Resources/profiles");
    const std::string log = dir + "/plugin.log";
    // The only run with a log, into a file that did not exist before, so whatever it holds comes
    // from this run.
    run_cli(user + dump("bare") + " KOPRAVEL_OFX_LOG=" + log, copy, args + "/bare.png");
    EXPECT_NE(halation("bare"), halation("copy"));
    const std::string text = file_bytes(log);
    EXPECT_NE(text.find("The packaged profiles are missing"), std::string::npos) << text;
    // The first and the last place of the word are the same, so it occurs once: the notice is not
    // repeated for every tool or every render.
    EXPECT_EQ(text.find("missing"), text.rfind("missing")) << text;
}

// A bundle with other film-damage presets. A preset naming only some damage types sets the
// parameters of those and leaves the others' as they are. Without any presets the choice stays
// empty and the render keeps the damage types as they come, but "Total Amount" (still shown)
// and the global sliders act.
TEST(FilmDamagePlugin, PartialAndMissingPackagedPresets) {
    const std::string dir = scratch() + "/damagepresets";
    // fs::copy without an overwrite option fails on files that exist already, so a folder left
    // from before has to go first.
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string copy = dir + "/KopravelFullEngine_test.ofx.bundle";
    fs::copy(KOPRAVEL_FULL_ENGINE_BUNDLE, copy, fs::copy_options::recursive);
    const std::string index = copy + "/Contents/Resources/profiles/damage/index_dirt.json";
    const std::string in = write_spot_picture(dir);
    // Runs the command-line host once and returns the film damage record of its dump. Every run
    // writes to the same file; a run that fails is reported by run_cli.
    const auto render = [&](const std::string& params) {
        run_cli(
            "KOPRAVEL_USER_LOCAL=" + scratch() + "/user KOPRAVEL_STATE_DUMP=" + dir + "/state.json",
            copy, params + " --input " + in + " --output " + dir + "/out.png");
        std::ifstream file(dir + "/state.json");
        return file ? json::parse(file).at("state").at("film_damage") : json();
    };
    // A map from type to amount, so the order of the types in the record does not matter to the
    // comparison, while a missing or additional type does.
    const auto amounts = [](const json& damage) {
        std::map<std::string, double> out;
        for (const auto& t : damage["damage_types"])
            out[t["id"].get<std::string>()] = t["amount"]["value"].get<double>();
        return out;
    };

    // "dust_only": the default preset with its Dust amount 11 and no other type.
    json doc;
    {
        // The inner block closes the index again before it is written anew below.
        std::ifstream file(index);
        doc = json::parse(file);
    }
    // Starts from a complete preset and changes only what matters, so the new one has all the
    // members that the reader expects.
    json partial = doc["dirt"]["profiles"][0];
    partial["id"] = "dust_only";
    partial["name"] = "Dust Only";
    json dust;
    // Copies the dust entry out first, because the next steps replace the list it stands in.
    for (const auto& t : partial["profile"]["damage_types"])
        if (t["id"] == "dust") dust = t;
    dust["amount"]["value"] = 11;
    partial["profile"]["damage_types"] = json::array({dust});
    doc["dirt"]["profiles"].push_back(partial);
    // The stream is a temporary and is closed at the end of the statement, so the new index is
    // complete before the host reads it.
    std::ofstream(index) << doc.dump(2);
    // The settings apply in the order given. The first choice writes the preset's values into the
    // parameters, and the second makes the render read those parameters, so the result shows what
    // the preset set and what it left alone.
    const json picked = render(
        "--param filmDamageGlobalPresetSelector=dust_only "
        "--param filmDamageGlobalPresetSelector=custom");
    // Dust has the preset's 11. Hairs and scratches have the 4 and 2 that they also have without
    // any preset, as the second half of the test shows.
    EXPECT_EQ(amounts(picked),
              (std::map<std::string, double>{{"dust", 11}, {"hairs", 4}, {"scratches", 2}}));
    for (const auto& t : picked["damage_types"]) EXPECT_TRUE(t["enabled"].get<bool>()) << t;

    // With the whole folder gone there is no index and so no preset to choose.
    fs::remove_all(copy + "/Contents/Resources/profiles/damage");
    // No preset is named in this run: the switch, the total amount and two global sliders are set
    // directly, each to a number that can be recognised in the record.
    const json bare = render(
        "--param filmDamageEnabled=true --param amountImpactDamageGroup=-25 "
        "--param filmDamageGlobalOpacity=30 --param filmDamageGlobalPeriod=5");
    EXPECT_TRUE(bare["enabled"].get<bool>());
    EXPECT_DOUBLE_EQ(bare["total_amount"]["value"].get<double>(), -25);
    EXPECT_DOUBLE_EQ(bare["opacity"]["value"].get<double>(), 30);
    EXPECT_EQ(bare["period"].get<int>(), 5);
    // The damage types of the default record.
    EXPECT_EQ(amounts(bare),
              (std::map<std::string, double>{{"dust", 4}, {"hairs", 4}, {"scratches", 2}}));
}

// Hosts without string choices get plain choices with the same options; the plug-in reads the
// same ids through them and renders the same picture.
TEST(HalationPlugin, RendersTheSamePictureWithoutStringChoices) {
    // One bundle is rendered twice from the command line, and the flag --no-string-choice is the
    // difference between the two runs.
    const std::string dir = scratch() + "/nostrchoice";
    fs::create_directories(dir);
    const std::string in = write_spot_picture(dir);
    const std::string env = "KOPRAVEL_USER_LOCAL=" + scratch() +
                            "/user KOPRAVEL_INSTALLATION_PATH=" + KOPRAVEL_HALATION_BUNDLE;
    const std::string args = "--input " + in + " --param halationEnabled=true --output " + dir;
    run_cli(env, KOPRAVEL_HALATION_BUNDLE, args + "/with.png");
    // --describe adds the list of parameters to the output, which is where the next check finds
    // the kind of the selector.
    const std::string out =
        run_cli(env, KOPRAVEL_HALATION_BUNDLE, args + "/without.png --no-string-choice --describe");
    EXPECT_NE(out.find("halationProfileSelector [Choice]"), std::string::npos) << out;
    // Not empty first, so the equality below cannot rest on two pictures that were not written.
    const std::string picture = file_bytes(dir + "/with.png");
    ASSERT_FALSE(picture.empty());
    EXPECT_EQ(picture, file_bytes(dir + "/without.png"));

    // In the library host too: the instance selects the same packaged profile.
    HostOptions options;
    options.supports_str_choice = false;
    // Both hosts live side by side in this process, so nothing one instance holds may show up in
    // the other.
    auto plain = started(KOPRAVEL_HALATION_BUNDLE, options);
    auto with = started();
    EXPECT_EQ(plain->param("halationProfileSelector").strings(kOfxParamPropChoiceOption),
              with->param("halationProfileSelector").strings(kOfxParamPropChoiceOption));
    // The whole record is compared and not just the profile's name, so a number read through the
    // wrong index would be found.
    EXPECT_EQ(render_state(*plain).at("halation_options"),
              render_state(*with).at("halation_options"));
}

// Some hosts refuse to delete the keys of a parameter that has none (the profile selector does
// not animate): the instance is made all the same.
TEST(HalationPlugin, InstanceIsMadeOnHostsRefusingToDeleteAbsentKeys) {
    HostOptions options;
    // On such a host a deletion that finds no keys answers with an error. Choosing the first
    // profile clears keys on the way, and that error must not be passed on as a failure to make
    // the instance.
    options.refuses_key_deletion_without_keys = true;
    auto host = started(KOPRAVEL_HALATION_BUNDLE, options);
    EXPECT_TRUE(host->effect_instance().valid());
    // A value in the selector shows that the work went on past the refused deletion up to the
    // choice of a profile.
    EXPECT_FALSE(host->get_string("halationProfileSelector").empty());
}

// ---- full engine -------------------------------------------------------------------------------

// The test build with every tool bit set registers under its own identifier, shows every
// landed tool with all its parts, and renders with the record of each tool that has a context
// present and the records of the others absent.
TEST(FullEngine, DescribesEveryLandedToolAndRenders) {
    using kopravel::ofx::has_context;
    using kopravel::ofx::Tool;
    auto host = started(KOPRAVEL_FULL_ENGINE_BUNDLE);
    // An identifier of its own keeps this build's user folder and its entry in a host apart from
    // those of the delivered plug-in.
    EXPECT_STREQ(host->plugin()->pluginIdentifier, "com.kopravel.fullengine.test");
    for (const char* name :
         {"inputGroup", "inputSource", "cameraExposureComp", "inputTemperature", "inputTint",
          "cameraCAReductionAmount", "cameraCAReductionDetails", "inputEnabled", "halationGroup",
          "halationProfileSelector", "halationDefringe", "halationEnabled", "precisionComputation",
          "allDisableButton"})
        EXPECT_TRUE(host->param_descriptor(name).valid()) << name;
    // Every tool bit is set here, 0x400 too, so Blue Comp. is visible, unlike in the build with
    // the halation bit alone.
    EXPECT_EQ(host->param_descriptor("halationDefringe").integer(kOfxParamPropSecret), 0);

    // A bright spot on a dark field, with the widest local diffusion so the glow shows on a
    // small frame.
    ASSERT_EQ(host->set_string("halationProfileSelector", "custom"), kOfxStatOK);
    ASSERT_EQ(host->set_double("halationDiffusion", 100.0), kOfxStatOK);
    RgbaImage source(64, 32, 0.05f);
    // The spot covers the pixels less than 4 away from (32, 16): columns 29 to 35 and rows 13 to
    // 19, a square of 7 x 7.
    for (int y = 0; y < source.height; ++y)
        for (int x = 0; x < source.width; ++x) {
            float* p = source.at(x, y);
            p[3] = 1.0f;
            if (std::abs(x - 32) < 4 && std::abs(y - 16) < 4) p[0] = p[1] = p[2] = 1.0f;
        }
    // Clears the dump of an earlier render, so that the file read at the end has to come from this
    // one.
    fs::remove(state_dump());
    const auto result = host->render(source);
    ASSERT_EQ(result.status, kOfxStatOK) << host->log().dump();
    ASSERT_EQ(result.output.pixels.size(), source.pixels.size());
    float change = 0.0f;
    // Looks for the largest change of any component and stops at the first one that is not finite:
    // an infinity or NaN would make the maximum meaningless.
    for (std::size_t i = 0; i < source.pixels.size(); ++i) {
        ASSERT_TRUE(std::isfinite(result.output.pixels[i])) << i;
        change = std::max(change, std::abs(result.output.pixels[i] - source.pixels[i]));
    }
    EXPECT_GT(change, 1e-3f);
    // The plug-in reports a failed render as a message, so an empty list stands for a render
    // without complaints.
    EXPECT_EQ(host->log().count("message"), 0u) << host->log().dump();

    std::ifstream file(state_dump());
    ASSERT_TRUE(file);
    const json dump = json::parse(file);
    const json& present = dump.at("present");
    // Pairs each tool with its record in the dump. The expectation is asked of has_context and not
    // written into the table, so it follows the build: a tool that has a context has to bring its
    // record, and one without must not.
    const std::pair<Tool, const char*> records[] = {
        {Tool::input, "input"},
        {Tool::film_profile, "film"},
        {Tool::film_compression, "film_compression"},
        {Tool::film_expand, "expand"},
        {Tool::film_print, "print_options"},
        {Tool::monitor_colors, "output.false_colors"},
        {Tool::grain, "grain_options"},
        {Tool::halation, "halation_options"},
        {Tool::bloom, "bloom_options"},
        {Tool::vignette, "vignette_options"},
        {Tool::film_breath, "film_breath"},
        {Tool::gate_weave, "gate_weave"},
        {Tool::film_damage, "film_damage"},
        {Tool::overscan, "overscan"},
        {Tool::output, "output"},
        {Tool::blur, "blur"},
        {Tool::color_checker, "color_checker"},
    };
    for (const auto& [tool, record] : records) {
        // Film breath brings the print options (it offsets print exposure and contrast).
        const bool breath = tool == Tool::film_print && has_context(Tool::film_breath);
        EXPECT_EQ(present.at(record).get<bool>(), has_context(tool) || breath) << record;
    }
    // Brought by film breath alone, the print options and the colour head come switched off.
    if (has_context(Tool::film_breath) && !has_context(Tool::film_print)) {
        // The dump is looked into only in this case; with the print tool present the switches are
        // its own business and other tests check them.
        const json& print = dump.at("state").at("print_options");
        EXPECT_TRUE(present.at("print_options.color_head").get<bool>());
        EXPECT_FALSE(print.at("enabled").get<bool>());
        EXPECT_FALSE(print.at("color_head").at("enabled").get<bool>());
    }
    EXPECT_TRUE(present.at("input.camera").get<bool>());
    EXPECT_TRUE(present.at("input.ca_reduction").get<bool>());
}

// ---- film stock and print tools ----------------------------------------------------------------

namespace {

namespace kt = kopravel::test;

// The user folder of the full-engine build, named after its identifier. The text is made on the
// first call and kept for the process, so every caller gets the same string.
const std::string& tools_container() {
    static const std::string path = scratch() + "/user/kopravel/com.kopravel.fullengine.test";
    return path;
}

// Film and print stores in the user container, each stock an enciphered LUT file written by the
// tests' own writer; the key comes from the setting. Written before the instance is made.
void write_stock_stores(bool film_profiles, bool print_profiles) {
    ::setenv("KOPRAVEL_PROFILE_LUT_KEY", kt::test_key_text().c_str(), 1);
    // Both databases are made anew on every call. LUT files of an earlier call may stay behind,
    // but without a row that names them no stock refers to them.
    const std::string root = tools_container();
    fs::create_directories(root + "/LUTs/film");
    fs::create_directories(root + "/LUTs/print");
    fs::remove(root + "/film_profiles_1_4.db");
    fs::remove(root + "/print_profiles_1_4.db");
    // Writes one stock file: three LUTs, enciphered one after the other and packed as text
    // payloads. The shift sets their contents apart: 120 gives 120, 160 and 200. Different shifts
    // for different stocks keep one from passing for another.
    const auto stock = [](const std::string& path, int shift) {
        kt::PacketFixture packet;
        packet.mlut = true;
        for (const auto& c : kt::encipher_chain(
                 {kt::identity_lut_png(2, shift), kt::identity_lut_png(2, shift + 40),
                  kt::identity_lut_png(2, shift + 80)},
                 kt::test_key()))
            packet.payloads.push_back(kt::base64_lines(c));
        kt::write_text(path, kt::make_packet(packet));
    };
    // `local` is the path below the user container and starts with a slash. It has to name the
    // same file that stock() wrote under the root.
    const auto row = [](const std::string& id, const std::string& caption,
                        const std::string& local) {
        return kt::FilmRow{.id = id,
                           .caption = caption,
                           .data = kt::msgpack(kt::film_record(id, 1, caption, local))};
    };
    {
        // The table is created in either case. Without profiles the result is a store that exists
        // and is empty, which is not the same as a store that is not there.
        kt::RawDb film(root + "/film_profiles_1_4.db");
        film.exec(kt::kFilmSchemaSql);
        if (film_profiles) {
            stock(root + "/LUTs/film/v250d.mlut", 120);
            stock(root + "/LUTs/film/eterna.mlut", 200);
            kt::insert_film_row(film,
                                row("kodak-vision3-250d", "Vision3 250D", "/LUTs/film/v250d.mlut"));
            kt::insert_film_row(film, row("fuji-eterna", "Eterna", "/LUTs/film/eterna.mlut"));
        }
    }
    {
        // The block ends this connection before the plug-in opens the file.
        kt::RawDb print(root + "/print_profiles_1_4.db");
        print.exec(kt::kFilmSchemaSql);
        if (print_profiles) {
            stock(root + "/LUTs/print/2383.mlut", 60);
            kt::insert_film_row(print, row("kodak-2383", "Kodak 2383", "/LUTs/print/2383.mlut"));
        }
    }
}

// Makes the stores first and the host second. The choices are filled from the stores while the
// plug-in describes itself and makes the instance, so stores written afterwards would be seen only
// at the next reload.
std::unique_ptr<Host> tools_started(bool film_profiles = true, bool print_profiles = true) {
    scratch();
    write_stock_stores(film_profiles, print_profiles);
    return started(KOPRAVEL_FULL_ENGINE_BUNDLE);
}

}  // namespace

// Three tables, for sliders, check boxes and groups, followed by the parameters that fit none of
// them. All values are read from the descriptors.
TEST(FilmToolsDescribe, EveryParameterHasItsLabelHintDefaultRangeAndGroup) {
    auto host = tools_started();
    struct Row {
        const char* name;
        const char* label;
        const char* hint;  // null: none given
        const char* parent;
        double def, min, max, increment;
    };
    // Increments differ by purpose: 0.01 for values in stops, 0.1 or 1 for the others. The range
    // is listed with each row because several do not start at 0, and a white point may go beyond
    // 100.
    const Row doubles[] = {
        {"indexISO", "Push/Pull (Ev)", "Apply Film Pull/Push Correction", "profilesGroup", 0, -2, 2,
         0.01},
        {"developerContrastGain", "Contrast Boost", "Contrast Boost", "developerGroup", 0, -100,
         100, 0.1},
        {"developerContrastBase", "Gamma Correction", "Gamma Correction", "developerGroup", 0, -50,
         50, 0.1},
        {"developerContrastColor", "Color Separation", "Color Separation", "developerGroup", 100, 0,
         100, 0.1},
        {"developerColorBoost", "Color Boost", "Color Boost", "developerGroup", 0, -100, 100, 0.1},
        {"printIndexISO", "Target White", "Target White", "printCorrectionGroup", 0, -2, 2, 0.01},
        {"printCorrectionExposure", "Exposure (Ev)",
         "Apply film positive slide Exposure correction", "printCorrectionGroup", 0, -3, 3, 0.01},
        {"printCorrectionContrast", "Tonal Contrast",
         "Apply film positive slide Contrast correction", "printCorrectionGroup", 0, -50, 50, 1},
        {"printCorrectionColorDensity", "Color Density",
         "Apply film positive slide Color Density correction", "printCorrectionGroup", 0, -100, 100,
         1},
        {"printCorrectionSaturation", "Saturation", "Apply film saturation correction",
         "printCorrectionGroup", 100, 0, 100, 1},
        {"slideColorHeadYellow", "Yellow - Blue", "Apply Yellow Filter", "colorHeadGroup", 0, -50,
         50, 1},
        {"slideColorHeadMagenta", "Magenta - Green", "Apply Magenta Filter", "colorHeadGroup", 0,
         -50, 50, 1},
        {"slideColorHeadCyan", "Cyan - Red", "Apply Cyan Filter", "colorHeadGroup", 0, -50, 50, 1},
        {"colorHeadShadowsHue", "Shadows Tone", "Shadow Tone", "colorHeadGroup", 0, -100, 100, 1},
        {"colorHeadMidtonesHue", "Midtones Tone", "Midtones Tone", "colorHeadGroup", 0, -100, 100,
         1},
        {"colorHeadHighlightsHue", "Highlights Tone", "Highlight Tone", "colorHeadGroup", 0, -100,
         100, 1},
        {"colorHeadPreserveExposure", "Preserve Exposure", "Preserve Exposure", "colorHeadGroup",
         100, 0, 100, 1},
        {"colorHeadImpact", "Impact", "CH Impact", "colorHeadGroup", 100, 0, 100, 1},
        {"compressionLevel", "Impact", "Impact", "filmCompressionGroup", 60, 0, 100, 0.1},
        {"compressionWhitePoint", "White Point", "White Point", "filmCompressionGroup", 100, 50,
         120, 0.1},
        {"compressionToneRange", "Tonal Range", "Tonal Range", "filmCompressionGroup", 30, 0, 100,
         0.1},
        {"compressionPreserveSaturation", "Color Density", "Color Density", "filmCompressionGroup",
         50, 0, 100, 0.1},
        {"blackPoint", "Black Point", "Apply black point correction", "blurGroup", 0, -20, 30, 1},
        {"whitePoint", "White Point", "Apply white point correction", "blurGroup", 100, 30, 120, 1},
    };
    for (const auto& row : doubles) {
        SCOPED_TRACE(row.name);
        Props p = host->param_descriptor(row.name);
        ASSERT_TRUE(p.valid());
        EXPECT_EQ(p.str(kOfxParamPropType), kOfxParamTypeDouble);
        EXPECT_EQ(p.str(kOfxPropLabel), row.label);
        EXPECT_EQ(p.str(kOfxParamPropHint), row.hint);
        EXPECT_EQ(p.str(kOfxParamPropParent), row.parent);
        EXPECT_DOUBLE_EQ(p.dbl(kOfxParamPropDefault), row.def);
        EXPECT_DOUBLE_EQ(p.dbl(kOfxParamPropMin), row.min);
        EXPECT_DOUBLE_EQ(p.dbl(kOfxParamPropMax), row.max);
        EXPECT_DOUBLE_EQ(p.dbl(kOfxParamPropDisplayMin), row.min);
        EXPECT_DOUBLE_EQ(p.dbl(kOfxParamPropDisplayMax), row.max);
        EXPECT_DOUBLE_EQ(p.dbl(kOfxParamPropIncrement), row.increment);
        EXPECT_EQ(p.str(kOfxParamPropDoubleType), kOfxParamDoubleTypeScale);
        EXPECT_EQ(p.integer(kOfxParamPropEvaluateOnChange), 1);
    }
    struct Switch {
        const char* name;
        const char* label;
        const char* long_label;
        const char* parent;
        int def, animates;
    };
    // The colour head's switch is the only one here that may animate. Gang and colour head have a
    // longer text as long label; the others repeat their label.
    const Switch switches[] = {
        {"profileEnabled", "Enabled", "Enabled", "profilesGroup", 1, 0},
        {"developerEnabled", "Enabled", "Enabled", "developerGroup", 0, 0},
        {"printCorrectionFilmEmulation", "Analogue Range Limiter", "Analogue Range Limiter",
         "printCorrectionGroup", 0, 0},
        {"printCorrectionEnabled", "Enabled", "Enabled", "printCorrectionGroup", 1, 0},
        {"colorHeadGang", "Gang", "Gang Filters", "colorHeadGroup", 0, 0},
        {"colorHeadEnabled", "Enabled", "Enable Color Head", "colorHeadGroup", 0, 1},
        {"filmCompressionGroupEnabled", "Enabled", "Enabled", "filmCompressionGroup", 0, 0},
        {"expandEnabled", "Enabled", "Enabled", "blurGroup", 1, 0},
    };
    for (const auto& row : switches) {
        SCOPED_TRACE(row.name);
        Props p = host->param_descriptor(row.name);
        ASSERT_TRUE(p.valid());
        EXPECT_EQ(p.str(kOfxParamPropType), kOfxParamTypeBoolean);
        EXPECT_EQ(p.str(kOfxPropLabel), row.label);
        EXPECT_EQ(p.str(kOfxPropLongLabel), row.long_label);
        EXPECT_EQ(p.str(kOfxParamPropParent), row.parent);
        EXPECT_EQ(p.integer(kOfxParamPropDefault), row.def);
        EXPECT_EQ(p.integer(kOfxParamPropAnimates), row.animates);
        EXPECT_EQ(p.integer(kOfxParamPropEvaluateOnChange), 1);
    }
    struct Group {
        const char* name;
        const char* label;
        const char* short_label;
        const char* long_label;
        const char* hint;
        int open;
    };
    // The last number says whether the group starts open. Groups that refine another tool, such as
    // the developer and the colour head, start closed.
    const Group groups[] = {
        {"profilesGroup", "Film", "Film", "Film", "Kopravel Film Profiles", 1},
        {"developerGroup", "Film Developer", "Developer", "Film Developer Preparation",
         "Film Developer Preparation", 0},
        {"printCorrectionGroup", "Print", "Print", "Print", "Print Options", 1},
        {"colorHeadGroup", "Color Head", "YMC CH", "Color Head", "YMC Color Head", 0},
        {"filmCompressionGroup", "Film Compression", "Film Compression",
         "Processing Film Compression", "Film Compression", 0},
        // Film Expand's group is the Blur tool's too: the Blur describe, later, labels it.
        {"blurGroup", "Blur", "Blur", "Blur", "Blur", 1},
    };
    for (const auto& g : groups) {
        SCOPED_TRACE(g.name);
        Props p = host->param_descriptor(g.name);
        ASSERT_TRUE(p.valid());
        EXPECT_EQ(p.str(kOfxPropLabel), g.label);
        EXPECT_EQ(p.str(kOfxPropShortLabel), g.short_label);
        EXPECT_EQ(p.str(kOfxPropLongLabel), g.long_label);
        EXPECT_EQ(p.str(kOfxParamPropHint), g.hint);
        EXPECT_EQ(p.integer(kOfxParamPropGroupOpen), g.open);
        EXPECT_EQ(p.integer(kOfxParamPropSecret), 0);
    }
    // A choice between two ways of working and not an amount, so it does not animate, but it is
    // saved with the project like the lists below.
    Props mode = host->param_descriptor("colorMode");
    EXPECT_EQ(mode.str(kOfxParamPropType), kOfxParamTypeChoice);
    EXPECT_EQ(mode.str(kOfxPropLabel), "Color Mode");
    EXPECT_EQ(mode.strings(kOfxParamPropChoiceOption),
              (std::vector<std::string>{"Normal", "Luma"}));
    EXPECT_EQ(mode.integer(kOfxParamPropAnimates), 0);
    EXPECT_EQ(mode.integer(kOfxParamPropPersistant), 1);
    // The choices that select a look are kept with the project.
    for (const char* list : {"profileList", "printProfileList"}) {
        Props p = host->param_descriptor(list);
        EXPECT_EQ(p.str(kOfxParamPropType), kOfxParamTypeStrChoice);
        EXPECT_EQ(p.integer(kOfxParamPropAnimates), 0);
        EXPECT_EQ(p.integer(kOfxParamPropPersistant), 1);
    }
    EXPECT_EQ(host->param_descriptor("profileList").str(kOfxParamPropHint), "Choose Film Profile");
    EXPECT_EQ(host->param_descriptor("printProfileList").str(kOfxParamPropHint),
              "Choose Print Profile");
    EXPECT_EQ(host->param_descriptor("printProfileHash").integer(kOfxParamPropSecret), 1);
    // The buttons are described as hidden. An instance shows them when it finds its store empty,
    // which other tests check.
    for (const char* button : {"filmDownloadButton", "printDownloadButton"}) {
        Props p = host->param_descriptor(button);
        EXPECT_EQ(p.str(kOfxParamPropType), kOfxParamTypePushButton);
        EXPECT_EQ(p.str(kOfxPropLabel), "Download Profiles");
        EXPECT_EQ(p.integer(kOfxParamPropSecret), 1);
    }
}

// The choices come from the stores: the film store's stocks (the default stock chosen), the
// print media with the store's medium before the last built-in one.
TEST(FilmTools, ChoicesAreFilledFromTheStores) {
    auto host = tools_started();
    Props film = host->param("profileList");
    // The row of the second entry was written first, so the list does not follow the order of the
    // rows in the store.
    EXPECT_EQ(film.strings(kOfxParamPropChoiceEnum),
              (std::vector<std::string>{"fuji-eterna", "kodak-vision3-250d"}));
    EXPECT_EQ(film.strings(kOfxParamPropChoiceOption),
              (std::vector<std::string>{"Eterna", "Vision3 250D"}));
    // The default is the second entry. A host that started from index 0 would show another stock,
    // which is why the plug-in has to set the choice itself.
    EXPECT_EQ(film.str(kOfxParamPropDefault), "kodak-vision3-250d");
    EXPECT_EQ(host->get_string("profileList"), "kodak-vision3-250d");
    EXPECT_TRUE(secret(*host, "filmDownloadButton"));

    Props print = host->param("printProfileList");
    // The stored medium is put before the last built-in one and not at the end, so the index of
    // that last one depends on how many media the store holds.
    EXPECT_EQ(print.strings(kOfxParamPropChoiceEnum),
              (std::vector<std::string>{"linear", "cineon:film-log", "kodak-2383",
                                        "kodak:endura-glossy:paper"}));
    EXPECT_EQ(print.strings(kOfxParamPropChoiceOption)[2], "Kodak 2383");
    EXPECT_EQ(host->get_string("printProfileList"), "linear");
    EXPECT_TRUE(secret(*host, "printDownloadButton"));
    // "linear" is a built-in medium and offers no correction of the target white, so the slider is
    // greyed out. It is still visible and keeps its value.
    EXPECT_EQ(host->param("printIndexISO").integer(kOfxParamPropEnabled), 0);

    // A store medium takes a Target White correction.
    ASSERT_EQ(host->set_string("printProfileList", "kodak-2383"), kOfxStatOK);
    EXPECT_EQ(host->param("printIndexISO").integer(kOfxParamPropEnabled), 1);
    // Both ids in the state are those of the stores, so the render uses the stock and the medium
    // that the two lists show.
    const json state = render_state(*host);
    EXPECT_EQ(state["film"]["profile"]["id"], "kodak-vision3-250d");
    EXPECT_EQ(state["print_options"]["print_media"]["profile"]["id"], "kodak-2383");
}

// The databases exist but hold no rows. There are no built-in film stocks, so the film list shows
// a single entry that cannot be chosen; the print list still has its three built-in media. Both
// download buttons become visible.
TEST(FilmTools, EmptyStoresOfferThePlaceholderAndTheDownloadButtons) {
    auto host = tools_started(false, false);
    Props film = host->param("profileList");
    EXPECT_EQ(film.strings(kOfxParamPropChoiceEnum), (std::vector<std::string>{"update_profiles"}));
    EXPECT_EQ(film.strings(kOfxParamPropChoiceOption),
              (std::vector<std::string>{"Update Profiles"}));
    EXPECT_EQ(film.str(kOfxParamPropHint), "Check updates to download profiles");
    // Greyed out, because the one entry is a notice and no stock.
    EXPECT_EQ(film.integer(kOfxParamPropEnabled), 0);
    EXPECT_FALSE(secret(*host, "filmDownloadButton"));
    EXPECT_FALSE(secret(*host, "printDownloadButton"));
    EXPECT_EQ(host->param("printProfileList").strings(kOfxParamPropChoiceOption),
              (std::vector<std::string>{"Linear", "Cineon Film Log", "Kodak Endura Glossy Paper"}));
}

// The print media follow the store as it is now: emptied after a medium was chosen, the reload
// that follows a profile download offers the built-in media alone, and the chosen medium, gone,
// gives way to the first.
TEST(FilmTools, AnEmptiedPrintStoreTakesItsMediaAway) {
    auto host = tools_started();
    ASSERT_EQ(host->set_string("printProfileList", "kodak-2383"), kOfxStatOK);
    // Replaces the print store by an empty one while the instance is running. The film store is
    // written again as it was, so only the print side changes.
    write_stock_stores(true, false);
    // The press is used for the reload that follows it. The reload happens whether or not a helper
    // could be started, as the test of the missing helper shows.
    ASSERT_EQ(host->press_button("printDownloadButton"), kOfxStatOK);
    EXPECT_EQ(host->param("printProfileList").strings(kOfxParamPropChoiceEnum),
              (std::vector<std::string>{"linear", "cineon:film-log", "kodak:endura-glossy:paper"}));
    EXPECT_FALSE(secret(*host, "printDownloadButton"));
    // The chosen medium is no longer in the list. Falling back to the first entry keeps the choice
    // on something that exists, and the render below has to agree with it.
    EXPECT_EQ(host->get_string("printProfileList"), "linear");
    EXPECT_EQ(render_state(*host)["print_options"]["print_media"]["profile"]["id"], "linear");
}

// A reopened project keeps the stock and the print medium, also on a host without string
// choices, which saves their indices: the first stock (index 0, where such a host also starts a
// choice never set) is kept too.
TEST(FilmTools, AReopenedProjectKeepsTheStockAndTheMedium) {
    for (const bool strings : {true, false}) {
        SCOPED_TRACE(strings ? "string choices" : "plain choices");
        // Written again for each pass, so the second one does not depend on what the first left
        // behind.
        write_stock_stores(true, true);
        HostOptions options;
        options.supports_str_choice = strings;
        auto host = started(KOPRAVEL_FULL_ENGINE_BUNDLE, options);
        // One call for both kinds of host: by id where string choices exist, by index otherwise.
        // The index and the id given have to mean the same entry.
        const auto pick = [&](const char* name, int index, const char* id) {
            return strings ? host->set_string(name, id) : host->set_choice(name, index);
        };
        // Index 0 is the hard case: a saved 0 looks the same as a choice that was never set, and
        // it must not be replaced by the default stock.
        ASSERT_EQ(pick("profileList", 0, "fuji-eterna"), kOfxStatOK);
        ASSERT_EQ(pick("printProfileList", 2, "kodak-2383"), kOfxStatOK);
        // The values are taken while the instance still exists, then the instance is destroyed,
        // and a new one is made from them.
        const auto project = host->project_values();
        ASSERT_EQ(host->destroy_instance(), kOfxStatOK);
        ASSERT_EQ(host->reopen_instance(project), kOfxStatOK) << host->log().dump();
        // The state is what counts here: the right text in the list would be of no use if the
        // render took another stock.
        const json state = render_state(*host);
        EXPECT_EQ(state["film"]["profile"]["id"], "fuji-eterna");
        EXPECT_EQ(state["print_options"]["print_media"]["profile"]["id"], "kodak-2383");
    }
}

// Each control reaches the render state at the render time.
TEST(FilmTools, EveryControlReachesTheRenderState) {
    auto host = tools_started();
    // Most members hold their number in an inner "value"; exposures and ISO indices hold it
    // directly. The path is therefore given in full for each control.
    struct Edit {
        const char* name;
        double value;
        std::vector<std::string> path;  // member of the state holding the value
    } edits[] = {
        {"indexISO", 1.5, {"film", "iso_index"}},
        {"developerContrastGain", 40, {"input", "developer", "contrast", "value"}},
        {"developerContrastBase", -20, {"input", "developer", "midtone_point", "value"}},
        {"developerContrastColor", 70, {"input", "developer", "color_contrast", "value"}},
        {"developerColorBoost", 30, {"input", "developer", "color_boost", "value"}},
        {"compressionLevel", 80, {"film_compression", "impact", "value"}},
        {"compressionWhitePoint", 120, {"film_compression", "white_point", "value"}},
        {"compressionToneRange", 45, {"film_compression", "range", "value"}},
        {"compressionPreserveSaturation", 20, {"film_compression", "color_density", "value"}},
        {"blackPoint", 10, {"expand", "blacks", "value"}},
        {"whitePoint", 90, {"expand", "whites", "value"}},
        {"printCorrectionExposure", -1.25, {"print_options", "exposure"}},
        {"printCorrectionContrast", 20, {"print_options", "tonal_contrast", "value"}},
        {"printCorrectionColorDensity", -30, {"print_options", "color_density", "value"}},
        {"printCorrectionSaturation", 60, {"print_options", "saturation", "value"}},
        {"slideColorHeadYellow", 5, {"print_options", "color_head", "yellow", "value"}},
        {"slideColorHeadMagenta", -7, {"print_options", "color_head", "magenta", "value"}},
        {"slideColorHeadCyan", 9, {"print_options", "color_head", "cyan", "value"}},
        {"printIndexISO", -0.5, {"print_options", "print_media", "iso_index"}},
        {"colorHeadShadowsHue", -40, {"print_options", "toning", "shadows", "value"}},
        {"colorHeadMidtonesHue", 25, {"print_options", "toning", "midtones", "value"}},
        {"colorHeadHighlightsHue", 35, {"print_options", "toning", "highlights", "value"}},
        {"colorHeadPreserveExposure",
         50,
         {"print_options", "color_head", "preserve_exposure", "value"}},
        {"colorHeadImpact", 75, {"print_options", "color_head", "blending", "opacity", "value"}},
    };
    // Every number differs from the control's default, so a control that is not connected cannot
    // pass by chance. All are set before the one render below, so they also must not disturb each
    // other.
    for (const auto& e : edits) ASSERT_EQ(host->set_double(e.name, e.value), kOfxStatOK) << e.name;
    // These four are off in a new instance. The switches that start on, such as the film's and the
    // print's, are checked at the end, when the button turns them off.
    for (const char* b : {"developerEnabled", "filmCompressionGroupEnabled",
                          "printCorrectionFilmEmulation", "colorHeadEnabled"})
        ASSERT_EQ(host->set_bool(b, true), kOfxStatOK) << b;
    ASSERT_EQ(host->set_choice("colorMode", 1), kOfxStatOK);
    const json state = render_state(*host);
    for (const auto& e : edits) {
        // Walks down step by step and checks each key before using it, so a failure names the
        // control and the key that is missing.
        const json* node = &state;
        for (const auto& key : e.path) {
            ASSERT_TRUE(node->is_object() && node->contains(key))
                << e.name << ": no " << key << " in " << node->dump();
            node = &(*node)[key];
        }
        EXPECT_DOUBLE_EQ(node->get<double>(), e.value) << e.name;
    }
    EXPECT_TRUE(state["input"]["developer"]["enabled"].get<bool>());
    EXPECT_TRUE(state["film_compression"]["enabled"].get<bool>());
    EXPECT_TRUE(state["print_options"]["print_film_emulation"].get<bool>());
    EXPECT_TRUE(state["print_options"]["color_head"]["enabled"].get<bool>());
    // No switch is set for toning in this test; it is expected to be on along with the colour
    // head.
    EXPECT_TRUE(state["print_options"]["toning"]["enabled"].get<bool>());
    EXPECT_EQ(state["expand"]["value.mode"], 1);
    EXPECT_DOUBLE_EQ(state["expand"]["value.impact"].get<double>(), 1.0);

    // "Disable All Tools" switches every one of them off.
    ASSERT_EQ(host->press_button("allDisableButton"), kOfxStatOK);
    // Read from a new render, so the button's effect is checked in the state as well as, further
    // down, in the parameters themselves.
    const json off = render_state(*host);
    EXPECT_FALSE(off["film"]["enabled"].get<bool>());
    EXPECT_FALSE(off["input"]["developer"]["enabled"].get<bool>());
    EXPECT_FALSE(off["film_compression"]["enabled"].get<bool>());
    EXPECT_FALSE(off["expand"]["enabled"].get<bool>());
    EXPECT_FALSE(off["print_options"]["enabled"].get<bool>());
    EXPECT_FALSE(off["print_options"]["color_head"]["enabled"].get<bool>());
    for (const char* b : {"profileEnabled", "developerEnabled", "filmCompressionGroupEnabled",
                          "expandEnabled", "printCorrectionEnabled", "colorHeadEnabled"})
        EXPECT_FALSE(host->get_bool(b)) << b;
}

// Every property of every parameter the four film tools describe, and their places on the page,
// as the recorded listing in tests/ofx_halation/data holds it: the full engine and a build whose
// mask leaves out the developer, the print medium, the colour head's page and the compression.
TEST(FilmToolsDescribe, EveryPropertyAsRecorded) {
    // The groups decide what is listed: a parameter belongs to the listing when it is one of these
    // groups or has one of them as its parent.
    const std::set<std::string> groups = {"profilesGroup",        "developerGroup",
                                          "printCorrectionGroup", "colorHeadGroup",
                                          "filmCompressionGroup", "blurGroup"};
    // The Blur tool puts its parameters into the group that Film Expand uses too. They belong to
    // another tool, so they are taken out by name.
    const std::set<std::string> blur = {"blurRRadius", "blurGRadius", "blurBRadius",
                                        "blurGang",    "blurEnabled", "blurLegacy"};
    // Writes the descriptors as plain text: the parameters in the host's order, and the properties
    // of each sorted by name. Sorting takes out the order in which properties were set, which has
    // no meaning, while the order of the parameters does matter and stays.
    const auto listing = [&](Host& host) {
        std::ostringstream out;
        std::vector<std::string> listed;
        for (const auto& name : host.param_names()) {
            Props p = host.param_descriptor(name);
            if (blur.contains(name) ||
                (!groups.contains(name) && !groups.contains(p.str(kOfxParamPropParent))))
                continue;
            listed.push_back(name);
            out << name << "\n";
            auto props = p.names();
            std::sort(props.begin(), props.end());
            for (const auto& prop : props)
                out << "  " << prop << " = " << p.text(prop.c_str()) << "\n";
        }
        // The last line gives the order on the page, limited to the parameters listed above.
        // Groups and other tools' entries are left out of it.
        out << "page:";
        for (const auto& child : host.param_descriptor("main_page").strings(kOfxParamPropPageChild))
            if (std::find(listed.begin(), listed.end(), child) != listed.end()) out << " " << child;
        out << "\n";
        return out.str();
    };
    // The second build's mask leaves parts of the tools out, so the recording for it shows that
    // nothing of them remains in the description.
    const std::pair<const char*, const char*> bundles[] = {
        {KOPRAVEL_FULL_ENGINE_BUNDLE, "film_tools_describe.txt"},
        {KOPRAVEL_FILM_MASK_BUNDLE, "film_tools_describe_mask.txt"},
    };
    // The stock choice lists the film store's stocks at describe: recorded with empty stores,
    // whatever the tests before this one left.
    scratch();
    write_stock_stores(false, false);
    for (const auto& [bundle, file] : bundles) {
        SCOPED_TRACE(file);
        auto host = started(bundle);
        const std::string actual = listing(*host);
        // A recording that cannot be opened gives an empty text, which then differs from the
        // listing and fails the test.
        std::ifstream recorded(std::string(KOPRAVEL_TEST_DATA) + "/" + file);
        std::ostringstream expected;
        expected << recorded.rdbuf();
        if (actual != expected.str()) {
            // Beside the scratch folder, which goes with the process.
            const auto listing_file = fs::path(scratch()).parent_path() / file;
            // The actual listing is written out before the failure is reported, so the path in the
            // message leads to a file that can be compared with the recording.
            std::ofstream(listing_file) << actual;
            ADD_FAILURE() << "the describe differs from the recording; this build's listing is "
                          << listing_file;
        }
    }
}

// Switching the gang on sets all three filters back to 0, unlike the blur's gang, which leaves
// different values as they are. Afterwards an edit of one filter is copied to the other two.
TEST(FilmTools, GangedFiltersMoveTogetherOnUserEdits) {
    auto host = tools_started();
    ASSERT_EQ(host->set_double("slideColorHeadYellow", 7), kOfxStatOK);
    ASSERT_EQ(host->set_bool("colorHeadGang", true), kOfxStatOK);  // resets the three
    for (const char* f : {"slideColorHeadYellow", "slideColorHeadMagenta", "slideColorHeadCyan"})
        EXPECT_DOUBLE_EQ(host->get_double(f), 0) << f;
    ASSERT_EQ(host->set_double("slideColorHeadMagenta", 12), kOfxStatOK);
    for (const char* f : {"slideColorHeadYellow", "slideColorHeadMagenta", "slideColorHeadCyan"})
        EXPECT_DOUBLE_EQ(host->get_double(f), 12) << f;
    ASSERT_EQ(host->set_bool("colorHeadGang", false), kOfxStatOK);
    ASSERT_EQ(host->set_double("slideColorHeadCyan", -3), kOfxStatOK);
    // With the gang off the filters keep the 12 they had in common, and only the edited one moves
    // away from it.
    EXPECT_DOUBLE_EQ(host->get_double("slideColorHeadYellow"), 12);
    EXPECT_DOUBLE_EQ(host->get_double("slideColorHeadCyan"), -3);
}

// A script's value the inspector never gives (the host keeps it unchecked) is taken as the
// render takes it: beyond the range as the bound, not a number as the default; the ganged
// filters follow that, never the raw value.
TEST(FilmTools, GangedFiltersFollowTheEditedOneAsTheRenderReadsIt) {
    auto host = tools_started();
    ASSERT_EQ(host->set_bool("colorHeadGang", true), kOfxStatOK);
    // The range is opened on this instance, so the host passes 1e5 through as it is. What limits
    // it to 50 then has to be the plug-in itself.
    Props magenta = host->param("slideColorHeadMagenta");
    magenta.set_double(kOfxParamPropMin, -std::numeric_limits<double>::infinity());
    magenta.set_double(kOfxParamPropMax, std::numeric_limits<double>::infinity());
    // The filters' range is -50 to 50 and their default 0. So 1e5 is followed as 50, -1e5 as -50,
    // NaN as 0, and 20 lies inside the range and is followed unchanged.
    const struct {
        double edited, followed;
    } cases[] = {{1e5, 50}, {-1e5, -50}, {std::nan(""), 0}, {20, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edited);
        ASSERT_EQ(host->set_double("slideColorHeadMagenta", c.edited), kOfxStatOK);
        // The two filters that follow are checked, since the rule is about what is copied to them.
        for (const char* f : {"slideColorHeadYellow", "slideColorHeadCyan"})
            EXPECT_DOUBLE_EQ(host->get_double(f), c.followed) << f;
    }
}

// A frame with the film stock, the compression and the print: each tool changes the picture.
// The pictures the film tools are shown on: a colour gradient, and the sample photograph (a
// quarter of its size, rows bottom-up as OFX images are).
constexpr const char* kSamplePhotograph = "/usr/share/doc/opencv-doc/examples/data/home.jpg";

// "photograph" loads the sample picture; any other name gives the gradient.
RgbaImage film_tools_picture(const std::string& which) {
    if (which == "photograph") {
        // A file that cannot be read gives an empty picture of width 0, which the test asks about
        // before it renders.
        const cv::Mat bgr = cv::imread(kSamplePhotograph, cv::IMREAD_REDUCED_COLOR_4);
        RgbaImage image(bgr.cols, bgr.rows);
        for (int y = 0; y < bgr.rows; ++y)
            for (int x = 0; x < bgr.cols; ++x) {
                // The file's rows run from the top and the host's from the bottom, so row y is
                // taken from bgr.rows - 1 - y. The components come as blue, green, red, so index 2
                // - k puts them in the order red, green, blue.
                const auto& c = bgr.at<cv::Vec3b>(bgr.rows - 1 - y, x);
                float* p = image.at(x, y);
                for (int k = 0; k < 3; ++k) p[k] = float(c[2 - k]) / 255.0f;
                p[3] = 1.0f;
            }
        return image;
    }
    RgbaImage picture(48, 24, 0.0f);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 48; ++x) {
            float* p = picture.at(x, y);
            // Divided by 47 and 23, one less than the size, so the last column and the last row
            // reach exactly 1. Red follows the column, green the row, and blue is the mean of the
            // two.
            p[0] = float(x) / 47.0f;
            p[1] = float(y) / 23.0f;
            p[2] = 0.5f * (p[0] + p[1]);
            p[3] = 1.0f;
        }
    return picture;
}

// The parameter is the name of the picture, as film_tools_picture takes it.
class FilmToolsPicture : public testing::TestWithParam<std::string> {};

// Switches the tools on one after the other and compares each frame with the one before, so that
// every comparison shows the effect of a single tool.
TEST_P(FilmToolsPicture, StockCompressionAndPrintChangeThePicture) {
    if (GetParam() == "photograph" && !fs::exists(kSamplePhotograph))
        GTEST_SKIP() << "no sample photograph (package opencv-doc)";
    auto host = tools_started();
    const RgbaImage picture = film_tools_picture(GetParam());
    // Stops when the photograph is there but could not be read.
    ASSERT_GT(picture.width, 0);
    const auto frame = [&] {
        const auto result = host->render(picture);
        EXPECT_EQ(result.status, kOfxStatOK) << host->log().dump();
        return result.output;
    };
    // The largest difference of a red, green or blue component anywhere in the picture. Alpha is
    // left out, since these tools are meant to change colour.
    const auto differs = [](const RgbaImage& a, const RgbaImage& b) {
        float most = 0.0f;
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x)
                for (int c = 0; c < 3; ++c)
                    most = std::max(most, std::fabs(a.at(x, y)[c] - b.at(x, y)[c]));
        return most;
    };
    // Film and print both start on, so they are switched off first to get a frame without either.
    ASSERT_EQ(host->set_bool("profileEnabled", false), kOfxStatOK);
    ASSERT_EQ(host->set_bool("printCorrectionEnabled", false), kOfxStatOK);
    const RgbaImage plain = frame();
    ASSERT_EQ(host->set_bool("profileEnabled", true), kOfxStatOK);
    const RgbaImage stock = frame();
    EXPECT_GT(differs(stock, plain), 0.05f);  // the stock's LUTs
    ASSERT_EQ(host->set_bool("filmCompressionGroupEnabled", true), kOfxStatOK);
    // Full strength, to make the compression show clearly. Its limit is still much lower than the
    // others, since it only moves part of the tones.
    ASSERT_EQ(host->set_double("compressionLevel", 100), kOfxStatOK);
    const RgbaImage compressed = frame();
    EXPECT_GT(differs(compressed, stock), 1e-3f);
    ASSERT_EQ(host->set_bool("printCorrectionEnabled", true), kOfxStatOK);
    ASSERT_EQ(host->set_double("printCorrectionExposure", 1.5), kOfxStatOK);
    const RgbaImage printed = frame();
    EXPECT_GT(differs(printed, compressed), 0.05f);  // a stop and a half more printer light

    // Film Expand stretches the picture between its black and white points; every later stage
    // keeps the order of values, so a higher black point darkens the picture and a lower white
    // point brightens it.
    const auto mean = [](const RgbaImage& a) {
        // The mean over the three colour components of all pixels. A single number is enough here,
        // because the question is only whether the picture became darker or brighter.
        double sum = 0.0;
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x)
                for (int c = 0; c < 3; ++c) sum += a.at(x, y)[c];
        return sum / (3.0 * a.width * a.height);
    };
    ASSERT_EQ(host->set_bool("expandEnabled", true), kOfxStatOK);
    // The frame with the points at 0 and 100 is what both of the following means are compared
    // with.
    const double expanded = mean(frame());
    ASSERT_EQ(host->set_double("blackPoint", 20), kOfxStatOK);
    const double blacker = mean(frame());
    EXPECT_LT(blacker, expanded - 0.01) << "black point 20";
    // Back to 0 before the white point is moved, so that the second comparison shows the white
    // point alone.
    ASSERT_EQ(host->set_double("blackPoint", 0), kOfxStatOK);
    ASSERT_EQ(host->set_double("whitePoint", 70), kOfxStatOK);
    const double whiter = mean(frame());
    EXPECT_GT(whiter, expanded + 0.01) << "white point 70";
}

// The function at the end returns the picture's name itself, so the two tests can be told apart,
// and one of them picked, by that name.
INSTANTIATE_TEST_SUITE_P(FilmTools, FilmToolsPicture, testing::Values("gradient", "photograph"),
                         [](const auto& info) { return info.param; });

// ---- overscan ---------------------------------------------------------------------------------

TEST(OverscanPluginDescribe, TheGroupsParametersInOrderWithTheirDefaultsAndRanges) {
    auto host = started(KOPRAVEL_FULL_ENGINE_BUNDLE);
    const std::vector<std::string> order = {"overscanName",
                                            "overscanGateSelector",
                                            "overscanGateShapeShapeSelector",
                                            "overscanPerforationType",
                                            "overscanOrientation",
                                            "overscanExposure",
                                            "overscanScale",
                                            "overscanLensZoom",
                                            "overscanLensOffsetX",
                                            "overscanLensOffsetY",
                                            "overscanGateDefocus",
                                            "overscanGateChangingOn",
                                            "overscanFlip",
                                            "overscanEnabled"};
    const auto names = host->param_names();
    // Keeps the host's order and takes only names that begin with "overscan", the group itself
    // included.
    std::vector<std::string> listed;
    for (const auto& name : names)
        if (name.rfind("overscan", 0) == 0) listed.push_back(name);
    EXPECT_EQ(listed, order);
    // The Overscan group comes after the Halation group.
    const auto at = [&](const char* name) {
        return std::find(names.begin(), names.end(), name) - names.begin();
    };
    // A name that is not in the list would give the list's length as its place; the comparison of
    // the order above has already made sure that the overscan names are there.
    EXPECT_LT(at("halationEnabled"), at("overscanName"));

    // The hint column holds only the beginning, because the hint of a choice goes on with its
    // options. An empty text fits any hint, so those rows leave the hint open.
    struct Row {
        const char* name;
        const char* type;
        const char* label;
        const char* hint;  // the start of the hint
        double def;        // NaN: not a number parameter
        double min, max, increment;
    };
    const double n = std::nan("");
    const Row rows[] = {
        {"overscanGateSelector", kOfxParamTypeStrChoice, "Gate Type", "Choose Film Gate Type", n, n,
         n, n},
        {"overscanGateShapeShapeSelector", kOfxParamTypeStrChoice, "Gate Shape",
         "Choose Film Gate Shape", n, n, n, n},
        {"overscanPerforationType", kOfxParamTypeChoice, "Perforation Mode", "Perforation Mode", 0,
         n, n, n},
        {"overscanOrientation", kOfxParamTypeChoice, "Film Orientation", "Film Orientation", 0, n,
         n, n},
        {"overscanExposure", kOfxParamTypeDouble, "Exposure", "Scanner Exposure", 0, -2, 2, 0.01},
        {"overscanScale", kOfxParamTypeDouble, "Scale", "Film Gate Scale Factor", 0, 0, 100, 0.1},
        {"overscanLensZoom", kOfxParamTypeDouble, "Lens Zoom", "Film Overscan Lens Zoom", 100, 0,
         100, 0.1},
        {"overscanLensOffsetX", kOfxParamTypeDouble, "Offset X", "Film Overscan Offset X", 0, -100,
         100, 0.1},
        {"overscanLensOffsetY", kOfxParamTypeDouble, "Offset Y", "Film Overscan Offset Y", 0, -100,
         100, 0.1},
        {"overscanGateDefocus", kOfxParamTypeDouble, "Gate Defocus", "Film Gate Defocus", 0, 0, 100,
         0.1},
        {"overscanGateChangingOn", kOfxParamTypeBoolean, "Static Gate", "", 1, n, n, n},
        {"overscanFlip", kOfxParamTypeBoolean, "Flip", "", 0, n, n, n},
        // The main tool is the Halation tool, and the default record is off.
        {"overscanEnabled", kOfxParamTypeBoolean, "Enabled", "", 0, n, n, n},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Props p = host->param_descriptor(row.name);
        ASSERT_TRUE(p.valid());
        EXPECT_EQ(p.str(kOfxParamPropType), row.type);
        EXPECT_EQ(p.str(kOfxPropLabel), row.label);
        EXPECT_EQ(p.str(kOfxPropShortLabel), row.label);
        EXPECT_EQ(p.str(kOfxPropLongLabel), row.label);
        // rfind with start 0 asks whether the hint begins with the given text; the whole hint is
        // printed when it does not.
        EXPECT_EQ(p.str(kOfxParamPropHint).rfind(row.hint, 0), 0u) << p.str(kOfxParamPropHint);
        EXPECT_EQ(p.str(kOfxParamPropParent), "overscanName");
        // Of these parameters only the sliders may animate: the comparison gives 1 for a double
        // and 0 for every other kind.
        EXPECT_EQ(p.integer(kOfxParamPropAnimates), std::string(row.type) == kOfxParamTypeDouble);
        const std::string type = row.type;
        if (type == kOfxParamTypeDouble) {
            EXPECT_DOUBLE_EQ(p.dbl(kOfxParamPropDefault), row.def);
            EXPECT_DOUBLE_EQ(p.dbl(kOfxParamPropMin), row.min);
            EXPECT_DOUBLE_EQ(p.dbl(kOfxParamPropMax), row.max);
            EXPECT_DOUBLE_EQ(p.dbl(kOfxParamPropDisplayMin), row.min);
            EXPECT_DOUBLE_EQ(p.dbl(kOfxParamPropDisplayMax), row.max);
            EXPECT_DOUBLE_EQ(p.dbl(kOfxParamPropIncrement), row.increment);
            EXPECT_EQ(p.integer(kOfxParamPropEvaluateOnChange), 1);
        } else if (type == kOfxParamTypeBoolean || type == kOfxParamTypeChoice) {
            EXPECT_EQ(p.integer(kOfxParamPropDefault), int(row.def));
            EXPECT_EQ(p.integer(kOfxParamPropEvaluateOnChange), 1);
        }
    }
    // The order of the options is fixed, because the state holds the index: 2 is "OFF", and the
    // tests below switch the perforations off with it.
    EXPECT_EQ(host->param_descriptor("overscanPerforationType").strings(kOfxParamPropChoiceOption),
              (std::vector<std::string>{"Negative", "Positive", "OFF"}));
    EXPECT_EQ(host->param_descriptor("overscanOrientation").strings(kOfxParamPropChoiceOption),
              (std::vector<std::string>{"Vertical", "Horizontal"}));
    Props group = host->param_descriptor("overscanName");
    EXPECT_EQ(group.str(kOfxParamPropType), kOfxParamTypeGroup);
    EXPECT_EQ(group.str(kOfxPropLabel), "Overscan");
    EXPECT_EQ(group.str(kOfxPropLongLabel), "Overscan");
    EXPECT_EQ(group.str(kOfxParamPropHint), "Overscan");
}

TEST(OverscanPlugin, GatesAndShapesFillTheChoicesAndReachTheState) {
    // Follows the two lists from the instance into the state: first as a new instance has them,
    // then after another gate and another shape were chosen.
    auto host = started(KOPRAVEL_FULL_ENGINE_BUNDLE);
    Props gates = host->param("overscanGateSelector");
    EXPECT_EQ(
        gates.strings(kOfxParamPropChoiceOption),
        (std::vector<std::string>{"Super 8mm 1.33:1", "Standard 16mm 1.37:1", "Super 16mm 1.66:1",
                                  "Ultra 16mm 1.85:1", "Super 35mm 1.37:1",
                                  "Widescreen 35mm 1.85:1", "Ultra Panavision 65mm 2.76:1"}));
    // The gate chosen at the start is not the first of the list, so the plug-in has to set the
    // choice itself.
    EXPECT_EQ(host->get_string("overscanGateSelector"), "film_gates_academy_super_35mm_137");
    EXPECT_EQ(host->param("overscanGateShapeShapeSelector").strings(kOfxParamPropChoiceOption),
              (std::vector<std::string>{"Neat Normal", "Neat Sharp", "Neat Rounded", "OFF"}));
    EXPECT_EQ(host->get_string("overscanGateShapeShapeSelector"), "film_gate_neat_normal");

    json o = render_state(*host).at("overscan");
    EXPECT_EQ(o.at("id"), "film_gates_academy_super_35mm_137");
    EXPECT_EQ(o.at("gate_shape_id"), "film_gate_neat_normal");
    EXPECT_EQ(o.at("perforation_mode"), 0);
    EXPECT_EQ(o.at("film_orientation"), 0);
    EXPECT_EQ(o.at("enabled"), false);

    // Changing the gate fills the list of shapes again and goes back to its first entry, so a
    // shape has to be chosen after the gate and not before it.
    ASSERT_EQ(host->set_string("overscanGateSelector", "film_gates_super_16mm_166"), kOfxStatOK);
    // The ids are compared as they are written, the capital letter in the second one included. A
    // corrected spelling would no longer match what projects have saved.
    EXPECT_EQ(host->param("overscanGateShapeShapeSelector").strings(kOfxParamPropChoiceEnum),
              (std::vector<std::string>{"film_gate_neat_normal", "film_gate_neat_Sharp",
                                        "film_gate_neat_rounded", "film_gate_empty"}));
    EXPECT_EQ(host->get_string("overscanGateShapeShapeSelector"), "film_gate_neat_normal");
    ASSERT_EQ(host->set_string("overscanGateShapeShapeSelector", "film_gate_neat_rounded"),
              kOfxStatOK);
    // Index 2 is "OFF" and index 1 is "Horizontal"; both arrive in the state as plain numbers.
    ASSERT_EQ(host->set_choice("overscanPerforationType", 2), kOfxStatOK);
    ASSERT_EQ(host->set_choice("overscanOrientation", 1), kOfxStatOK);
    ASSERT_EQ(host->set_bool("overscanFlip", true), kOfxStatOK);
    ASSERT_EQ(host->set_bool("overscanEnabled", true), kOfxStatOK);
    ASSERT_EQ(host->set_double("overscanScale", 25.0), kOfxStatOK);
    o = render_state(*host).at("overscan");
    EXPECT_EQ(o.at("id"), "film_gates_super_16mm_166");
    EXPECT_EQ(o.at("gate_shape_id"), "film_gate_neat_rounded");
    EXPECT_EQ(o.at("perforation_mode"), 2);
    EXPECT_EQ(o.at("film_orientation"), 1);
    EXPECT_EQ(o.at("flip"), true);
    EXPECT_EQ(o.at("enabled"), true);
    EXPECT_DOUBLE_EQ(o.at("scale").at("value").get<double>(), 25.0);

    ASSERT_EQ(host->set_bool("overscanEnabled", false), kOfxStatOK);
    EXPECT_EQ(render_state(*host).at("overscan").at("enabled"), false);
}

// A picture in each of the seven gates, with perforations (negative film), without them, and
// with the gate flipped: the gate frames the picture, the middle shows it, and nothing is lost
// or undefined.
TEST(OverscanPlugin, EveryGateFramesThePictureWithAndWithoutPerforations) {
    auto host = started(KOPRAVEL_FULL_ENGINE_BUNDLE);
    // Halation starts on and would spread light over the edge of the gate, so it is off for the
    // measurements below.
    ASSERT_EQ(host->set_bool("halationEnabled", false), kOfxStatOK);
    ASSERT_EQ(host->set_bool("overscanEnabled", true), kOfxStatOK);
    // A smooth colour ramp, so a moved picture is told from a covered one.
    RgbaImage source(96, 54);
    // Red follows the column and green the row, each from 0.2 up to just under 0.8, while blue is
    // 0.5 everywhere. Black and white do not occur, so a covered place stands out.
    for (int y = 0; y < source.height; ++y)
        for (int x = 0; x < source.width; ++x) {
            float* p = source.at(x, y);
            p[0] = 0.2f + 0.6f * float(x) / float(source.width);
            p[1] = 0.2f + 0.6f * float(y) / float(source.height);
            p[2] = 0.5f;
            p[3] = 1.0f;
        }
    // The gates are taken from the host's own list, so each one offered is tried; the number is
    // checked to notice a gate that was lost.
    const std::vector<std::string> gates =
        host->param("overscanGateSelector").strings(kOfxParamPropChoiceEnum);
    ASSERT_EQ(gates.size(), 7u);
    struct Mode {
        const char* name;
        int perforation;
        bool flip;
    };
    for (const std::string& gate : gates) {
        ASSERT_EQ(host->set_string("overscanGateSelector", gate), kOfxStatOK);
        // Index 0 is the perforation of negative film and index 2 switches it off. The third case
        // flips the gate with the perforations on.
        for (const Mode mode : {Mode{"perforations", 0, false}, Mode{"no perforations", 2, false},
                                Mode{"flipped", 0, true}}) {
            SCOPED_TRACE(gate + ", " + mode.name);
            ASSERT_EQ(host->set_choice("overscanPerforationType", mode.perforation), kOfxStatOK);
            ASSERT_EQ(host->set_bool("overscanFlip", mode.flip), kOfxStatOK);
            // Removed before each render, so the state read at the end belongs to this gate and
            // this mode.
            fs::remove(state_dump());
            const auto result = host->render(source);
            ASSERT_EQ(result.status, kOfxStatOK) << host->log().dump();
            const auto& out = result.output.pixels;
            ASSERT_EQ(out.size(), source.pixels.size());
            float border = 0.0f;
            for (std::size_t i = 0; i < out.size(); ++i) {
                ASSERT_TRUE(std::isfinite(out[i])) << i;
                // i / 4 is the number of the pixel, and the remainder by the width is its column.
                // Only the first two and the last two columns count as the border.
                const std::size_t x = (i / 4) % std::size_t(source.width);
                if (x < 2 || x + 2 >= std::size_t(source.width))
                    border = std::max(border, std::abs(out[i] - source.pixels[i]));
            }
            EXPECT_GT(border, 0.05f);  // the gate's edge covers the sides
            // The pixel at (48, 27), in the middle of the 96 x 54 picture. Its blue was 0.5 in the
            // source at every place, so the limits 0.3 and 0.7 hold no matter how the gate moves
            // or scales the picture.
            const float* mid = &out[(std::size_t(27) * 96 + 48) * 4];
            EXPECT_GT(mid[2], 0.3f);  // the picture shows in the middle
            EXPECT_LT(mid[2], 0.7f);
            std::ifstream file(state_dump());
            // The record has to name the gate and the mode just set: a render with the settings of
            // the pass before could look right and still be wrong.
            const json o = json::parse(file).at("state").at("overscan");
            EXPECT_EQ(o.at("id"), gate);
            EXPECT_EQ(o.at("perforation_mode"), mode.perforation);
            EXPECT_EQ(o.at("flip"), mode.flip);
        }
    }
    EXPECT_EQ(host->log().count("message"), 0u) << host->log().dump();
}

// With the film gate on, the vignette is drawn on the picture inside the gate (the vignette stage
// of the chain stays off): the middle keeps its value, the picture darkens towards the gate, and
// nothing gets brighter. Perforations and film grain off, so both renders draw the same static
// gate and no new noise.
TEST(OverscanPlugin, VignetteIsDrawnInsideTheGate) {
    auto host = started(KOPRAVEL_FULL_ENGINE_BUNDLE);
    // Halation and grain start on. Both would add light or noise of their own, and the comparison
    // below allows a pixel to be brighter by no more than 1e-4.
    ASSERT_EQ(host->set_bool("halationEnabled", false), kOfxStatOK);
    ASSERT_EQ(host->set_bool("grainEnabled", false), kOfxStatOK);
    ASSERT_EQ(host->set_bool("overscanEnabled", true), kOfxStatOK);
    ASSERT_EQ(host->set_choice("overscanPerforationType", 2), kOfxStatOK);
    const RgbaImage grey(96, 54, 0.45f);
    const auto render = [&] {
        const auto result = host->render(grey);
        EXPECT_EQ(result.status, kOfxStatOK) << host->log().dump();
        return result.output.pixels;
    };
    // The frame with the gate alone, against which the frame with the vignette is measured pixel
    // by pixel.
    const auto gated = render();
    ASSERT_EQ(host->set_bool("vignetteEnabled", true), kOfxStatOK);
    ASSERT_EQ(host->set_double("vignetteExposure", -1.5), kOfxStatOK);
    ASSERT_EQ(host->set_double("vignetteGradientFeather", 20), kOfxStatOK);
    const auto shaded = render();
    ASSERT_EQ(shaded.size(), gated.size());
    // The first component of the pixel at (48, 27): (27 * 96 + 48) * 4 = 10560. Adding 1 gives its
    // green.
    const std::size_t mid = (std::size_t(27) * 96 + 48) * 4;
    EXPECT_NEAR(shaded[mid + 1], gated[mid + 1], 0.01f);
    // Counts the pixels that became clearly darker. The loop goes in steps of 4, so each pixel is
    // looked at once, by its green.
    std::size_t darker = 0;
    for (std::size_t i = 0; i < shaded.size(); i += 4) {
        ASSERT_LE(shaded[i + 1], gated[i + 1] + 1e-4f) << i / 4;
        darker += shaded[i + 1] < gated[i + 1] - 0.05f;
    }
    // A tenth of the pixels: 96 * 54 = 5184, so more than 518 have to be darker. This rules out a
    // vignette that touches only a few places along the edge.
    EXPECT_GT(darker, shaded.size() / 4 / 10);
    EXPECT_EQ(host->log().count("message"), 0u) << host->log().dump();
}

// ---- Output, Export, Monitor Colors, Color Checker (full engine) ------------------------------

// Every parameter of the four tools as the host sees it at describe.
TEST(FullEngineTools, OutputExportMonitorAndCheckerParametersAsDescribed) {
    auto host = started(KOPRAVEL_FULL_ENGINE_BUNDLE);
    // A group has no default and no flags of this kind, which is why a row can leave out the last
    // three checks with NaN and -1. All four texts are given for each row, because some parameters
    // have a short label different from the one shown.
    struct Row {
        const char* name;
        const char* type;
        const char* label;
        const char* short_label;
        const char* long_label;
        const char* hint;
        const char* parent;
        double def;     // NaN: no default to check
        int evaluates;  // -1: not checked
        int animates;   // -1: not checked
    };
    const double n = std::nan("");
    // The export's parameters do not cause a new render, since they only affect the file written;
    // the 0 in their evaluates column says so. The hint of a choice lists each option after a
    // blank line.
    const Row rows[] = {
        {"outputGroup", kOfxParamTypeGroup, "Output", "Output", "Output", "Output Group", "", n, -1,
         -1},
        {"outputImpact", kOfxParamTypeDouble, "Total Impact", "Total Impact", "Total Impact",
         "Apply global film impact correction", "outputGroup", 100, 1, -1},
        {"exportGroup", kOfxParamTypeGroup, "Cube Forge", "Cube Forge", "Cube Forge",
         "Cube Forge Group", "", n, -1, -1},
        {"exportDisableInputTransform", kOfxParamTypeBoolean, "Disable Input Transform",
         "Disable Input Transform", "Disable Input Transform", "", "exportGroup", 0, 0, 0},
        {"sizeSelector", kOfxParamTypeChoice, "LUT Size", "LUT Size", "LUT Size",
         "LUT Size\n\nSmall (17x17x17): Small (17x17x17)\nNormal (33x33x33): Normal (33x33x33)",
         "exportGroup", 0, 0, 0},
        {"exportButton", kOfxParamTypePushButton, "Export LUT", "Export LUT", "Export LUT",
         "LUT includes all currently enabled plugin settings (except Grain, Bloom, Halation and "
         "Vignette effects).",
         "exportGroup", n, -1, -1},
        {"falseColorGroup", kOfxParamTypeGroup, "Monitor", "Monitor", "Monitor", "Monitor Group",
         "", n, -1, -1},
        {"falseColorEnabled", kOfxParamTypeBoolean, "False Color IRE, 16 zones",
         "Check False Colors", "Check False Colors", "", "falseColorGroup", 0, 1, 0},
        {"clippingColorsEnabled", kOfxParamTypeBoolean, "Clipping Indication",
         "Clipping Indication", "Clipping Indication", "", "falseColorGroup", 0, 1, 0},
        {"cc_Group", kOfxParamTypeGroup, "Color Checker Generator", "Color Checker Generator",
         "Color Checker Generator", "Color Checker Group", "", n, -1, -1},
        {"cc_Selector", kOfxParamTypeChoice, "CC Type", "CC Type", "CC Type",
         "CC Type\n\nSG140, R0 (Velmor Lab): SG140, R0 (Velmor Lab)\nSG96, R0 (Velmor Lab): SG96, "
         "R0 (Velmor Lab)\nCC24 Passport: CC24 Passport",
         "cc_Group", 0, 1, 0},
        {"cc_Enabled", kOfxParamTypeBoolean, "Enabled", "Enabled", "Enabled", "", "cc_Group", 0, 1,
         0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Props p = host->param_descriptor(row.name);
        ASSERT_TRUE(p.valid());
        EXPECT_EQ(p.str(kOfxParamPropType), row.type);
        EXPECT_EQ(p.str(kOfxPropLabel), row.label);
        EXPECT_EQ(p.str(kOfxPropShortLabel), row.short_label);
        EXPECT_EQ(p.str(kOfxPropLongLabel), row.long_label);
        EXPECT_EQ(p.str(kOfxParamPropHint), row.hint);
        EXPECT_EQ(p.str(kOfxParamPropParent), row.parent);
        // -1 means that the flag is not compared for this row.
        if (row.evaluates >= 0) {
            EXPECT_EQ(p.integer(kOfxParamPropEvaluateOnChange), row.evaluates);
        }
        if (row.animates >= 0) {
            EXPECT_EQ(p.integer(kOfxParamPropAnimates), row.animates);
        }
        // Rows without a default, the groups and the button, end here.
        if (std::isnan(row.def)) continue;
        if (std::string(row.type) == kOfxParamTypeDouble)
            EXPECT_DOUBLE_EQ(p.dbl(kOfxParamPropDefault), row.def);
        else
            EXPECT_EQ(p.integer(kOfxParamPropDefault), int(row.def));
    }
    Props impact = host->param_descriptor("outputImpact");
    EXPECT_DOUBLE_EQ(impact.dbl(kOfxParamPropMin), 0);
    EXPECT_DOUBLE_EQ(impact.dbl(kOfxParamPropMax), 100);
    EXPECT_DOUBLE_EQ(impact.dbl(kOfxParamPropDisplayMin), 0);
    EXPECT_DOUBLE_EQ(impact.dbl(kOfxParamPropDisplayMax), 100);
    EXPECT_DOUBLE_EQ(impact.dbl(kOfxParamPropIncrement), 1);
    EXPECT_EQ(impact.str(kOfxParamPropDoubleType), kOfxParamDoubleTypeScale);
    // The chart chosen is kept with the project, as every choice is.
    EXPECT_EQ(host->param_descriptor("cc_Selector").integer(kOfxParamPropPersistant), 1);
    EXPECT_EQ(host->param_descriptor("sizeSelector").strings(kOfxParamPropChoiceOption),
              (std::vector<std::string>{"Small (17x17x17)", "Normal (33x33x33)"}));
    // Open: the checker always, Monitor only for its own build; the rest closed.
    EXPECT_EQ(host->param_descriptor("cc_Group").integer(kOfxParamPropGroupOpen), 1);
    for (const char* group : {"outputGroup", "exportGroup", "falseColorGroup"})
        EXPECT_EQ(host->param_descriptor(group).integer(kOfxParamPropGroupOpen), 0) << group;
    // The page holds the parameters in the tools' describe order, the groups not at all.
    const auto page = host->param_descriptor("main_page").strings(kOfxParamPropPageChild);
    // Goes through the page in its own order and keeps the names from the table. Group names are
    // in the table too, so a group that appeared on the page would be kept and make the comparison
    // fail.
    std::vector<std::string> ours;
    for (const auto& child : page)
        for (const auto& row : rows)
            if (child == row.name) ours.push_back(child);
    // The order is not that of the table above: the monitor's parameters come first, as that tool
    // is described before Output and Export.
    EXPECT_EQ(ours, (std::vector<std::string>{"falseColorEnabled", "clippingColorsEnabled",
                                              "outputImpact", "exportDisableInputTransform",
                                              "sizeSelector", "exportButton", "cc_Selector",
                                              "cc_Enabled"}));
}

// The total impact is an amount and not a tool's switch, so the button that disables all tools
// must leave it alone. 0 is tried as well as a fraction, because a zero must count as a value and
// not as "not set".
TEST(FullEngineTools, OutputImpactReachesTheStateAndSurvivesDisableAll) {
    auto host = started(KOPRAVEL_FULL_ENGINE_BUNDLE);
    EXPECT_DOUBLE_EQ(render_state(*host)["output"]["opacity"]["value"].get<double>(), 100);
    for (const double impact : {0.0, 37.5}) {
        ASSERT_EQ(host->set_double("outputImpact", impact), kOfxStatOK);
        EXPECT_DOUBLE_EQ(render_state(*host)["output"]["opacity"]["value"].get<double>(), impact);
    }
    ASSERT_EQ(host->press_button("allDisableButton"), kOfxStatOK);
    // The log is not cleared in this test, so this covers the whole life of the instance: the
    // plug-in itself has written nothing to the slider.
    EXPECT_TRUE(plugin_sets(*host, "outputImpact").empty());
    EXPECT_DOUBLE_EQ(render_state(*host)["output"]["opacity"]["value"].get<double>(), 37.5);
}

// The two settings go into the state and stay as they are when all tools are disabled.
TEST(FullEngineTools, ExportSizeAndInputTransformReachTheStateOnly) {
    auto host = started(KOPRAVEL_FULL_ENGINE_BUNDLE);
    // The default state holds 33 points; a new instance shows "Small".
    json e = render_state(*host)["export_options"];
    EXPECT_EQ(e["options.resolution"].get<int>(), 0);
    // The switch says "disable" while the state says "enabled", so the sense is turned round: off
    // in the panel is true here, and further down on becomes false.
    EXPECT_TRUE(e["enabled.camera_profile"].get<bool>());
    ASSERT_EQ(host->set_choice("sizeSelector", 1), kOfxStatOK);
    ASSERT_EQ(host->set_bool("exportDisableInputTransform", true), kOfxStatOK);
    ASSERT_EQ(host->press_button("allDisableButton"), kOfxStatOK);
    // A setting for the export is no tool, so the button must not write to it.
    EXPECT_TRUE(plugin_sets(*host, "exportDisableInputTransform").empty());
    e = render_state(*host)["export_options"];
    EXPECT_EQ(e["options.resolution"].get<int>(), 1);
    EXPECT_FALSE(e["enabled.camera_profile"].get<bool>());
    EXPECT_FALSE(e["enabled.grain"].get<bool>());  // no parameter: as the state holds it
}

// At most one of the two monitor views is on, and it is the user's edit that enforces this. Each
// step reads the parameters or a new render, because both have to agree.
TEST(FullEngineTools, MonitorSwitchesAreExclusiveOnUserEditsAndDisableAllClearsThem) {
    auto host = started(KOPRAVEL_FULL_ENGINE_BUNDLE);
    ASSERT_EQ(host->set_bool("clippingColorsEnabled", true), kOfxStatOK);
    json out = render_state(*host)["output"];
    EXPECT_TRUE(out["clipping_colors"]["enabled"].get<bool>());
    EXPECT_FALSE(out["false_colors"]["enabled"].get<bool>());

    // Clipping is on at this point, so switching on the false colours has to take it off again.
    ASSERT_EQ(host->set_bool("falseColorEnabled", true), kOfxStatOK);
    EXPECT_FALSE(host->get_bool("clippingColorsEnabled"));
    out = render_state(*host)["output"];
    EXPECT_FALSE(out["clipping_colors"]["enabled"].get<bool>());
    EXPECT_TRUE(out["false_colors"]["enabled"].get<bool>());

    // A change from code leaves the other switch alone; a user switching either one, on or
    // off, switches the other off.
    ASSERT_EQ(host->notify_changed("clippingColorsEnabled", kOfxChangePluginEdited), kOfxStatOK);
    EXPECT_TRUE(host->get_bool("falseColorEnabled"));
    // Clipping is off already, but setting it counts as an edit by the user, and it is the edit
    // and not the new value that switches off the other view.
    ASSERT_EQ(host->set_bool("clippingColorsEnabled", false), kOfxStatOK);
    EXPECT_FALSE(host->get_bool("falseColorEnabled"));
    // Turns one view on again, so the button below has something to switch off.
    ASSERT_EQ(host->set_bool("clippingColorsEnabled", true), kOfxStatOK);
    EXPECT_FALSE(host->get_bool("falseColorEnabled"));

    ASSERT_EQ(host->press_button("allDisableButton"), kOfxStatOK);
    EXPECT_FALSE(host->get_bool("clippingColorsEnabled"));
    EXPECT_FALSE(host->get_bool("falseColorEnabled"));
    out = render_state(*host)["output"];
    EXPECT_FALSE(out["clipping_colors"]["enabled"].get<bool>());
    EXPECT_FALSE(out["false_colors"]["enabled"].get<bool>());
}

// The colour checker's record stands beside "state" in the dump and not inside it, so the whole
// dump is needed here. The chart is a generator and no look tool, so "Disable All Tools" leaves it
// on.
TEST(FullEngineTools, ColorCheckerChartReachesTheStateAndSurvivesDisableAll) {
    auto host = started(KOPRAVEL_FULL_ENGINE_BUNDLE);
    json cc = render_dump(*host)["color_checker"];
    EXPECT_EQ(cc["chart"].get<int>(), 0);
    EXPECT_FALSE(cc["enabled"].get<bool>());
    ASSERT_EQ(host->set_choice("cc_Selector", 2), kOfxStatOK);  // "CC24 Passport"
    ASSERT_EQ(host->set_bool("cc_Enabled", true), kOfxStatOK);
    ASSERT_EQ(host->press_button("allDisableButton"), kOfxStatOK);
    EXPECT_TRUE(host->get_bool("cc_Enabled"));
    cc = render_dump(*host)["color_checker"];
    EXPECT_EQ(cc["chart"].get<int>(), 2);
    EXPECT_TRUE(cc["enabled"].get<bool>());
    // Back to index 0: the first chart has to be accepted as a choice like any other.
    ASSERT_EQ(host->set_choice("cc_Selector", 0), kOfxStatOK);
    EXPECT_EQ(render_dump(*host)["color_checker"]["chart"].get<int>(), 0);
}

// Overscan's "Enabled" and its two mode choices, the monitor switches and the colour checker's
// "Enabled" are read as their current values; Overscan's sliders and switches, and the chart
// choice, at the render time. Keys (a project may hold them) at 0 and 10, a frame rendered in
// the background at 10 while the host stands at 0.
TEST(FullEngineTools, OverscanMonitorAndCheckerReadSwitchesNowAndTheRestAtTheRenderTime) {
    auto host = started(KOPRAVEL_FULL_ENGINE_BUNDLE);
    // `current` says which of the two key values is expected. The paths start at the top of the
    // dump, because the checker's record is not part of "state".
    struct Case {
        const char* param;
        int at_0, at_10;
        bool current;                   // read as the current value
        std::vector<std::string> path;  // in the dump
    };
    // Each row has a different value at 0 and at 10, so the result always tells which time was
    // read.
    const Case cases[] = {
        {"overscanEnabled", 1, 0, true, {"state", "overscan", "enabled"}},
        {"overscanPerforationType", 2, 0, true, {"state", "overscan", "perforation_mode"}},
        {"overscanOrientation", 1, 0, true, {"state", "overscan", "film_orientation"}},
        {"overscanFlip", 0, 1, false, {"state", "overscan", "flip"}},
        {"falseColorEnabled", 1, 0, true, {"state", "output", "false_colors", "enabled"}},
        {"cc_Enabled", 1, 0, true, {"color_checker", "enabled"}},
        {"cc_Selector", 0, 2, false, {"color_checker", "chart"}},
    };
    host->set_time(0);
    for (const auto& c : cases) {
        ASSERT_EQ(host->set_int_key(c.param, 0, c.at_0), kOfxStatOK) << c.param;
        ASSERT_EQ(host->set_int_key(c.param, 10, c.at_10), kOfxStatOK) << c.param;
    }
    // The slider for comparison: 20 at time 0, 40 at time 10, and 40 expected, as it is read at
    // the render time.
    ASSERT_EQ(host->set_double_key("overscanScale", 0, 20), kOfxStatOK);
    ASSERT_EQ(host->set_double_key("overscanScale", 10, 40), kOfxStatOK);
    const json dump = render_dump(*host, 10, true);
    for (const auto& c : cases) {
        // Picks the key at 0 for what is read as it is now, and the key at 10 for what is read at
        // the render time.
        EXPECT_EQ(number_at(dump, c.path), c.current ? c.at_0 : c.at_10) << c.param;
    }
    EXPECT_DOUBLE_EQ(dump["state"]["overscan"]["scale"]["value"].get<double>(), 40);

    // The clipping switch as well, on its own: the monitor switches exclude each other.
    ASSERT_EQ(host->set_int_key("falseColorEnabled", 0, 0), kOfxStatOK);
    // The false colours were set to 0 at time 0 just before, so of the two monitor views only
    // clipping is on at the host's time.
    ASSERT_EQ(host->set_int_key("clippingColorsEnabled", 0, 1), kOfxStatOK);
    ASSERT_EQ(host->set_int_key("clippingColorsEnabled", 10, 0), kOfxStatOK);
    // On at 0 and off at 10, and the background frame is at 10: true shows that the current value
    // was read.
    EXPECT_TRUE(render_state(*host, 10, true)["output"]["clipping_colors"]["enabled"].get<bool>());
}

// A small frame through the whole engine: false colours leave at most the sixteen zone colours,
// clipping colours paint the dark end, and "Total Impact" blends the look over the source.
TEST(FullEngineTools, MonitoringAndOutputBlendRenderThroughTheEngine) {
    auto host = started(KOPRAVEL_FULL_ENGINE_BUNDLE);
    // Film grain draws new noise for every frame; the values checked here are exact.
    ASSERT_EQ(host->set_bool("grainEnabled", false), kOfxStatOK);
    RgbaImage source(33, 7, 0.0f);  // an odd width: a ramp from black to white
    for (int y = 0; y < source.height; ++y)
        for (int x = 0; x < source.width; ++x) {
            float* p = source.at(x, y);
            // The same number in all three components, from 0 in the first column to 32 / 32 = 1
            // in the last.
            p[0] = p[1] = p[2] = float(x) / float(source.width - 1);
            p[3] = 1.0f;
        }
    // Renders the same picture with whatever is set at the moment, so the results differ only by
    // the settings changed between two calls.
    auto render = [&] {
        const auto result = host->render(source);
        EXPECT_EQ(result.status, kOfxStatOK) << host->log().dump();
        EXPECT_EQ(result.output.pixels.size(), source.pixels.size());
        return result.output;
    };
    // The mean difference over all components, alpha included. A mean is used because the blend is
    // judged as a whole and not at one pixel.
    auto distance = [&](const RgbaImage& a, const RgbaImage& b) {
        double sum = 0;
        for (std::size_t i = 0; i < a.pixels.size(); ++i)
            sum += std::abs(a.pixels[i] - b.pixels[i]);
        return sum / double(a.pixels.size());
    };

    // At 0 nothing of the look may be left, so the result has to be the source up to rounding.
    ASSERT_EQ(host->set_double("outputImpact", 0), kOfxStatOK);
    const RgbaImage untouched = render();
    EXPECT_LT(distance(untouched, source), 1e-3);
    ASSERT_EQ(host->set_double("outputImpact", 100), kOfxStatOK);
    const RgbaImage full = render();
    ASSERT_EQ(host->set_double("outputImpact", 50), kOfxStatOK);
    const RgbaImage half = render();
    // Makes sure that the look changes the picture at all; otherwise the comparison of the halves
    // below would be one of 0 with 0.
    EXPECT_GT(distance(full, source), 1e-3);
    // Half the impact should give about half the distance. The tolerance is a quarter of the full
    // distance, so anything from one quarter to three quarters passes.
    EXPECT_NEAR(distance(half, source), distance(full, source) / 2, distance(full, source) / 4);

    ASSERT_EQ(host->set_bool("falseColorEnabled", true), kOfxStatOK);
    const RgbaImage zones = render();
    // Gathers the different colours along one row. They are compared exactly, because a zone
    // paints all its pixels with the same colour.
    std::vector<std::array<float, 3>> colours;
    for (int x = 0; x < source.width; ++x) {
        // Row 3 is the middle one of the 7.
        const float* p = zones.at(x, 3);
        for (int c = 0; c < 3; ++c) ASSERT_TRUE(std::isfinite(p[c]));
        const std::array<float, 3> rgb{p[0], p[1], p[2]};
        if (std::find(colours.begin(), colours.end(), rgb) == colours.end()) colours.push_back(rgb);
    }
    // More than 4, so that the zones really divide the ramp, and no more than the 16 zones there
    // are.
    EXPECT_GT(colours.size(), 4u);
    EXPECT_LE(colours.size(), 16u);

    // Also switches the false colours off, as the two views exclude each other, so this frame
    // shows the clipping colours alone.
    ASSERT_EQ(host->set_bool("clippingColorsEnabled", true), kOfxStatOK);
    const RgbaImage clipped = render();
    // The black end of the ramp: blue high and red low. At the white end below it is the reverse,
    // red high and blue low, so exchanged marks would be noticed.
    const float* dark = clipped.at(0, 3);
    EXPECT_GT(dark[2], 0.5f);
    EXPECT_LT(dark[0], 0.1f);
    const float* bright = clipped.at(source.width - 1, 3);
    EXPECT_GT(bright[0], 0.5f);
    EXPECT_LT(bright[2], 0.1f);
    EXPECT_EQ(host->log().count("message"), 0u) << host->log().dump();
}

// The legend at 1024 x 576 (the pictures at 4/15): the ramp bar at the left, upright in the
// host's picture (its rows run bottom first), its darkest zone at the bottom in the colour of a
// black picture and its brightest at the top; the grey scale column beside it; the picture
// elsewhere in its own zone.
TEST(FullEngineTools, FalseColorLegendStandsUprightAtTheLeft) {
    auto host = started(KOPRAVEL_FULL_ENGINE_BUNDLE);
    ASSERT_EQ(host->set_bool("grainEnabled", false), kOfxStatOK);
    ASSERT_EQ(host->set_bool("falseColorEnabled", true), kOfxStatOK);
    // Black in every component; the loop below then makes it opaque, without touching the colours.
    RgbaImage black(1024, 576, 0.0f);
    for (int y = 0; y < black.height; ++y)
        for (int x = 0; x < black.width; ++x) black.at(x, y)[3] = 1.0f;
    const auto result = host->render(black);
    ASSERT_EQ(result.status, kOfxStatOK) << host->log().dump();
    const RgbaImage& out = result.output;
    // Takes rows counted from the top, as one looks at the picture, and turns them into the host's
    // rows, which start at the bottom: top row 0 is y = 575.
    auto rgb = [&](int x, int top_row) {
        const float* p = out.at(x, out.height - 1 - top_row);
        return std::array<float, 3>{p[0], p[1], p[2]};
    };
    // A place far to the right of the legend, so this is the colour that black gets from the false
    // colours.
    const auto picture = rgb(800, 300);
    // The right edge at the top, further down and at the bottom: the legend must not reach there.
    for (int top_row : {0, 100, 575}) EXPECT_EQ(rgb(1023, top_row), picture);
    const int bar = 51;                 // picture column 192 of the ramp (163 to 222)
    EXPECT_EQ(rgb(bar, 527), picture);  // near the bottom of the ramp
    EXPECT_NE(rgb(bar, 48), picture);   // near its top
    // Goes down the ramp bar over 480 rows and notes a colour whenever it differs from the one
    // above, so each zone is counted as one run.
    std::vector<std::array<float, 3>> zones;
    for (int top_row = 48; top_row <= 527; ++top_row)
        if (zones.empty() || zones.back() != rgb(bar, top_row)) zones.push_back(rgb(bar, top_row));
    // At least 12 changes of colour along the bar show that it is a ramp through the zones and not
    // a plain strip.
    EXPECT_GE(zones.size(), 12u);
    // The pictures are drawn at 4/15 of their size, so row 600 lands at 600 * 4 / 15 = 160.
    const auto grey = rgb(10, 160);  // picture row 600 of the scale column
    EXPECT_NE(grey, picture);
    // Equal red, green and blue, within rounding, mean a neutral grey: the scale column shows the
    // tones themselves and is not painted over with the colours of the zones.
    EXPECT_NEAR(grey[0], grey[1], 1e-3f);
    EXPECT_NEAR(grey[1], grey[2], 1e-3f);
    EXPECT_EQ(host->log().count("message"), 0u) << host->log().dump();
}
