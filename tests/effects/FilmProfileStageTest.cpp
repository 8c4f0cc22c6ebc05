// The film and print profile stages over real profile files: enciphered LUT files written by
// the tests' own writer, the key given by the setting (KOPRAVEL_PROFILE_LUT_KEY), loaded through
// the process-wide film profile cache. References sample the stage's own LUT textures on the CPU
// and apply the stock formulas.
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "EffectsTestSupport.h"
#include "LutFixtures.h"
#include "LutSampling.h"
#include "kopravel/Cipher.h"
#include "kopravel/Profiles.h"
#include "kopravel/effects/FilmProfile.h"
#include "kopravel/effects/StageLog.h"

namespace kopravel::test {
namespace {

std::string write_stock(const std::string& path, const std::vector<ByteVector>& luts,
                        const CipherKey& key = test_key()) {
    PacketFixture packet;
    packet.mlut = true;
    for (const auto& c : encipher_chain(luts, key)) packet.payloads.push_back(base64_lines(c));
    write_text(path, make_packet(packet));
    return path;
}

void point_at(states::FilmProfile& record, const std::string& dir, const std::string& file) {
    record.profile.id = "test:" + file;
    record.profile.set_storage_dir_path(dir + "/");
    record.profile.local_path = file;
}

struct StockSetting {
    float iso_index;
    float opacity;  // slider, 0..100
    bool compression;
    float impact;  // slider, 0..100
    bool paper;
};

// The stock formulas over the three LUTs sampled at the (squeezed) colour.
Px stock_cpu(Px p, const StockSetting& st, const Lut3d luts[3]) {
    const float opacity = st.opacity / 100.0f, impact = st.impact / 100.0f;
    float in[3] = {p.r, p.g, p.b};
    float q[3];
    for (int i = 0; i < 3; ++i)
        q[i] = st.compression ? mixf(in[i], 0.9f * in[i] + 0.1f, impact) : in[i];
    const auto under = luts[0].sample(q[0], q[1], q[2]);
    const auto normal = luts[1].sample(q[0], q[1], q[2]);
    const auto over = luts[2].sample(q[0], q[1], q[2]);
    const float spread = 2.0f * st.iso_index;
    const float k = 1.0f - std::exp(-0.5f * spread * spread);
    float out[3];
    for (int i = 0; i < 3; ++i) {
        float r = mixf(normal[i], st.iso_index <= 0 ? under[i] : over[i], k);
        if (st.paper) r = 1.004f * r * r * r - 1.52f * r * r + 1.506f * r - 0.0004737f;
        float c = mixf(in[i], r, opacity);
        if (st.paper) c = clampf(c);
        if (st.compression)
            c = mixf(c, -0.4416f * c * c * c + 0.9426f * c * c + 0.4978f * c - 0.0003523f, impact);
        out[i] = c;
    }
    return {out[0], out[1], out[2], p.a};
}

class FilmProfileStage : public StageTest {
protected:
    void SetUp() override {
        StageTest::SetUp();
        // The key setting is read once, at the first profile request of the process.
        setenv("KOPRAVEL_PROFILE_LUT_KEY", test_key_text().c_str(), 1);
        dir = scratch_folder();
        FilmProfileCache::instance().clear();
        set_stage_log_sink([this](const std::string& line) { lines.push_back(line); });
    }
    void TearDown() override {
        set_stage_log_sink(nullptr);
        FilmProfileCache::instance().clear();
        StageTest::TearDown();
    }

    template <class Stage>
    std::vector<Px> run(const State& s, const std::vector<Px>& in,
                        std::shared_ptr<Stage>* kept = nullptr) {
        auto src = row(in);
        auto dst = blank_like(src);
        auto stage = std::make_shared<Stage>(queue, s, src, dst);
        stage->set_state(s);
        stage->process();
        auto inplace = row(in);
        stage->process(inplace, inplace);
        const auto out = pixels(dst);
        expect_near(pixels(inplace), out, 0.0f);
        if (kept) *kept = stage;
        return out;
    }

