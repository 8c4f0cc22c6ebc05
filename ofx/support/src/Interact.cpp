/*
 * Turns the host's C interact actions into virtual calls on Interact objects and turns their
 * answers back into status codes. interactMainEntry is the way in: the create action builds an
 * Interact and stores its pointer in the instance data property of the host's handle, later
 * actions find it again through interactOf, and the destroy action clears the property and deletes
 * the object. For drawing, pen, key and focus actions the input property set is first unpacked
 * into a plain argument struct, with fallbacks for points the host leaves out.
 */
#include <ofxs/ImageEffect.h>
#include <ofxs/Interact.h>

#include <new>

namespace OFX {

namespace {

const OfxInteractSuiteV1* interactSuite() {
    const OfxInteractSuiteV1* s = getSuites().interact;
    if (!s) throw Exception::HostInadequate("The host provides no interact suite.");
    return s;
}

// Reads a two-component property as a point. Both components must be present: a property with a
// single value gives the whole fallback, not a mix of the two.
OfxPointD point(const PropertySet& args, const char* property, OfxPointD fallback) {
    if (args.propGetDimension(property, false) < 2) return fallback;
    return {args.propGetDouble(property, 0, false), args.propGetDouble(property, 1, false)};
}

void fillBase(InteractArgs& a, const PropertySet& in) {
    a.time = in.propGetDouble(kOfxPropTime, 0, false);
    a.renderScale = point(in, kOfxImageEffectPropRenderScale, {1, 1});
}

PenArgs penArgs(const PropertySet& in) {
    PenArgs a;
    fillBase(a, in);
    a.pixelScale = point(in, kOfxInteractPropPixelScale, {1, 1});
    a.penPosition = point(in, kOfxInteractPropPenPosition, {0, 0});
    // With fewer than two components the viewport position stays as PenArgs initialises it.
    if (in.propGetDimension(kOfxInteractPropPenViewportPosition, false) >= 2)
        a.penViewportPosition = {in.propGetInt(kOfxInteractPropPenViewportPosition, 0, false),
                                 in.propGetInt(kOfxInteractPropPenViewportPosition, 1, false)};
    a.penPressure = in.propGetDouble(kOfxInteractPropPenPressure, 0, false);
    return a;
}

KeyArgs keyArgs(const PropertySet& in) {
    KeyArgs a;
    fillBase(a, in);
    a.keySymbol = in.propGetInt("kOfxPropKeySym", 0, false);
    a.keyString = in.propGetString("kOfxPropKeyString", 0, false);
    return a;
}

FocusArgs focusArgs(const PropertySet& in) {
    FocusArgs a;
    fillBase(a, in);
    a.pixelScale = point(in, kOfxInteractPropPixelScale, {1, 1});
    for (int i = 0; i < 3; ++i)
        a.backgroundColour[i] = in.propGetDouble(kOfxInteractPropBackgroundColour, i, false);
    return a;
}

DrawArgs drawArgs(const PropertySet& in) {
    DrawArgs a;
    fillBase(a, in);
    a.pixelScale = point(in, kOfxInteractPropPixelScale, {1, 1});
    for (int i = 0; i < 3; ++i)
        a.backgroundColour[i] = in.propGetDouble(kOfxInteractPropBackgroundColour, i, false);
    return a;
}

// Finds the C++ object behind a host handle through the pointer that the create action stored. It
// throws when the handle is unknown or the pointer is null, as it is after the destroy action, so
// callers never get null.
Interact* interactOf(OfxInteractHandle handle) {
    OfxPropertySetHandle props = nullptr;
    if (interactSuite()->interactGetPropertySet(handle, &props) != kOfxStatOK)
        throw Exception::Suite(kOfxStatErrBadHandle, "Unknown interact handle.");
    auto* interact =
        static_cast<Interact*>(PropertySet(props).propGetPointer(kOfxPropInstanceData, 0, false));
    if (!interact)
        throw Exception::Suite(kOfxStatErrBadHandle, "No interact instance behind the handle.");
    return interact;
}

}  // namespace

// Binds props_ to the handle's property set. The instance data pointer is stored only after
// createInstance returns, so interactOf cannot find this object while its constructor is running.
Interact::Interact(OfxInteractHandle handle) : handle_(handle) {
    OfxPropertySetHandle props = nullptr;
    if (interactSuite()->interactGetPropertySet(handle, &props) != kOfxStatOK)
        throw Exception::Suite(kOfxStatErrBadHandle, "Unknown interact handle.");
    props_.setHandle(props);
}

OfxPointD Interact::getPixelScale() const {
    return point(props_, kOfxInteractPropPixelScale, {1, 1});
}

void Interact::addParamToSlaveTo(Param* param) {
    if (!param) return;
    // The current count is also the index of the next free slot, so each call adds a name behind
    // those already set.
    const int n = props_.propGetDimension(kOfxInteractPropSlaveToParam, false);
    props_.propSetString(kOfxInteractPropSlaveToParam, param->getName(), n, false);
}

void Interact::requestRedraw() const {
    if (getSuites().interact) getSuites().interact->interactRedraw(handle_);
}

void Interact::swapBuffers() const {
    if (getSuites().interact) getSuites().interact->interactSwapBuffers(handle_);
}

// The default handlers return false, which interactMainEntry reports as kOfxStatReplyDefault: the
// interact did not take the event. An override returns true to report it as handled.
bool Interact::draw(const DrawArgs&) { return false; }
bool Interact::penMotion(const PenArgs&) { return false; }
bool Interact::penDown(const PenArgs&) { return false; }
bool Interact::penUp(const PenArgs&) { return false; }
bool Interact::keyDown(const KeyArgs&) { return false; }
bool Interact::keyUp(const KeyArgs&) { return false; }
bool Interact::keyRepeat(const KeyArgs&) { return false; }
void Interact::gainFocus(const FocusArgs&) {}
void Interact::loseFocus(const FocusArgs&) {}

OfxStatus detail::interactMainEntry(const char* action, const void* handle,
                                    OfxPropertySetHandle inArgs, OfxPropertySetHandle,
                                    InteractDescriptor& descriptor) {
    // The host calls this through a C interface, so no exception may leave it. A Suite exception
    // gives back the status it carries, a failed allocation becomes kOfxStatErrMemory and anything
    // else kOfxStatFailed.
    try {
        // Building a std::string from a null pointer is undefined, so a null action becomes an
        // empty string.
        const std::string a = action ? action : "";
        auto interactHandle = static_cast<OfxInteractHandle>(const_cast<void*>(handle));
        PropertySet in(inArgs);
        // The describe and instance actions of interacts share their names with the plug-in's.
        if (a == kOfxActionDescribeInteract) {
            OfxPropertySetHandle props = nullptr;
            if (interactSuite()->interactGetPropertySet(interactHandle, &props) == kOfxStatOK)
                descriptor.setPropertySet(props);
            descriptor.describe();
            return kOfxStatOK;
        }
        if (a == kOfxActionCreateInstanceInteract) {
            OfxPropertySetHandle props = nullptr;
            if (interactSuite()->interactGetPropertySet(interactHandle, &props) != kOfxStatOK)
                return kOfxStatErrBadHandle;
            PropertySet p(props);
            auto effectHandle =
                static_cast<OfxImageEffectHandle>(p.propGetPointer(kOfxPropEffectInstance));
            // An interact belongs to an effect instance, so it cannot be created before that
            // effect's own object exists.
            ImageEffect* effect = retrieveImageEffectPointer(effectHandle);
            if (!effect) return kOfxStatErrBadHandle;
            Interact* interact = descriptor.createInstance(interactHandle, effect);
            p.propSetPointer(kOfxPropInstanceData, interact);
            return kOfxStatOK;
        }
        if (a == kOfxActionDestroyInstanceInteract) {
            Interact* interact = interactOf(interactHandle);
            OfxPropertySetHandle props = nullptr;
            interactSuite()->interactGetPropertySet(interactHandle, &props);
            // The pointer is cleared before the delete, so that an action arriving on this handle
            // during or after destruction fails in interactOf instead of reaching a dying object.
            PropertySet(props).propSetPointer(kOfxPropInstanceData, nullptr, 0, false);
            delete interact;
            return kOfxStatOK;
        }
        // The instance is looked up before the action is compared. An unknown action therefore
        // gets kOfxStatReplyDefault only on a handle with a live instance; on other handles it
        // fails like the known ones.
        Interact* interact = interactOf(interactHandle);
        bool taken = false;
        if (a == kOfxInteractActionDraw)
            taken = interact->draw(drawArgs(in));
        else if (a == kOfxInteractActionPenMotion)
            taken = interact->penMotion(penArgs(in));
        else if (a == kOfxInteractActionPenDown)
            taken = interact->penDown(penArgs(in));
        else if (a == kOfxInteractActionPenUp)
            taken = interact->penUp(penArgs(in));
        else if (a == kOfxInteractActionKeyDown)
            taken = interact->keyDown(keyArgs(in));
        else if (a == kOfxInteractActionKeyUp)
            taken = interact->keyUp(keyArgs(in));
        else if (a == kOfxInteractActionKeyRepeat)
            taken = interact->keyRepeat(keyArgs(in));
        else if (a == kOfxInteractActionGainFocus) {
            // Focus handlers return nothing, so these actions report kOfxStatOK whatever the
            // handler did.
            interact->gainFocus(focusArgs(in));
            return kOfxStatOK;
        } else if (a == kOfxInteractActionLoseFocus) {
            interact->loseFocus(focusArgs(in));
            return kOfxStatOK;
        } else
            return kOfxStatReplyDefault;
        return taken ? kOfxStatOK : kOfxStatReplyDefault;
    } catch (const Exception::Suite& e) {
        return e.status();
    } catch (const std::bad_alloc&) {
        return kOfxStatErrMemory;
    } catch (...) {
        return kOfxStatFailed;
    }
}

}  // namespace OFX
