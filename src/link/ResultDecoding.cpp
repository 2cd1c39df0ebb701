// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/ResultDecoding.h"

#include <algorithm>

namespace {
int digitValue(QChar c, int base) {
  const int v = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ? c.unicode() - '0'
                : (c >= QLatin1Char('A') && c <= QLatin1Char('F')) ? c.unicode() - 'A' + 10
                : (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ? c.unicode() - 'a' + 10
                                                                   : 0;
  return v < base ? v : 0;
}
} // namespace

unsigned HexValue(const QString &s, int pos, int len) {
  unsigned v = 0;
  for (int k = pos; k < pos + len; ++k) v = v * 16 + digitValue(s.size() > k ? s.at(k) : QChar(), 16);
  return v;
}

int GainIndex(const QString &s, int pos) {
  const int tens = digitValue(s.size() > pos ? s.at(pos) : QChar(), 10);
  const int ones = digitValue(s.size() > pos + 1 ? s.at(pos + 1) : QChar(), 10);
  // The tables have eight entries. A larger index can only come from a newer or confused
  // instrument; the highest gain is the nearest reading of it and keeps the lookup in bounds.
  return std::clamp(tens * 10 + ones, 0, 7);
}

DecodedResult DecodeResult(const QString &s, const DecodeInputs &in) {
  DecodedResult r;
  r.status = s.left(2);
  r.complianceError = HexValue(s, 0, 2) == 0x11;

  constexpr double kCurrent = 5.0 / 1024.0 * 1000.0 / 17.8; // mA per count before the gain
  for (int k = 0; k < 8; ++k) {
    const int pos = 4 * (k + 1) - 2; // field k+1 starts at character 4(k+1) - 1
    r.hex[k] = s.mid(pos, 4);
    r.raw[k] = static_cast<int16_t>(static_cast<uint16_t>(HexValue(s, pos, 4)));
    const double n = r.raw[k];
    switch (k) {
    case 0: case 1: r.value[k] = n * kCurrent * in.cal3; break;
    case 2: case 3: r.value[k] = n * kCurrent * in.cal4; break;
    case 4: r.value[k] = n * 5 / 1024 * (470000.0 + 6800) / (6800 * in.cal1) - in.vsup; break;
    case 5: r.value[k] = n * 5 / 1024 * (470000.0 + 6800) / (6800 * in.cal2) - in.vsup; break;
    case 6: r.value[k] = n * 5 / 1024 * (6800.0 + 1800) / 1800 * in.cal5; break;
    case 7: r.value[k] = (47000.0 + 2000) / 2000 * 5 * (n / 1024 - 1) + 5; break;
    }
  }
  r.iaGainText = s.mid(34, 2);
  r.isGainText = s.mid(36, 2);
  r.iaGainIndex = GainIndex(s, 34);
  r.isGainIndex = GainIndex(s, 36);
  r.iaGain = kGainFactor[static_cast<size_t>(r.iaGainIndex)];
  r.isGain = kGainFactor[static_cast<size_t>(r.isGainIndex)];

  const int avg = std::clamp(in.averagePosition, 0, 6);
  r.averaging = avg == 6 ? kAutoAveraging[static_cast<size_t>(std::max(r.iaGainIndex, r.isGainIndex))]
                         : static_cast<double>(1 << avg);
  r.iaAveraged = r.value[0] / r.averaging;
  r.isAveraged = r.value[2] / r.averaging;
  r.ia = r.iaAveraged / r.iaGain;
  r.is = r.isAveraged / r.isGain;
  // The measured voltages less the drop across the 17.8 ohm sense resistor and the
  // saturation allowance.
  r.va = r.value[4] - r.ia / 1000 * 17.8 - in.cal7 * 0.6;
  r.vs = r.value[5] - r.is / 1000 * 17.8 - in.cal7 * 0.6;
  return r;
}
