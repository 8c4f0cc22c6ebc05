// Patch bundles and repository, gate table, geometry and gate repository.

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <set>
#include <stdexcept>

#include "kopravel/Hash.h"
#include "kopravel/assets/Gates.h"
#include "kopravel/assets/PatchRepository.h"

using kopravel::GateRepository;
using kopravel::ImageTable;
using kopravel::OverscanBundleDefinition;
using kopravel::PatchBundle;
using kopravel::PatchRepository;

namespace {

// Small PNG files made by OpenCV; the views stay valid while the fixture lives.
struct SpriteFixture {
    // Owns the encoded bytes. table() passes on only a pointer and a size for each entry, so an
    // entry must not be edited or resized once a table has been taken.
    std::vector<std::vector<std::uint8_t>> files;

    // The shade steps by one per picture and wraps at 256, so up to 256 pictures of one call
    // differ from each other. With shade 200, picture 56 is black and picture 256 repeats picture
    // 0.
    void add(int w, int h, int count, int shade = 200) {
        for (int i = 0; i < count; ++i) {
            // cv::Mat takes rows before columns, hence h before w. Swapping them would turn the 8
            // x 32 pictures into 32 x 8 ones, a mistake the area alone would not show.
            cv::Mat img(h, w, CV_8UC3, cv::Scalar::all((shade + i) % 256));
            std::vector<std::uint8_t> png;
            cv::imencode(".png", img, png);
            files.push_back(std::move(png));
        }
    }
    // Takes the bytes as they are, without encoding, so a test can place entries among the
    // pictures that are no image.
    void add_bytes(std::vector<std::uint8_t> bytes) { files.push_back(std::move(bytes)); }
    ImageTable table() const {
        ImageTable t;
        // Keeps the order of the add calls. Files added later are missing from a table already
        // built, so the tests fill the fixture first.
        for (const auto& f : files) t.emplace_back(f.data(), f.size());
        return t;
    }
};

// The id decides the bundle's key, fnv1a64(id), which the first test compares with the bundle_key
// of its images.
kopravel::states::PatchState state_with_id(const char* id) {
    kopravel::states::PatchState s;
    s.id = id;
    s.name = id;
    return s;
}

}  // namespace

TEST(PatchBundle, FillsShortGroupsToTheLargestAndCapsAt512) {
    SpriteFixture fx;
    // 600 pictures of area 16 exceed the cap, while the 100 of area 4 below fall short of it, so
    // one bundle shows both the cut and the fill.
    fx.add(4, 4, 600);
    fx.add(2, 2, 100, 7);
    const ImageTable images = fx.table();
    const PatchBundle bundle(state_with_id("test"), images, {0, 1});
    EXPECT_EQ(bundle.get_max_per_size(), 512u);
    // Sizes are pixel areas in ascending order, not side lengths: 2 x 2 gives 4 and 4 x 4 gives
    // 16.
    EXPECT_EQ(bundle.get_sizes(), (std::vector<std::uint64_t>{4, 16}));
    EXPECT_EQ(bundle.get_count(16), 512u);
    // 100 pictures have to serve 512 places, which is five full rounds and 12 more.
    EXPECT_EQ(bundle.get_count(4), 512u);
    std::multiset<std::vector<std::uint8_t>> small;
    for (std::uint64_t i = 0; i < 512; ++i) {
        const auto image = bundle.get_image(4, i);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, 2u);
        EXPECT_EQ(image->channels, 3u);
        EXPECT_EQ(image->bundle_key, kopravel::fnv1a64("test"));
        small.insert(image->encoded);
    }
    // the 100 pictures of the small size, repeated
    std::set<std::vector<std::uint8_t>> distinct(small.begin(), small.end());
    // The shades 7 to 106 do not wrap, so the 100 sources are pairwise different. A smaller number
    // here would mean that the fill dropped some of them in favour of repeats.
    EXPECT_EQ(distinct.size(), 100u);
}

