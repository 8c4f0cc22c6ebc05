#pragma once
// The stages at the head of the chain that prepare the camera image.

#include "kopravel/effects/CAReduction.h"
#include "kopravel/effects/CameraProfile.h"
#include "kopravel/effects/SourceBoost.h"
#include "kopravel/effects/WhiteBalance.h"
