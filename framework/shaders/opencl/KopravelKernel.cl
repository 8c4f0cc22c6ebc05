// The kernel program: every GPU kernel of the plug-in. nvcc compiles this file whole as CUDA
// C++. The OpenCL build carries it in parts, each a program of its own that the backend builds
// the first time one of its kernels is wanted (docs/gpulib.md, "Program parts"): the lines before
// the first part line are the common layer, in every part; each "part" line begins a part that
// holds the kernels of the headers named on its include lines. A header includes what it uses;
// where another part includes it for its helpers, its kernels stay out of that part.
// Add a stage by naming its header in the part of the tools that run it.

#include "kopravel/gpu/kernels/lib.h"

// part core: copies, host transfers and the bilinear resize of every render; the colour-stream
// transform and clipping colours, which every build's chains hold
#include "kopravel/gpu/kernels/opencl/std_kernels.h"
#include "kopravel/gpu/kernels/resize_kernels.h"  // kernels: kernel_bilinear
#include "shared/StreamKernels.h"
#include "shared/ClippingColors.h"

// part input: the Input tool (white balance, source boost, camera profile, defringe, and the
// pass of the stream transform, source boost and white balance together)
#include "shared/WhiteBalance.h"
#include "shared/SourceBoost.h"
#include "shared/CameraProfile.h"
#include "shared/CAReduction.h"
#include "shared/ColourPasses.h"  // kernels: kernel_input_colour

// part halation: the halation stage's passes
#include "shared/FilmHalation.h"

// part planes4: the four-channel planes, blur and morphology that halation and bloom run
#include "shared/ChannelKernels.h"  // kernels: image_to_one_channel, image_to_channels4
#include "shared/ConvolveKernels.h"  // kernels: kernel_convolve_horizontal4, kernel_convolve_vertical4, kernel_convolve_columns_merge4, kernel_convolve_columns_resplit4
#include "shared/MorphKernels.h"  // kernels: kernel_dilate, kernel_morph_rows4, kernel_morph_buffer4

// part planes: the other channel-plane, convolution and morphology kernels (bloom, grain, blurs)
#include "shared/ChannelKernels.h"  // kernels: one_channel_to_image, image_to_channels, channel_rows_bicubic, channels_to_image, channels_to_image4, swap_channels_kernel
#include "shared/ConvolveKernels.h"  // kernels: kernel_convolve_horizontal, kernel_convolve_vertical, kernel_convolve_tile, kernel_convolve2_line, kernel_convolve2_prepare, kernel_convolve2_line_buffer
#include "shared/MorphKernels.h"  // kernels: kernel_erode, kernel_morph_buffer

// part bloom: bloom (with its box-average resize), its edges and threshold, and the halation and
// bloom mixer
#include "kopravel/gpu/kernels/resize_kernels.h"  // kernels: kernel_box_average
#include "shared/ExposureThreshold.h"
#include "shared/EdgesDetector.h"
#include "shared/FilmBloom145.h"
#include "shared/FilmHalationBloomMixer.h"

// part film: film and print stages and colour tables
#include "shared/ClutKernels.h"
#include "shared/CLutNormalize.h"
#include "shared/FilmProfile.h"
#include "shared/FilmCompression.h"
#include "shared/FilmExpand.h"
#include "shared/FilmPrint.h"
#include "shared/ColorHead.h"
#include "shared/FilmSaturation.h"

// part grain: film grain and scan grain
#include "shared/GrainUtils.h"
#include "shared/FilmGrain.h"
#include "shared/ScanGrain.h"

// part frame: vignette, overscan, film damage, gate weave and the output blend (with the print,
// saturation and stream transform it may take in one pass)
#include "shared/Vignette.h"
#include "shared/Transformation.h"
#include "shared/Overscan.h"
#include "shared/FilmPatch.h"
#include "shared/FilmDamage.h"
#include "shared/GateWeave.h"
#include "shared/OutputBlend.h"
#include "shared/ColourPasses.h"  // kernels: kernel_finish_colour

// part monitor: false colours (with the bicubic resize of their legend), blends and overlays
#include "kopravel/gpu/kernels/resize_kernels.h"  // kernels: kernel_bicubic
#include "shared/BlendKernels.h"
#include "shared/OverlayKernels.h"
#include "shared/FalseColor.h"

// part library: the GPU library's other operations (resizes, blurs, gamma, packed-pixel
// transfers, histogram)
#include "kopravel/gpu/kernels/resize_kernels.h"  // kernels: kernel_smooth_bicubic
#include "kopravel/gpu/kernels/opencl/blur_kernels.h"
#include "kopravel/gpu/kernels/gamma_kernels.h"
#include "kopravel/gpu/kernels/rgba_kernels.h"
#include "kopravel/gpu/kernels/histogram_image_kernel.h"
#include "kopravel/gpu/kernels/histogram_kernel.h"
