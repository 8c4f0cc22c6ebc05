#pragma once
// The render step of the plug-in instance, kept apart so the render processor can be dropped
// in: the instance updates the render state and hands it here with the host's render
// arguments.

#include <ofxs/ImageEffect.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kopravel/State.h"
#include "kopravel/ofx/Interaction.h"

namespace kopravel::ofx {

// Runs before the state update: true when the host's render window is one the plug-in does
// not process (the output then gets the source); throws when the output clip is not 32-bit
// float RGBA.
bool render_skipped(Interaction& instance, const OFX::RenderArguments& args);

// Whether a render at the arguments' time would leave the frame as it is (no stage of the film
// filter runs): the answer to the host's is-identity action. Advances no animation.
bool render_changes_nothing(Interaction& instance, const OFX::IsIdentityArguments& args);

// Renders one frame of `instance` from `state` into the output clip.
void render_frame(Interaction& instance, const State& state, const OFX::RenderArguments& args);

// The parts of the kernel program the film filter builds for the tools of a mask (OpenCL; the
// part names of the program's main file), the ones every build needs first.
std::vector<std::string> kernel_parts_of_tools(std::uint32_t tool_mask);
// Starts building, off the caller's thread, the kernel program parts the tools of the mask need
// on every render device, so the first render finds them built (or waits for the rest of their
// build). Does nothing in the CUDA build (its module is prebuilt); never throws.
void prepare_render_kernels(std::uint32_t tool_mask) noexcept;
// Drops the part builds not started and waits for the running ones (unload).
void finish_render_kernels();

// Gives back the device memory kept for later renders: the frame textures kept for the next
// frame of the same size, then what the GPU library pools for reuse. For the end of a render
// sequence, the last instance destroyed, a purge of caches and unload.
void release_idle_gpu_memory();

}  // namespace kopravel::ofx
