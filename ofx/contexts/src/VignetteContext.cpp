#include "kopravel/ofx/VignetteContext.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <utility>

#include "kopravel/ofx/Identity.h"

namespace kopravel::ofx {

namespace p = vignette_params;

using states::Vignette;
using Row = ParamRow<Vignette>;

namespace {

// The two ranges of the gradient: its size and its feather.
template <std::size_t I>
Field<Vignette> gradient() {
    return {
        [](const Vignette& v) {
            const auto& r = v.gradient[I];
            return ParamRange{r.value, r.min, r.max, 1.0};
        },
        [](Vignette& v, double x) { v.gradient[I].value = static_cast<float>(x); },
        [](const Vignette& v) -> double { return v.gradient[I].value; },
    };
}

// Far enough outside the picture (in normalised units) that the vignette's centre is off it.
constexpr double kFarPosition = 1e6;

}  // namespace

const ParamTable<Vignette>& VignetteContext::parameters() {
    static const ParamTable<Vignette> table(
        &State::vignette_options,
        {
            Row::group(p::kGroup, "Vignette", "Vignette", "Vignette"),
            Row::number(p::kExposure, "Exposure", "Apply Vignette Exposure",
                        field::ranged<&Vignette::exposure>()),
            Row::number(p::kSize, "Size", "Apply Vignette Size", gradient<0>()),
            Row::number(p::kFeather, "Feather", "Apply Vignette Feather", gradient<1>()),
            Row::toggle(p::kInteraction, "Interaction",
                        field::flag<&Vignette::position, &states::CenterPoint::in_progress>())
                .animating()
                .hidden()
                .zero_when_absent(),
            Row::number(p::kRatio, "Aspect Ratio", "Apply Vignette Aspect Ratio",
                        field::ranged<&Vignette::ratio>()),
            // The two switches are read as they are now, not at the render time.
            Row::toggle(p::kMaskMode, "Mask Mode",
                        field::flag<&Vignette::mask_view, &states::MaskView::mode>())
                .animating()
                .read_current()
                .zero_when_absent(),
            Row::toggle(p::kEnabled, "Enabled", field::flag<&Vignette::enabled>())
                .enable_switch(tool::vignette)
                .read_current()
                .zero_when_absent(),
        },
        // Fetch order (the render reads the switches first, then the sliders).
        {p::kEnabled, p::kMaskMode, p::kSize, p::kFeather, p::kInteraction, p::kRatio,
         p::kExposure},
        {});
    return table;
}

VignetteContext::VignetteContext(std::uint32_t tool_mask_, std::uint32_t main_tool_,
                                 std::shared_ptr<platform::User> user_, OFX::ImageEffect* effect_)
    : TableContext(tool_mask_, main_tool_, std::move(user_), effect_, parameters()) {
    if (effect && effect->paramExists(p::kPosition))
        position_ = effect->fetchDouble2DParam(p::kPosition);
}

VignetteContext::~VignetteContext() = default;

void VignetteContext::described(const Row& row, OFX::ParamDescriptor&,
                                OFX::ImageEffectDescriptor& desc, OFX::PageParamDescriptor* page,
                                const OFX::GroupParamDescriptor* group) {
    if (std::string_view(row.id) != p::kRatio) return;
    const auto& coord = default_state().vignette_options.position.coord;
    auto* position = desc.defineDouble2DParam(p::kPosition);
    position->setLabel("Center");
    position->setHint("Position of Vignette Center");
    position->setDoubleType(OFX::eDoubleTypeXYAbsolute);
    position->setDefaultCoordinateSystem(OFX::eCoordinatesNormalised);
    position->setDefault(coord[0], coord[1]);
    // A host that draws its own handle for such a position is asked to.
    if (position->getHostHasNativeOverlayHandle()) position->setUseHostOverlayHandle(true);
    if (group) position->setParent(*group);
    if (page) page->addChild(*position);
}

State VignetteContext::update_state(State state, const OFX::RenderArguments& args) {
    state = TableContext::update_state(std::move(state), args);
    if (position_) {
        OfxPointD c = position_->getValueAtTime(args.time);
        // The centre has no range; a coordinate that is not finite (a script's, a project
        // file's) takes the default centre's.
        const auto& fallback = default_state().vignette_options.position.coord;
        if (!std::isfinite(c.x) || !std::isfinite(c.y)) {
            std::ostringstream line;
            line << " **** parameter " << p::kPosition << ": the host gave (" << c.x << ", " << c.y
                 << "), not a point; the default centre's coordinates are used";
            report_once(p::kPosition, "non-finite", line.str());
            if (!std::isfinite(c.x)) c.x = fallback[0];
            if (!std::isfinite(c.y)) c.y = fallback[1];
        }
        // A finite one far off the picture is held there before it becomes a float.
        c.x = std::clamp(c.x, -kFarPosition, kFarPosition);
        c.y = std::clamp(c.y, -kFarPosition, kFarPosition);
        const auto& overscan = state.overscan;
        // A horizontal film gate turns the picture, and the centre with it.
        const bool turned = overscan.include && overscan.enabled && overscan.film_orientation == 1;
        auto& coord = state.vignette_options.position.coord;
        coord = turned ? std::array<float, 2>{static_cast<float>(c.y), static_cast<float>(-c.x)}
                       : std::array<float, 2>{static_cast<float>(c.x), static_cast<float>(c.y)};
    }
    return state;
}

}  // namespace kopravel::ofx
