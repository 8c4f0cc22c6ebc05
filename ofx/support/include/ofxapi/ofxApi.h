/* All of the project's OpenFX 1.5 C API declarations. */
#ifndef KOPRAVEL_OFXAPI_ALL_H
#define KOPRAVEL_OFXAPI_ALL_H
#include "ofxCore.h"
#include "ofxProperty.h"
#include "ofxParam.h"
#include "ofxImageEffect.h"
#include "ofxMessage.h"
#include "ofxMemory.h"
#include "ofxMultiThread.h"
#include "ofxInteract.h"
#include "ofxGPURender.h"
#include "ofxProgress.h"
#include "ofxTimeLine.h"
#endif
