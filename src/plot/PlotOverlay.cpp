// SPDX-License-Identifier: GPL-3.0-or-later
#include "plot/PlotOverlay.h"

#include "base/Numbers.h"
#include "plot/PlotScale.h"

#include <algorithm>
#include <cmath>

// Liang-Barsky: the segment's parameter range shrunk by each of the four edges in turn.
std::optional<PlotSegment> ClipSegment(double x1, double y1, double x2, double y2, double xmin, double xmax,
                                       double ymin, double ymax) {
  double t0 = 0, t1 = 1;
  const double dx = x2 - x1, dy = y2 - y1;
  const double p[4] = {-dx, dx, -dy, dy}, q[4] = {x1 - xmin, xmax - x1, y1 - ymin, ymax - y1};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return std::nullopt;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0) t0 = std::max(t0, t);
    else t1 = std::min(t1, t);
  }
  if (t0 > t1) return std::nullopt;
  return PlotSegment{x1 + t0 * dx, y1 + t0 * dy, x1 + t1 * dx, y1 + t1 * dy};
}

std::vector<PlotSegment> LoadLineSegments(double dblVsupply, double dblRload, double dblXmin,
                                          double dblXmax, double dblYmin, double dblYmax) {
  std::vector<PlotSegment> out;
  if (!(dblRload > 0.001)) return out;
  if (!(dblYmax > dblYmin)) return out; // no range to draw into
  const double step = (dblXmax - dblXmin) / 100;
  double v = dblXmin;
  for (int i = 0; i < 100; ++i) {
    const double current = (dblVsupply - v) / dblRload; // V / kohm = mA
    if (dblYmin < current && current < dblYmax)
      out.push_back({v, current, v + step, (dblVsupply - (v + step)) / dblRload});
    v += step;
  }
  return out;
}

std::vector<PlotSegment> PmaxSegments(double dblPmw, double dblXmin, double dblXmax,
                                      double dblYmin, double dblYmax) {
  std::vector<PlotSegment> out;
  if (!(dblPmw > 0.000001)) return out;
  // A Y range whose top is not above its bottom (both negative, say) would start the
  // hyperbola at P / Ymax, far below X min, and walk there for hundreds of millions of steps.
  if (!(dblYmax > dblYmin) || !(dblYmax > 0)) return out;
  const double step = (dblXmax - dblXmin) / 100;
  // An empty or inverted X range would never reach its end.
  if (!(step > 0) || !std::isfinite(step)) return out;
  double v = dblXmin + 0.001;
  if (dblPmw / v > dblYmax) v = dblPmw / dblYmax; // where the hyperbola enters the plot
  // The walk starts at or after X min, so 101 steps always reach X max.
  while (v < dblXmax && v + step > v && out.size() <= 100) {
    out.push_back({v, dblPmw / v, v + step, dblPmw / (v + step)});
    v += step;
  }
  return out;
}

std::optional<CursorReading> CursorPick(const MeasMatrix &m, int intXcol, double dblXmin,
                                        double dblXmax, int16_t intCursorX, int16_t intCursorY,
                                        const CursorAxis &y1, const CursorAxis &y2) {
  std::optional<CursorReading> found;
  if (intXcol < 0 || intXcol > 6) return found;
  int best = 10000;
  const double t = dblXmin + (dblXmax - dblXmin) * intCursorX / 1000;
  const CursorAxis *axes[2] = {&y1, &y2};
  for (int a = 0; a < 2; ++a) {
    const CursorAxis &ax = *axes[a];
    if (ax.intGo <= 0 || ax.column < 0 || ax.column > 6) continue;
    const auto xc = static_cast<size_t>(intXcol), yc = static_cast<size_t>(ax.column);
    ForEachCurve(m, ax.firstRow, [&](int, int first, int last) {
      for (int j = first; j < last; ++j) {
        const MatrixRow &p = m[static_cast<size_t>(j)], &q = m[static_cast<size_t>(j + 1)];
        if (!(p[xc] <= t && t < q[xc])) continue;
        const double w = (p[yc] - q[yc]) / (p[xc] - q[xc]);
        const double A = t * w + (p[yc] - p[xc] * w);
        const int16_t B = ToInt16Clamped((A - ax.dblYmin) * 1000 / (ax.dblYmax - ax.dblYmin));
        const int dist = std::abs(B - intCursorY);
        if (dist < best) {
          best = dist;
          found = CursorReading{t, A, B, a + 1};
        }
      }
    });
  }
  return found;
}
