// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The 18-character commands: a two-digit code and four fields of four hexadecimal digits.
// Counts come from voltages through the instrument's divider and 10-bit scale.
#include <QString>
#include <cstdint>

inline const QString kEndCommand = QStringLiteral("300000000000000000");
inline const QString kPingCommand = QStringLiteral("500000000000000000");

// Largest whole number not above v, held to the 16-bit range (counts are 16-bit signed).
int16_t CountFromDouble(double v);
// Anode and screen: the set voltage plus the supply, through 6800 / 476800 and 1024 / 5 V.
int16_t AnodeCount(double volts, double vsup, double calGain);
inline int16_t ScreenCount(double volts, double vsup, double calGain) {
  return AnodeCount(volts, vsup, calGain);
}
// Grid: 0 at 0 V, 1023 at -50 V.
int16_t GridCount(double volts, double calGain);
// Heater: 1024 x (Vf / Vref)^2.
int16_t HeaterCount(double volts, double vref);
// Four upper-case hexadecimal digits of the 16-bit two's complement (0070, FFFF).
QString FormatCount(int16_t count);

// Settings codes from list positions (compliance 0..8, averaging 0..6, ranges 0..8). A
// position outside its list (an emptied list reads -1) takes the nearest entry.
QString ComplianceCode(int position);
QString AverageCode(int position);
QString RangeCode(int position);
QString SettingsCommand(int iaRangePos, int isRangePos, int averagePos, int compliancePos);

struct PointCounts {
  int16_t a = 0, b = 0, c = 0, d = 0; // anode, screen, grid, heater
};
// The four counts of a point; vref is the heater reference (external supply or Vsup).
PointCounts ComposeCounts(double va, double vs, double vg, double vf, double vsup, double vref,
                          double cal1, double cal2, double cal6);
QString PointCommand(const QString &code, const PointCounts &c);
QString HeaterCommand(int16_t count);
