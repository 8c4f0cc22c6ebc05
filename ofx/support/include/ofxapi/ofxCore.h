/* The project's own declarations of the OpenFX C API.
 * Follows the OpenFX 1.5 standard (ofxCore): names, string values, status codes,
 * struct layouts and suite function order as published there, so that any OFX host
 * can load a plug-in built against these declarations. */
#ifndef KOPRAVEL_OFXAPI_OFXCORE_H
#define KOPRAVEL_OFXAPI_OFXCORE_H
#include <limits.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* OpenFX 1.5: on Linux the entry points are plain extern symbols; they must stay visible in a
 * library compiled with hidden visibility. */
#define OfxExport extern __attribute__((visibility("default")))

/* The struct is never defined here, so a plug-in can only hold the pointer and must reach the
   contents through the host's property suite. */
typedef struct OfxPropertySetStruct* OfxPropertySetHandle;
/* Holds one of the kOfxStat codes below. */
typedef int OfxStatus;
/* Counted in frames; a double allows times between two frames. */
typedef double OfxTime;

/* The host fills this struct and the plug-in reads it, so field order and types are part of the
   binary interface and must not change. */
typedef struct OfxHost {
    OfxPropertySetHandle host;
    /* Returns a struct of function pointers to be cast to the suite's type, or null when the host
       lacks that suite or version, so the result must be tested. */
    const void* (*fetchSuite)(OfxPropertySetHandle host, const char* suiteName, int suiteVersion);
} OfxHost;

/* This is a function type, not a pointer, which is why OfxPlugin declares mainEntry with a "*".
   What handle points to depends on the action. */
typedef OfxStatus(OfxPluginEntryPoint)(const char* action, const void* handle,
                                       OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs);

/* Here the direction is reversed: the plug-in fills the struct and the host reads it. Moving a
   field would make the host read wrong values. */
typedef struct OfxPlugin {
    const char* pluginApi;
    int apiVersion;
    const char* pluginIdentifier;
    unsigned int pluginVersionMajor;
    unsigned int pluginVersionMinor;
    /* The host calls this before it sends actions to mainEntry, so the plug-in can keep the
       pointer for fetching suites. */
    void (*setHost)(OfxHost* host);
    OfxPluginEntryPoint* mainEntry;
} OfxPlugin;

typedef struct OfxRangeI {
    int min, max;
} OfxRangeI;
typedef struct OfxRangeD {
    double min, max;
} OfxRangeD;
typedef struct OfxPointI {
    int x, y;
} OfxPointI;
typedef struct OfxPointD {
    double x, y;
} OfxPointD;
/* x2 and y2 lie just outside the area: x1 = 0 and x2 = 1920 cover columns 0 to 1919, and the width
   is x2 - x1. Loops therefore run while x < x2. */
typedef struct OfxRectI {
    int x1, y1, x2, y2;
} OfxRectI;
typedef struct OfxRectD {
    double x1, y1, x2, y2;
} OfxRectD;

/* The two symbols every plug-in library exports. */
OfxExport int OfxGetNumberOfPlugins(void);
/* nth counts from 0, so with one plug-in only index 0 is valid. */
OfxExport OfxPlugin* OfxGetPlugin(int nth);

/* Constants (OpenFX 1.5, ofxCore). */
#define kOfxActionLoad "OfxActionLoad"
/* The host passes actions as text, so they are compared by content, not by pointer. */
#define kOfxActionDescribe "OfxActionDescribe"
#define kOfxActionUnload "OfxActionUnload"
#define kOfxActionPurgeCaches "OfxActionPurgeCaches"
#define kOfxActionSyncPrivateData "OfxActionSyncPrivateData"
#define kOfxActionCreateInstance "OfxActionCreateInstance"
#define kOfxActionDestroyInstance "OfxActionDestroyInstance"
#define kOfxActionInstanceChanged "OfxActionInstanceChanged"
#define kOfxActionBeginInstanceChanged "OfxActionBeginInstanceChanged"
#define kOfxActionEndInstanceChanged "OfxActionEndInstanceChanged"
#define kOfxActionBeginInstanceEdit "OfxActionBeginInstanceEdit"
#define kOfxActionEndInstanceEdit "OfxActionEndInstanceEdit"
#define kOfxPropAPIVersion "OfxPropAPIVersion"
#define kOfxPropTime "OfxPropTime"
#define kOfxPropIsInteractive "OfxPropIsInteractive"
#define kOfxPluginPropFilePath "OfxPluginPropFilePath"
#define kOfxPropInstanceData "OfxPropInstanceData"
#define kOfxPropType "OfxPropType"
#define kOfxPropName "OfxPropName"
#define kOfxPropVersion "OfxPropVersion"
#define kOfxPropVersionLabel "OfxPropVersionLabel"
#define kOfxPropPluginDescription "OfxPropPluginDescription"
#define kOfxPropLabel "OfxPropLabel"
#define kOfxPropIcon "OfxPropIcon"
#define kOfxPropShortLabel "OfxPropShortLabel"
#define kOfxPropLongLabel "OfxPropLongLabel"
#define kOfxPropChangeReason "OfxPropChangeReason"
#define kOfxPropEffectInstance "OfxPropEffectInstance"
#define kOfxPropHostOSHandle "OfxPropHostOSHandle"
#define kOfxChangeUserEdited "OfxChangeUserEdited"
#define kOfxChangePluginEdited "OfxChangePluginEdited"
#define kOfxChangeTime "OfxChangeTime"
/* The infinite bounds are the int limits, so a width taken from them overflows: INT_MAX - INT_MIN
   does not fit an int. Test for them before doing arithmetic. */
#define kOfxFlagInfiniteMax INT_MAX
#define kOfxFlagInfiniteMin INT_MIN
#define kOfxBitDepthNone "OfxBitDepthNone"
#define kOfxBitDepthByte "OfxBitDepthByte"
#define kOfxBitDepthShort "OfxBitDepthShort"
#define kOfxBitDepthHalf "OfxBitDepthHalf"
#define kOfxBitDepthFloat "OfxBitDepthFloat"
/* Success is zero, but a non-zero status is not always a failure, as the reply codes below show. */
#define kOfxStatOK 0
#define kOfxStatFailed ((int)1)
#define kOfxStatErrFatal ((int)2)
#define kOfxStatErrUnknown ((int)3)
#define kOfxStatErrMissingHostFeature ((int)4)
#define kOfxStatErrUnsupported ((int)5)
#define kOfxStatErrExists ((int)6)
#define kOfxStatErrFormat ((int)7)
#define kOfxStatErrMemory ((int)8)
#define kOfxStatErrBadHandle ((int)9)
#define kOfxStatErrBadIndex ((int)10)
#define kOfxStatErrValue ((int)11)
/* The three reply codes answer a question put by an action; kOfxStatReplyDefault leaves the host
   to its default behaviour. */
#define kOfxStatReplyYes ((int)12)
#define kOfxStatReplyNo ((int)13)
#define kOfxStatReplyDefault ((int)14)
#define kOfxStatUnlicensed ((int)15)

#ifdef __cplusplus
}
#endif

#endif
