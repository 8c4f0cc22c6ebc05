#pragma once
// The render step of the plug-in instance, kept apart so the render processor can be dropped
// in: the instance updates the render state and hands it here with the host's render
// arguments.

#include <ofxs/ImageEffect.h>

#include "kopravel/State.h"
#include "kopravel/ofx/Interaction.h"

namespace kopravel::ofx {

// Renders one frame of `instance` from `state` into the output clip.
void render_frame(Interaction& instance, const State& state, const OFX::RenderArguments& args);

}  // namespace kopravel::ofx
