// The test host driving the test plug-in: describe results, parameter kinds and changes,
// edit blocks, messages, renders on host memory and OpenCL, overlays, exported symbols.
#include <gtest/gtest.h>
#include <kopravel/ofxhost/Host.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

using namespace kopravel::ofxhost;

namespace {

// Returns a host with the plug-in opened and started. The options go in before open because the
// plug-in may read host properties while it loads. EXPECT is used since ASSERT cannot return from
// a function with a result, so after a failure the test goes on with this host. The log already
// holds the start-up events; tests that count or order events clear it first.
std::unique_ptr<Host> started(HostOptions options = {}) {
    auto host = std::make_unique<Host>(options);
    const std::string err = host->open(KOPRAVEL_TEST_BUNDLE);
    EXPECT_EQ(err, "");
    EXPECT_EQ(host->plugin_count(), 1);
    EXPECT_EQ(host->start(), kOfxStatOK) << host->log().dump();
    return host;
}

// Each channel follows its own pattern, so swapped axes or channels show up. Red and green stay
// below 1, and alpha repeats every 7 columns between 0.5 and 0.56: at x = 8 it is 0.51. An alpha
// other than 1 also reveals a render that overwrites it.
RgbaImage ramp(int w, int h) {
    RgbaImage img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float* p = img.at(x, y);
            p[0] = float(x) / float(w);
            p[1] = float(y) / float(h);
            p[2] = 0.25f;
            p[3] = 0.5f + 0.01f * float(x % 7);
        }
    return img;
}

// Index of the first event matching, or -1.
int index_of(const std::vector<Event>& events, const std::string& kind, const std::string& name,
             const std::string& value = {}, size_t from = 0) {
    // An empty value matches any value, while the name is compared even when empty, so "" finds an
    // event without a name. A missing event gives -1, which is smaller than any real index; the
    // tests therefore assert that the first event of a chain was found before they compare
    // positions. A start beyond the end finds nothing.
    for (size_t k = from; k < events.size(); ++k)
        if (events[k].kind == kind && events[k].name == name &&
            (value.empty() || events[k].value == value))
            return int(k);
    return -1;
}

}  // namespace

// An empty string from open means success; any other text is the error. Opening alone makes the
// plug-in's identity readable, without a start.
TEST(OfxHost, OpensBundleFolderOrLibraryAndRejectsMissingOnes) {
    Host by_folder;
    EXPECT_EQ(by_folder.open(KOPRAVEL_TEST_BUNDLE), "");
    // This must end the test on failure, because plugin() is dereferenced in the lines that
    // follow.
    ASSERT_EQ(by_folder.plugin_count(), 1);
    EXPECT_STREQ(by_folder.plugin()->pluginIdentifier, "com.kopravel.test.gain");
    EXPECT_EQ(by_folder.plugin()->pluginVersionMajor, 1u);
    EXPECT_EQ(by_folder.plugin()->pluginVersionMinor, 2u);
    EXPECT_STREQ(by_folder.plugin()->pluginApi, kOfxImageEffectPluginApi);
    EXPECT_EQ(by_folder.plugin()->apiVersion, 1);

    // The path may also name the .ofx library inside the bundle directly.
    Host by_file;
    EXPECT_EQ(by_file.open(KOPRAVEL_TEST_OFX), "");
    EXPECT_EQ(by_file.plugin_count(), 1);

    Host missing;
    EXPECT_NE(missing.open("/nonexistent/Nothing.ofx.bundle"), "");
    EXPECT_EQ(missing.plugin_count(), 0);
}

// Checks the bundle on disk and the library's dynamic symbol table, without loading the plug-in
// through the host.
TEST(OfxHost, BundleLayoutAndExportedSymbols) {
    namespace fs = std::filesystem;
    const fs::path bundle = KOPRAVEL_TEST_BUNDLE;
    EXPECT_TRUE(fs::is_regular_file(bundle / "Contents/Linux-x86-64/KopravelTestGain.ofx"));
    EXPECT_TRUE(fs::is_regular_file(bundle / "Contents/Resources/readme.txt"));

    const std::string cmd = std::string("nm -D --defined-only ") + KOPRAVEL_TEST_OFX + " 2>&1";
    FILE* pipe = popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> symbols;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string s = line;
        while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
        const auto space = s.rfind(' ');
        // The name is the last word of a line such as "0000000000001139 T OfxGetPlugin". In a line
        // without a space rfind gives npos, and npos + 1 wraps to 0, so the whole line is kept.
        if (!s.empty()) symbols.insert(s.substr(space + 1));
    }
    // The exit code is checked before the set, so a failure of nm is reported as such and not as a
    // list of odd symbols.
    ASSERT_EQ(pclose(pipe), 0);
    // The sets must be equal: a further exported symbol fails the test just as a missing entry
    // point does. A host loads many plug-ins into one process, where extra exports could clash.
    EXPECT_EQ(symbols, (std::set<std::string>{"OfxGetNumberOfPlugins", "OfxGetPlugin"}));
}

