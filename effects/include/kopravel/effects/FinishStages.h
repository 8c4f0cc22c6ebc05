#pragma once
// The per-pixel stages late in the chain.

#include "kopravel/effects/ColorHead.h"
#include "kopravel/effects/FilmExpand.h"
#include "kopravel/effects/FilmSaturation.h"
#include "kopravel/effects/OutputBlend.h"
#include "kopravel/effects/ClippingColors.h"
#include "kopravel/effects/FalseColors.h"
#include "kopravel/effects/GateWeave.h"
