// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The points of a quick test around one working point, and the bounds every one of them must
// keep before it is sent.
#include "measure/MeasMatrix.h"

#include <array>

namespace quicktest {

// One electrode's setting: centre voltage and step in percent of it.
struct Electrode {
  double centre = 0, percent = 0;
};

// The step in volts that belongs to a percentage; the grid's is made positive although its
// centre is negative.
double StepVolts(double centre, double percent, bool grid);

// Anode 1 and anode 2 of a double triode, and the shared grid.
struct TriodeSettings {
  Electrode va1, va2, vg;
};
struct PentodeSettings {
  Electrode va, vs, vg;
};

// Write the five triode (seven pentode) points into rows 0.. of the current block, the end
// marker after them; columns 1 and 2 keep what they held. `heater` goes into every point.
void ComposeTriode(MeasMatrix &m, const TriodeSettings &s, double heater);
void ComposePentode(MeasMatrix &m, const PentodeSettings &s, double heater);

inline constexpr int kTriodePoints = 5, kPentodePoints = 7;

// What the quick-test windows allow.
inline constexpr ColumnLimits kAnodeBounds{2, 300}; // anodes and screen, V
inline constexpr ColumnLimits kGridBounds{-50, 0};  // V
inline constexpr ColumnLimits kPercentBounds{0, 100};
inline constexpr ColumnLimits kNominalBounds{0.01, 300}; // mA

// Limits of columns 3 (heater) to 6 (anode) of a quick-test point; the heater keeps the limits
// of the measurement type in use.
std::array<ColumnLimits, 4> PointLimits(ColumnLimits heater);

} // namespace quicktest