TEST(OfxHost, DescribeRecordsIdentityAndFlags) {
    HostOptions o;
    // Set before started(), so that the name is in place when the library loads; the description
    // checked below proves that the plug-in saw it.
    o.host_name = "DaVinciResolveLite";
    auto host = started(o);
    Props d = host->effect_descriptor();
    EXPECT_EQ(d.str(kOfxPropLabel), "Test Gain");
    EXPECT_EQ(d.str(kOfxPropShortLabel), "Gain");
    EXPECT_EQ(d.str(kOfxPropLongLabel), "Kopravel Test Gain");
    // text() joins the values of a property with several dimensions by a comma and a space, here
    // the four numbers of the version.
    EXPECT_EQ(d.text(kOfxPropVersion), "1, 2, 3, 4");
    EXPECT_EQ(d.str(kOfxPropVersionLabel), "v1");
    EXPECT_EQ(d.str(kOfxImageEffectPluginPropGrouping), "Kopravel Tests");
    // The plug-in read the host name at load.
    EXPECT_EQ(d.str(kOfxPropPluginDescription), "host: DaVinciResolveLite");
    EXPECT_EQ(
        d.strings(kOfxImageEffectPropSupportedContexts),
        (std::vector<std::string>{kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}));
    EXPECT_EQ(d.strings(kOfxImageEffectPropSupportedPixelDepths),
              (std::vector<std::string>{kOfxBitDepthFloat}));
    EXPECT_EQ(d.str(kOfxImageEffectPluginRenderThreadSafety), kOfxImageEffectRenderInstanceSafe);
    EXPECT_EQ(d.str(kOfxImageEffectPropOpenCLRenderSupported), "true");
    EXPECT_EQ(d.str(kOfxImageEffectPropNoSpatialAwareness), "false");
    EXPECT_EQ(d.integer(kOfxImageEffectPluginPropHostFrameThreading), 0);
    EXPECT_EQ(d.integer(kOfxImageEffectPluginPropSingleInstance), 0);
    EXPECT_EQ(d.integer(kOfxImageEffectPropSupportsTiles), 0);
    EXPECT_EQ(d.integer(kOfxImageEffectPluginPropFieldRenderTwiceAlways), 0);
    EXPECT_TRUE(host->has_overlay());

    // The vectors are compared in order, so Source must come before Output.
    EXPECT_EQ(host->clip_names(), (std::vector<std::string>{"Source", "Output"}));
    Props src = host->clip_descriptor("Source");
    EXPECT_EQ(src.strings(kOfxImageEffectPropSupportedComponents),
              (std::vector<std::string>{kOfxImageComponentRGBA}));
    EXPECT_EQ(src.integer(kOfxImageClipPropIsMask), 0);
    EXPECT_EQ(src.integer(kOfxImageEffectPropSupportsTiles), 0);

    // Every action so far succeeded (or, for the clip preferences, left the host's defaults).
    for (const auto& e : host->log().find("action"))
        EXPECT_TRUE(e.value == "kOfxStatOK" || (e.value == "kOfxStatReplyDefault" &&
                                                e.name == kOfxImageEffectActionGetClipPreferences))
            << e.name << " " << e.value;
}

