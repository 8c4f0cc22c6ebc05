#pragma once
// The built-in film gates: geometry of the gate opening, gate styles with their
// frame sets, perforations, and the process-wide gate repository.

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kopravel/assets/EmbeddedImages.h"
#include "kopravel/assets/Types.h"
#include "kopravel/states/Records.h"

namespace kopravel {

// Geometry of a gate in pixels of its frame images.
struct GateGeometry {
    assets::float2 frame;
    assets::float2 top_left;
    assets::float2 bottom_left;
    assets::float2 bottom_right;
    assets::float2 top_right;

    // Centre of the opening relative to the frame.
    assets::float2 get_center() const;
    // Size of the opening in frame pixels.
    assets::float2 get_size() const;
};

struct GateStyle {
    states::PatchState preset;           // name, id, reference_size
    const ImageTable* images = nullptr;  // the frames of this style
};

struct GatePerforation {
    const ImageTable* images = nullptr;  // ten perforation frames
    bool left = false;
    bool right = false;
};

struct OverscanBundleDefinition {
    std::string id;
    std::string name;
    GateGeometry geometry;
    std::vector<GateStyle> styles;
    GatePerforation negative_perforation;
    GatePerforation positive_perforation;
    float perforation_exposure = 0.0f;

    // The zoom at which the opening, scaled with the reference, covers the target,
    // enlarged for an opening that is off the frame's centre.
    float cover_zoom(const assets::Extent& target, const assets::Extent& reference) const;
    // scale mapped from [min, max] onto [1, cover zoom].
    float gate_zoom(const states::MappedRange& scale, const assets::Extent& target,
                    const assets::Extent& reference) const;
    // lens_zoom mapped inversely onto [1, x], x = min(c, 1 / c) of the cover zoom c.
    float lens_factor(const states::MappedRange& lens_zoom, const assets::Extent& target,
                      const assets::Extent& reference) const;
    // Size of a frame resampled for a target picture.
    assets::Extent scaled_extent(const states::MappedRange& scale, const assets::Extent& target,
                                 const assets::Extent& image, bool keep_height) const;

    // Forms over any descriptor with width and height and any overscan record with
    // the MappedRanges scale and lens_zoom.
    template <class Desc>
    float get_cover_zoom(const Desc& target, const Desc& reference) const {
        return cover_zoom(extent_of(target), extent_of(reference));
    }
    template <class Overscan, class Desc>
    float get_gate_zoom(const Overscan& state, const Desc& target, const Desc& reference) const {
        return gate_zoom(state.scale, extent_of(target), extent_of(reference));
    }
    template <class Overscan, class Desc>
    float get_lens_factor(const Overscan& state, const Desc& target, const Desc& reference) const {
        return lens_factor(state.lens_zoom, extent_of(target), extent_of(reference));
    }
    // The same two zooms under the names the overscan stage uses: the gate zoom scales
    // the frame, the lens factor the picture.
    template <class Overscan, class Desc>
    float get_lens_zoom(const Overscan& state, const Desc& target, const Desc& reference) const {
        return get_gate_zoom(state, target, reference);
    }
    template <class Overscan, class Desc>
    float get_frame_scale(const Overscan& state, const Desc& target, const Desc& reference) const {
        return get_lens_factor(state, target, reference);
    }
    // A copy of the image's descriptor with the resampled width and height.
    template <class Overscan, class Desc>
    Desc get_scaled_desc(const Overscan& state, const Desc& target, const Desc& image,
                         bool keep_height) const {
        const assets::Extent e =
            scaled_extent(state.scale, extent_of(target), extent_of(image), keep_height);
        Desc result = image;
        result.width = static_cast<decltype(result.width)>(e.width);
        result.height = static_cast<decltype(result.height)>(e.height);
        return result;
    }

    // The first style whose preset id equals style_id exactly; throws
    // std::runtime_error "Kopravel error: Gate <id> not found: " otherwise.
    const GateStyle& find_style(std::string_view style_id) const;

private:
    template <class Desc>
    static assets::Extent extent_of(const Desc& d) {
        return {static_cast<std::uint64_t>(d.width), static_cast<std::uint64_t>(d.height)};
    }
};

// The 42 frame sets of the built-in gates, in table order: per gate the styles
// "Neat Normal", "Neat Sharp", "Neat Rounded", "OFF", then the negative and the
// positive perforations.
const std::vector<ImageTable>& gate_image_sets();

// The seven built-in gates, in table order.
const std::vector<OverscanBundleDefinition>& overscan_bundle_definitions();

namespace impl {
class gate_repo_impl;
}

class GateRepository {
public:
    GateRepository();

    // The process-wide repository, built on first use.
    static const GateRepository& instance();
    // Key of "film_gates_academy_super_35mm_137".
    static std::uint64_t default_gate_id();
    // find of the id's key on the process-wide repository.
    static std::shared_ptr<const OverscanBundleDefinition> find_by_id(std::string_view id);

    std::vector<std::uint64_t> get_ids() const;
    std::shared_ptr<const OverscanBundleDefinition> find(std::uint64_t key) const;

private:
    std::shared_ptr<impl::gate_repo_impl> impl_;
};

namespace impl {

class gate_repo_impl {
public:
    static const GateRepository& instance();

    std::vector<std::uint64_t> keys;
    std::map<std::uint64_t, std::shared_ptr<const OverscanBundleDefinition>> definitions;
};

}  // namespace impl

}  // namespace kopravel
