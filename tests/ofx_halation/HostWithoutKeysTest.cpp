// A host whose parameters have no key functions (paramGetNumKeys, paramDeleteAllKeys and the
// other key calls answer kOfxStatErrMissingHostFeature, the defaults of the OpenFX host
// library): every bundle makes its instance and renders, and choosing a preset still sets the
// preset's values.
#include <gtest/gtest.h>
#include <kopravel/ofxhost/Host.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "HostFixture.h"

using namespace kopravel::ofxhost;

// Each bundle finds its packaged profiles in its own folder.
std::string kopravel::test::host::installation(const std::string&) { return ""; }

namespace {

std::unique_ptr<Host> started_without_keys(const char* bundle) {
    HostOptions options;
    options.lacks_key_functions = true;
    return kopravel::test::host::started(bundle, std::move(options));
}

struct Bundle {
    const char* name;
    const char* path;
    // "": renders; else a part of the message of a render that cannot run here.
    const char* render_message;
};

void PrintTo(const Bundle& bundle, std::ostream* os) { *os << bundle.name; }

class WithoutKeyFunctions : public ::testing::TestWithParam<Bundle> {};

TEST_P(WithoutKeyFunctions, EveryBundleMakesItsInstanceAndRenders) {
    const Bundle bundle = GetParam();
    auto host = started_without_keys(bundle.path);
    ASSERT_TRUE(host->effect_instance().valid()) << host->log().dump();
    EXPECT_FALSE(host->get_string("halationProfileSelector").empty());

    RgbaImage in(64, 36, 0.2f);
    in.at(20, 18)[0] = in.at(20, 18)[1] = in.at(20, 18)[2] = 1.0f;
    const auto result = host->render(in, {});
    if (*bundle.render_message == '\0') {
        EXPECT_EQ(result.status, kOfxStatOK) << host->log().dump();
        return;
    }
    EXPECT_EQ(result.status, kOfxStatFailed);
    bool told = false;
    for (const auto& e : host->log().find("message"))
        told = told || e.value.find(bundle.render_message) != std::string::npos;
    EXPECT_TRUE(told) << host->log().dump();
}

std::vector<Bundle> bundles() {
    std::vector<Bundle> list = {{"OpenCL", KOPRAVEL_HALATION_BUNDLE, ""},
                                {"FullEngine", KOPRAVEL_FULL_ENGINE_BUNDLE, ""}};
#ifdef KOPRAVEL_CUDA_BUNDLE
    // No CUDA driver here: the render fails with its message.
    list.push_back({"Cuda", KOPRAVEL_CUDA_BUNDLE, "CUDA"});
#endif
    return list;
}

INSTANTIATE_TEST_SUITE_P(Bundles, WithoutKeyFunctions, ::testing::ValuesIn(bundles()),
                         [](const auto& info) { return std::string(info.param.name); });

// Choosing a preset clears the keys of the values it sets: on this host there are none to
// clear, and the preset's values are set all the same.
TEST(WithoutKeyFunctionsPreset, ChoosingAPresetSetsItsValues) {
    auto host = started_without_keys(KOPRAVEL_HALATION_BUNDLE);
    ASSERT_EQ(host->set_string("halationProfileSelector", "custom"), kOfxStatOK);
    ASSERT_EQ(host->set_double("halationDiffusion", 3.0), kOfxStatOK);
    const auto presets = host->param("halationProfileSelector").strings(kOfxParamPropChoiceEnum);
    ASSERT_GT(presets.size(), 1u);
    ASSERT_EQ(presets.front(), "custom");
    ASSERT_EQ(host->set_string("halationProfileSelector", presets[1]), kOfxStatOK)
        << host->log().dump();
    EXPECT_EQ(host->get_string("halationProfileSelector"), presets[1]);
    EXPECT_NE(host->get_double("halationDiffusion"), 3.0);
}

}  // namespace
