/* The project's own declarations of the OpenFX C API.
 * Follows the OpenFX 1.5 standard (ofxTimeLine): names, string values, status codes,
 * struct layouts and suite function order as published there, so that any OFX host
 * can load a plug-in built against these declarations. */
#ifndef KOPRAVEL_OFXAPI_OFXTIMELINE_H
#define KOPRAVEL_OFXAPI_OFXTIMELINE_H
#include "ofxCore.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OfxTimeLineSuiteV1 {
    OfxStatus (*getTime)(void* instance, double* time);
    OfxStatus (*gotoTime)(void* instance, double time);
    OfxStatus (*getTimeBounds)(void* instance, double* firstTime, double* lastTime);
} OfxTimeLineSuiteV1;

/* Constants (OpenFX 1.5, ofxTimeLine). */
#define kOfxTimeLineSuite "OfxTimeLineSuite"

#ifdef __cplusplus
}
#endif

#endif
