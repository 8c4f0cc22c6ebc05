#pragma once
// The state records live together; this header is kept for the units that name the
// record they use.
#include "kopravel/states/Records.h"
