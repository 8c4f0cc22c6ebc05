/* The project's own declarations of the OpenFX C API.
 * Follows the OpenFX 1.5 standard (ofxMemory): names, string values, status codes,
 * struct layouts and suite function order as published there, so that any OFX host
 * can load a plug-in built against these declarations. */
#ifndef KOPRAVEL_OFXAPI_OFXMEMORY_H
#define KOPRAVEL_OFXAPI_OFXMEMORY_H
#include "ofxCore.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OfxMemorySuiteV1 {
    OfxStatus (*memoryAlloc)(void* handle, size_t nBytes, void** allocatedData);
    OfxStatus (*memoryFree)(void* allocatedData);
} OfxMemorySuiteV1;

/* Constants (OpenFX 1.5, ofxMemory). */
#define kOfxMemorySuite "OfxMemorySuite"

#ifdef __cplusplus
}
#endif

#endif
