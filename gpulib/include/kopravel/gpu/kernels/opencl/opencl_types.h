#ifndef KOPRAVEL_GPU_KERNELS_OPENCL_OPENCL_TYPES_H
#define KOPRAVEL_GPU_KERNELS_OPENCL_OPENCL_TYPES_H
// Scalar and boolean types of records shared with the host, as the three
// compilers see them: OpenCL C, CUDA C++ and the host's C++.

#if defined(__OPENCL_VERSION__) || defined(__OPENCL_C_VERSION__)
#  define KPRV_OPENCL 1
#elif defined(__CUDACC__)
#  define KPRV_CUDA 1
#else
#  define KPRV_HOST 1
#endif

#if defined(KPRV_HOST)
#  include <cstdint>
#  define KPRV_UINT std::uint32_t
#  define KPRV_INT std::int32_t
#else
#  define KPRV_UINT unsigned int
#  define KPRV_INT int
#endif

// Booleans inside shared records: a 32-bit integer for OpenCL (and the host
// side of the OpenCL build), one byte for CUDA.
#if defined(KPRV_CUDA) || defined(KOPRAVEL_BACKEND_CUDA)
#  define KPRV_BOOL unsigned char
#else
#  define KPRV_BOOL KPRV_UINT
#endif

#endif
