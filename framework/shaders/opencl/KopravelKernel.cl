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
