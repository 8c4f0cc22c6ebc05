#pragma once
// The render step of the plug-in instance, kept apart so the render processor can be dropped
// in: the instance updates the render state and hands it here with the host's render
// arguments.

#include <ofxs/ImageEffect.h>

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

// Gives back the device memory kept for later renders: the frame textures kept for the next
// frame of the same size, then what the GPU library pools for reuse. For the end of a render
// sequence, the last instance destroyed, a purge of caches and unload.
void release_idle_gpu_memory();

}  // namespace kopravel::ofx
