// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The grid voltage at which a tube draws a given anode current: makers state gm at their
// data-sheet current with the bias that takes, not at a fixed grid voltage. A few measured
// points, each step a secant on Ia^(2/3) (nearly straight in the grid voltage for a
// three-halves law), kept inside the grid's bounds.
#include "measure/MeasMatrix.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace quicktest {

inline constexpr int kAtCurrentMaxPoints = 8;
inline constexpr double kAtCurrentTolerance = 0.005; // of the target current

// One measured point: the grid voltage the instrument applied (its set-point after the
// converter's rounding) and the anode current there, mA.
struct GridPoint {
  double vg = 0, ia = 0;
};

enum class GridSearchState {
  Found,      // a point within the tolerance, or the target between two adjacent grid steps
  TooWeak,    // below the target even at the grid's upper bound
  TooStrong,  // above the target even at the grid's lower bound
  NotFound,   // the points allowed are used up
  Stopped,    // a point could not be measured (refused by the limits, a fault, an abort)
};

struct GridSearch {
  GridSearchState state = GridSearchState::Stopped;
  double vg = 0;                 // the grid voltage found (interpolated between two steps)
  double ia = 0;                 // Ia there (the target when interpolated), mA
  std::vector<GridPoint> points; // measured by this search, in order
};

// Searches the grid voltage within `bounds` at which Ia is `targetMa`, starting at `vgStart`.
// `applied` says which grid voltage the instrument would really apply for a set-point;
// `measure` measures at a set-point (nullopt: stop). `known` are points measured before (a
// double triode's other section), used for the steps but not counted.
GridSearch FindGridForCurrent(double targetMa, double vgStart, ColumnLimits bounds,
                              const std::function<double(double)> &applied,
                              const std::function<std::optional<GridPoint>(double)> &measure,
                              const std::vector<GridPoint> &known = {},
                              int maxPoints = kAtCurrentMaxPoints,
                              double tolerance = kAtCurrentTolerance);

// What the user is told when no grid voltage was found (empty when one was); `what` names the
// current ("Ia", "Ia1", "Ia2").
QString GridSearchMessage(const GridSearch &s, double targetMa, ColumnLimits bounds, const QString &what);

} // namespace quicktest
