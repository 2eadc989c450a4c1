#pragma once

// The routine of a stand-in labeller whose label image is wrong on purpose,
// for the driver's cross-check (see misfit.cpp).

#include "clock/clock.h"

bool misfit();