TEST(PatchBundle, GroupsByAreaSkipsBrokenFilesAndWrapsIndices) {
    SpriteFixture fx;
    fx.add(8, 32, 3);
    fx.add(16, 16, 2);
    // Neither this entry nor the empty one below has a PNG signature. They must add nothing to a
    // size and must not stop the bundle from being built.
    fx.add_bytes({'n', 'o', 't', ' ', 'p', 'n', 'g'});
    fx.add_bytes({});
    const ImageTable images = fx.table();
    const PatchBundle bundle(state_with_id("mixed"), images, {0});
    EXPECT_EQ(bundle.get_sizes(), (std::vector<std::uint64_t>{256}));
    EXPECT_EQ(bundle.get_count(256), 5u);  // 8 x 32 and 16 x 16 share one area
    // With five pictures the index counts modulo 5: 5 and 1000 lead back to 0, and 1003 leads to
    // 3.
    EXPECT_EQ(bundle.get_image(256, 5), bundle.get_image(256, 0));
    EXPECT_EQ(bundle.get_image(256, 1000), bundle.get_image(256, 0));
    EXPECT_EQ(bundle.get_image(256, 1003), bundle.get_image(256, 3));
    EXPECT_EQ(bundle.get_count(64), 0u);
    // An area without pictures has a count of zero, so there is nothing to wrap to. The result is
    // empty even for index 0.
    EXPECT_FALSE(bundle.get_image(64, 0));
    EXPECT_EQ(bundle.get_modes(), (std::vector<std::int32_t>{0}));
}

TEST(PatchBundle, LibraryWithoutDecodableFilesGivesAnEmptyBundle) {
    SpriteFixture fx;
    fx.add_bytes({1, 2, 3});
    const ImageTable images = fx.table();
    const PatchBundle bundle(state_with_id("broken"), images, {});
    EXPECT_TRUE(bundle.get_sizes().empty());
    EXPECT_EQ(bundle.get_count(0), 0u);
    EXPECT_FALSE(bundle.get_image(0, 0));
    // No input files at all, as opposed to files that fail to decode. The last argument is 0 here
    // as well, and construction still has to succeed with no sizes.
    const PatchBundle none(state_with_id("none"), ImageTable{}, {}, 0);
    EXPECT_TRUE(none.get_sizes().empty());
}

TEST(PatchRepository, BuiltInTypesKeysModesAndBundles) {
    const PatchRepository& repo = PatchRepository::instance();
    const std::uint64_t dust = kopravel::fnv1a64("dust"), hairs = kopravel::fnv1a64("hairs"),
                        scratches = kopravel::fnv1a64("scratches");
    // Whole vectors are compared, so the order dust, hairs, scratches is part of the expectation
    // and not just the set of keys.
    EXPECT_EQ(repo.get_ids(), (std::vector<std::uint64_t>{dust, hairs, scratches}));
    EXPECT_EQ(repo.get_ids({0}), (std::vector<std::uint64_t>{dust, hairs, scratches}));
    // A key is listed once for each requested mode its bundle has. The three bundles have modes 0
    // and 1, so asking for both gives each key twice in a row, and mode 2 gives nothing.
    EXPECT_EQ(repo.get_ids({0, 1}),
              (std::vector<std::uint64_t>{dust, dust, hairs, hairs, scratches, scratches}));
    EXPECT_TRUE(repo.get_ids({2}).empty());
    // This is the FNV-1a 64-bit offset basis, the hash of zero bytes and therefore the key of a
    // state whose id was never set. It must not lead to a bundle.
    EXPECT_FALSE(repo.find(0xcbf29ce484222325ull));

    struct Expect {
        std::uint64_t key;
        const char* name;
        // Pixel areas in ascending order. The first one is also used below to fetch a sample
        // picture, so the list must not be empty.
        std::vector<std::uint64_t> sizes;
        std::uint64_t per_size;
        float amount, size_balance, scale, scale_out_max;
        // One flag covers both random_warp and random_angle, which are equal within each of the
        // three types.
        bool warp;
    };
    // Areas need not come from square pictures: 8192 and 32768 are no square numbers. Scratches
    // differ from the other two in amount, balance, scale, output range and warp.
    const Expect expected[] = {
        {dust, "Dust", {256, 1024, 4096, 16384}, 200, 4, 50, 50, 2, true},
        {hairs, "Hairs", {4096, 16384, 65536}, 200, 4, 50, 50, 2, true},
        {scratches, "Scratches", {8192, 32768, 65536, 262144}, 50, 2, 25, 20, 1, false},
    };
    for (const Expect& e : expected) {
        const auto bundle = repo.find(e.key);
        // Stops the test at a missing bundle, because the lines below dereference it. The streamed
        // name tells which row failed.
        ASSERT_TRUE(bundle) << e.name;
        const auto& s = bundle->get_state();
        EXPECT_EQ(s.name, e.name);
        EXPECT_EQ(s.get_key(), e.key);
        EXPECT_TRUE(s.enabled);
        EXPECT_EQ(s.reference_size, 3840u);
        EXPECT_EQ(s.random_warp, e.warp);
        EXPECT_EQ(s.random_angle, e.warp);
        // A MappedRange lists value, min, max, then the output min and max. The amount maps onto
        // itself, so 4 stays 4, whereas a size balance of 25 becomes 0.25.
        EXPECT_EQ(s.amount, (kopravel::states::MappedRange{e.amount, 0, 128, 0, 128}));
        EXPECT_EQ(s.size_balance, (kopravel::states::MappedRange{e.size_balance, 0, 100, 0, 1}));
        // The output maximum differs by type: 50 of 100 with maximum 2 gives a factor of 1, while
        // the 20 of scratches with maximum 1 gives 0.2.
        EXPECT_EQ(s.scale, (kopravel::states::MappedRange{e.scale, 0, 100, 0, e.scale_out_max}));
        EXPECT_EQ(s.negative_balance, (kopravel::states::MappedRange{0, 0, 100, 0, 1}));
        EXPECT_EQ(bundle->get_sizes(), e.sizes);
        EXPECT_EQ(bundle->get_max_per_size(), e.per_size);
        for (const std::uint64_t area : e.sizes) EXPECT_EQ(bundle->get_count(area), e.per_size);
        EXPECT_EQ(bundle->get_modes(), (std::vector<std::int32_t>{0, 1}));
        const auto first = bundle->get_image(e.sizes[0], 0);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->width * first->height, e.sizes[0]);
        // A multiple of the count wraps to the first picture, for example 200 * 5 = 1000 with 200
        // pictures per size.
        EXPECT_EQ(bundle->get_image(e.sizes[0], e.per_size * 5), first);
    }
}

