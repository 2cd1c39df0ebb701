// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The calibration file: ten factors (stored times 1000) and the serial port number.
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

struct CalData {
  std::array<double, 10> factors{1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  int16_t comPort = 1;
};

QStringList CalFileLines(const CalData &d);

// Parses the file's lines. Unusable factors (missing, not a number, 0 or negative) become 1
// and unusable port lines 1; `problems` says what was replaced (empty when all was fine).
CalData ParseCalFile(const QStringList &lines, QStringList *problems);