    std::string dir;
    std::vector<std::string> lines;
};

TEST_F(FilmProfileStage, FilmStockMixesItsLutsByPushPull) {
    ASSERT_EQ(profile_lut_key(), test_key()) << "the key comes from KOPRAVEL_PROFILE_LUT_KEY";
    write_stock(dir + "/stock.mlut",
                {identity_lut_png(2, 90), identity_lut_png(2, 0), identity_lut_png(3, 170)});
    const StockSetting settings[] = {
        {0, 100, false, 0, false},     // the normal LUT alone
        {0.5f, 100, false, 0, false},  // 39.3 % of the over LUT
        {-0.5f, 70, false, 0, false},  // 39.3 % of the under LUT, at 70 % opacity
        {0, 100, true, 100, false},    // squeezed to 0.1..1, then expanded
        {1.0f, 100, true, 40, true},   // with the paper compensation
    };
    const auto in = sample_colours();
    for (const auto& st : settings) {
        SCOPED_TRACE(testing::Message() << "iso " << st.iso_index << " compression "
                                        << st.compression << " paper " << st.paper);
        State s;
        point_at(s.film, dir, "stock.mlut");
        s.film.iso_index = st.iso_index;
        s.film.opacity.value = st.opacity;
        s.film.compression_enabled = st.compression;
        s.film.compression_impact.value = st.impact;
        s.film.compensate_paper = st.paper;
        std::shared_ptr<FilmProfileKernel> stage;
        const auto got = run(s, in, &stage);
        ASSERT_TRUE(stage->has_luts());
        Lut3d luts[3];
        for (std::size_t i = 0; i < 3; ++i)
            luts[i] = read_lut(stage->get_profile()->get_clut(i)->get_texture());
        EXPECT_EQ(luts[2].n, 9);  // a 9-point LUT stays 9 points
        std::vector<Px> want;
        for (const auto& p : in) want.push_back(stock_cpu(p, st, luts));
        expect_near(got, want, 2e-4f);
    }
    EXPECT_TRUE(lines.empty());
}

// The print medium is the same kind of stock; its stage never squeezes.
TEST_F(FilmProfileStage, PrintMediumNeverCompresses) {
    write_stock(dir + "/paper.mlut",
                {identity_lut_png(2, 30), identity_lut_png(2, 200), identity_lut_png(2, 100)});
    State s;
    point_at(s.print_options.print_media, dir, "paper.mlut");
    s.print_options.print_media.compression_enabled = true;
    s.print_options.print_media.compression_impact.value = 100;
    s.print_options.print_media.iso_index = -0.25f;
    const auto in = sample_colours();
    std::shared_ptr<FilmPrintProfileKernel> stage;
    const auto got = run(s, in, &stage);
    ASSERT_TRUE(stage->has_luts());
    Lut3d luts[3];
    for (std::size_t i = 0; i < 3; ++i)
        luts[i] = read_lut(stage->get_profile()->get_clut(i)->get_texture());
    std::vector<Px> want;
    for (const auto& p : in) want.push_back(stock_cpu(p, {-0.25f, 100, false, 0, false}, luts));
    expect_near(got, want, 2e-4f);
}

// A profile that is named but cannot be used: the picture passes unchanged and one line per
// profile and cause says why, however many frames render.
TEST_F(FilmProfileStage, UnusableProfilesCopyAndSaySoOnce) {
    write_stock(dir + "/two.mlut", {identity_lut_png(2, 90), identity_lut_png(2, 0)});
    write_text(dir + "/garbage.mlut", "not a profile");
    write_stock(dir + "/locked.mlut",
                {identity_lut_png(2, 90), identity_lut_png(2, 0), identity_lut_png(2, 9)});
    struct Case {
        const char* file;
        bool without_key;
        const char* reason;
    } cases[] = {
        {"absent.mlut", false, "its file is missing"},
        {"two.mlut", false, "fewer than its three LUTs"},
        {"garbage.mlut", false, "cannot be read or deciphered"},
        {"locked.mlut", true, "no profile key is set"},
    };
    const auto in = sample_colours();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        lines.clear();
        if (c.without_key) set_profile_lut_key(CipherKey{});
        State s;
        point_at(s.film, dir, c.file);
        std::shared_ptr<FilmProfileKernel> stage;
        expect_near(run(s, in, &stage), in, 0.0f);
        EXPECT_FALSE(stage->has_luts());
        run<FilmProfileKernel>(s, in);  // the next frame
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("Film Profile error"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(c.reason), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(c.file), std::string::npos) << lines[0];
        if (c.without_key) set_profile_lut_key(test_key());
    }
    // With the key back the locked stock loads.
    State s;
    point_at(s.film, dir, "locked.mlut");
    std::shared_ptr<FilmProfileKernel> stage;
    run(s, in, &stage);
    EXPECT_TRUE(stage->has_luts());

    // No stock chosen, or a built-in print medium without a file: a plain copy, no line.
    lines.clear();
    expect_near(run<FilmProfileKernel>(State{}, in), in, 0.0f);
    expect_near(run<FilmPrintProfileKernel>(State{}, in), in, 0.0f);
    EXPECT_TRUE(lines.empty());
}

}  // namespace
}  // namespace kopravel::test
