// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/MatchLot.h"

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

std::optional<std::vector<match::Tube>> MatchLot(const Library &lib, const QString &type, QString *error, bool familyOnly) {
  const auto t = lib.findType(type);
  if (!t) {
    if (error) *error = QStringLiteral("The library knows no tube type \"%1\"").arg(type);
    return std::nullopt;
  }
  std::vector<match::Tube> lot;
  for (const TubeSummary &s : lib.list(t->name)) {
    match::Tube tube;
    tube.label = s.label;
    tube.pentode = t->kind == TypeKind::Pentode;
    tube.stock = s.stock;
    // The list carries the latest quick test already; the family needs the tube's tests.
    if (!s.last && !familyOnly) continue;
    if (s.last) {
      const QuickResult &q = *s.last;
      // A section whose gm could not be worked out reads 0: the matching leaves such a tube out.
      for (const QuickSection &sec : q.sections) tube.sections.push_back({sec.iaMa, sec.gm.value_or(0.0), sec.isMa.value_or(0.0)});
      tube.conditions = {q.va, q.vs.value_or(0.0), q.vg};
      tube.unbalanced = q.unbalanced;
      tube.replace = q.verdict == Verdict::Replace;
    }
    if (s.tests > (s.last ? 1 : 0)) {
      const std::vector<TestRecord> tests = lib.tests(s.label);
      for (auto it = tests.rbegin(); it != tests.rend(); ++it) {
        if (it->kind != TestKind::Family || !it->family) continue;
        tube.family = FamilyOf(*it->family);
        tube.familySetup = it->setupLines.join(QLatin1Char('\n'));
        break;
      }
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
