// SPDX-License-Identifier: GPL-3.0-or-later
#include "quicktest/Modes.h"

namespace quicktest {

QString ModeName(Mode m) { return m == Mode::AtCurrent ? QStringLiteral("at-current") : QStringLiteral("fixed-grid"); }

std::optional<Mode> ModeFromName(const QString &name) {
  // Comparing against ModeName keeps the spellings in one place; a new Mode must be added to this
  // list.
  for (Mode m : {Mode::FixedGrid, Mode::AtCurrent})
    if (ModeName(m) == name) return m;
  return std::nullopt;
}

} // namespace quicktest