TEST(PatchState, KeyIsTheIdHashAndDefaultsAreDust) {
    kopravel::states::PatchState a, b;
    EXPECT_TRUE(a.id.empty());
    // Hashing an empty id leaves the FNV-1a start value unchanged, the same key the repository
    // test expects not to find.
    EXPECT_EQ(a.get_key(), 0xcbf29ce484222325ull);
    a.id = b.id = "same";
    a.name = "One";
    b.name = "Two";
    // The names differ and the keys agree, so renaming a type keeps its key while changing its id
    // does not.
    EXPECT_EQ(a.get_key(), b.get_key());
    EXPECT_EQ(a.scale, (kopravel::states::MappedRange{50, 0, 100, 0, 2}));
    EXPECT_FLOAT_EQ((kopravel::states::MappedRange{25, 0, 100, 0, 2}).map(), 0.5f);
    // With the flag set the input runs backwards: 25 of 100 counts as 75 of 100, and 0.75 * 2 =
    // 1.5 instead of 0.5.
    EXPECT_FLOAT_EQ((kopravel::states::MappedRange{25, 0, 100, 0, 2}).map(true), 1.5f);
}

// ---- gates ----------------------------------------------------------------------

TEST(GateTable, SevenGatesWithTheirStylesPerforationsAndExposure) {
    const auto& table = kopravel::overscan_bundle_definitions();
    // The loop below indexes the table with 0 to 6, so a wrong length has to end the test here.
    ASSERT_EQ(table.size(), 7u);
    struct Row {
        const char* id;
        const char* name;
        // Frame width and height, then the left, top, right and bottom edges of the opening, in
        // the pixels of the frame.
        float fw, fh, l, t, r, b;
        bool left, right;
        float exposure;
    };
    const Row rows[] = {
        {"film_gates_super_8mm_133", "Super 8mm 1.33:1", 4096, 2254, 780, 50, 3640, 2204, true,
         false, 0},
        {"film_gates_standard_16mm_137", "Standard 16mm 1.37:1", 4096, 2254, 620, 50, 3490, 2204,
         true, true, 0},
        {"film_gates_super_16mm_166", "Super 16mm 1.66:1", 4420, 2254, 580, 50, 4260, 2204, true,
         false, 0},
        {"film_gates_ultra_16mm_185", "Ultra 16mm 1.85:1", 4096, 2254, 380, 200, 3740, 2050, false,
         true, 0},
        {"film_gates_academy_super_35mm_137", "Super 35mm 1.37:1", 4096, 2254, 620, 50, 3490, 2204,
         true, true, 0},
        {"film_gates_widescreen_35mm_185", "Widescreen 35mm 1.85:1", 4096, 1654, 624, 36, 3490,
         1616, true, true, 1},
        {"film_gates_ultra_panavision_65mm_276", "Ultra Panavision 65mm 2.76:1", 8400, 2808, 590,
         50, 7800, 2750, true, true, 1},
    };
    for (std::size_t i = 0; i < 7; ++i) {
        const OverscanBundleDefinition& g = table[i];
        const Row& r = rows[i];
        SCOPED_TRACE(r.id);
        EXPECT_EQ(g.id, r.id);
        EXPECT_EQ(g.name, r.name);
        EXPECT_EQ(g.geometry.frame.x, r.fw);
        EXPECT_EQ(g.geometry.frame.y, r.fh);
        EXPECT_EQ(g.geometry.top_left.x, r.l);
        EXPECT_EQ(g.geometry.top_left.y, r.t);
        // The geometry stores four corner points, but the row has only four edges. Each edge is
        // checked in two corners, which also proves the opening an upright rectangle.
        EXPECT_EQ(g.geometry.bottom_left.x, r.l);
        EXPECT_EQ(g.geometry.bottom_left.y, r.b);
        EXPECT_EQ(g.geometry.bottom_right.x, r.r);
        EXPECT_EQ(g.geometry.bottom_right.y, r.b);
        EXPECT_EQ(g.geometry.top_right.x, r.r);
        EXPECT_EQ(g.geometry.top_right.y, r.t);
        EXPECT_EQ(g.perforation_exposure, r.exposure);
        for (const auto* perf : {&g.negative_perforation, &g.positive_perforation}) {
            EXPECT_EQ(perf->left, r.left);
            EXPECT_EQ(perf->right, r.right);
            ASSERT_TRUE(perf->images);
            EXPECT_EQ(perf->images->size(), 10u);
        }
        // Compares addresses: the negative and the positive perforation must refer to two separate
        // image tables, even though both have ten entries and the same sides.
        EXPECT_NE(g.negative_perforation.images, g.positive_perforation.images);
        ASSERT_EQ(g.styles.size(), 4u);
        const char* names[] = {"Neat Normal", "Neat Sharp", "Neat Rounded", "OFF"};
        // The Super 16mm gate, index 2, spells this id with a capital S. Lookups respect case, so
        // evening out the spelling would break find_style for one of the gates.
        const std::string sharp = i == 2 ? "film_gate_neat_Sharp" : "film_gate_neat_sharp";
        const std::string ids[] = {"film_gate_neat_normal", sharp, "film_gate_neat_rounded",
                                   "film_gate_empty"};
        for (std::size_t s = 0; s < 4; ++s) {
            EXPECT_EQ(g.styles[s].preset.name, names[s]);
            EXPECT_EQ(g.styles[s].preset.id, ids[s]);
            EXPECT_EQ(g.styles[s].preset.reference_size, 3840u);
            ASSERT_TRUE(g.styles[s].images);
            EXPECT_EQ(g.styles[s].images->size(), s == 3 ? 1u : 10u);
            // The image sets lie in a flat array with six per gate, the styles taking the first
            // four. Style 1 of gate 2 is set 2 * 6 + 1 = 13. Inserting a set would shift each
            // later gate.
            EXPECT_EQ(g.styles[s].images, &kopravel::gate_image_sets()[i * 6 + s]);
        }
    }
}

