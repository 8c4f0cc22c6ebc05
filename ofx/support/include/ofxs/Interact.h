// Overlay interacts: the plug-in side of the interact actions (draw, pen, keys, focus).
#pragma once

#include <ofxs/Core.h>

#include <string>

namespace OFX {

class ImageEffect;
class Param;

struct InteractArgs {
    double time = 0;
    OfxPointD renderScale{1, 1};
};

struct DrawArgs : InteractArgs {
    OfxPointD pixelScale{1, 1};
    double backgroundColour[3] = {0, 0, 0};
};

struct PenArgs : InteractArgs {
    OfxPointD pixelScale{1, 1};
    // Pen position in canonical coordinates.
    OfxPointD penPosition{0, 0};
    OfxPointI penViewportPosition{0, 0};
    double penPressure = 1;
};

struct KeyArgs : InteractArgs {
    int keySymbol = 0;
    std::string keyString;
};

struct FocusArgs : InteractArgs {
    OfxPointD pixelScale{1, 1};
    double backgroundColour[3] = {0, 0, 0};
};

// One interact instance. Handlers return true when they took the event.
class Interact {
public:
    explicit Interact(OfxInteractHandle handle);
    virtual ~Interact() = default;
    Interact(const Interact&) = delete;
    Interact& operator=(const Interact&) = delete;

    OfxInteractHandle getHandle() const { return handle_; }
    PropertySet& getPropertySet() { return props_; }
    OfxPointD getPixelScale() const;
    // Makes the host redraw the interact when this parameter changes.
    void addParamToSlaveTo(Param* param);
    void requestRedraw() const;
    void swapBuffers() const;

    virtual bool draw(const DrawArgs& args);
    virtual bool penMotion(const PenArgs& args);
    virtual bool penDown(const PenArgs& args);
    virtual bool penUp(const PenArgs& args);
    virtual bool keyDown(const KeyArgs& args);
    virtual bool keyUp(const KeyArgs& args);
    virtual bool keyRepeat(const KeyArgs& args);
    virtual void gainFocus(const FocusArgs& args);
    virtual void loseFocus(const FocusArgs& args);

protected:
    OfxInteractHandle handle_;
    PropertySet props_;
};

// An interact drawn over the effect's image in the host's viewer.
class OverlayInteract : public Interact {
public:
    OverlayInteract(OfxInteractHandle handle, ImageEffect* effect)
        : Interact(handle), _effect(effect) {}

protected:
    ImageEffect* _effect;
};

// The describing side of an interact: the entry point the host calls and the factory of
// instances.
class InteractDescriptor {
public:
    virtual ~InteractDescriptor() = default;
    // Sets properties of the interact descriptor at its describe action.
    virtual void describe() {}
    virtual OfxPluginEntryPoint* getMainEntry() const = 0;
    virtual Interact* createInstance(OfxInteractHandle handle, ImageEffect* effect) = 0;

    void setPropertySet(OfxPropertySetHandle props) { props_.setHandle(props); }
    PropertySet& getPropertySet() { return props_; }

protected:
    PropertySet props_;
};

class EffectOverlayDescriptor : public InteractDescriptor {};

namespace detail {
OfxStatus interactMainEntry(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                            OfxPropertySetHandle outArgs, InteractDescriptor& descriptor);
}

// The overlay descriptor of an interact class: INSTANCE is constructed with
// (OfxInteractHandle, ImageEffect*). DESC is the concrete descriptor type (itself).
template <class DESC, class INSTANCE>
class DefaultEffectOverlayDescriptor : public EffectOverlayDescriptor {
public:
    OfxPluginEntryPoint* getMainEntry() const override { return &overlayMain; }
    Interact* createInstance(OfxInteractHandle handle, ImageEffect* effect) override {
        return new INSTANCE(handle, effect);
    }

private:
    static OfxStatus overlayMain(const char* action, const void* handle,
                                 OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs) {
        static DESC descriptor;
        return detail::interactMainEntry(action, handle, inArgs, outArgs, descriptor);
    }
};

}  // namespace OFX
