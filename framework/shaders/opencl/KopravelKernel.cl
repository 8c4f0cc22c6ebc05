// The kernel program: every GPU kernel of the plug-in in one translation unit.
// The build assembles this file and everything it includes into the text the
// OpenCL build carries; nvcc compiles the same file as CUDA C++.
// Add one include line per kernel header, after the library's common layer.

#include "kopravel/gpu/kernels/lib.h"
#include "shared/ChannelKernels.h"
#include "shared/ConvolveKernels.h"
#include "shared/MorphKernels.h"
#include "shared/BlendKernels.h"
#include "shared/OverlayKernels.h"
#include "shared/ClutKernels.h"
#include "shared/StreamKernels.h"
#include "shared/KernelUtils.h"
#include "shared/ColorUtils.h"
#include "shared/WhiteBalance.h"
#include "shared/FilmHalation.h"
#include "shared/ExposureThreshold.h"
#include "shared/EdgesDetector.h"
#include "shared/FilmBloom145.h"
#include "shared/FilmHalationBloomMixer.h"
#include "shared/SourceBoost.h"
#include "shared/CameraProfile.h"
#include "shared/CAReduction.h"
#include "shared/FilmExpand.h"
#include "shared/ColorHead.h"
#include "shared/FilmSaturation.h"
#include "shared/OutputBlend.h"
#include "shared/ClippingColors.h"
