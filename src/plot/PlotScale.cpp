// SPDX-License-Identifier: GPL-3.0-or-later
#include "plot/PlotScale.h"

#include "base/Numbers.h"

#include <array>
#include <cmath>

int16_t intScale(double dblVal, double dblMin, double dblMax) {
  if (dblVal <= dblMin) return 0;
  if (dblVal >= dblMax) return 1000;
  return ToInt16Clamped((dblVal - dblMin) * 1000.0 / (dblMax - dblMin));
}

void GetXmajor(double dblXmin, double dblXmax, int16_t &intXmajor) {
  static constexpr std::array<int, 7> kSteps = {1, 5, 10, 20, 25, 50, 100};
  const int span = ToInt16Clamped(dblXmax) - ToInt16Clamped(dblXmin);
  for (int s : kSteps) {
    if (s == kSteps.back()) {
      intXmajor = 10;
      return;
    }
    if (span / s <= 10 && span % s == 0) {
      intXmajor = static_cast<int16_t>(span / s);
      return;
    }
  }
}

void AutoScaleY(const MeasMatrix &m, int intRow, int intYcol, double &dblYmax, int16_t &intYmajor) {
  struct Row {
    double upTo, top;
    int16_t ticks;
  };
  static constexpr std::array<Row, 11> kTable = {{{1.001, 1, 10},
                                                  {1.25, 1.25, 5},
                                                  {1.5, 1.5, 6},
                                                  {1.75, 1.75, 7},
                                                  {2, 2, 4},
                                                  {2.5, 2.5, 5},
                                                  {3, 3, 6},
                                                  {4, 4, 8},
                                                  {5, 5, 10},
                                                  {6, 6, 6},
                                                  {8, 8, 8}}};
  double mx = 0;
  if (intYcol >= 0 && intYcol < 7)
    ForEachCurve(m, intRow, [&](int, int first, int last) {
      for (int r = first; r <= last; ++r) mx = std::max(mx, m[static_cast<size_t>(r)][static_cast<size_t>(intYcol)]);
    });
  if (mx > 1000000) mx = 1000000;
  if (!(mx >= 0.1)) mx = 0.1; // also catches NaN
  const double e = std::floor(std::log(mx) / std::log(10.0));
  const double p = std::pow(10.0, e);
  const double d = mx / p;
  for (const Row &r : kTable) {
    if (d <= r.upTo) {
      dblYmax = r.top * p;
      intYmajor = r.ticks;
      return;
    }
  }
  dblYmax = 10 * p;
  intYmajor = 10;
}

void TrackScaleY(int rangeIndex, double &dblYmax, int16_t &intYmajor) {
  struct Row {
    double top;
    int16_t ticks;
  };
  static constexpr std::array<Row, 8> kTable = {
      {{200, 10}, {100, 10}, {40, 8}, {20, 8}, {10, 10}, {5, 5}, {2, 8}, {1, 10}}};
  if (rangeIndex >= 0 && rangeIndex < static_cast<int>(kTable.size())) {
    dblYmax = kTable[static_cast<size_t>(rangeIndex)].top;
    intYmajor = kTable[static_cast<size_t>(rangeIndex)].ticks;
  } else {
    intYmajor = 10;
  }
}

namespace {
void applyY(int mode, int var, int range, int sweepCol, const MeasMatrix &m, double &mn, double &mx,
            int16_t &ticks) {
  switch (mode) {
  case kYAuto: {
    const YVariable v = YVariableAt(var, sweepCol);
    AutoScaleY(m, v.firstRow, v.column, mx, ticks);
    // A top above what the range check accepts would make the user's next commit fail; a
    // flat fit's dV/dIa of 100000000 kohm then lies on the top border instead.
    if (mx > kPlotYmaxLimit) {
      mx = kPlotYmaxLimit;
      ticks = 10;
    }
    mn = 0;
    break;
  }
  case kYTrack:
    mn = 0;
    ticks = 10;
    TrackScaleY(range, mx, ticks);
    break;
  default: break; // manual: the user's values stand
  }
}
} // namespace

void ApplyScaleModes(PlotState &p, const MeasMatrix &m, const ScaleInputs &in) {
  if (in.xMode == kXTrack) {
    p.dblPlotXmin = in.dblVar1Start;
    // Anode and screen sweeps start near 0 V: the axis then starts at 0 for round labels.
    if (p.dblPlotXmin < 2.1 && in.intMeasType >= 2 && in.intMeasType <= 7) p.dblPlotXmin = 0;
    p.dblPlotXmax = in.dblVar1Stop;
    GetXmajor(p.dblPlotXmin, p.dblPlotXmax, p.intPlotXticks);
    // A span that rounds to 0 V has no round step; one division keeps the field committable.
    if (p.intPlotXticks < 1) p.intPlotXticks = 1;
  }
  applyY(in.y1Mode, in.y1Var, in.iaRange, in.intSweepCol, m, p.dblPlotY1min, p.dblPlotY1max, p.intPlotY1ticks);
  if (in.y2Mode == kYCopy) {
    p.dblPlotY2min = p.dblPlotY1min;
    p.dblPlotY2max = p.dblPlotY1max;
    p.intPlotY2ticks = p.intPlotY1ticks;
  } else {
    applyY(in.y2Mode, in.y2Var, in.isRange, in.intSweepCol, m, p.dblPlotY2min, p.dblPlotY2max, p.intPlotY2ticks);
  }
}

QRgb CurveColor(int k) {
  static constexpr std::array<QRgb, 10> kColors = {
      0xff000000u, 0xffff0000u, 0xff00ff00u, 0xff0000ffu, 0xff00ffffu,
      0xffff00ffu, 0xffff0000u, 0xff00ff00u, 0xff0000ffu, 0xff00ffffu};
  if (k < 1) k = 1;
  // Entries 11 to 20 repeat 1 to 10, and a 21st curve starts the table again.
  return kColors[static_cast<size_t>((k - 1) % 20 % 10)];
}
