// SPDX-License-Identifier: GPL-3.0-or-later
#include "quicktest/Fields.h"

#include "quicktest/Points.h"

#include <cmath>

namespace quicktest {

namespace {
void PercentFromStep(Quantity &q, bool grid) {
  if (q.centre == 0) return; // no percentage gives a step at a centre of 0 V
  const double p = q.step / q.centre * 100;
  q.percent = grid ? std::abs(p) : p;
}
} // namespace

bool CheckQuantity(Quantity &q, Part part, double typed, ColumnLimits bounds, bool grid) {
  bool adjusted = false;
  auto bound = [&](double &v, ColumnLimits b) {
    if (v < b.lo) v = b.lo, adjusted = true;
    if (v > b.hi) v = b.hi, adjusted = true;
  };
  switch (part) {
  case Part::Centre: q.centre = typed; break;
  case Part::Percent: q.percent = typed; break;
  case Part::Step:
    q.step = typed;
    if (q.step < 0) {
      q.step = 0;
      adjusted = true;
    }
    break;
  }
  // The settings not typed may come from a setup file and lie anywhere: bound them as well,
  // or a commit of one field would leave the others out of bounds.
  bound(q.centre, bounds);
  bound(q.percent, kPercentBounds);
  if (part == Part::Step)
    PercentFromStep(q, grid);
  else
    q.step = StepVolts(q.centre, q.percent, grid);
  if (q.centre + q.step > bounds.hi) {
    q.step = bounds.hi - q.centre;
    PercentFromStep(q, grid);
    adjusted = true;
  }
  if (q.centre - q.step < bounds.lo) {
    q.step = q.centre - bounds.lo;
    PercentFromStep(q, grid);
    adjusted = true;
  }
  // The points are composed from centre and percentage, and the division that gave the
  // percentage can round up: a step bounded to the last volt (3.03 V less 1.03 V) would then
  // compose a point a hair outside the bounds, and the test would refuse to send it.
  auto composedFit = [&] {
    const double s = StepVolts(q.centre, q.percent, grid);
    return bounds.contains(q.centre + s) && bounds.contains(q.centre - s);
  };
  for (int k = 0; k < 16 && q.percent > 0 && !composedFit(); ++k)
    q.percent = std::nextafter(q.percent, 0.0);
  return adjusted;
}

bool CheckNominal(double &nominal, double typed) {
  nominal = typed;
  if (nominal < kNominalBounds.lo) {
    nominal = kNominalBounds.lo;
    return true;
  }
  if (nominal > kNominalBounds.hi) {
    nominal = kNominalBounds.hi;
    return true;
  }
  return false;
}

} // namespace quicktest
