#ifndef KOPRAVEL_GPU_KERNELS_LIB_H
#define KOPRAVEL_GPU_KERNELS_LIB_H
// The GPU library's part of the kernel program. The program's main file
// includes this first, then the kernel headers of the library's operations
// and of the film stages.

#include "common.h"
#include "cmatrix_ops.h"
#include "resize_kernels.h"
#include "gamma_kernels.h"
#include "rgba_kernels.h"
#include "histogram_kernel.h"

#endif
