// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/CalFile.h"

#include "base/Numbers.h"
#include "files/TextFile.h"

static const char *const kCalComments[10] = {"'Va Gain", "'Vs Gain", "'Ia Gain", "'Is Gain",
                                             "'Vsupp",   "'Vgrid Gain", "'Vsat", "'spare",
                                             "'spare",   "'spare"};

QStringList CalFileLines(const CalData &d) {
  QStringList lines;
  for (int k = 0; k < 10; ++k)
    lines << ValueLine(ToInt16Clamped(d.factors[static_cast<size_t>(k)] * 1000),
                       QString::fromLatin1(kCalComments[k]));
  lines << ValueLine(d.comPort, QStringLiteral("'COM port number"));
  return lines;
}

CalData ParseCalFile(const QStringList &lines, QStringList *problems) {
  CalData d;
  for (int k = 0; k < 10; ++k) {
    const auto v = k < lines.size() ? ReadValueLine(lines[k]) : std::nullopt;
    // Every positive factor is taken as it stands; only what would zero or flip a voltage
    // (or divide by zero when a reading is converted back) is replaced.
    if (!v || *v <= 0) {
      if (problems) problems->append(QStringLiteral("factor %1").arg(k + 1));
      continue;
    }
    d.factors[static_cast<size_t>(k)] = *v / 1000.0;
  }
  const auto port = lines.size() > 10 ? ReadValueLine(lines[10]) : std::nullopt;
  if (!port || *port < 1 || *port > 10) {
    if (problems) problems->append(QStringLiteral("port"));
  } else {
    d.comPort = static_cast<int16_t>(*port);
  }
  return d;
}