TEST(GateRepository, KeysLookupsAndDefault) {
    const GateRepository& repo = GateRepository::instance();
    const auto ids = repo.get_ids();
    ASSERT_EQ(ids.size(), 7u);
    EXPECT_EQ(ids[0], kopravel::fnv1a64("film_gates_super_8mm_133"));
    // Ids follow the order of the gate table, so index 4 is the Super 35mm 1.37:1 gate. Reordering
    // the table would move the default away from this index.
    EXPECT_EQ(ids[4], GateRepository::default_gate_id());
    EXPECT_EQ(GateRepository::default_gate_id(),
              kopravel::fnv1a64("film_gates_academy_super_35mm_137"));
    // Both accessors must give one object and not two equal ones, hence the comparison of
    // addresses.
    EXPECT_EQ(&kopravel::impl::gate_repo_impl::instance(), &repo);
    const auto s16 = GateRepository::find_by_id("film_gates_super_16mm_166");
    ASSERT_TRUE(s16);
    EXPECT_EQ(s16->geometry.frame.x, 4420.0f);
    EXPECT_EQ(s16->geometry.frame.y, 2254.0f);
    // Looking up by key and by id text has to agree, as the key is the hash of that id.
    EXPECT_EQ(repo.find(ids[2]), s16);
    EXPECT_FALSE(GateRepository::find_by_id(""));
    EXPECT_FALSE(GateRepository::find_by_id("film_gates_unknown"));
    EXPECT_FALSE(repo.find(0));
}

