// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/TextFigures.h"

#include <cmath>

namespace base {

QString Significant(double v, int digits) {
  if (!std::isfinite(v)) return QStringLiteral("N.A.");
  if (v == 0) return QStringLiteral("0");
  const int magnitude = static_cast<int>(std::floor(std::log10(std::fabs(v))));
  int decimals = std::max(0, digits - 1 - magnitude);
  // Rounding may carry into a new digit (9.996 at three digits is "10.0"): one decimal less.
  const double rounded = std::round(v * std::pow(10.0, decimals)) / std::pow(10.0, decimals);
  if (decimals > 0 && static_cast<int>(std::floor(std::log10(std::fabs(rounded)))) > magnitude) --decimals;
  return QString::number(v, 'f', decimals);
}

QString OneDecimal(double v) {
  if (!std::isfinite(v)) return QStringLiteral("N.A.");
  QString s = QString::number(v, 'f', 1);
  if (s == QStringLiteral("-0.0")) s = QStringLiteral("0.0");
  return s;
}

QString Kohm(double ohm) { return Significant(ohm / 1000.0, 3); }

QString CountText(long long n, const QString &singular, const QString &plural) {
  const QString word = n == 1 ? singular : plural.isEmpty() ? singular + QLatin1Char('s') : plural;
  return QStringLiteral("%1 %2").arg(n).arg(word);
}

} // namespace base
