// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A tube's history: its quick tests of one recipe, oldest first, with Ia and gm of the first
// section as percentages of its own first test; and the "worn" verdict, when gm has fallen
// since that first test by more than a threshold. Wear shows against the tube itself, not
// against the data sheet.
#include "library/Library.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace library {

// gm may fall this much (percent of the first test's) before a tube is worn.
inline constexpr double kDefaultWornAbove = 20;

struct HistoryEntry {
  QDateTime at;
  double iaMa = 0;
  std::optional<double> gm;
  std::optional<double> iaPctOfFirst, gmPctOfFirst;
  bool operator==(const HistoryEntry &) const = default;
};

struct TubeHistory {
  QString label, recipe;
  std::vector<HistoryEntry> tests; // oldest first
  // The latest test against the first, percent (-25 is a quarter less); none with fewer than
  // two tests or without the figure.
  std::optional<double> iaChangePct, gmChangePct;
  bool worn = false;
};

// The recipes the tube's quick tests belong to, in the order they were first used.
QStringList RecipesTested(const std::vector<TestRecord> &tests, const TubeType &type);
// The recipe of the tube's latest quick test that has one; empty when none has.
QString LatestRecipe(const std::vector<TestRecord> &tests, const TubeType &type);
// The history of the tube's tests (oldest first, as the library gives them) of `recipe`.
TubeHistory HistoryOf(const QString &label, const std::vector<TestRecord> &tests, const TubeType &type,
                      const QString &recipe, double wornAbove);
// {"label", "recipe", "tests": [{"time", "ia_ma", "gm_ma_per_v", "ia_pct_of_first",
// "gm_pct_of_first"}], "worn"}; a figure that is not known is null.
QJsonObject HistoryJson(const TubeHistory &h);

// The worn threshold kept in the library (the default until one is set).
double WornThreshold(const Library &lib);
// Why a threshold cannot be used (not a number from 0 to 100 %), or an empty text.
QString WornThresholdFault(double percent);
bool SetWornThreshold(Library &lib, double percent, QString *error);

} // namespace library
