// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/Copy.h"

#include "library/Recipe.h"

#include <algorithm>

namespace library {

bool CopyLibrary(Library &from, Library &to, CopyResult *r, QString *error) {
  if (to.away()) {
    if (error) *error = to.usageFailure(QStringLiteral("the server does not answer"));
    return false;
  }
  // Types the target lacks, under their names; a name it knows is that type already.
  const std::vector<TubeType> theirs = to.types();
  for (TubeType t : from.types()) {
    bool known = false;
    for (const TubeType &o : theirs) known = known || o.answersTo(t.name);
    if (known) continue;
    t.id = 0;
    // An alias the target gives another type stays with that type.
    t.aliases.removeIf([&](const QString &a) {
      for (const TubeType &o : theirs)
        if (o.answersTo(a)) return true;
      return false;
    });
    if (!to.saveType(t, error)) return false;
    ++r->types;
  }
  for (Recipe rc : Recipes(&from)) {
    if (rc.dataSheet() || FindRecipe(&to, rc.name)) continue;
    rc.id = 0;
    if (!AddRecipe(to, rc, error)) return false;
    ++r->recipes;
  }
  const std::vector<TubeSummary> there = to.list();
  if (!to.lastError().isEmpty()) return *error = to.lastError(), false;
  const std::vector<TubeSummary> tubes = from.list();
  if (!from.lastError().isEmpty()) return *error = from.lastError(), false;
  for (const TubeSummary &t : tubes) {
    const auto other = std::find_if(there.begin(), there.end(), [&](const TubeSummary &o) { return o.label == t.label; });
    const auto type = to.findType(t.type);
    if (other != there.end() && (!type || type->name != other->type)) {
      r->skipped << QStringLiteral("%1: a %2 here, a %3 there; left out").arg(t.label, t.type, other->type);
      continue;
    }
    const bool made = other == there.end();
    int added = 0;
    for (const TestRecord &test : from.tests(t.label)) {
      KeepItem k{t.label, t.type, {}, test.kind, test.quick, test.family, test.setupLines, test.at,
                 test.recipe, test.bench, test.uid};
      // Notes go with the first test of a tube new here; a tube already here keeps its own.
      if (made && added == 0) k.notes = t.notes;
      if (!to.keepItem(k, error, false)) return false;
      if (to.lastKeepAdded()) ++added;
    }
    if (made && added > 0) {
      ++r->tubes;
      if (t.stock != match::Stock::InStock && !to.setStock(t.label, t.stock, error)) return false;
    }
    r->tests += added;
  }
  return true;
}

} // namespace library
