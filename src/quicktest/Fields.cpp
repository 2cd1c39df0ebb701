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
  switch (part) {
  case Part::Centre:
    q.centre = typed;
    if (q.centre < bounds.lo) {
      q.centre = bounds.lo;
      adjusted = true;
    }
    if (q.centre > bounds.hi) {
      q.centre = bounds.hi;
      adjusted = true;
    }
    q.step = StepVolts(q.centre, q.percent, grid);
    break;
  case Part::Percent:
    q.percent = typed;
    if (q.percent < kPercentBounds.lo) {
      q.percent = kPercentBounds.lo;
      adjusted = true;
    }
    if (q.percent > kPercentBounds.hi) {
      q.percent = kPercentBounds.hi;
      adjusted = true;
    }
    q.step = StepVolts(q.centre, q.percent, grid);
    break;
  case Part::Step:
    q.step = typed;
    if (q.step < 0) {
      q.step = 0;
      adjusted = true;
    }
    PercentFromStep(q, grid);
    break;
  }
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
