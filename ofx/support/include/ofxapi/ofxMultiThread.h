/* The project's own declarations of the OpenFX C API.
 * Follows the OpenFX 1.5 standard (ofxMultiThread): names, string values, status codes,
 * struct layouts and suite function order as published there, so that any OFX host
 * can load a plug-in built against these declarations. */
#ifndef KOPRAVEL_OFXAPI_OFXMULTITHREAD_H
#define KOPRAVEL_OFXAPI_OFXMULTITHREAD_H
#include "ofxCore.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OfxMutex* OfxMutexHandle;
typedef void(OfxThreadFunctionV1)(unsigned int threadIndex, unsigned int threadMax,
                                  void* customArg);

typedef struct OfxMultiThreadSuiteV1 {
    OfxStatus (*multiThread)(OfxThreadFunctionV1 func, unsigned int nThreads, void* customArg);
    OfxStatus (*multiThreadNumCPUs)(unsigned int* nCPUs);
    OfxStatus (*multiThreadIndex)(unsigned int* threadIndex);
    int (*multiThreadIsSpawnedThread)(void);
    OfxStatus (*mutexCreate)(OfxMutexHandle* mutex, int lockCount);
    OfxStatus (*mutexDestroy)(const OfxMutexHandle mutex);
    OfxStatus (*mutexLock)(const OfxMutexHandle mutex);
    OfxStatus (*mutexUnLock)(const OfxMutexHandle mutex);
    OfxStatus (*mutexTryLock)(const OfxMutexHandle mutex);
} OfxMultiThreadSuiteV1;

/* Constants (OpenFX 1.5, ofxMultiThread). */
#define kOfxMultiThreadSuite "OfxMultiThreadSuite"

#ifdef __cplusplus
}
#endif

#endif
