#ifndef KOPRAVEL_GPU_KERNELS_COMMON_H
#define KOPRAVEL_GPU_KERNELS_COMMON_H
// The kernels' common layer: the portability layer of the compiler at hand,
// shared records and constants, numeric helpers, image access, sampling and
// the standard kernels.

#if defined(__CUDACC__)
#  include "cuda/cuda.h"
#else
#  include "opencl/opencl.h"
#endif

#include "constants.h"
#include "cmath.h"
#include "lanes.h"
#include "opencl/common.h"
#include "opencl/std_kernels.h"
#include "opencl/blur_kernels.h"

#endif
