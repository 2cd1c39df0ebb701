// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The arithmetic of the load line, the dissipation hyperbola and the cursor readout.
#include "measure/MeasMatrix.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

struct PlotSegment {
  double x1, y1, x2, y2; // in axis values (V, mA)
};

// The part of the segment from (x1, y1) to (x2, y2) inside the ranges, or none.
std::optional<PlotSegment> ClipSegment(double x1, double y1, double x2, double y2, double xmin, double xmax,
                                       double ymin, double ymax);

// Load line of dblRload kohm from the supply dblVsupply across the X range, in 100 steps; a
// step is kept when its start current lies strictly inside the Y range. Nothing for
// dblRload <= 0.001.
std::vector<PlotSegment> LoadLineSegments(double dblVsupply, double dblRload, double dblXmin,
                                          double dblXmax, double dblYmin, double dblYmax);

// The hyperbola I = P / V for dblPmw milliwatts, from where it enters the Y range to X max.
// Nothing for dblPmw <= 0.000001.
std::vector<PlotSegment> PmaxSegments(double dblPmw, double dblXmin, double dblXmax,
                                      double dblYmin, double dblYmax);

struct CursorAxis {
  int firstRow = 0, column = 0; // Y variable's block and column
  double dblYmin = 0, dblYmax = 1;
  int intGo = 0; // Y variable list position; 0 or less: the axis is skipped
};

struct CursorReading {
  double t = 0;     // X value under the press
  double A = 0;     // interpolated Y value
  int16_t B = 0;    // its plot unit (not limited to 0..1000)
  int axis = 1;     // 1 or 2
  QString label() const { return axis == 1 ? QStringLiteral("  Y1=") : QStringLiteral("  Y2="); }
};

// The interpolated point of all curves of both axes nearest to the press vertically; on a
// tie the first found (Y1 before Y2, curves and rows in order). Only rising X is searched.
std::optional<CursorReading> CursorPick(const MeasMatrix &m, int intXcol, double dblXmin,
                                        double dblXmax, int16_t intCursorX, int16_t intCursorY,
                                        const CursorAxis &y1, const CursorAxis &y2);
