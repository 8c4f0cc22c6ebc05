// What the test host does as a real host: the actions in a host's order with the plug-in's
// answers honoured (clip preferences, region of definition, identity), optional clips
// unconnected until given a picture, the depths and components plug-ins declare, hosts without
// string choices, and several hosts in one process.
#include <gtest/gtest.h>
#include <kopravel/ofxhost/Host.h>

#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace kopravel::ofxhost;

namespace {

std::unique_ptr<Host> started(const char* bundle, HostOptions options = {}) {
    auto host = std::make_unique<Host>(options);
    EXPECT_EQ(host->open(bundle), "");
    EXPECT_EQ(host->start(), kOfxStatOK) << host->log().dump();
    return host;
}

RgbaImage pattern(int w, int h) {
    RgbaImage img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float* p = img.at(x, y);
            p[0] = float(x) / float(w);
            p[1] = float(y) / float(h);
            p[2] = 0.6f;
            p[3] = 0.75f;
        }
    return img;
}

std::vector<std::string> actions(Host& host) {
    std::vector<std::string> out;
    for (const auto& e : host.log().find("action")) out.push_back(e.name);
    return out;
}

}  // namespace

TEST(OfxRealHost, RunsTheActionsInAHostsOrder) {
    Host host;
    ASSERT_EQ(host.open(KOPRAVEL_TEST_MASK_BUNDLE), "");
    ASSERT_EQ(host.start(), kOfxStatOK) << host.log().dump();
    host.render(pattern(4, 4));
    host.destroy_instance();
    host.unload();
    const std::vector<std::string> expected = {
        kOfxActionLoad,
        kOfxActionDescribe,
        kOfxImageEffectActionDescribeInContext,
        kOfxActionCreateInstance,
        kOfxActionBeginInstanceChanged,  // the source clip connected
        kOfxActionInstanceChanged,
        kOfxActionEndInstanceChanged,
        kOfxImageEffectActionGetClipPreferences,
        kOfxImageEffectActionBeginSequenceRender,
        kOfxImageEffectActionGetRegionOfDefinition,
        kOfxImageEffectActionGetRegionsOfInterest,
        kOfxImageEffectActionIsIdentity,
        kOfxImageEffectActionRender,
        kOfxImageEffectActionEndSequenceRender,
        kOfxActionDestroyInstance,
        kOfxActionUnload,
    };
    EXPECT_EQ(actions(host), expected) << host.log().dump();
    EXPECT_EQ(host.log().find("instance_changed").front().name,
              kOfxImageEffectSimpleSourceClipName);
}

TEST(OfxRealHost, OptionalMaskClipIsConnectedOnlyWithAPicture) {
    auto host = started(KOPRAVEL_TEST_MASK_BUNDLE);
    EXPECT_EQ(host->clip("Mask").integer(kOfxImageClipPropConnected), 0);
    EXPECT_EQ(host->clip("Mask").str(kOfxImageEffectPropComponents), kOfxImageComponentAlpha);
    EXPECT_EQ(host->clip("Source").integer(kOfxImageClipPropConnected), 1);
    const RgbaImage src = pattern(6, 4);

    // No mask: the plug-in darkens everywhere and saw no mask image.
    RenderResult r = host->render(src);
    ASSERT_EQ(r.status, kOfxStatOK) << host->log().dump();
    EXPECT_EQ(host->log().find("message", "mask").back().value, "none");
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            EXPECT_FLOAT_EQ(r.output.at(x, y)[0], src.at(x, y)[0] * 0.5f);
            EXPECT_FLOAT_EQ(r.output.at(x, y)[3], src.at(x, y)[3]);
        }

    // A mask whose alpha is 1 on the left half only: the plug-in reads it as float alpha.
    RgbaImage mask(6, 4, 0.f);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 3; ++x) mask.at(x, y)[3] = 1.f;
    RenderOptions o;
    o.inputs["Mask"] = &mask;
    host->log().clear();
    r = host->render(src, o);
    ASSERT_EQ(r.status, kOfxStatOK) << host->log().dump();
    EXPECT_EQ(host->log().find("instance_changed", "Mask").size(), 1u);
    EXPECT_EQ(host->log().find("message", "mask").back().value, "connected");
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_FLOAT_EQ(r.output.at(x, y)[1], src.at(x, y)[1] * (x < 3 ? 0.5f : 1.f));

    // Without the picture the clip is disconnected again.
    r = host->render(src);
    ASSERT_EQ(r.status, kOfxStatOK);
    EXPECT_EQ(host->clip("Mask").integer(kOfxImageClipPropConnected), 0);
    EXPECT_FLOAT_EQ(r.output.at(5, 0)[1], src.at(5, 0)[1] * 0.5f);
}

TEST(OfxRealHost, IdentityAnswerCopiesTheInputWithoutARender) {
    auto host = started(KOPRAVEL_TEST_MASK_BUNDLE);
    ASSERT_EQ(host->set_double("amount", 0.0), kOfxStatOK);
    const RgbaImage src = pattern(5, 3);
    const RenderResult r = host->render(src);
    ASSERT_EQ(r.status, kOfxStatOK);
    EXPECT_EQ(r.identity_clip, kOfxImageEffectSimpleSourceClipName);
    EXPECT_EQ(r.output.pixels, src.pixels);
    EXPECT_EQ(host->log().count("action", kOfxImageEffectActionRender), 0u);
}

