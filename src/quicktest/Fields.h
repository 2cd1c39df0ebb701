// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Bounding a quick-test setting typed into one of the windows' fields, keeping centre,
// percentage and step in agreement.
#include "measure/MeasMatrix.h"

namespace quicktest {

// One electrode as the window edits it: centre and percent are the settings, step the
// percentage in volts.
struct Quantity {
  double centre = 0, percent = 0, step = 0;
};

enum class Part { Centre = 1, Percent = 2, Step = 3 };

// Takes `typed` for the given part and bounds the result: centre within `bounds`, percent
// within 0..100, step not negative, and centre +/- step within `bounds`. True when anything
// had to be adjusted. With a centre of 0 the percentage cannot follow a step and keeps its value.
bool CheckQuantity(Quantity &q, Part part, double typed, ColumnLimits bounds, bool grid);

// A nominal current within 0.01..300 mA. True when it had to be adjusted.
bool CheckNominal(double &nominal, double typed);

inline const QString kAdjustedMessage =
    QStringLiteral("Some values have been adjusted to accomodate maximum bias ranges");

} // namespace quicktest