TEST(GateStyles, FindStyleIsCaseSensitiveAndFailsWithTheGateMessage) {
    const auto s16 = GateRepository::find_by_id("film_gates_super_16mm_166");
    ASSERT_TRUE(s16);
    EXPECT_EQ(s16->find_style("film_gate_neat_Sharp").preset.name, "Neat Sharp");
    // find_style returns a reference into the gate's own style list, not a copy, so the result
    // must not be used after the gate is gone.
    EXPECT_EQ(&s16->find_style("film_gate_empty"), &s16->styles[3]);
    try {
        s16->find_style("film_gate_neat_sharp");
        // Reached only if find_style returned. Without it the test would pass when no exception is
        // thrown.
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        // The whole text is compared, including the colon and the blank at its end.
        EXPECT_STREQ(e.what(), "Kopravel error: Gate film_gate_neat_sharp not found: ");
    }
    const auto s8 = GateRepository::find_by_id("film_gates_super_8mm_133");
    EXPECT_EQ(s8->find_style("film_gate_neat_sharp").preset.name, "Neat Sharp");
    // The reverse of the Super 16mm case: here the lower-case spelling exists and the capital one
    // throws.
    EXPECT_THROW(s8->find_style("film_gate_neat_Sharp"), std::runtime_error);
}

namespace {

// The gate methods accept this type as well as the state's own records, so they need no more from
// a descriptor than a width and a height, and return the type they were given.
struct Desc {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    int pixel_format = 7;  // carried over by scaled descriptors
};

struct OverscanLike {
    // The output runs from 1 to 2, so the value 0 means no extra zoom and 100 the full way to the
    // cover zoom.
    kopravel::states::MappedRange scale{0, 0, 100, 1, 2};
    kopravel::states::MappedRange lens_zoom{100, 0, 100, 0, 1};
};

}  // namespace

TEST(GateGeometry, CentreSizeAndCoverZoomOfSuper8) {
    const auto s8 = GateRepository::find_by_id("film_gates_super_8mm_133");
    ASSERT_TRUE(s8);
    const auto c = s8->geometry.get_center();
    // The centre is relative to the frame: (780 + 3640) / 2 = 2210 of 4096 across, and (50 + 2204)
    // / 2 = 1127 of 2254 down, exactly one half.
    EXPECT_FLOAT_EQ(c.x, 2210.0f / 4096.0f);
    EXPECT_FLOAT_EQ(c.y, 0.5f);
    const auto size = s8->geometry.get_size();
    EXPECT_EQ(size.x, 2860.0f);
    EXPECT_EQ(size.y, 2154.0f);
    const Desc target{1920, 1080}, reference{4096, 2254};
    // The opening's centre lies 162 to the right of the frame's middle, 2048. The expected zoom is
    // accordingly larger than the plain width ratio 4096 / 2860, about 1.432.
    EXPECT_NEAR(s8->get_cover_zoom(target, reference), 1.71699f, 1e-4);

    OverscanLike state;
    EXPECT_FLOAT_EQ(s8->get_gate_zoom(state, target, reference), 1.0f);
    state.scale.value = 100;
    EXPECT_NEAR(s8->get_gate_zoom(state, target, reference), 1.71699f, 1e-4);
    state.scale.value = 50;
    // Half the scale gives half the way from 1 to the cover zoom: 1 + 0.5 * 0.71699 = 1.358495.
    EXPECT_NEAR(s8->get_gate_zoom(state, target, reference), 1.358495f, 1e-4);
    EXPECT_FLOAT_EQ(s8->get_lens_factor(state, target, reference), 1.0f);
}

