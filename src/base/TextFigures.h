// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Figures as a person reads them in running text: to the digits the measurement carries, not
// to the last bit of a double. Machine-readable output (JSON, CSV) keeps its own precision.
#include <QString>

namespace base {

// v with `digits` significant digits in plain decimal notation: 132.991 -> "133",
// 0.8 -> "0.800", 62.5 -> "62.5". Zero is "0"; not finite: "N.A.".
QString Significant(double v, int digits);
// v with one decimal: 97.1317 -> "97.1"; never "-0.0".
QString OneDecimal(double v);
// A resistance in ohm as kohm with three significant digits: 132991 -> "133".
QString Kohm(double ohm);
// "1 test", "2 tests", "0 tests".
QString CountText(long long n, const QString &singular, const QString &plural = {});

} // namespace base
