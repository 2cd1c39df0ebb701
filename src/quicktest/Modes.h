// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a quick test run in one of its modes brings besides its points: the grid voltage each
// section was measured at when the test looked for the data-sheet current, and the points a
// life test measured at a turned-down heater.
#include "measure/MeasMatrix.h"
#include "quicktest/AtCurrent.h"

#include <QString>
#include <array>
#include <optional>
#include <vector>

namespace quicktest {

enum class Mode { FixedGrid, AtCurrent };
// "fixed-grid", "at-current": the names the JSON output and the library use.
QString ModeName(Mode m);
std::optional<Mode> ModeFromName(const QString &name);

inline constexpr double kLifeHeaterPct = 90;              // of the type's heater voltage
inline constexpr ColumnLimits kLifeHeaterBounds{50, 100}; // what a life test may turn it to

struct ModeRun {
  Mode mode = Mode::FixedGrid;
  int sections = 1;
  // At the data-sheet current: the search of each section, and the grid voltage each
  // section's figures belong to.
  std::array<GridSearch, 2> search{};
  std::array<std::optional<double>, 2> vg{};
  QString message; // why no test was made (the current cannot be reached); empty otherwise
  // The life test: the heater in percent and the points measured there.
  std::optional<double> lifeHeaterPct;
  std::vector<MatrixRow> lifePoints;
  QString lifeMessage; // why the life test was not made; empty otherwise
  int searchPoints(size_t section) const { return static_cast<int>(search[section].points.size()); }
};

} // namespace quicktest