// Compares what the plug-in defined with a table, then checks the properties that exist for single
// parameters. These are descriptors; the values of an instance are tested separately.
TEST(OfxHost, DescribeInContextDefinesEveryParameterKind) {
    auto host = started();
    // Groups and pages are in this list too, and the order counts.
    EXPECT_EQ(host->param_names(),
              (std::vector<std::string>{"main_page", "gainGroup", "gain", "offsetSteps", "center",
                                        "centerInteraction", "invert", "channel", "preset", "note",
                                        "resetButton", "refillButton"}));
    // One expected parameter. A null def or min means that the property is not checked, as for
    // buttons and groups; max is read only together with min, so a row gives both or neither.
    struct Row {
        const char* name;
        const char* kind;
        const char* label;
        const char* def;
        const char* min;
        const char* max;
    };
    const Row rows[] = {
        {"gain", kOfxParamTypeDouble, "Gain", "1", "0", "4"},
        {"offsetSteps", kOfxParamTypeInteger, "Offset", "0", "-10", "10"},
        {"center", kOfxParamTypeDouble2D, "Center", "0, 0", "-1, -1", "1, 1"},
        {"centerInteraction", kOfxParamTypeBoolean, "Dragging", "0", nullptr, nullptr},
        {"invert", kOfxParamTypeBoolean, "Invert", "0", nullptr, nullptr},
        {"channel", kOfxParamTypeChoice, "Channel", "0", nullptr, nullptr},
        {"preset", kOfxParamTypeStrChoice, "Preset", "none", nullptr, nullptr},
        {"note", kOfxParamTypeString, "Note", "", nullptr, nullptr},
        {"resetButton", kOfxParamTypePushButton, "Reset", nullptr, nullptr, nullptr},
        {"gainGroup", kOfxParamTypeGroup, "Gain", nullptr, nullptr, nullptr},
        {"main_page", kOfxParamTypePage, "main_page", nullptr, nullptr, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Props p = host->param_descriptor(r.name);
        // A wrong name would give an invalid property set, so the test stops here before reading
        // from it.
        ASSERT_TRUE(p.valid());
        EXPECT_EQ(p.str(kOfxParamPropType), r.kind);
        EXPECT_EQ(p.str(kOfxPropLabel), r.label);
        if (r.def) {
            EXPECT_EQ(p.text(kOfxParamPropDefault), r.def);
        }
        if (r.min) {
            EXPECT_EQ(p.text(kOfxParamPropMin), r.min);
            EXPECT_EQ(p.text(kOfxParamPropMax), r.max);
        }
    }
    Props gain = host->param_descriptor("gain");
    EXPECT_EQ(gain.text(kOfxParamPropDisplayMin), "0");
    EXPECT_EQ(gain.text(kOfxParamPropDisplayMax), "4");
    EXPECT_EQ(gain.dbl(kOfxParamPropIncrement), 0.1);
    EXPECT_EQ(gain.str(kOfxParamPropDoubleType), kOfxParamDoubleTypeScale);
    EXPECT_EQ(gain.str(kOfxParamPropParent), "gainGroup");
    // An empty parent means that the parameter lies at the top level, outside the group.
    EXPECT_EQ(host->param_descriptor("center").str(kOfxParamPropParent), "");

    Props preset = host->param_descriptor("preset");
    // The ids and the labels are parallel lists: entry 1 pairs the id "bright" with the label
    // "Bright". Both must keep the same length and order.
    EXPECT_EQ(preset.strings(kOfxParamPropChoiceEnum),
              (std::vector<std::string>{"none", "bright", "dark"}));
    EXPECT_EQ(preset.strings(kOfxParamPropChoiceOption),
              (std::vector<std::string>{"None", "Bright", "Dark"}));
    EXPECT_EQ(preset.integer(kOfxParamPropAnimates), 0);
    EXPECT_EQ(preset.integer(kOfxParamPropPersistant), 0);
    EXPECT_EQ(preset.str(kOfxParamPropScriptName), "preset");
    EXPECT_EQ(host->param_descriptor("channel").strings(kOfxParamPropChoiceOption),
              (std::vector<std::string>{"All", "Red", "Green", "Blue"}));
    // A blank line divides the hint from the option lines; there is one for Red, Green and Blue,
    // and none for All.
    EXPECT_EQ(host->param_descriptor("channel").str(kOfxParamPropHint),
              "Channels to change\n\nRed: Red\nGreen: Green\nBlue: Blue");
    EXPECT_EQ(host->param_descriptor("note").integer(kOfxParamPropSecret), 1);
    // A change of this flag does not ask for a new render.
    EXPECT_EQ(host->param_descriptor("centerInteraction").integer(kOfxParamPropEvaluateOnChange),
              0);
    // The page leaves out the secret note, the dragging flag and the group itself.
    EXPECT_EQ(host->param_descriptor("main_page").strings(kOfxParamPropPageChild),
              (std::vector<std::string>{"gain", "offsetSteps", "center", "invert", "channel",
                                        "preset", "resetButton", "refillButton"}));
    EXPECT_EQ(host->param_descriptor("gainGroup").str(kOfxPropLongLabel), "Gain Controls");
}

// Follows values through the typed setters and through text. Numbers out of range are clamped,
// whereas text that cannot be read and choice indexes out of range are refused.
TEST(OfxHost, InstanceStartsAtDefaultsAndKeepsValuesInRange) {
    auto host = started();
    EXPECT_EQ(host->get_double("gain"), 1.0);
    EXPECT_EQ(host->get_int("offsetSteps"), 0);
    EXPECT_EQ(host->get_string("preset"), "none");
    EXPECT_FALSE(host->get_bool("invert"));
    // A value set while the instance is created is kept, without an instance-changed action.
    EXPECT_EQ(host->get_string("note"), "created");
    // The write itself is logged, so the missing instance-changed event is a decision of the host
    // and not a lost record.
    EXPECT_EQ(host->log().count("param_set", "note"), 1u);
    EXPECT_EQ(host->log().count("instance_changed", "note"), 0u);
    // 9 lies above the maximum of 4: the call succeeds and 4 is stored.
    EXPECT_EQ(host->set_double("gain", 9.0), kOfxStatOK);
    EXPECT_EQ(host->get_double("gain"), 4.0);
    EXPECT_EQ(host->set_from_text("offsetSteps", "-3"), kOfxStatOK);
    EXPECT_EQ(host->get_int("offsetSteps"), -3);
    EXPECT_EQ(host->set_from_text("center", "0.5,-0.25"), kOfxStatOK);
    EXPECT_EQ(host->get_double2d("center").y, -0.25);
    // The text is looked up among the labels All, Red, Green, Blue, which gives index 2.
    EXPECT_EQ(host->set_from_text("channel", "Green"), kOfxStatOK);
    EXPECT_EQ(host->get_choice("channel"), 2);
    EXPECT_EQ(host->set_from_text("preset", "Dark"), kOfxStatOK);  // label -> id
    EXPECT_EQ(host->get_string("preset"), "dark");
    EXPECT_EQ(host->set_from_text("gain", "abc"), kOfxStatErrValue);
    // A string choice takes any option id, also one the plug-in has not listed (yet).
    EXPECT_EQ(host->set_from_text("preset", "later"), kOfxStatOK);
    EXPECT_EQ(host->get_string("preset"), "later");
    // The empty string is the exception to taking any id.
    EXPECT_EQ(host->set_from_text("preset", ""), kOfxStatErrValue);
    EXPECT_EQ(host->set_from_text("nothing", "1"), kOfxStatErrUnknown);
    // Four options have the indexes 0 to 3, so 4 is one past the end. Unlike a number, an index is
    // not clamped.
    EXPECT_EQ(host->set_choice("channel", 4), kOfxStatErrValue);
}

// Traces one user edit: choosing "bright" makes the plug-in write gain = 2 from within its
// instance-changed action, and the host reports that write back to it with the reason plug-in
// edited.
TEST(OfxHost, UserEditOfStringChoiceLeadsToPluginEditWithReasons) {
    auto host = started();
    // Drops the start-up events, so the first match below belongs to this edit.
    host->log().clear();
    ASSERT_EQ(host->set_string("preset", "bright"), kOfxStatOK);
    EXPECT_EQ(host->get_double("gain"), 2.0);
    const auto ev = host->log().events();
    const int user = index_of(ev, "instance_changed", "preset", kOfxChangeUserEdited);
    const int set = index_of(ev, "param_set", "gain", "2");
    const int plugin = index_of(ev, "instance_changed", "gain", kOfxChangePluginEdited);
    // With the user event known to exist, the two strict comparisons also prove that the other two
    // were found, since a missing one would be -1.
    ASSERT_GE(user, 0) << host->log().dump();
    ASSERT_GT(set, user);
    ASSERT_GT(plugin, set);
    // The log names who wrote the value: the plug-in, not the test.
    EXPECT_EQ(ev[size_t(set)].object, "plugin");
    // The nested change is bracketed by its own begin/end, inside the user's.
    const int begin_user = index_of(ev, "begin_instance_changed", "", kOfxChangeUserEdited);
    const int begin_plugin = index_of(ev, "begin_instance_changed", "", kOfxChangePluginEdited);
    const int end_plugin = index_of(ev, "end_instance_changed", "", kOfxChangePluginEdited);
    const int end_user = index_of(ev, "end_instance_changed", "", kOfxChangeUserEdited);
    EXPECT_LT(begin_user, user);
    EXPECT_LT(user, begin_plugin);
    EXPECT_LT(begin_plugin, plugin);
    EXPECT_LT(plugin, end_plugin);
    EXPECT_LT(end_plugin, end_user);

    // Reasons other than a user edit change nothing in this plug-in.
    host->set_double("gain", 3.0);
    // The preset is still "bright", so acting on it again would write 2. The gain of 3 differs
    // from that and shows whether the plug-in reacted.
    EXPECT_EQ(host->notify_changed("preset", kOfxChangePluginEdited), kOfxStatOK);
    EXPECT_EQ(host->notify_changed("preset", kOfxChangeTime), kOfxStatOK);
    EXPECT_EQ(host->get_double("gain"), 3.0);
}

// Gives the reset something to undo, keys on the gain and a set flag, then checks both the final
// values and the order in which they were written.
TEST(OfxHost, PushButtonEditsInsideOneEditBlockAndSendsMessage) {
    auto host = started();
    ASSERT_EQ(host->set_double_key("gain", 0, 1.0), kOfxStatOK);
    ASSERT_EQ(host->set_double_key("gain", 10, 3.0), kOfxStatOK);
    // Halfway between the keys the value is 1 + (3 - 1) * 5 / 10 = 2, by linear interpolation.
    EXPECT_EQ(host->get_double_at("gain", 5), 2.0);
    host->set_bool("invert", true);
    host->log().clear();
    ASSERT_EQ(host->press_button("resetButton"), kOfxStatOK);
    // Reset must remove the animation too; a value of 1 at one time would not show that.
    EXPECT_EQ(host->key_count("gain"), 0u);
    EXPECT_EQ(host->get_double("gain"), 1.0);
    EXPECT_FALSE(host->get_bool("invert"));
    EXPECT_EQ(host->get_string("note"), "reset");
    const auto ev = host->log().events();
    const int begin = index_of(ev, "edit_begin", "reset");
    // The keys are deleted before the gain is set, so the value 1 goes to a parameter without
    // animation and holds at every time.
    const int keys = index_of(ev, "param_key_delete", "gain", "all");
    const int gain = index_of(ev, "param_set", "gain", "1");
    const int invert = index_of(ev, "param_set", "invert", "false");
    const int note = index_of(ev, "param_set", "note", "reset");
    const int end = index_of(ev, "edit_end", "");
    // The message is sent after the edit block has closed, so the block does not stay open while
    // the host shows it.
    const int msg = index_of(ev, "message", "reset", "Parameters reset");
    ASSERT_GE(begin, 0) << host->log().dump();
    EXPECT_LT(begin, keys);
    EXPECT_LT(keys, gain);
    EXPECT_LT(gain, invert);
    EXPECT_LT(invert, note);
    EXPECT_LT(note, end);
    EXPECT_LT(end, msg);
    EXPECT_EQ(ev[size_t(msg)].object, kOfxMessageMessage);
    // Equal counts show that no block was left open.
    EXPECT_EQ(host->log().count("edit_begin"), host->log().count("edit_end"));
}

// The button makes the plug-in refill its options at run time. The changes must land on the
// instance's parameter and leave the descriptor, which serves as the template, as it was.
TEST(OfxHost, InstanceCanResetStringChoiceOptionsAndFlags) {
    auto host = started();
    host->log().clear();
    ASSERT_EQ(host->press_button("refillButton"), kOfxStatOK);
    Props preset = host->param("preset");
    EXPECT_EQ(preset.strings(kOfxParamPropChoiceEnum), (std::vector<std::string>{"none", "soft"}));
    EXPECT_EQ(preset.strings(kOfxParamPropChoiceOption),
              (std::vector<std::string>{"None", "Soft"}));
    EXPECT_EQ(preset.str(kOfxParamPropDefault), "soft");
    // The lists shrink from three entries to two, so each is reset once; an old third entry left
    // behind would break the pairing of ids and labels.
    EXPECT_EQ(host->log().count("prop_reset", kOfxParamPropChoiceEnum), 1u);
    EXPECT_EQ(host->log().count("prop_reset", kOfxParamPropChoiceOption), 1u);
    EXPECT_EQ(host->param("offsetSteps").integer(kOfxParamPropSecret), 1);
    EXPECT_EQ(host->param("channel").integer(kOfxParamPropEnabled), 0);
    // The descriptor keeps its own options.
    EXPECT_EQ(host->param_descriptor("preset").dimension(kOfxParamPropChoiceEnum), 3);
}

namespace {

// Compares a render with the formula for a plain gain and offset. Inside the window, colours are
// source * gain + offset and alpha is copied; outside, all four channels must still hold the fill.
// Both pictures must have the same size. ASSERT leaves this helper at the first wrong value, not
// the calling test.
void expect_gain(const RgbaImage& src, const RgbaImage& out, float gain, float offset,
                 OfxRectI window, float fill) {
    for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x) {
            // The window is half-open: with {2, 1, 9, 6} the columns 2 to 8 and the rows 1 to 5
            // are inside, and column 9 must be untouched.
            const bool inside = x >= window.x1 && x < window.x2 && y >= window.y1 && y < window.y2;
            for (int c = 0; c < 4; ++c) {
                const float want = !inside  ? fill
                                   : c == 3 ? src.at(x, y)[3]
                                            : src.at(x, y)[c] * gain + offset;
                ASSERT_NEAR(out.at(x, y)[c], want, 1e-5f) << "x=" << x << " y=" << y << " c=" << c;
            }
        }
}

}  // namespace

