// SPDX-License-Identifier: GPL-3.0-or-later
#include "quicktest/Points.h"

#include <cmath>

namespace quicktest {

double StepVolts(double centre, double percent, bool grid) {
  const double s = centre / 100 * percent;
  return grid ? std::abs(s) : s;
}

namespace {
struct Span {
  double lo, mid, hi;
};
Span SpanOf(const Electrode &e, bool grid) {
  const double s = StepVolts(e.centre, e.percent, grid);
  return {e.centre - s, e.centre, e.centre + s};
}
// columns: 3 Vf, 4 Vg, 5 Vs (anode 2 / screen), 6 Va (anode 1 / anode)
void Point(MeasMatrix &m, int row, double heater, double vg, double vs, double va) {
  MatrixRow &r = m[static_cast<size_t>(row)];
  r[0] = -1;
  r[3] = heater;
  r[4] = vg;
  r[5] = vs;
  r[6] = va;
}
} // namespace

void ComposeTriode(MeasMatrix &m, const TriodeSettings &s, double heater) {
  const Span a1 = SpanOf(s.va1, false), a2 = SpanOf(s.va2, false), g = SpanOf(s.vg, true);
  Point(m, 0, heater, g.mid, a2.lo, a1.lo);  // both anodes low
  Point(m, 1, heater, g.lo, a2.mid, a1.mid); // grid low
  Point(m, 2, heater, g.mid, a2.mid, a1.mid); // working point
  Point(m, 3, heater, g.hi, a2.mid, a1.mid); // grid high
  Point(m, 4, heater, g.mid, a2.hi, a1.hi);  // both anodes high
  m[kTriodePoints][0] = 0;
}

void ComposePentode(MeasMatrix &m, const PentodeSettings &s, double heater) {
  const Span a = SpanOf(s.va, false), sc = SpanOf(s.vs, false), g = SpanOf(s.vg, true);
  Point(m, 0, heater, g.lo, sc.mid, a.mid);  // grid low
  Point(m, 1, heater, g.mid, sc.mid, a.mid); // working point
  Point(m, 2, heater, g.hi, sc.mid, a.mid);  // grid high
  Point(m, 3, heater, g.mid, sc.mid, a.lo);  // anode low
  Point(m, 4, heater, g.mid, sc.mid, a.hi);  // anode high
  Point(m, 5, heater, g.mid, sc.lo, a.mid);  // screen low
  Point(m, 6, heater, g.mid, sc.hi, a.mid);  // screen high
  m[kPentodePoints][0] = 0;
}

std::array<ColumnLimits, 4> PointLimits(ColumnLimits heater) {
  return {heater, kGridBounds, kAnodeBounds, kAnodeBounds};
}

} // namespace quicktest
