// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// velmor-cli quick's modes: --at-current (gm at the data-sheet current, the grid voltage
// searched) and --life (the test again with the heater turned down).
#include "library/Verdict.h"
#include "quicktest/Modes.h"
#include "session/Session.h"

#include <QJsonObject>
#include <QString>
#include <optional>

namespace cli {

struct QuickModes {
  bool atCurrent = false, life = false;
  double lifeHeaterPct = quicktest::kLifeHeaterPct;
};

// --life-heater's value: a percentage within what a life test may use; nullopt otherwise.
std::optional<double> ParseLifeHeater(const QString &text);

// With the heater at full and the state 5: the quick test of `kind` in the modes asked for.
// At the current the targets are the nominal currents (section 2's only for a double triode:
// `twoSections`). `run` tells what was found; its message when no test was made.
PointRunEnd RunQuickInModes(Session &s, int kind, const QuickModes &m, bool twoSections, quicktest::ModeRun &run);

// The mode, each section's grid voltage and the life test into the figures' JSON object.
void AddModeJson(QJsonObject &o, const library::QuickResult &q);
// Their lines of text (after the figures).
void PrintModes(const QJsonObject &o);

} // namespace cli