// Renders the same picture with padded rows, with rows in reverse memory order and with partial
// windows. Code that assumes rows packed one after the other from the first address fails here.
TEST(OfxHost, RendersHostMemoryImagesWithAnyRowLayout) {
    auto host = started();
    host->set_double("gain", 2.0);
    // One step is an offset of 0.1, as the expectation below uses: blue 0.25 becomes 0.25 * 2 +
    // 0.1 = 0.6.
    host->set_int("offsetSteps", 1);
    const RgbaImage src = ramp(13, 7);
    struct Case {
        int padding;
        bool negative;
        OfxRectI window;
    };
    // An x2 of 0 stands for the whole picture. Padding, direction and window are tried alone and
    // in some combinations, among them a window on a picture with negative row bytes.
    const Case cases[] = {
        {0, false, {0, 0, 0, 0}}, {12, false, {0, 0, 0, 0}}, {0, true, {0, 0, 0, 0}},
        {20, true, {0, 0, 0, 0}}, {4, false, {2, 1, 9, 6}},  {0, true, {3, 0, 13, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.padding) + (c.negative ? " negative" : " positive"));
        RenderOptions o;
        o.row_padding = c.padding;
        o.negative_rowbytes = c.negative;
        o.window = c.window;
        // The counts below must cover this case alone.
        host->log().clear();
        const RenderResult r = host->render(src, o);
        ASSERT_EQ(r.status, kOfxStatOK) << host->log().dump();
        // An all-zero window is turned into the full 13 x 7 rectangle, because expect_gain would
        // take it literally as empty.
        const OfxRectI full = (c.window.x2 == 0) ? OfxRectI{0, 0, 13, 7} : c.window;
        expect_gain(src, r.output, 2.0f, 0.1f, full, o.output_fill);
        // Correct pixels are not enough: a render that writes past the end of a row shows up here,
        // and an image fetched but not given back shows up in the next check.
        EXPECT_EQ(host->log().count("padding_overwritten"), 0u);
        EXPECT_EQ(host->log().count("image_not_released"), 0u);
    }
}

