// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/CommandStrings.h"

#include <algorithm>
#include <cmath>

int16_t CountFromDouble(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<int16_t>(std::clamp(std::floor(v), -32768.0, 32767.0));
}

int16_t AnodeCount(double volts, double vsup, double calGain) {
  // Evaluated in this order so that the counts agree digit for digit with the instrument's.
  return CountFromDouble(6800.0 / 476800.0 * 1024.0 / 5.0 * (volts + vsup) * calGain);
}

int16_t GridCount(double volts, double calGain) {
  // The small addend keeps exact products such as -1 V x 1023 / 50 from landing just below
  // their whole number.
  return CountFromDouble(volts * -1023.0 * calGain / 50.0 + 0.00001);
}

int16_t HeaterCount(double volts, double vref) {
  return CountFromDouble(volts * volts * 1024.0 / (vref * vref));
}

QString FormatCount(int16_t count) {
  return QStringLiteral("%1").arg(static_cast<uint16_t>(count), 4, 16, QLatin1Char('0')).toUpper();
}

namespace {
QString twoHex(int v) { return QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper(); }
} // namespace

QString ComplianceCode(int position) {
  static const char *const codes[9] = {"8F", "8C", "AD", "AB", "84", "81", "A4", "A2", "00"};
  return QString::fromLatin1(codes[std::clamp(position, 0, 8)]);
}

QString AverageCode(int position) { return twoHex(1 << std::clamp(position, 0, 6)); }

QString RangeCode(int position) { return twoHex(std::clamp(position, 0, 8)); }

QString SettingsCommand(int iaRangePos, int isRangePos, int averagePos, int compliancePos) {
  return QStringLiteral("00") + QStringLiteral("00000000") + ComplianceCode(compliancePos) +
         AverageCode(averagePos) + RangeCode(isRangePos) + RangeCode(iaRangePos);
}

PointCounts ComposeCounts(double va, double vs, double vg, double vf, double vsup, double vref,
                          double cal1, double cal2, double cal6) {
  return {AnodeCount(va, vsup, cal1), ScreenCount(vs, vsup, cal2), GridCount(vg, cal6),
          HeaterCount(vf, vref)};
}

QString PointCommand(const QString &code, const PointCounts &c) {
  return code + FormatCount(c.a) + FormatCount(c.b) + FormatCount(c.c) + FormatCount(c.d);
}

QString HeaterCommand(int16_t count) {
  return QStringLiteral("40") + QStringLiteral("000000000000") + FormatCount(count);
}