TEST(GateGeometry, LensFactorCapsAtTheCoverZoom) {
    // Openings centred on the frame, so the cover zoom is m1 alone.
    OverscanBundleDefinition whole;
    // The corners follow the frame size in the order top left, bottom left, bottom right, top
    // right. Here the opening is the whole frame.
    whole.geometry = {{100, 100}, {0, 0}, {0, 100}, {100, 100}, {100, 0}};
    OverscanBundleDefinition doubled;
    // The opening runs from -50 to 150, twice the frame in both directions, so a zoom of one half
    // already covers a target of the frame's shape.
    doubled.geometry = {{100, 100}, {-50, -50}, {-50, 150}, {150, 150}, {150, -50}};
    const Desc tall{100, 200}, square{100, 100};
    ASSERT_FLOAT_EQ(whole.get_cover_zoom(tall, square), 2.0f);
    ASSERT_FLOAT_EQ(doubled.get_cover_zoom(square, square), 0.5f);
    OverscanLike state;
    state.lens_zoom.value = 0;
    // At lens zoom 0, a cover zoom of 2 gives its reciprocal 0.5, while the cover zoom of 0.5
    // below is itself the result.
    EXPECT_FLOAT_EQ(whole.get_lens_factor(state, tall, square), 0.5f);
    EXPECT_FLOAT_EQ(doubled.get_lens_factor(state, square, square), 0.5f);
    state.lens_zoom.value = 50;
    // Halfway between 0.5 at lens zoom 0 and 1 at lens zoom 100.
    EXPECT_FLOAT_EQ(whole.get_lens_factor(state, tall, square), 0.75f);
}

TEST(GateGeometry, ScaledDescriptors) {
    const auto s8 = GateRepository::find_by_id("film_gates_super_8mm_133");
    OverscanLike state;
    const Desc target{1920, 1080};
    const Desc perforation{1077, 2254, 3};
    // With the last argument true the height is fitted to the target and the width follows: 1077 *
    // 1080 / 2254 = 516.04, cut to 516.
    const Desc kept = s8->get_scaled_desc(state, target, perforation, true);
    EXPECT_EQ(kept.width, 516u);
    EXPECT_EQ(kept.height, 1080u);
    EXPECT_EQ(kept.pixel_format, 3);
    // scale at its minimum: frame fitted to the target width, zoom 1
    const Desc frame{4096, 2254, 1};
    const Desc fitted = s8->get_scaled_desc(state, target, frame, false);
    EXPECT_EQ(fitted.width, 1920u);
    // 2254 * 1920 / 4096 = 1056.56. Sizes are cut down and not rounded, otherwise this would be
    // 1057.
    EXPECT_EQ(fitted.height, 1056u);
    state.scale.value = 100;
    const float z = s8->get_gate_zoom(state, target, frame);
    // Ties z to a known number first. The sizes below are computed from z, so without this check a
    // wrong zoom could agree with itself.
    ASSERT_NEAR(z, 1.71699f, 1e-4);
    const Desc zoomed = s8->get_scaled_desc(state, target, frame, false);
    EXPECT_EQ(zoomed.width, std::uint64_t(std::floor(z * 1920.0f)));
    EXPECT_EQ(zoomed.height, std::uint64_t(std::floor(2254.0f * (1920.0f / 4096.0f) * z)));
    // 1.71699 * 1920 is about 3296.6, cut to 3296.
    EXPECT_EQ(zoomed.width, 3296u);
}

TEST(GateGeometry, WorksOnTheOverscanRecordOfTheState) {
    const auto gate = GateRepository::find_by_id("film_gates_academy_super_35mm_137");
    ASSERT_TRUE(gate);
    // The same methods are called here with the real state record, so a renamed or retyped member
    // there would show up in this test.
    kopravel::states::Overscan overscan;  // scale at its minimum, lens zoom at its maximum
    const Desc target{1920, 1080}, frame{4096, 2254};
    EXPECT_FLOAT_EQ(gate->get_gate_zoom(overscan, target, frame), 1.0f);
    EXPECT_FLOAT_EQ(gate->get_lens_factor(overscan, target, frame), 1.0f);
    const Desc scaled = gate->get_scaled_desc(overscan, target, frame, false);
    EXPECT_EQ(scaled.width, 1920u);
    EXPECT_EQ(scaled.height, 1056u);
}
