/* All of the project's OpenFX 1.5 C API declarations. */
#ifndef KOPRAVEL_OFXAPI_ALL_H
#define KOPRAVEL_OFXAPI_ALL_H
#include "ofxCore.h"
#include "ofxGPURender.h"
#include "ofxImageEffect.h"
#include "ofxInteract.h"
#include "ofxMemory.h"
#include "ofxMessage.h"
#include "ofxMultiThread.h"
#include "ofxParam.h"
#include "ofxProgress.h"
#include "ofxProperty.h"
#include "ofxTimeLine.h"
#endif
