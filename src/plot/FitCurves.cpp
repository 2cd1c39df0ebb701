// SPDX-License-Identifier: GPL-3.0-or-later
#include "plot/FitCurves.h"

#include "plot/PlotScale.h"
#include "plot/RegressionObject.h"

#include <algorithm>

void FitCurves(MeasMatrix &m, int intRow, int degree, double dblXmin, double dblXmax, int intSweepCol) {
  if (intSweepCol < 1 || intSweepCol > 6 || static_cast<int>(m.size()) < kMatrixRows) return;
  if (m[static_cast<size_t>(intRow)][0] == -1) return; // an empty block: the old fit stays
  RegressionObject reg;
  reg.Degree(std::clamp(degree, 0, RegressionObject::kMaxDegree));
  const auto xc = static_cast<size_t>(intSweepCol);
  const auto dc = static_cast<size_t>(FitDvDiaColumn(intSweepCol));
  m[kFitBlock][0] = -1;
  size_t r = kFitBlock;
  ForEachCurve(m, intRow, [&](int k, int first, int last) {
    if (k > kFitMaxCurves) return; // the block holds 10 curves; the rest are not fitted
    reg.Init();
    for (int i = first; i <= last; ++i) reg.XYAdd(m[static_cast<size_t>(i)][xc], m[static_cast<size_t>(i)][1]);
    // The step is a hundredth of the range, so 0 to 50 is tabulated at 0, 0.5 and so on to 49.5;
    // dblXmax itself is not reached.
    const double step = (dblXmax - dblXmin) / kFitPointsPerCurve;
    double x = dblXmin;
    for (int i = 0; i < kFitPointsPerCurve; ++i, ++r) {
      double v, d;
      reg.RegValSlope(x, v, d);
      MatrixRow &row = m[r];
      row[0] = k;
      row[xc] = x;
      row[1] = v;
      row[2] = d;
      // The inverse of the slope; the small term turns a flat curve, d = 0, into 1e8 instead of a
      // division by zero.
      row[dc] = 1 / (d + 0.00000001);
      x += step;
    }
  });
  // r has moved on 100 rows per fitted curve, so the end marker follows the last one.
  m[r][0] = -1;
}