TEST(OfxHost, RendersOnTheHostsOpenCLQueue) {
    auto host = started();
    // A machine without a device skips the test rather than failing it.
    if (host->opencl_device_name().empty()) GTEST_SKIP() << "no OpenCL device";
    host->set_double("gain", 0.5);
    host->set_bool("invert", true);
    host->set_choice("channel", 1);
    const RgbaImage src = ramp(17, 9);
    RenderOptions o;
    o.opencl = true;
    // Leaves out one column on either side, the rows 0 and 1, and row 8, so a kernel that ignores
    // the window's origin is caught.
    o.window = {1, 2, 16, 8};
    const RenderResult r = host->render(src, o);
    ASSERT_EQ(r.status, kOfxStatOK) << host->log().dump();
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 17; ++x) {
            const bool inside = x >= 1 && x < 16 && y >= 2 && y < 8;
            const float* in = src.at(x, y);
            const float* out = r.output.at(x, y);
            if (!inside) {
                EXPECT_EQ(out[0], o.output_fill);
                continue;
            }
            // Inversion comes before the gain: at x = 8 red is 8 / 17 = 0.4706, which gives 0.5294
            // * 0.5 = 0.2647. The other order would give 0.7647.
            EXPECT_NEAR(out[0], (1.f - in[0]) * 0.5f, 1e-6f);
            // Channel 1 is Red, so green must pass through without inversion or gain, and so must
            // alpha.
            EXPECT_NEAR(out[1], in[1], 1e-6f);
            EXPECT_NEAR(out[3], in[3], 1e-6f);
        }
}