TEST(OfxRealHost, ByteRgbPluginGetsItsDepthComponentsAndRegion) {
    auto host = started(KOPRAVEL_TEST_BYTE_BUNDLE);
    // The host's first choice is the deepest declared depth; the clip preferences ask for bytes.
    EXPECT_EQ(host->clip("Source").str(kOfxImageEffectPropPixelDepth), kOfxBitDepthByte);
    EXPECT_EQ(host->clip("Output").str(kOfxImageEffectPropPixelDepth), kOfxBitDepthByte);
    EXPECT_EQ(host->clip("Source").str(kOfxImageEffectPropComponents), kOfxImageComponentRGB);
    EXPECT_EQ(host->clip("Output").str(kOfxImageEffectPropPreMultiplication), kOfxImageOpaque);
    const RgbaImage src = pattern(7, 5);
    RenderOptions o;
    o.row_padding = 3;
    o.output_fill = 0.2f;  // 51 in bytes
    RenderResult r = host->render(src, o);
    ASSERT_EQ(r.status, kOfxStatOK) << host->log().dump();
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            for (int c = 0; c < 3; ++c) {
                const float in = std::round(src.at(x, y)[c] * 255.f);
                ASSERT_FLOAT_EQ(r.output.at(x, y)[c], (255.f - in) / 255.f) << x << "," << y;
            }
    EXPECT_EQ(r.output.at(0, 0)[3], 1.f);  // RGB reads back opaque
    EXPECT_EQ(host->log().count("padding_overwritten"), 0u);

    // Its region of definition bounds the render window: outside it nothing is rendered.
    ASSERT_EQ(host->set_int("border", 2), kOfxStatOK);
    r = host->render(src, o);
    ASSERT_EQ(r.status, kOfxStatOK);
    EXPECT_EQ(r.rod.x1, 2);
    EXPECT_EQ(r.rod.x2, 5);
    const float fill = 51.f / 255.f;
    EXPECT_EQ(r.output.at(1, 2)[0], fill);
    EXPECT_EQ(r.output.at(2, 1)[0], fill);
    EXPECT_NE(r.output.at(2, 2)[0], fill);
    EXPECT_NE(r.output.at(4, 2)[0], fill);
    EXPECT_EQ(r.output.at(5, 2)[0], fill);

    // A host that forces float on the output against the preferences: the plug-in refuses.
    o.output_depth = kOfxBitDepthFloat;
    EXPECT_EQ(host->render(src, o).status, kOfxStatErrFormat);
}

TEST(OfxRealHost, HostWithoutStringChoicesGetsPlainChoicesSpeakingTheSameIds) {
    HostOptions o;
    o.supports_str_choice = false;
    auto host = started(KOPRAVEL_TEST_BUNDLE, o);
    // The gain plug-in's "preset" string choice is a plain choice with the same options.
    EXPECT_EQ(host->param("preset").str(kOfxParamPropType), kOfxParamTypeChoice);
    auto with = started(KOPRAVEL_TEST_BUNDLE);
    EXPECT_EQ(host->param("preset").strings(kOfxParamPropChoiceOption),
              with->param("preset").strings(kOfxParamPropChoiceOption));
    // The plug-in reads the option's id ("bright" sets the gain to 2), chosen by label or index.
    ASSERT_EQ(host->set_from_text("preset", "Bright"), kOfxStatOK) << host->log().dump();
    EXPECT_EQ(host->get_double("gain"), 2.0);
    ASSERT_EQ(with->set_string("preset", "bright"), kOfxStatOK);
    const RgbaImage src = pattern(4, 4);
    EXPECT_EQ(host->render(src).output.pixels, with->render(src).output.pixels);
}

TEST(OfxRealHost, SeveralHostsRenderInOneProcessAtOnce) {
    const RgbaImage src = pattern(16, 8);
    auto reference = started(KOPRAVEL_TEST_BUNDLE);
    ASSERT_EQ(reference->set_double("gain", 1.5), kOfxStatOK);
    const RgbaImage expected = reference->render(src).output;

    std::vector<std::unique_ptr<Host>> hosts;
    for (int k = 0; k < 4; ++k) {
        hosts.push_back(started(KOPRAVEL_TEST_BUNDLE));
        ASSERT_EQ(hosts.back()->set_double("gain", 1.5), kOfxStatOK);
        hosts.back()->log().clear();
    }
    std::vector<std::vector<float>> outputs(hosts.size());
    std::vector<std::thread> threads;
    for (size_t k = 0; k < hosts.size(); ++k)
        threads.emplace_back([&, k] {
            for (int frame = 0; frame < 3; ++frame) {
                RenderOptions o;
                o.time = frame;
                outputs[k] = hosts[k]->render(src, o).output.pixels;
            }
        });
    for (auto& t : threads) t.join();
    for (size_t k = 0; k < hosts.size(); ++k) {
        EXPECT_EQ(outputs[k], expected.pixels) << k;
        // Each host logged its own renders only.
        EXPECT_EQ(hosts[k]->log().count("action", kOfxImageEffectActionRender), 3u);
    }
}
