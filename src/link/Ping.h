// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The supply-voltage check of the ping: a plausible reading replaces the supply voltage used in
// every conversion, an implausible one falls back to the default with a warning.
#include <QString>

inline constexpr double kDefaultVsup = 19.0;
inline constexpr double kVsupMin = 17.0, kVsupMax = 22.0;
inline const QString kFixConnectionMessage =
    QStringLiteral("Fix Connection with Velmor and Restart Measurement");

struct SupplyVerdict {
  double vsup;     // the supply voltage to use from now on
  QString warning; // empty when the reading was accepted
};
SupplyVerdict CheckSupply(double measured);