// The host keeps its frame memory from one render to the next: every render must still start
// from its own source and a freshly filled output, whatever the previous frame left there.
TEST(OfxHost, KeptFramesStartFreshOnEveryRender) {
    auto host = started();
    host->set_double("gain", 2.0);
    const bool opencl = !host->opencl_device_name().empty();
    for (const bool cl : {false, true}) {
        // Without a device the host memory half still runs.
        if (cl && !opencl) continue;
        SCOPED_TRACE(cl ? "OpenCL" : "host memory");
        for (const auto& [w, h, padding] :
             {std::array{9, 5, 0}, std::array{9, 5, 8}, std::array{9, 5, 0}, std::array{6, 4, 0}}) {
            // The sizes repeat, gain padding, lose it again and then shrink, so kept memory is
            // both reused as it is and asked to fit another layout.
            const RgbaImage src = ramp(w, h);
            RenderOptions full;
            full.opencl = cl;
            full.row_padding = padding;
            // This first render writes every pixel of the output; whatever it leaves in the border
            // would be seen in the second one if the fill were skipped.
            ASSERT_EQ(host->render(src, full).status, kOfxStatOK) << host->log().dump();
            RenderOptions part = full;
            // Leaves a border one pixel wide: for 9 x 5 the window is {1, 1, 8, 4}.
            part.window = {1, 1, w - 1, h - 1};
            // The source is not negative and the gain is 2, so -3 cannot be a rendered value and
            // marks untouched pixels without doubt.
            part.output_fill = -3.f;
            // A new picture with the same content as src, which is why src can serve for the
            // comparison.
            const RenderResult r = host->render(ramp(w, h), part);
            ASSERT_EQ(r.status, kOfxStatOK) << host->log().dump();
            EXPECT_GE(r.render_ms, 0.0);
            expect_gain(src, r.output, 2.0f, 0.f, part.window, part.output_fill);
            EXPECT_EQ(host->log().count("padding_overwritten"), 0u);
        }
    }
}

