// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/Numbers.h"

#include <QLocale>
#include <cfenv>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <limits>

double Decimals(double dblInvar, int i) {
  if (i < 0 || i > 3) return 0;
  const double scale = std::pow(10.0, i);
  // A tiny relative nudge keeps values like 1.3 (stored as 1.29999...) from losing a digit.
  // Beyond 2^53 every double is whole: nothing to cut, and scaling could overflow.
  if (!(std::fabs(dblInvar) < 9007199254740992.0)) return dblInvar;
  // The nudge covers the few units in the last place that a decimal number loses in binary,
  // relative to its size, but it stays far below one unit of the last kept decimal: beyond
  // 10^9 units the relative width alone would reach a whole unit (1e8 with 2 decimals gave
  // 100000000.01).
  const double scaled = dblInvar * scale;
  double f = std::floor(scaled);
  const double nudge = std::min(1e-9 * std::max(1.0, std::fabs(scaled)), 1e-3);
  if (std::fabs(scaled - (f + 1)) < nudge) f += 1;
  return f / scale;
}

static QLocale numberLocale() {
  QLocale loc;
  loc.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
  return loc;
}

QString ShortestText(double v) {
  if (v == 0 || !std::isfinite(v)) return QStringLiteral("0");
  // Round to 15 significant digits first, then take the shortest text that reads back as it.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  const double v15 = std::strtod(buf, nullptr);
  // Plain decimals from 1e-4 up to 1e15, as the 15-digit general form switches: the shortest
  // form alone would write 100000 as 1e+05.
  const double mag = std::fabs(v15);
  const auto r = mag >= 1e-4 && mag < 1e15 ? std::to_chars(buf, buf + sizeof buf, v15, std::chars_format::fixed)
                                           : std::to_chars(buf, buf + sizeof buf, v15);
  QString s = QString::fromLatin1(buf, static_cast<int>(r.ptr - buf));
  const QChar point = QLocale().decimalPoint().at(0);
  if (point != QLatin1Char('.')) s.replace(QLatin1Char('.'), point);
  return s;
}

std::optional<double> ReadNumber(const QString &text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return std::nullopt;
  bool ok = false;
  double v = numberLocale().toDouble(t, &ok);
  if (!ok || !std::isfinite(v)) return std::nullopt;
  return v;
}

QString NotANumberMessage(const QString &text) {
  return QStringLiteral("\"%1\" is not a number; the previous value is kept").arg(text);
}

double RoundHalfEven(double v) {
  // Worked out from the floor instead of switching the rounding mode: every plotted point
  // passes through here, and saving and restoring the mode cost more than the rest of it.
  const double f = std::floor(v);
  const double d = v - f; // exact below 2^52; larger values are whole already
  if (d < 0.5) return f;
  if (d > 0.5) return f + 1;
  return std::fmod(f, 2.0) == 0 ? f : f + 1;
}

std::optional<int16_t> ToInt16(double v) {
  if (!std::isfinite(v)) return std::nullopt;
  const double r = RoundHalfEven(v);
  if (r < -32768.0 || r > 32767.0) return std::nullopt;
  return static_cast<int16_t>(r);
}

int16_t ToInt16Clamped(double v) {
  if (std::isnan(v)) return 0;
  const double r = RoundHalfEven(v);
  if (r < -32768.0) return -32768;
  if (r > 32767.0) return 32767;
  return static_cast<int16_t>(r);
}

QString PrintNumber(double v) {
  return (v >= 0 ? QStringLiteral(" ") : QString()) + ShortestText(v) + QStringLiteral(" ");
}
