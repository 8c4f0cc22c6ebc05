/*
 * Turns a numeric OpenFX status into the spelling of its macro through one switch. The results are
 * string literals, so callers never free them and may keep the pointer for the whole run. The
 * function is inline, which lets several source files include the header without duplicate
 * definitions at link time.
 */
#pragma once
// The names of the OpenFX status codes, shared by the support layer (exception texts) and the
// test host (its log and command line). Header-only: the host uses the C declarations alone.

#include "ofxapi/ofxCore.h"
#include "ofxapi/ofxGPURender.h"
#include "ofxapi/ofxImageEffect.h"

namespace OFX::detail {

inline const char* statusName(OfxStatus status) {
    switch (status) {
        case kOfxStatOK:
            return "kOfxStatOK";
        case kOfxStatFailed:
            return "kOfxStatFailed";
        case kOfxStatErrFatal:
            return "kOfxStatErrFatal";
        case kOfxStatErrUnknown:
            return "kOfxStatErrUnknown";
        case kOfxStatErrMissingHostFeature:
            return "kOfxStatErrMissingHostFeature";
        case kOfxStatErrUnsupported:
            return "kOfxStatErrUnsupported";
        case kOfxStatErrExists:
            return "kOfxStatErrExists";
        case kOfxStatErrFormat:
            return "kOfxStatErrFormat";
        case kOfxStatErrMemory:
            return "kOfxStatErrMemory";
        case kOfxStatErrBadHandle:
            return "kOfxStatErrBadHandle";
        case kOfxStatErrBadIndex:
            return "kOfxStatErrBadIndex";
        case kOfxStatErrValue:
            return "kOfxStatErrValue";
        case kOfxStatReplyYes:
            return "kOfxStatReplyYes";
        case kOfxStatReplyNo:
            return "kOfxStatReplyNo";
        case kOfxStatReplyDefault:
            return "kOfxStatReplyDefault";
        case kOfxStatUnlicensed:
            return "kOfxStatUnlicensed";
        case kOfxStatErrImageFormat:
            return "kOfxStatErrImageFormat";
        case kOfxStatGPUOutOfMemory:
            return "kOfxStatGPUOutOfMemory";
        case kOfxStatGPURenderFailed:
            return "kOfxStatGPURenderFailed";
        // OfxStatus is a plain integer, so a host can return a number that matches no case. The
        // caller still gets a non-null text that it can append to a message, though the number
        // itself is lost.
        default:
            return "unknown OFX status";
    }
}

}  // namespace OFX::detail