// No plain value is set: at time 5 the keys give 1 + 2 * 5 / 10 = 2, while a render that read the
// gain at time 0 would use 1.
TEST(OfxHost, RenderReadsAnimatedValuesAtItsTime) {
    auto host = started();
    host->set_double_key("gain", 0, 1.0);
    host->set_double_key("gain", 10, 3.0);
    const RgbaImage src = ramp(4, 3);
    RenderOptions o;
    o.time = 5;
    const RenderResult r = host->render(src, o);
    ASSERT_EQ(r.status, kOfxStatOK);
    // The window covers the whole 4 x 3 picture, so the fill of 0 is not compared with anything.
    expect_gain(src, r.output, 2.0f, 0.f, {0, 0, 4, 3}, 0.f);
}

TEST(OfxHost, OutputOfAnotherDepthIsRefusedWithAnErrorMessage) {
    auto host = started();
    RenderOptions o;
    // The plug-in lists float as its one supported depth, so half is a request it must turn down.
    o.output_depth = kOfxBitDepthHalf;
    const RenderResult r = host->render(ramp(5, 5), o);
    // The action still reports success; the refusal reaches the user through the message.
    EXPECT_EQ(r.status, kOfxStatOK);
    const auto msgs = host->log().find("message");
    // One message, not several, and an assert because its entry is read next.
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].object, kOfxMessageError);
    EXPECT_EQ(msgs[0].name, "kOfxStatErrUnsupported");
    EXPECT_EQ(msgs[0].value, "kOfxStatErrUnsupported");
    // The refusal must come before anything is written: the whole output still holds the fill.
    for (float v : r.output.pixels) ASSERT_EQ(v, o.output_fill);
}

// Plays a press, two motions and a release, and checks the values on the way and the order of the
// writes afterwards. The block opened by the press stays open until the release, so the drag can
// be undone as one step.
TEST(OfxHost, OverlayDragWritesPositionsInsideOneEditBlock) {
    auto host = started();
    // Positions map as 2 * pen / size - 1: in a project of 200 x 100 the pen at (100, 50) gives
    // (0, 0), (0, 0) gives (-1, -1) and (200, 100) gives (1, 1).
    host->set_project_size(200, 100);
    ASSERT_EQ(host->overlay_create(), kOfxStatOK) << host->log().dump();
    EXPECT_EQ(host->overlay_draw(), kOfxStatReplyDefault);
    host->log().clear();
    EXPECT_EQ(host->overlay_pen_down(100, 50), kOfxStatOK);
    EXPECT_EQ(host->get_double2d("center").x, 0.0);
    EXPECT_TRUE(host->get_bool("centerInteraction"));
    EXPECT_EQ(host->overlay_pen_motion(0, 0), kOfxStatOK);
    EXPECT_EQ(host->get_double2d("center").x, -1.0);
    EXPECT_EQ(host->get_double2d("center").y, -1.0);
    EXPECT_EQ(host->overlay_pen_motion(200, 100), kOfxStatOK);
    EXPECT_EQ(host->overlay_pen_up(200, 100), kOfxStatOK);
    EXPECT_FALSE(host->get_bool("centerInteraction"));
    const auto ev = host->log().events();
    const int begin = index_of(ev, "edit_begin", "centerInteraction");
    const int flag_on = index_of(ev, "param_set", "centerInteraction", "true");
    const int first = index_of(ev, "param_set", "center", "0,0");
    const int corner = index_of(ev, "param_set", "center", "-1,-1");
    const int top = index_of(ev, "param_set", "center", "1,1");
    const int flag_off = index_of(ev, "param_set", "centerInteraction", "false");
    // The last motion and the release write the same value, so the search starts at the cleared
    // flag to find the second write. Were the flag event missing, -1 would become a huge start
    // index and the search would give -1 too.
    const int last = index_of(ev, "param_set", "center", "1,1", size_t(flag_off));
    const int end = index_of(ev, "edit_end", "");
    ASSERT_GE(begin, 0) << host->log().dump();
    EXPECT_LT(begin, flag_on);
    EXPECT_LT(flag_on, first);
    EXPECT_LT(first, corner);
    EXPECT_LT(corner, top);
    EXPECT_LT(top, flag_off);
    // The release clears the dragging flag first and then writes the position once more, so that
    // final write happens with the flag already off.
    EXPECT_LT(flag_off, last);
    EXPECT_LT(last, end);
    // One write each for the press, the two motions and the release.
    EXPECT_EQ(host->log().count("param_set", "center"), 4u);

    // Motion without a press moves nothing; losing focus asks for a redraw.
    EXPECT_EQ(host->overlay_pen_motion(10, 10), kOfxStatReplyDefault);
    EXPECT_EQ(host->overlay_lose_focus(), kOfxStatOK);
    EXPECT_EQ(host->log().count("redraw"), 1u);
    EXPECT_EQ(host->overlay_destroy(), kOfxStatOK);
}

