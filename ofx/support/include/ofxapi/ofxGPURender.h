/* The project's own declarations of the OpenFX C API.
 * Follows the OpenFX 1.5 standard (ofxGPURender): names, string values, status codes,
 * struct layouts and suite function order as published there, so that any OFX host
 * can load a plug-in built against these declarations. */
#ifndef KOPRAVEL_OFXAPI_OFXGPURENDER_H
#define KOPRAVEL_OFXAPI_OFXGPURENDER_H
#include "ofxImageEffect.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Lets a plug-in and its host render on the GPU through OpenGL, CUDA, Metal or OpenCL. The host
   hands out two function tables, one for loading clips as OpenGL textures and one for compiling
   OpenCL programs. The strings name the properties through which both sides state what they
   support, and through which the host passes queues, streams and textures for one render. The
   status codes report GPU failures back to the host. */
typedef struct OfxImageEffectOpenGLRenderSuiteV1 {
    OfxStatus (*clipLoadTexture)(OfxImageClipHandle clip, OfxTime time, const char* format,
                                 const OfxRectD* region, OfxPropertySetHandle* textureHandle);
    /* Takes the handle that clipLoadTexture returned. Texture index and target are properties on
       that handle, so read them before freeing it. */
    OfxStatus (*clipFreeTexture)(OfxPropertySetHandle textureHandle);
    OfxStatus (*flushResources)(void);
} OfxImageEffectOpenGLRenderSuiteV1;

typedef struct OfxOpenCLProgramSuiteV1 {
    /* pResult is untyped, which keeps OpenCL headers out of this one. The compiler therefore
       cannot check that the caller passes the address of a program object. */
    OfxStatus (*compileProgram)(const char* pszProgramSource, int fOptional, void* pResult);
} OfxOpenCLProgramSuiteV1;

/* Constants (OpenFX 1.5, ofxGPURender). */
#define kOfxOpenGLRenderSuite "OfxImageEffectOpenGLRenderSuite"
#define kOfxBitDepthHalf "OfxBitDepthHalf"
#define kOfxImageEffectPropOpenGLRenderSupported "OfxImageEffectPropOpenGLRenderSupported"
#define kOfxOpenGLPropPixelDepth "OfxOpenGLPropPixelDepth"
#define kOfxImageEffectPropOpenGLEnabled "OfxImageEffectPropOpenGLEnabled"
#define kOfxImageEffectPropOpenGLTextureIndex "OfxImageEffectPropOpenGLTextureIndex"
#define kOfxImageEffectPropOpenGLTextureTarget "OfxImageEffectPropOpenGLTextureTarget"
#define kOfxImageEffectPropCPURenderSupported "OfxImageEffectPropCPURenderSupported"
#define kOfxStatGPUOutOfMemory ((int)1001)
/* Same number as the GPU spelling above, as with the two 1002 codes below, so a switch that lists
   both spellings fails on a duplicate case label. */
#define kOfxStatGLOutOfMemory ((int)1001)
#define kOfxStatGPURenderFailed ((int)1002)
#define kOfxStatGLRenderFailed ((int)1002)
#define kOfxActionOpenGLContextAttached "OfxActionOpenGLContextAttached"
/* The string itself starts with k, unlike its Attached partner. Actions are matched by content, so
   trimming it would stop the detach call from being recognised. */
#define kOfxActionOpenGLContextDetached "kOfxActionOpenGLContextDetached"
#define kOfxImageEffectPropCudaRenderSupported "OfxImageEffectPropCudaRenderSupported"
#define kOfxImageEffectPropCudaEnabled "OfxImageEffectPropCudaEnabled"
#define kOfxImageEffectPropCudaStreamSupported "OfxImageEffectPropCudaStreamSupported"
#define kOfxImageEffectPropCudaStream "OfxImageEffectPropCudaStream"
#define kOfxImageEffectPropMetalRenderSupported "OfxImageEffectPropMetalRenderSupported"
#define kOfxImageEffectPropMetalEnabled "OfxImageEffectPropMetalEnabled"
#define kOfxImageEffectPropMetalCommandQueue "OfxImageEffectPropMetalCommandQueue"
#define kOfxImageEffectPropOpenCLRenderSupported "OfxImageEffectPropOpenCLRenderSupported"
/* Concerns OpenCL images, while the RenderSupported property above concerns OpenCL buffers. */
#define kOfxImageEffectPropOpenCLSupported "OfxImageEffectPropOpenCLSupported"
#define kOfxImageEffectPropOpenCLEnabled "OfxImageEffectPropOpenCLEnabled"
#define kOfxImageEffectPropOpenCLCommandQueue "OfxImageEffectPropOpenCLCommandQueue"
#define kOfxImageEffectPropOpenCLImage "OfxImageEffectPropOpenCLImage"
#define kOfxOpenCLProgramSuite "OfxOpenCLProgramSuite"

#ifdef __cplusplus
}
#endif

#endif
