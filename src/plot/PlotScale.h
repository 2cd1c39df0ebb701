// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The arithmetic of the plot's axes: plot units, tick counts, automatic and tracking ranges,
// the scale modes, the walk over the curves of a matrix block and the curve colours.
#include "measure/MeasMatrix.h"
#include "plot/FitBlock.h"
#include "plot/PlotSettings.h"

#include <QRgb>
#include <cstdint>

// Plot unit (0..1000) of a value; values beyond the range land on the border.
int16_t intScale(double dblVal, double dblMin, double dblMax);

// Number of X divisions for the range: a round step that divides the span into at most 10.
void GetXmajor(double dblXmin, double dblXmax, int16_t &intXmajor);

// Axis top and tick count from the largest value in column intYcol of the block at intRow.
void AutoScaleY(const MeasMatrix &m, int intRow, int intYcol, double &dblYmax, int16_t &intYmajor);

// Axis top and tick count that follow a current range list position (8 "Automatic" and
// anything unknown keep the top).
void TrackScaleY(int rangeIndex, double &dblYmax, int16_t &intYmajor);

// List positions of the scale lists.
enum XScaleMode { kXTrack = 0, kXManual = 1 };
enum YScaleMode { kYAuto = 0, kYManual = 1, kYTrack = 2, kYCopy = 3 };

struct ScaleInputs {
  int xMode = kXTrack, y1Mode = kYAuto, y2Mode = kYAuto;
  int y1Var = 1, y2Var = 0;       // Y variable list positions
  int iaRange = 8, isRange = 8;   // current range list positions
  double dblVar1Start = 0, dblVar1Stop = 0;
  int intMeasType = 0;
  int intSweepCol = 6; // where dV/dIa of the fit block lies depends on it
};

// Decides the ranges in use by the scale modes. Manual modes keep what the user typed.
void ApplyScaleModes(PlotState &p, const MeasMatrix &m, const ScaleInputs &in);

// Block start and column of a Y variable list position; "none" and unknown give block 0,
// column 0. Heater sweeps keep dV/dIa in another column of the fit block (FitBlock.h).
inline YVariable YVariableAt(int index, int intSweepCol = 0) {
  YVariable v = (index >= 0 && index < 8) ? kYVariables[index] : kYVariables[0];
  if (index == 5) v.column = FitDvDiaColumn(intSweepCol);
  return v;
}

// Calls f(k, first, last) for the k-th curve (k from 1) of the block that starts at firstRow:
// consecutive rows with the same curve number, ending at the first row whose number is not
// positive and at the latest after the block's last row.
template <class F> void ForEachCurve(const MeasMatrix &m, int firstRow, F &&f) {
  const int end = std::min<int>(firstRow + kBlockRows, static_cast<int>(m.size()));
  int row = firstRow, k = 0;
  while (row < end) {
    const int number = CurveNumber(m, row);
    if (number < 1) break;
    int last = row;
    while (last + 1 < end && CurveNumber(m, last + 1) == number) ++last;
    f(++k, row, last);
    row = last + 1;
  }
}

// Colour of the k-th curve of a block (k from 1); the 20 colours repeat from the 21st curve on.
QRgb CurveColor(int k);