TEST(OfxHost, OverlayStaysPassiveWhenTheHostDrawsTheHandle) {
    auto host = started();
    // Set on the instance before the overlay is created: this is how a host says that it draws its
    // own handle for the parameter.
    host->param("center").set_int(kOfxParamPropHasHostOverlayHandle, 1);
    ASSERT_EQ(host->overlay_create(), kOfxStatOK);
    // The default reply leaves the press to the host, and no position is written.
    EXPECT_EQ(host->overlay_pen_down(10, 10), kOfxStatReplyDefault);
    EXPECT_EQ(host->log().count("param_set", "center"), 0u);
}

// Here the host offers handles from the start, so the plug-in describes the parameter differently:
// it becomes an absolute position with a normalised default and asks for the host's handle.
TEST(OfxHost, HostOwnHandleIsAskedForWhenOffered) {
    HostOptions o;
    o.host_overlay_handles = true;
    auto host = started(o);
    Props center = host->param_descriptor("center");
    EXPECT_EQ(center.str(kOfxParamPropDoubleType), kOfxParamDoubleTypeXYAbsolute);
    EXPECT_EQ(center.str(kOfxParamPropDefaultCoordinateSystem), kOfxParamCoordinatesNormalised);
    EXPECT_EQ(center.integer(kOfxParamPropUseHostOverlayHandle), 1);
    // The overlay then leaves the work to the host's handle.
    ASSERT_EQ(host->overlay_create(), kOfxStatOK);
    EXPECT_EQ(host->overlay_pen_down(10, 10), kOfxStatReplyDefault);

    // A host without the offer serves as the contrast: the request must not be there.
    auto plain = started();
    EXPECT_EQ(plain->param_descriptor("center").integer(kOfxParamPropUseHostOverlayHandle), 0);
}

// Differs from a host that knows the property and leaves it at 0: here the property does not
// exist, and the plug-in must take that as no host handle and handle the pen itself.
TEST(OfxHost, OverlayWorksOnHostsThatDoNotKnowTheHandleProperty) {
    HostOptions o;
    o.knows_host_overlay_handle = false;
    auto host = started(o);
    EXPECT_FALSE(host->param("center").has(kOfxParamPropHasHostOverlayHandle));
    ASSERT_EQ(host->overlay_create(), kOfxStatOK);
    EXPECT_EQ(host->overlay_pen_down(0, 0), kOfxStatOK);
}

// Runs the end of life in its required order, the instance before the plug-in, after a render that
// gives both something to release.
TEST(OfxHost, DestroyAndUnloadRunCleanly) {
    auto host = started();
    host->render(ramp(3, 3));
    EXPECT_EQ(host->destroy_instance(), kOfxStatOK);
    EXPECT_EQ(host->unload(), kOfxStatOK);
    // Counted after the unload, since the plug-in may hold memory until then.
    EXPECT_EQ(host->outstanding_allocations(), 0);
    // Load again after an unload (hosts may reload).
    EXPECT_EQ(host->start(), kOfxStatOK);
}
