// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The fitted curves of the current measurement, tabulated into the fit block (layout in
// FitBlock.h): per curve 100 points across the plot's X range with p, p' and dV/dIa.
#include "measure/MeasMatrix.h"
#include "plot/FitBlock.h"

// Fits every curve of the block at intRow (the first kFitMaxCurves of them) with a polynomial
// of `degree` (brought into 0..25) in Ia against column intSweepCol, and writes the fit
// block from row 2000 with its end marker. An empty block leaves the fit block as it was.
void FitCurves(MeasMatrix &m, int intRow, int degree, double dblXmin, double dblXmax, int intSweepCol);
