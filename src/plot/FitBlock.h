// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Layout of the fit block of the measurement matrix: shared by the fit, the plot's Y variables
// and the data export, so that all three read a fitted curve from the same place.
#include "measure/MeasMatrix.h"

inline constexpr int kFitPointsPerCurve = 100;
inline constexpr int kFitMaxCurves = 10; // 10 x 100 rows fill the block; the end marker takes row 3000

// The column that holds dV/dIa. Heater sweeps keep their fitted X values in column 3 (Vf), so
// their dV/dIa moves to column 4 (Vg), which the fit block does not otherwise use for them.
inline int FitDvDiaColumn(int intSweepCol) { return intSweepCol == 3 ? 4 : 3; }
