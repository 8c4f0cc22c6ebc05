/*
 * Computes how far gate frames and the picture are zoomed so that the gate opening covers a
 * target, and builds the table of built-in gates with a repository over it. Embedded packs are cut
 * into image sets, the definitions point into those sets, and the repository files copies of the
 * definitions under the hash of their id. Each step asks for the one before it, so the first
 * request for the shared repository builds everything in the right order.
 */
#include "kopravel/assets/Gates.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "EmbeddedData.h"
#include "kopravel/Error.h"
#include "kopravel/Hash.h"

KPRV_PACK_SYMBOLS(gate1);
KPRV_PACK_SYMBOLS(gate2);
KPRV_PACK_SYMBOLS(gate3);
KPRV_PACK_SYMBOLS(gate4);
KPRV_PACK_SYMBOLS(gate5);
KPRV_PACK_SYMBOLS(gate6);
KPRV_PACK_SYMBOLS(gate7);

namespace kopravel {

// ---- geometry -------------------------------------------------------------------

assets::float2 GateGeometry::get_center() const {
    // The result is a fraction of the frame, with 0.5 as the middle. Only three corners are read,
    // which is enough as long as the opening is an axis-aligned rectangle.
    return {(top_right.x + top_left.x) / 2.0f / frame.x,
            (bottom_left.y + top_left.y) / 2.0f / frame.y};
}

assets::float2 GateGeometry::get_size() const {
    return {top_right.x - top_left.x, bottom_left.y - top_left.y};
}

float OverscanBundleDefinition::cover_zoom(const assets::Extent& target,
                                           const assets::Extent& reference) const {
    const float w = static_cast<float>(target.width);
    const float h = static_cast<float>(target.height);
    // The frame is fitted to the target by width alone, so zx comes down to reference width over
    // opening width.
    const float r = w / static_cast<float>(reference.width);
    const assets::float2 size = geometry.get_size();
    const float zx = w / (size.x * r);
    const float zy = h / (size.y * r);
    const float m1 = zx >= zy ? zx : zy;
    const assets::float2 center = geometry.get_center();
    // The square root makes small offsets count strongly: 0.01 off centre already enlarges by 1.1.
    // A centred opening gives 1 and leaves the zoom as it is.
    const float ax = std::sqrt(std::fabs(center.x - 0.5f)) + 1.0f;
    const float ay = std::sqrt(std::fabs(center.y - 0.5f)) + 1.0f;
    const float m2 = ax >= ay ? ax : ay;
    // For a 4096 x 2254 reference with an opening of 2870 x 2154 and a 1920 x 1080 target, zx is
    // 1.427 and zy 1.070; a centre at x 0.5017 gives ax 1.041, so the result is about 1.486.
    return m1 * m2;
}

float OverscanBundleDefinition::gate_zoom(const states::MappedRange& scale,
                                          const assets::Extent& target,
                                          const assets::Extent& reference) const {
    const float cover = cover_zoom(target, reference);
    // Only value, min and max of the range are used, not its output interval. With a cover zoom of
    // 1.5, a scale of 50 in 0 to 100 gives 1.25. Values outside the range extrapolate, and max
    // must differ from min.
    return 1.0f + (cover - 1.0f) * (scale.value - scale.min) / (scale.max - scale.min);
}

float OverscanBundleDefinition::lens_factor(const states::MappedRange& lens_zoom,
                                            const assets::Extent& target,
                                            const assets::Extent& reference) const {
    const float c = cover_zoom(target, reference);
    float x = 1.0f;
    if (c > 0.0f) {
        // x ends at or below 1 on either side of c = 1: c = 1.25 gives 0.8, while c = 0.8 gives
        // 1.25 first and then falls back to 0.8. A c that is not positive leaves x at 1.
        x = 1.0f / c;
        if (x > 1.0f) x = c;
    }
    return 1.0f + (x - 1.0f) * (lens_zoom.max - lens_zoom.value) / (lens_zoom.max - lens_zoom.min);
}

assets::Extent OverscanBundleDefinition::scaled_extent(const states::MappedRange& scale,
                                                       const assets::Extent& target,
                                                       const assets::Extent& image,
                                                       bool keep_height) const {
    const float w = static_cast<float>(target.width);
    const float h = static_cast<float>(target.height);
    const float dw = static_cast<float>(image.width);
    const float dh = static_cast<float>(image.height);
    if (keep_height) {
        // The scale plays no part here: a 4096 x 2254 image for a 1920 x 1080 target becomes 1962
        // x 1080, the width 1962.6 rounded down.
        return {static_cast<std::uint64_t>(std::floor(dw * h / dh)), target.height};
    }
    // The image acts as its own reference, so its size must be in the same pixels as the gate
    // geometry.
    const float z = gate_zoom(scale, target, image);
    return {static_cast<std::uint64_t>(std::floor(z * w)),
            static_cast<std::uint64_t>(std::floor(dh * (w / dw) * z))};
}

const GateStyle& OverscanBundleDefinition::find_style(std::string_view style_id) const {
    for (const GateStyle& style : styles) {
        if (style.preset.id == style_id) return style;
    }
    // A string_view need not end in a null byte, which %s requires, hence the copy.
    const std::string id(style_id);
    const Error error(ErrorCode::not_found, error_message("Gate %s not found: ", id.c_str()));
    throw std::runtime_error(error.get_message());
}

// ---- image sets -----------------------------------------------------------------

namespace {

constexpr std::size_t kGateCount = 7;
// Images per set in pack order, 51 for each gate; the negative perforations, for example, start at
// image 31. A change in the number or order of sets must be matched by the set indices in
// overscan_bundle_definitions.
constexpr std::array<std::size_t, 6> kSetSizes{10, 10, 10, 1, 10, 10};

std::vector<ImageTable> build_image_sets() {
    const std::array<ImageTable, kGateCount> packs{
        read_image_pack(KPRV_PACK_BLOB(gate1), KPRV_PACK_INDEX(gate1)),
        read_image_pack(KPRV_PACK_BLOB(gate2), KPRV_PACK_INDEX(gate2)),
        read_image_pack(KPRV_PACK_BLOB(gate3), KPRV_PACK_INDEX(gate3)),
        read_image_pack(KPRV_PACK_BLOB(gate4), KPRV_PACK_INDEX(gate4)),
        read_image_pack(KPRV_PACK_BLOB(gate5), KPRV_PACK_INDEX(gate5)),
        read_image_pack(KPRV_PACK_BLOB(gate6), KPRV_PACK_INDEX(gate6)),
        read_image_pack(KPRV_PACK_BLOB(gate7), KPRV_PACK_INDEX(gate7)),
    };
    std::vector<ImageTable> sets;
    sets.reserve(kGateCount * kSetSizes.size());
    for (const ImageTable& pack : packs) {
        // The position runs on across the six sets of a pack and restarts with each pack.
        std::size_t next = 0;
        for (const std::size_t count : kSetSizes) {
            ImageTable set;
            // A short pack leaves empty entries, which readers treat as missing frames.
            for (std::size_t i = 0; i < count; ++i, ++next)
                set.push_back(next < pack.size() ? pack[next] : EncodedImage{});
            sets.push_back(std::move(set));
        }
    }
    return sets;
}

states::PatchState style_preset(const char* name, const char* id) {
    states::PatchState preset;
    preset.name = name;
    preset.id = id;
    preset.reference_size = 3840;
    return preset;
}

// The edges of the opening are in frame pixels and are later expanded to four corners. Rows must
// stay in pack order, because the row index picks the image sets.
struct GateRow {
    const char* id;
    const char* name;
    float frame_w, frame_h;
    float left, top, right, bottom;
    bool perf_left, perf_right;
    float perforation_exposure;
    const char* sharp_id;
};

constexpr std::array<GateRow, kGateCount> kGates{{
    {"film_gates_super_8mm_133", "Super 8mm 1.33:1", 4096, 2254, 780, 50, 3640, 2204, true, false,
     0.0f, "film_gate_neat_sharp"},
    {"film_gates_standard_16mm_137", "Standard 16mm 1.37:1", 4096, 2254, 620, 50, 3490, 2204, true,
     true, 0.0f, "film_gate_neat_sharp"},
    {"film_gates_super_16mm_166", "Super 16mm 1.66:1", 4420, 2254, 580, 50, 4260, 2204, true, false,
     0.0f, "film_gate_neat_Sharp"},
    {"film_gates_ultra_16mm_185", "Ultra 16mm 1.85:1", 4096, 2254, 380, 200, 3740, 2050, false,
     true, 0.0f, "film_gate_neat_sharp"},
    {"film_gates_academy_super_35mm_137", "Super 35mm 1.37:1", 4096, 2254, 620, 50, 3490, 2204,
     true, true, 0.0f, "film_gate_neat_sharp"},
    {"film_gates_widescreen_35mm_185", "Widescreen 35mm 1.85:1", 4096, 1654, 624, 36, 3490, 1616,
     true, true, 1.0f, "film_gate_neat_sharp"},
    {"film_gates_ultra_panavision_65mm_276", "Ultra Panavision 65mm 2.76:1", 8400, 2808, 590, 50,
     7800, 2750, true, true, 1.0f, "film_gate_neat_sharp"},
}};

}  // namespace

const std::vector<ImageTable>& gate_image_sets() {
    static const std::vector<ImageTable> sets = build_image_sets();
    return sets;
}

const std::vector<OverscanBundleDefinition>& overscan_bundle_definitions() {
    static const std::vector<OverscanBundleDefinition> table = [] {
        const std::vector<ImageTable>& sets = gate_image_sets();
        std::vector<OverscanBundleDefinition> gates;
        for (std::size_t g = 0; g < kGates.size(); ++g) {
            const GateRow& row = kGates[g];
            // The gate at index 4 owns sets 24 to 29. Pointers into the vector stay valid because
            // it is not changed once built and, being finished before this table, is destroyed
            // after it.
            const ImageTable* set = &sets[g * kSetSizes.size()];
            OverscanBundleDefinition def;
            def.id = row.id;
            def.name = row.name;
            def.geometry.frame = {row.frame_w, row.frame_h};
            def.geometry.top_left = {row.left, row.top};
            def.geometry.bottom_left = {row.left, row.bottom};
            def.geometry.bottom_right = {row.right, row.bottom};
            def.geometry.top_right = {row.right, row.top};
            def.styles = {
                {style_preset("Neat Normal", "film_gate_neat_normal"), &set[0]},
                {style_preset("Neat Sharp", row.sharp_id), &set[1]},
                {style_preset("Neat Rounded", "film_gate_neat_rounded"), &set[2]},
                {style_preset("OFF", "film_gate_empty"), &set[3]},
            };
            def.negative_perforation = {&set[4], row.perf_left, row.perf_right};
            def.positive_perforation = {&set[5], row.perf_left, row.perf_right};
            def.perforation_exposure = row.perforation_exposure;
            gates.push_back(std::move(def));
        }
        return gates;
    }();
    return table;
}

// ---- repository -----------------------------------------------------------------

GateRepository::GateRepository() : impl_(std::make_shared<impl::gate_repo_impl>()) {
    for (const OverscanBundleDefinition& def : overscan_bundle_definitions()) {
        const std::uint64_t key = fnv1a64(def.id);
        // The copied definition still points at the shared image tables. The separate key list
        // keeps table order, which the map, sorted by hash, would lose.
        impl_->definitions[key] = std::make_shared<const OverscanBundleDefinition>(def);
        impl_->keys.push_back(key);
    }
}

const GateRepository& impl::gate_repo_impl::instance() {
    static const GateRepository repository;
    return repository;
}

const GateRepository& GateRepository::instance() { return impl::gate_repo_impl::instance(); }

std::uint64_t GateRepository::default_gate_id() {
    return fnv1a64("film_gates_academy_super_35mm_137");
}

// An unknown id yields a null pointer, whereas find_style throws.
std::shared_ptr<const OverscanBundleDefinition> GateRepository::find_by_id(std::string_view id) {
    return instance().find(fnv1a64(id));
}

std::vector<std::uint64_t> GateRepository::get_ids() const { return impl_->keys; }

std::shared_ptr<const OverscanBundleDefinition> GateRepository::find(std::uint64_t key) const {
    const auto it = impl_->definitions.find(key);
    return it == impl_->definitions.end() ? nullptr : it->second;
}

}  // namespace kopravel
