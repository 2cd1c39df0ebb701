// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/MatchLot.h"

#include "library/Recipe.h"

#include <QHash>
#include <limits>

#include <cmath>

namespace library {

namespace {

// Curve number, Ia, Is, Vf, Vg, Vs, Va: the columns of a measured row.
constexpr size_t kCurveCol = 0, kIaCol = 1, kIsCol = 2, kVgCol = 4, kVaCol = 6;

match::Family FamilyOf(const FamilyResult &f) {
  match::Family out;
  for (const MatrixRow &row : f.rows) {
    // A curve number of 0 ends the block; a point that was never measured has no current.
    if (row[kCurveCol] == 0 || !std::isfinite(row[kIaCol]) || !std::isfinite(row[kVaCol]) || !std::isfinite(row[kVgCol]))
      continue;
    out.push_back({row[kVaCol], row[kVgCol], row[kIaCol], std::isfinite(row[kIsCol]) ? row[kIsCol] : 0.0});
  }
  return out;
}

} // namespace

std::optional<std::vector<match::Tube>> MatchLot(const Library &lib, const QString &type, QString *error, bool familyOnly,
                                                 const QString &recipe, QString *recipeUsed) {
  const auto t = lib.findType(type);
  if (!t) {
    if (error) *error = QStringLiteral("The library knows no tube type \"%1\"").arg(type);
    return std::nullopt;
  }
  struct Kept {
    TubeSummary summary;
    std::vector<TestRecord> tests;
  };
  std::vector<Kept> tubes;
  for (const TubeSummary &s : lib.list(t->name)) {
    // The list tells whether there is anything to compare; the tests say what.
    if (!s.last && !familyOnly) continue;
    tubes.push_back({s, s.tests > 0 ? lib.tests(s.label) : std::vector<TestRecord>{}});
  }
  QString lotRecipe = recipe;
  if (const auto r = recipe.isEmpty() ? std::nullopt : FindRecipe(&lib, recipe)) lotRecipe = r->name;
  if (recipe.isEmpty()) {
    // The recipe most tubes were last tested with.
    QHash<QString, int> count;
    QStringList order;
    for (const Kept &k : tubes)
      for (auto it = k.tests.rbegin(); it != k.tests.rend(); ++it)
        if (it->quick) {
          const QString r = RecipeOfTest(*it, *t);
          if (!count.contains(r)) order << r;
          ++count[r];
          break;
        }
    const QString sheet = DataSheetRecipeName(*t);
    int best = -1;
    for (const QString &r : order)
      if (count[r] > best || (count[r] == best && r == sheet)) {
        best = count[r];
        lotRecipe = r;
      }
  }
  if (recipeUsed) *recipeUsed = lotRecipe;

  std::vector<match::Tube> lot;
  for (const Kept &k : tubes) {
    const TubeSummary &s = k.summary;
    match::Tube tube;
    tube.label = s.label;
    tube.pentode = t->kind == TypeKind::Pentode;
    tube.stock = s.stock;
    const TestRecord *quick = nullptr, *latestQuick = nullptr;
    for (auto it = k.tests.rbegin(); it != k.tests.rend(); ++it) {
      if (!it->quick) continue;
      if (!latestQuick) latestQuick = &*it;
      if (RecipeOfTest(*it, *t) == lotRecipe) {
        quick = &*it;
        break;
      }
    }
    const bool otherRecipe = !quick && latestQuick;
    if (otherRecipe) quick = latestQuick;
    if (quick) {
      const QuickResult &q = *quick->quick;
      // A section whose gm could not be worked out reads 0: the matching leaves such a tube out.
      for (const QuickSection &sec : q.sections) tube.sections.push_back({sec.iaMa, sec.gm.value_or(0.0), sec.isMa.value_or(0.0)});
      tube.conditions = {q.va, q.vs.value_or(0.0), q.vg};
      // Another recipe's test is compared with none of the lot's, whatever its centres.
      if (otherRecipe && !familyOnly) tube.conditions.va = std::numeric_limits<double>::quiet_NaN();
      tube.unbalanced = q.unbalanced;
      tube.replace = q.verdict == Verdict::Replace;
    }
    for (auto it = k.tests.rbegin(); it != k.tests.rend(); ++it) {
      if (it->kind != TestKind::Family || !it->family) continue;
      tube.family = FamilyOf(*it->family);
      tube.familySetup = it->setupLines.join(QLatin1Char('\n'));
      break;
    }
    lot.push_back(std::move(tube));
  }
  return lot;
}

bool LabelGroups(Library &lib, const QString &type, const match::Result &result, QString *error, bool reserve) {
  std::vector<std::pair<QString, QString>> groups;
  for (const match::Group &g : result.groups)
    for (const QString &label : g.labels) groups.emplace_back(label, g.name);
  return lib.setGroups(type, groups, error, reserve);
}

} // namespace library
