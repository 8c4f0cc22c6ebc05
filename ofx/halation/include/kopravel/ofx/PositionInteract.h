#pragma once
// The position overlay: lets the user drag a 2D position parameter in the host's viewer.
// A drag is one edit block; an interaction flag parameter is raised while the pen is down so
// the tool can tell a drag in progress from a final position. Draws nothing itself; when the
// host draws its own handle for the position, the overlay stays passive.
//
// PARAM names the two parameters: static constexpr const char* position, interaction.

#include <ofxs/ImageEffect.h>
#include <ofxs/Interact.h>

#include <mutex>

#include "kopravel/ofx/Interaction.h"

namespace kopravel::ofx {

// Pen position (canonical coordinates) to the parameter's -1..1 space over the project.
inline OfxPointD canonical_to_centered(const OfxPointD& pen, const OfxPointD& project_size) {
    const double w = project_size.x > 0 ? project_size.x : 1.0;
    const double h = project_size.y > 0 ? project_size.y : 1.0;
    return {2.0 * (pen.x / w - 0.5), 2.0 * (pen.y / h - 0.5)};
}

template <class PARAM>
class PositionInteract : public OFX::OverlayInteract {
public:
    enum DragState { kIdle = 0, kReleased = 1, kDragging = 2 };

    PositionInteract(OfxInteractHandle handle, OFX::ImageEffect* effect)
        : OFX::OverlayInteract(handle, effect), instance_(dynamic_cast<Interaction*>(effect)) {
        if (!instance_)
            throw OFX::Exception::TypeRequest("the overlay's effect is no plug-in instance");
        std::lock_guard lock(instance_->mutex());
        // Fails (and so does the overlay) in an instance without the position parameter.
        position_ = instance_->fetchDouble2DParam(PARAM::position);
        if (instance_->paramExists(PARAM::interaction))
            interaction_ = instance_->fetchBooleanParam(PARAM::interaction);
        host_handle_ = position_->getHostHasNativeOverlayHandle();
    }

    bool draw(const OFX::DrawArgs&) override { return false; }

    bool penMotion(const OFX::PenArgs& args) override {
        if (!usable()) return false;
        std::lock_guard lock(instance_->mutex());
        if (drag_ == kDragging) {
            last_ = canonical_to_centered(args.penPosition, instance_->getProjectSize());
            position_->setValue(last_.x, last_.y);
        }
        return drag_ == kDragging;
    }

    bool penDown(const OFX::PenArgs& args) override {
        if (host_handle_ || !usable()) return false;
        std::lock_guard lock(instance_->mutex());
        drag_ = kDragging;
        instance_->beginEditBlock(PARAM::interaction);
        edit_open_ = true;
        if (interaction_) interaction_->setValue(true);
        return penMotion(args);
    }

    // A pen-up that ends no drag (a click the overlay did not take) changes nothing.
    bool penUp(const OFX::PenArgs&) override {
        const bool was_dragging = drag_ == kDragging;
        drag_ = kReleased;
        if (!was_dragging || !usable()) return false;
        std::lock_guard lock(instance_->mutex());
        if (interaction_) interaction_->setValue(false);
        position_->setValue(last_.x, last_.y);
        end_edit();
        return true;
    }

    bool keyDown(const OFX::KeyArgs&) override { return false; }
    bool keyUp(const OFX::KeyArgs&) override { return false; }
    bool keyRepeat(const OFX::KeyArgs&) override { return false; }
    void gainFocus(const OFX::FocusArgs&) override {}

    // Losing focus ends a drag: the flag drops and an open edit block is closed.
    void loseFocus(const OFX::FocusArgs&) override {
        std::lock_guard lock(instance_->mutex());
        if (drag_ == kIdle) return;
        drag_ = kIdle;
        if (interaction_) interaction_->setValue(false);
        end_edit();
        requestRedraw();
    }

    int drag_state() const { return drag_; }

private:
    bool usable() const {
        return position_ != nullptr && !host_handle_ && !position_->getIsSecret() &&
               position_->getIsEnable();
    }
    void end_edit() {
        if (!edit_open_) return;
        edit_open_ = false;
        instance_->endEditBlock();
    }

    Interaction* instance_;
    int drag_ = kIdle;
    OFX::Double2DParam* position_ = nullptr;
    OFX::BooleanParam* interaction_ = nullptr;
    OfxPointD last_{0, 0};
    bool host_handle_ = false;
    bool edit_open_ = false;
};

template <class PARAM>
class PositionOverlayDescriptor
    : public OFX::DefaultEffectOverlayDescriptor<PositionOverlayDescriptor<PARAM>,
                                                 PositionInteract<PARAM>> {};

}  // namespace kopravel::ofx
