// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/Recipe.h"

#include "library/SessionRecords.h"
#include "quicktest/Points.h"
#include "session/Session.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <cmath>

namespace library {

// These texts are also stored: AddRecipe writes them to the mode column, whose CHECK takes no
// others, and Recipes reads them back. A changed spelling needs the table and the rows already
// kept to change with it.
QString RecipeModeName(RecipeMode m) {
  return m == RecipeMode::AtCurrent ? QStringLiteral("at-current") : QStringLiteral("fixed-grid");
}

// Tries each mode's own name, so the spellings stand in one place. The match is exact, case
// included, and a further mode must join this list before it can be read back.
std::optional<RecipeMode> RecipeModeFromName(const QString &name) {
  for (RecipeMode m : {RecipeMode::FixedGrid, RecipeMode::AtCurrent})
    if (RecipeModeName(m) == name) return m;
  return std::nullopt;
}

QString DataSheetRecipeName(const TubeType &t) { return t.name + QStringLiteral(" data sheet"); }

// The id, mode and steps keep the struct's defaults: id 0, by which dataSheet() knows the recipe,
// a fixed grid and 10 % steps. A pentode without a reference screen voltage takes its anode
// voltage for the screen.
Recipe DataSheetRecipe(const TubeType &t) {
  Recipe r;
  r.name = DataSheetRecipeName(t);
  r.type = t.name;
  r.kind = QuickKindOf(t.kind);
  r.va = t.ref.va;
  // A double triode's second section runs at the first one's point.
  r.vs = t.kind == TypeKind::Pentode ? t.ref.vs.value_or(t.ref.va) : t.ref.va;
  r.vg = t.ref.vg;
  r.iaMa = t.ref.iaMa;
  return r;
}

// Returns the first fault found, so the order of the checks decides which message is shown.
QString RecipeFault(const Recipe &r, const TubeType &t) {
  const bool pentode = r.kind == 2;
  if (r.name.trimmed().isEmpty()) return QStringLiteral("A recipe needs a name");
  // NameKey ignores outer blanks but MatchLot compares recipe names exactly, so one recipe must
  // not go by two spellings.
  if (r.name != r.name.trimmed()) return QStringLiteral("A recipe's name neither starts nor ends with a blank");
  if (r.kind != QuickKindOf(t.kind))
    return QStringLiteral("A %1 is tested with the %2 test").arg(t.name, QuickKindOf(t.kind) == 2 ? QStringLiteral("pentode") : QStringLiteral("triode"));
  // Must come before the range checks: a NaN compares false with everything and would pass a test
  // such as va <= 0.
  for (double v : {r.va, r.vs, r.vg, r.vaPct, r.vsPct, r.vgPct, r.iaMa, r.heaterPct})
    if (!std::isfinite(v)) return QStringLiteral("Every figure of a recipe must be a number");
  if (r.va <= 0 || r.vs <= 0) return QStringLiteral("The anode and screen voltages must be above 0 V");
  if (r.vg > 0) return QStringLiteral("The grid voltage must be 0 V or below");
  if (r.va > t.vaMaxV) return QStringLiteral("Va %1 V is above the type's %2 V").arg(r.va).arg(t.vaMaxV);
  // A pentode type that states no screen limit is held to its anode limit, as is the second anode
  // of a double triode.
  const double vs2Max = pentode ? t.vsMaxV.value_or(t.vaMaxV) : t.vaMaxV;
  if (r.vs > vs2Max) return QStringLiteral("%1 %2 V is above the type's %3 V").arg(pentode ? QStringLiteral("Vs") : QStringLiteral("Va2")).arg(r.vs).arg(vs2Max);
  for (double p : {r.vaPct, r.vsPct, r.vgPct})
    if (p < 0 || p > 100) return QStringLiteral("The steps must lie from 0 to 100 %");
  if (r.mode == RecipeMode::AtCurrent && !(r.iaMa > 0)) return QStringLiteral("A test at a set current needs the anode current");
  if (r.iaMa < 0) return QStringLiteral("The anode current must not be below 0 mA");
  // Volts times milliamperes over 1000 gives watts: 250 V at 60 mA is 15 W, refused for a 12 W
  // type and accepted at exactly 15 W. Only the centre is reckoned, not the steps around it. A
  // current of 0 skips the check.
  if (r.iaMa > 0 && r.va * r.iaMa / 1000 > t.paMaxW)
    return QStringLiteral("%1 W at the anode is above the type's %2 W").arg(r.va * r.iaMa / 1000).arg(t.paMaxW);
  if (r.heaterPct < 50 || r.heaterPct > 100) return QStringLiteral("The life test's heater must lie from 50 to 100 % of the type's");
  return {};
}

// A pentode recipe at 400 V, 250 V and 60 mA with a grid start of -30 V reads "Va 400 V, Vs 250 V,
// Ia 60 mA (Vg found from -30 V), steps 10/10/10 %".
QString RecipeConditions(const Recipe &r) {
  QString s = QStringLiteral("Va %1 V, %2 %3 V").arg(r.va).arg(r.kind == 2 ? QStringLiteral("Vs") : QStringLiteral("Va2")).arg(r.vs);
  if (r.mode == RecipeMode::AtCurrent)
    s += QStringLiteral(", Ia %1 mA (Vg found from %2 V)").arg(r.iaMa).arg(r.vg);
  else
    s += QStringLiteral(", Vg %1 V").arg(r.vg);
  return s + QStringLiteral(", steps %1/%2/%3 %").arg(r.vaPct).arg(r.vsPct).arg(r.vgPct);
}

// Steps and heater are not compared, so a test run with 5 % steps still matches a recipe of 10 %.
// With the 0.005 window, 250.004 V counts as 250 V and 250.01 V does not.
bool RecipeMatches(const QuickResult &q, const Recipe &r) {
  // The windows keep two decimals; a recipe has no more.
  auto same = [](double a, double b) { return std::abs(a - b) < 0.005; };
  // A single triode's result has no second anode: its judging drops it.
  if (q.kind != r.kind || !same(q.va, r.va) || (q.vs && !same(*q.vs, r.vs))) return false;
  // A grid found from a current and a grid set are different tests, even at the same point.
  const bool atCurrent = q.mode == quicktest::Mode::AtCurrent;
  if (atCurrent != (r.mode == RecipeMode::AtCurrent)) return false;
  return atCurrent ? same(q.nominal1, r.iaMa) : same(q.vg, r.vg);
}

// A stored name is returned as it stands, without looking the recipe up, so tests of a removed
// recipe still belong together. MatchLot uses the result to choose a lot's recipe and each tube's
// test.
QString RecipeOfTest(const TestRecord &t, const TubeType &type) {
  if (!t.recipe.isEmpty()) return t.recipe;
  if (t.quick && t.quick->mode == quicktest::Mode::FixedGrid && AtReference(*t.quick, type)) return DataSheetRecipeName(type);
  return {};
}

// The chosen recipe must be of this type too, since recipes of two types can share the same
// voltages. When a centre was changed after choosing, RecipeMatches fails and the test falls back
// to the data-sheet name or to none.
QString RecipeForKeep(const QuickResult &q, const TubeType &t, const std::optional<Recipe> &chosen) {
  if (chosen && chosen->type.compare(t.name, Qt::CaseInsensitive) == 0 && RecipeMatches(q, *chosen)) return chosen->name;
  if (q.mode == quicktest::Mode::FixedGrid && AtReference(q, t)) return DataSheetRecipeName(t);
  return {};
}

// ---- the library's recipes ----

// Plain SQL that any server takes: no collation of SQLite's own; a name is unique also when
// only its case differs, through the folded key.
std::vector<const char *> RecipeSchemaStep() {
  // The statements run in this order: the index needs the column added before it. tests.recipe
  // holds a name and not a reference, so deleting a recipe leaves the tests untouched.
  return {"CREATE TABLE recipes(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE,"
          " name_key TEXT NOT NULL UNIQUE,"
          " type_id INTEGER NOT NULL REFERENCES types(id) ON DELETE CASCADE,"
          " kind TEXT NOT NULL CHECK(kind IN ('triode','pentode')),"
          " mode TEXT NOT NULL CHECK(mode IN ('fixed-grid','at-current')),"
          " va REAL NOT NULL, vs REAL NOT NULL, vg REAL NOT NULL,"
          " va_pct REAL NOT NULL, vs_pct REAL NOT NULL, vg_pct REAL NOT NULL,"
          " ia_ma REAL NOT NULL, heater_pct REAL NOT NULL)",
          // NULL: kept before recipes, or at conditions of no recipe.
          "ALTER TABLE tests ADD COLUMN recipe TEXT",
          "CREATE INDEX tests_by_recipe ON tests(recipe)"};
}

namespace {

// Lookup and insert must both use this key: "Hot Test" and " hot test " fold to the same one,
// which the unique name_key then refuses a second time.
QString NameKey(const QString &name) { return name.trimmed().toCaseFolded(); }

QString Cause(const QSqlError &e) { return e.databaseText().isEmpty() ? e.text() : e.databaseText(); }

// The false keeps Qt from opening a closed connection here; a query on one then fails.
QSqlDatabase Db(const Library &lib) { return QSqlDatabase::database(lib.connectionName(), false); }

} // namespace

// Data-sheet recipes are built afresh from the types on each call and the stored ones merged in
// behind them. A type name nothing answers to gives an empty list.
std::vector<Recipe> Recipes(const Library *lib, const QString &type) {
  std::vector<TubeType> types = lib ? lib->types() : StarterTypes();
  if (!type.isEmpty())
    std::erase_if(types, [&](const TubeType &t) { return !t.answersTo(type); });
  std::vector<Recipe> own;
  if (lib) {
    QSqlQuery q(Db(*lib));
    q.setForwardOnly(true);
    // The reads below go by column position, so the SELECT list and the value() numbers must
    // change together.
    if (q.exec(QStringLiteral("SELECT r.id, r.name, ty.name, r.kind, r.mode, r.va, r.vs, r.vg, r.va_pct, r.vs_pct,"
                              " r.vg_pct, r.ia_ma, r.heater_pct FROM recipes r JOIN types ty ON ty.id = r.type_id"
                              " ORDER BY r.name"))) {
      while (q.next()) {
        Recipe r;
        r.id = q.value(0).toLongLong();
        r.name = q.value(1).toString();
        r.type = q.value(2).toString();
        r.kind = q.value(3).toString() == QStringLiteral("pentode") ? 2 : 1;
        r.mode = RecipeModeFromName(q.value(4).toString()).value_or(RecipeMode::FixedGrid);
        r.va = q.value(5).toDouble();
        r.vs = q.value(6).toDouble();
        r.vg = q.value(7).toDouble();
        r.vaPct = q.value(8).toDouble();
        r.vsPct = q.value(9).toDouble();
        r.vgPct = q.value(10).toDouble();
        r.iaMa = q.value(11).toDouble();
        r.heaterPct = q.value(12).toDouble();
        own.push_back(r);
      }
    }
  }
  std::vector<Recipe> out;
  // Types keep their own order, and the stored recipes keep the query's order by name within each
  // type.
  for (const TubeType &t : types) {
    out.push_back(DataSheetRecipe(t));
    for (const Recipe &r : own)
      if (r.type == t.name) out.push_back(r);
  }
  return out;
}

std::optional<Recipe> FindRecipe(const Library *lib, const QString &name) {
  const QString key = NameKey(name);
  for (const Recipe &r : Recipes(lib))
    if (NameKey(r.name) == key) return r;
  return std::nullopt;
}

// On success r carries its new id. Its type may already have been changed from an alias to the
// main name even when the recipe is then refused.
bool AddRecipe(Library &lib, Recipe &r, QString *error) {
  auto refuse = [&](const QString &why) {
    if (error) *error = why;
    return false;
  };
  const auto type = lib.findType(r.type);
  if (!type) return refuse(QStringLiteral("The library knows no tube type \"%1\"").arg(r.type));
  r.type = type->name;
  if (const QString f = RecipeFault(r, *type); !f.isEmpty()) return refuse(f);
  // The data-sheet recipes are not rows: their names are checked here, the stored ones by the
  // table's unique key as well (two programs adding one name at once).
  if (const auto other = FindRecipe(&lib, r.name))
    return refuse(QStringLiteral("The name \"%1\" is already the recipe \"%2\"").arg(r.name, other->name));
  QSqlQuery q(Db(lib));
  q.prepare(QStringLiteral("INSERT INTO recipes(name, name_key, type_id, kind, mode, va, vs, vg, va_pct, vs_pct, vg_pct,"
                           " ia_ma, heater_pct) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)"));
  // The values are bound by position and must follow the column list of the INSERT exactly.
  for (const QVariant &v : {QVariant(r.name), QVariant(NameKey(r.name)), QVariant(type->id),
                            QVariant(r.kind == 2 ? QStringLiteral("pentode") : QStringLiteral("triode")),
                            QVariant(RecipeModeName(r.mode)), QVariant(r.va), QVariant(r.vs), QVariant(r.vg),
                            QVariant(r.vaPct), QVariant(r.vsPct), QVariant(r.vgPct), QVariant(r.iaMa), QVariant(r.heaterPct)})
    q.addBindValue(v);
  if (!q.exec()) {
    // The name was free a moment ago, so finding it now means another program added it between the
    // check and the insert. Any other failure reports the database's own cause.
    if (FindRecipe(&lib, r.name)) return refuse(QStringLiteral("The name \"%1\" is already a recipe").arg(r.name));
    return refuse(lib.usageFailure(Cause(q.lastError())));
  }
  r.id = q.lastInsertId().toLongLong();
  return true;
}

bool DeleteRecipe(Library &lib, const QString &name, QString *error) {
  // The name is looked up without regard to case, but the row is deleted by id. A row that has
  // gone in the meantime still counts as removed, as a DELETE that hits nothing is no error.
  const auto r = FindRecipe(&lib, name);
  if (!r || r->dataSheet()) {
    if (error)
      *error = r ? QStringLiteral("A data-sheet recipe cannot be removed") : QStringLiteral("The library holds no recipe \"%1\"").arg(name);
    return false;
  }
  QSqlQuery q(Db(lib));
  q.prepare(QStringLiteral("DELETE FROM recipes WHERE id = ?"));
  q.addBindValue(r->id);
  if (!q.exec()) {
    if (error) *error = lib.usageFailure(Cause(q.lastError()));
    return false;
  }
  return true;
}

// ---- running one ----

QString RecipeRefusal(const Recipe &r, const TubeType &t) {
  using namespace quicktest;
  auto outside = [&](const QString &what) { return QStringLiteral("The recipe \"%1\" cannot be tested: %2").arg(r.name, what); };
  // Goes first so that the bounds below are worked out from finite figures that suit the type.
  if (const QString f = RecipeFault(r, t); !f.isEmpty()) return outside(f);
  struct Check {
    const char *name;
    double centre, percent;
    bool grid;
  };
  const Check checks[3] = {{"Va", r.va, r.vaPct, false}, {r.kind == 2 ? "Vs" : "Va2", r.vs, r.vsPct, false}, {"Vg", r.vg, r.vgPct, true}};
  for (const Check &c : checks) {
    const ColumnLimits b = c.grid ? kGridBounds : kAnodeBounds;
    // The centre and both ends must fit: 250 V with a step of 25 V needs 225 V and 275 V within
    // the bounds as well.
    const double step = StepVolts(c.centre, c.percent, c.grid);
    if (!b.contains(c.centre) || !b.contains(c.centre + step) || !b.contains(c.centre - step))
      return outside(QStringLiteral("%1 %2 V +/- %3 V lies outside the quick test's %4 to %5 V")
                         .arg(QString::fromLatin1(c.name))
                         .arg(c.centre)
                         .arg(step)
                         .arg(b.lo)
                         .arg(b.hi));
  }
  // Applies to a fixed-grid recipe too, whose nominal current RecipeFault lets be 0.
  if (!kNominalBounds.contains(r.iaMa))
    return outside(QStringLiteral("Ia %1 mA lies outside the quick test's %2 to %3 mA").arg(r.iaMa).arg(kNominalBounds.lo).arg(kNominalBounds.hi));
  return {};
}

// The refusal is asked for before anything is written, so a refused recipe leaves the session as
// it was. The recipe's mode and heater percentage are not passed on here; the caller has to take
// them from the recipe.
QString ApplyRecipe(Session &s, const Recipe &r, const TubeType &t) {
  if (const QString why = RecipeRefusal(r, t); !why.isEmpty()) return why;
  SetQuickCentres(s, r.kind, r.va, r.vs, r.vg, r.iaMa);
  // Unlike the data sheet's point, a recipe brings its own steps.
  (r.kind == 2 ? s.dblQTPVaProc : s.dblQTTVa1Proc) = r.vaPct;
  (r.kind == 2 ? s.dblQTPVsProc : s.dblQTTVa2Proc) = r.vsPct;
  (r.kind == 2 ? s.dblQTPVgProc : s.dblQTTVgProc) = r.vgPct;
  return {};
}

} // namespace library
