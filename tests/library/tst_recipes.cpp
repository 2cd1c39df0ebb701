// SPDX-License-Identifier: GPL-3.0-or-later
// Test recipes and a tube's history in the library: the data-sheet recipe of every type and the
// recipes a user adds (and those refused), the recipe a kept test records (and the one a test
// kept before recipes belongs to, through a file of the older schema), the history of one
// recipe with its "worn" verdict and its threshold, and a matching that compares one recipe.
#include "library/History.h"
#include "library/MatchLot.h"
#include "library/Recipe.h"
#include "OldSchema.h"
#include "session/Session.h"

#include <QJsonArray>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

using namespace library;

namespace {

// A fixed time in UTC, so the ISO text that HistoryJson gives can be compared as a literal; the
// tests add seconds or days to it to set the order of a tube's tests.
const QDateTime kWhen = QDateTime(QDate(2026, 6, 1), QTime(9, 0), Qt::UTC);
const QStringList kSetup = {QStringLiteral(" 19500         dblVheat")};

// A double triode's quick test at Va 250 V, Vg `vg`, section 1 with the figures given.
QuickResult Triode(double ia, std::optional<double> gm, double vg = -2, double va = 250) {
  // No recipe name is part of the result: a test gets one from the recipe argument of keepQuick,
  // from TestRecord::recipe, or from its point through RecipeOfTest.
  QuickResult q;
  q.kind = 1;
  q.va = va;
  // vs follows va, as UserRecipe does too, so a result at another anode voltage still meets a
  // recipe whose two voltages are equal.
  q.vs = va;
  q.vg = vg;
  // The same 10 % steps a Recipe has when none are set, as the RecipeConditions text of the added
  // EL34 recipe shows; with other steps the result would no longer be a run of the recipe.
  q.vaPct = q.vsPct = q.vgPct = 10;
  // Both sections carry the same ia and gm, so a check does not depend on which section is read.
  // An empty gm makes a test whose gm was not found.
  q.sections = {QuickSection{ia, std::nullopt, gm, {}, {}, {}, {}}, QuickSection{ia, std::nullopt, gm, {}, {}, {}, {}}};
  return q;
}

// Mode, steps and life-test heater stay at the defaults of Recipe. The 1.2 mA keeps the anode
// power low, 0.24 W at 200 V, so the recipe passes the 12AX7's 1 W limit unless a test changes it
// on purpose.
Recipe UserRecipe(const QString &name, const QString &type, double va, double vg) {
  Recipe r;
  r.name = name;
  r.type = type;
  r.kind = 1;
  r.va = r.vs = va;
  r.vg = vg;
  r.iaMa = 1.2;
  return r;
}

} // namespace

// Makes Recipe known to Qt's meta-type system, through which the "recipe" column of
// refusedRecipes_data hands its values to QFETCH. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(library::Recipe)

class TestRecipes : public QObject {
  Q_OBJECT
  QTemporaryDir m_dir;
  // The files lie in one directory that lives as long as the test object, so the same name opens
  // the same file again, with what was stored before. QVERIFY cannot be used in a function that
  // returns a value; a failure is therefore printed and null returned, and the caller has to check
  // the pointer.
  std::unique_ptr<Library> open(const char *name) {
    QString error;
    auto lib = Library::Open(m_dir.filePath(QString::fromLatin1(name)), &error);
    if (!lib) qWarning("%s", qPrintable(error));
    return lib;
  }

private slots:
  void dataSheetRecipes();
  void addedRecipes();
  // QTest calls the slot ending in _data first and then runs the slot of the same name once for
  // each row.
  void refusedRecipes_data();
  void refusedRecipes();
  void recipeOfAKeptTest();
  void testsKeptBeforeRecipes();
  void appliedToTheQuickTest();
  void history_data();
  void history();
  void historyFromTheLibrary();
  void wornThreshold();
  void matchingComparesOneRecipe();
};

void TestRecipes::dataSheetRecipes() {
  // Without a library: one a type of the starter set, named after it, at its sheet's point.
  const auto all = Recipes(nullptr);
  QCOMPARE(all.size(), StarterTypes().size());
  // 6BQ5 is another name of the EL84: the type filter accepts an alias, and the recipe found bears
  // the main name.
  const auto el84 = Recipes(nullptr, QStringLiteral("6BQ5"));
  QCOMPARE(el84.size(), size_t(1));
  const Recipe &r = el84[0];
  QCOMPARE(r.name, QStringLiteral("EL84 data sheet"));
  QVERIFY(r.dataSheet());
  QCOMPARE(r.kind, 2);
  QCOMPARE(r.mode, RecipeMode::FixedGrid);
  QCOMPARE(r.va, 250.0);
  QCOMPARE(r.vs, 250.0);
  QCOMPARE(r.vg, -7.3);
  QCOMPARE(r.iaMa, 48.0);
  QCOMPARE(r.heaterPct, 90.0);
  QCOMPARE(RecipeConditions(r), QStringLiteral("Va 250 V, Vs 250 V, Vg -7.3 V, steps 10/10/10 %"));
  // A double triode's second section runs at the first's anode voltage.
  const auto ecc = FindRecipe(nullptr, QStringLiteral("12ax7 DATA SHEET"));
  // The name was given in other letter case, so this also shows that FindRecipe ignores case.
  QVERIFY(ecc);
  QCOMPARE(ecc->vs, 250.0);
  QCOMPARE(ecc->kind, 1);
}

void TestRecipes::addedRecipes() {
  auto lib = open("added.sqlite");
  QVERIFY(lib);
  Recipe r;
  r.name = QStringLiteral("EL34 at 400 V, 60 mA");
  r.type = QStringLiteral("6CA7"); // an alias: the recipe takes the main name
  r.kind = 2;
  // At a set current, vg is only the value the search for the grid voltage starts from, as the
  // conditions text below says. 400 V at 60 mA is 24 W at the anode, which the type must allow for
  // the recipe to be taken.
  r.mode = RecipeMode::AtCurrent;
  r.va = 400;
  r.vs = 250;
  r.vg = -30;
  r.iaMa = 60;
  r.heaterPct = 85;
  QString error;
  QVERIFY2(AddRecipe(*lib, r, &error), qPrintable(error));
  // AddRecipe writes back into its argument: the id it was stored under and the type's main name.
  // The whole-value comparison with el34[1] further down relies on both.
  QVERIFY(r.id > 0);
  QCOMPARE(r.type, QStringLiteral("EL34"));
  Recipe low = UserRecipe(QStringLiteral("12AX7 low"), QStringLiteral("12AX7"), 100, -1);
  QVERIFY2(AddRecipe(*lib, low, &error), qPrintable(error));

  // Read back value for value, after the type's data-sheet recipe.
  const auto el34 = Recipes(lib.get(), QStringLiteral("EL34"));
  QCOMPARE(el34.size(), size_t(2));
  QCOMPARE(el34[0].name, QStringLiteral("EL34 data sheet"));
  QCOMPARE(el34[1], r);
  QCOMPARE(RecipeConditions(el34[1]), QStringLiteral("Va 400 V, Vs 250 V, Ia 60 mA (Vg found from -30 V), steps 10/10/10 %"));
  // One data-sheet recipe for each type of the library, plus the two added above.
  QCOMPARE(Recipes(lib.get()).size(), lib->types().size() + 2);
  QCOMPARE(FindRecipe(lib.get(), QStringLiteral("el34 AT 400 v, 60 ma"))->id, r.id);

  // Gone again; a data-sheet recipe cannot go.
  QVERIFY2(DeleteRecipe(*lib, QStringLiteral("12AX7 low"), &error), qPrintable(error));
  QVERIFY(!FindRecipe(lib.get(), QStringLiteral("12AX7 low")));
  QVERIFY(!DeleteRecipe(*lib, QStringLiteral("EL34 data sheet"), &error));
  QCOMPARE(error, QStringLiteral("A data-sheet recipe cannot be removed"));
  // A name that no recipe has is an error as well, not a silent success.
  QVERIFY(!DeleteRecipe(*lib, QStringLiteral("nothing"), &error));
}

void TestRecipes::refusedRecipes_data() {
  QTest::addColumn<Recipe>("recipe");
  QTest::addColumn<QString>("error");
  // The base of the rows is a valid recipe. Each row spoils one thing in it, so the message
  // expected can come from that one rule.
  Recipe r = UserRecipe(QStringLiteral("mine"), QStringLiteral("12AX7"), 200, -1.5);
  // Works on a copy, so a change made for one row does not reach the next.
  auto with = [&](auto change) {
    Recipe x = r;
    change(x);
    return x;
  };
  // The recipe "kept" is stored by refusedRecipes before it tries the row. Names that differ only
  // in case count as the same, and the message quotes both spellings.
  QTest::newRow("taken, another case") << with([](Recipe &x) { x.name = QStringLiteral("KEPT"); })
                                       << "The name \"KEPT\" is already the recipe \"kept\"";
  QTest::newRow("a data sheet's name") << with([](Recipe &x) { x.name = QStringLiteral("EL84 Data Sheet"); })
                                       << "The name \"EL84 Data Sheet\" is already the recipe \"EL84 data sheet\"";
  // A name of spaces only counts as none.
  QTest::newRow("no name") << with([](Recipe &x) { x.name = QStringLiteral("  "); }) << "A recipe needs a name";
  QTest::newRow("unknown type") << with([](Recipe &x) { x.type = QStringLiteral("XYZ99"); })
                                << "The library knows no tube type \"XYZ99\"";
  QTest::newRow("pentode test of a triode") << with([](Recipe &x) { x.kind = 2; }) << "A 12AX7 is tested with the triode test";
  // 400 V at the base's 1.2 mA is only 0.48 W, so it is the voltage limit that refuses this one
  // and not the dissipation.
  QTest::newRow("beyond the anode limit") << with([](Recipe &x) { x.va = 400; }) << "Va 400 V is above the type's 330 V";
  QTest::newRow("grid above 0 V") << with([](Recipe &x) { x.vg = 0.5; }) << "The grid voltage must be 0 V or below";
  QTest::newRow("step above 100 %") << with([](Recipe &x) { x.vgPct = 120; }) << "The steps must lie from 0 to 100 %";
  QTest::newRow("at a current, none given") << with([](Recipe &x) {
    x.mode = RecipeMode::AtCurrent;
    x.iaMa = 0;
  }) << "A test at a set current needs the anode current";
  // 200 V times 6 mA gives 1.2 W, while 200 V itself is within the 330 V limit.
  QTest::newRow("beyond the dissipation") << with([](Recipe &x) { x.iaMa = 6; }) << "1.2 W at the anode is above the type's 1 W";
  QTest::newRow("heater too low") << with([](Recipe &x) { x.heaterPct = 40; })
                                  << "The life test's heater must lie from 50 to 100 % of the type's";
  // Each ordered comparison with NaN is false, so a check of the form "above the limit" would let
  // it pass; it needs a check of its own.
  QTest::newRow("not a number") << with([](Recipe &x) { x.vs = std::nan(""); }) << "Every figure of a recipe must be a number";
}

void TestRecipes::refusedRecipes() {
  QFETCH(Recipe, recipe);
  QFETCH(QString, error);
  auto lib = open("refused.sqlite");
  QVERIFY(lib);
  QString e;
  // All rows share one file, so only the first row run adds "kept" and the later ones find it. A
  // row run alone still gets it.
  if (!FindRecipe(lib.get(), QStringLiteral("kept"))) {
    Recipe kept = UserRecipe(QStringLiteral("kept"), QStringLiteral("12AX7"), 150, -1);
    QVERIFY2(AddRecipe(*lib, kept, &e), qPrintable(e));
  }
  // The count is taken after "kept" is in, so an equal count at the end shows that the refused
  // recipe left nothing in the file.
  const size_t before = Recipes(lib.get()).size();
  QVERIFY(!AddRecipe(*lib, recipe, &e));
  QCOMPARE(e, error);
  QCOMPARE(Recipes(lib.get()).size(), before);
}

void TestRecipes::recipeOfAKeptTest() {
  auto lib = open("kept.sqlite");
  QVERIFY(lib);
  const TubeType type = *lib->findType(QStringLiteral("12AX7"));
  Recipe low = UserRecipe(QStringLiteral("low anode"), QStringLiteral("12AX7"), 100, -1);
  QString error;
  QVERIFY(AddRecipe(*lib, low, &error));
  struct Case {
    const char *name;
    QuickResult q;
    std::optional<Recipe> chosen;
    QString recipe;
  };
  // The chosen recipe's name is kept only if the result lies at its point. Otherwise the data
  // sheet's recipe is tried, and failing that the name is empty. With "low" (100 V, -1 V) chosen,
  // 100 V and -1.5 V fits neither, while 250 V and -2 V gives the data sheet's name although "low"
  // was chosen.
  const Case cases[] = {
      {"run as the chosen recipe", Triode(1, 1.6, -1, 100), low, low.name},
      {"the chosen recipe, its centres changed", Triode(1, 1.6, -1.5, 100), low, {}},
      {"at the sheet's point, the recipe chosen another", Triode(1, 1.6), low, QStringLiteral("12AX7 data sheet")},
      {"at the sheet's point, none chosen", Triode(1, 1.6), std::nullopt, QStringLiteral("12AX7 data sheet")},
      {"elsewhere, none chosen", Triode(1, 1.6, -1.5), std::nullopt, {}},
  };
  for (const Case &c : cases) QCOMPARE(RecipeForKeep(c.q, type, c.chosen), c.recipe);
  // A single triode, judged: its result keeps no second anode, and is still the recipe's.
  const TubeType j6 = *lib->findType(QStringLiteral("6J5"));
  Recipe j6low = DataSheetRecipe(j6);
  j6low.name = QStringLiteral("6J5 at 150 V");
  j6low.va = j6low.vs = 150;
  j6low.vg = -3;
  QuickResult single = Triode(5, 2, -3, 150);
  // Triode set vs to 150 V and Evaluate clears it for this type, while the recipe still has vs 150
  // V. RecipeForKeep must not take the missing value for a difference.
  Evaluate(single, j6, {});
  QVERIFY(!single.vs);
  QCOMPARE(RecipeForKeep(single, j6, j6low), j6low.name);

  // The name goes into the file and comes back with the test; none stays none.
  QVERIFY(lib->keepQuick(QStringLiteral("V1"), type.name, {}, Triode(1, 1.6, -1, 100), kSetup, kWhen, &error, low.name));
  // One second later, so that the order of the two tests is certain when they are read back by
  // index.
  QVERIFY(lib->keepQuick(QStringLiteral("V1"), type.name, {}, Triode(1, 1.6, -1.5), kSetup, kWhen.addSecs(1), &error));
  const auto tests = lib->tests(QStringLiteral("V1"));
  QCOMPARE(tests.size(), size_t(2));
  QCOMPARE(tests[0].recipe, low.name);
  QCOMPARE(RecipeOfTest(tests[0], type), low.name);
  QCOMPARE(tests[1].recipe, QString());
  // No name was recorded, and -1.5 V is not the data sheet's grid voltage, so RecipeOfTest has
  // nothing to derive a name from.
  QCOMPARE(RecipeOfTest(tests[1], type), QString());
  // The recipe's removal leaves the tests' record of it.
  QVERIFY(DeleteRecipe(*lib, low.name, &error));
  QCOMPARE(lib->tests(QStringLiteral("V1"))[0].recipe, low.name);
}

void TestRecipes::testsKeptBeforeRecipes() {
  const QString path = m_dir.filePath(QStringLiteral("v3.sqlite"));
  QString error;
  {
    // The inner block closes the library before UndoSchemaTo changes the same file through its
    // path.
    auto lib = Library::Open(path, &error);
    QVERIFY2(lib, qPrintable(error));
    QVERIFY(lib->keepQuick(QStringLiteral("old"), QStringLiteral("12AX7"), {}, Triode(1.1, 1.6), kSetup, kWhen, &error));
    QVERIFY(lib->keepQuick(QStringLiteral("old"), QStringLiteral("12AX7"), {}, Triode(1.0, 1.5, -1.5), kSetup, kWhen.addSecs(60), &error));
  }
  // The file as the schema before recipes left it.
  QCOMPARE(UndoSchemaTo(path, 3), QString());

  // Opening the file again has to bring the older schema up to date with its tests intact.
  auto lib = Library::Open(path, &error);
  QVERIFY2(lib, qPrintable(error));
  const TubeType type = *lib->findType(QStringLiteral("12AX7"));
  const auto tests = lib->tests(QStringLiteral("old"));
  QCOMPARE(tests.size(), size_t(2));
  // At the reference point: the data-sheet recipe; elsewhere: none.
  QCOMPARE(RecipeOfTest(tests[0], type), QStringLiteral("12AX7 data sheet"));
  QCOMPARE(RecipeOfTest(tests[1], type), QString());
  // Shows that the upgraded file can also store recipes, not only be read.
  Recipe r = UserRecipe(QStringLiteral("new"), QStringLiteral("12AX7"), 100, -1);
  QVERIFY2(AddRecipe(*lib, r, &error), qPrintable(error));
}

void TestRecipes::appliedToTheQuickTest() {
  const TubeType el84 = *StarterType(QStringLiteral("EL84"));
  Recipe r = DataSheetRecipe(el84);
  r.name = QStringLiteral("EL84 low screen");
  // Screen voltage and grid step are moved away from the data sheet's 250 V and 10 %, so the
  // checks below can tell this recipe's values from those of the sheet.
  r.vs = 200;
  r.vgPct = 20;
  Session s;
  // ApplyRecipe returns an empty string when it has set the session, and the message otherwise.
  QCOMPARE(ApplyRecipe(s, r, el84), QString());
  QCOMPARE(s.intQTtype, int16_t(2));
  QCOMPARE(s.dblQTPVa, 250.0);
  QCOMPARE(s.dblQTPVs, 200.0);
  QCOMPARE(s.dblQTPVg, -7.3);
  QCOMPARE(s.dblQTPVgProc, 20.0);
  QCOMPARE(s.dblQTPIaNom, 48.0);

  // Beyond the quick test's 300 V: refused, nothing set.
  Recipe deep = r;
  // The centre is within the range, but the step is not: 20 % of 48 V is 9.6 V, so the test would
  // reach -57.6 V, past the -50 V end.
  deep.vg = -48;
  QCOMPARE(ApplyRecipe(s, deep, el84),
           QStringLiteral("The recipe \"EL84 low screen\" cannot be tested: Vg -48 V +/- 9.6 V lies outside the quick test's -50 to 0 V"));
  // Still the grid voltage of the first recipe: the range is checked before the session is
  // written.
  QCOMPARE(s.dblQTPVg, -7.3);
}

void TestRecipes::history_data() {
  QTest::addColumn<QList<double>>("gms"); // section 1's gm of the recipe's tests, oldest first
  QTest::addColumn<double>("wornAbove");
  QTest::addColumn<QList<double>>("gmPct");
  QTest::addColumn<bool>("worn");
  // 1.5 of 2.0 is 75 %, a fall of 25 %, which is more than the 20 % allowed.
  QTest::newRow("falling past 20 %") << QList<double>{2.0, 1.8, 1.5} << 20.0 << QList<double>{100, 90, 75} << true;
  // 1.6 of 2.0 is a fall of just 20 %: the fall has to exceed the threshold, not reach it.
  QTest::newRow("exactly the threshold") << QList<double>{2.0, 1.6} << 20.0 << QList<double>{100, 80} << false;
  // The verdict compares the last test with the first; the dip to 60 % between them does not
  // count.
  QTest::newRow("a fall, then back") << QList<double>{2.0, 1.2, 1.9} << 20.0 << QList<double>{100, 60, 95} << false;
  QTest::newRow("a stricter threshold") << QList<double>{2.0, 1.8} << 5.0 << QList<double>{100, 90} << true;
  // A single test is its own reference, so it stands at 100 % and has no change to judge.
  QTest::newRow("one test") << QList<double>{1.0} << 20.0 << QList<double>{100} << false;
}

void TestRecipes::history() {
  QFETCH(QList<double>, gms);
  QFETCH(double, wornAbove);
  QFETCH(QList<double>, gmPct);
  QFETCH(bool, worn);
  const TubeType type = *StarterType(QStringLiteral("12AX7"));
  std::vector<TestRecord> tests;
  for (int i = 0; i < gms.size(); ++i) {
    TestRecord t;
    t.at = kWhen.addDays(i * 30);
    // The current falls in step with gm, for example 0.75 mA at a gm of 1.5 after 2.0, so one
    // column of percentages serves for both figures below.
    t.quick = Triode(1.0 * gms[i] / gms[0], gms[i]);
    t.recipe = QStringLiteral("mine");
    tests.push_back(t);
    // Between them, a test of the data sheet's recipe and a family: neither enters.
    TestRecord other;
    other.at = t.at.addSecs(60);
    // It has no recipe name but lies at the data sheet's point, so it counts as a test of that
    // recipe. Its 9 mA and gm of 9 would show in the percentages if it got into the history of
    // "mine".
    other.quick = Triode(9, 9);
    tests.push_back(other);
    TestRecord family;
    family.at = t.at.addSecs(90);
    family.kind = TestKind::Family;
    family.family = FamilyResult{};
    tests.push_back(family);
  }
  const TubeHistory h = HistoryOf(QStringLiteral("V1"), tests, type, QStringLiteral("mine"), wornAbove);
  QCOMPARE(h.tests.size(), size_t(gms.size()));
  for (int i = 0; i < gms.size(); ++i) {
    QCOMPARE(h.tests[size_t(i)].at, kWhen.addDays(i * 30));
    QVERIFY(std::abs(*h.tests[size_t(i)].gmPctOfFirst - gmPct[i]) < 1e-9);
    QVERIFY(std::abs(*h.tests[size_t(i)].iaPctOfFirst - gmPct[i]) < 1e-9);
  }
  QCOMPARE(h.worn, worn);
  // A change needs two tests; with one, the value stays empty instead of being 0.
  QCOMPARE(h.gmChangePct.has_value(), gms.size() > 1);
  if (h.gmChangePct) QVERIFY(std::abs(*h.gmChangePct - (gmPct.back() - 100)) < 1e-9);
  // Each recipe is named once however many rounds were added, and the family tests add none.
  QCOMPARE(RecipesTested(tests, type), (QStringList{QStringLiteral("mine"), QStringLiteral("12AX7 data sheet")}));
  // The last record is a family, which has no recipe, so the data sheet's test just before it
  // decides.
  QCOMPARE(LatestRecipe(tests, type), QStringLiteral("12AX7 data sheet"));
}

void TestRecipes::historyFromTheLibrary() {
  auto lib = open("history.sqlite");
  QVERIFY(lib);
  QString error;
  const TubeType type = *lib->findType(QStringLiteral("12AX7"));
  QVERIFY(lib->keepQuick(QStringLiteral("H"), type.name, {}, Triode(1.2, 1.6), kSetup, kWhen, &error));
  QuickResult noGm = Triode(1.0, std::nullopt);
  QVERIFY(lib->keepQuick(QStringLiteral("H"), type.name, {}, noGm, kSetup, kWhen.addDays(1), &error));
  const TubeHistory h = HistoryOf(QStringLiteral("H"), lib->tests(QStringLiteral("H")), type, QStringLiteral("12AX7 data sheet"), 20);
  const QJsonObject j = HistoryJson(h);
  // QJsonObject gives its keys sorted, and the full list is compared, so a key added or renamed in
  // HistoryJson fails here.
  QCOMPARE(j.keys(), (QStringList{"label", "recipe", "tests", "worn"}));
  QCOMPARE(j.value("label").toString(), QStringLiteral("H"));
  QCOMPARE(j.value("recipe").toString(), QStringLiteral("12AX7 data sheet"));
  QCOMPARE(j.value("worn").toBool(), false); // no gm, no wear to tell
  const QJsonArray tests = j.value("tests").toArray();
  QCOMPARE(tests.size(), 2);
  const QJsonObject first = tests[0].toObject(), second = tests[1].toObject();
  QCOMPARE(first.keys(), (QStringList{"gm_ma_per_v", "gm_pct_of_first", "ia_ma", "ia_pct_of_first", "time"}));
  QCOMPARE(first.value("time").toString(), QStringLiteral("2026-06-01T09:00:00.000Z"));
  QCOMPARE(first.value("ia_ma").toDouble(), 1.2);
  QCOMPARE(first.value("gm_ma_per_v").toDouble(), 1.6);
  QCOMPARE(first.value("gm_pct_of_first").toDouble(), 100.0);
  // isNull is false for a key that is absent, so the key must be there with a null value.
  QVERIFY(second.value("gm_ma_per_v").isNull());
  QVERIFY(second.value("gm_pct_of_first").isNull());
  // 1.0 mA after 1.2 mA is about 83.3 %: the current's share is given even when gm is missing.
  QVERIFY(std::abs(second.value("ia_pct_of_first").toDouble() - 100.0 / 1.2) < 1e-9);
}

void TestRecipes::wornThreshold() {
  auto lib = open("worn.sqlite");
  QVERIFY(lib);
  // The value of a new library, in which none has been set.
  QCOMPARE(WornThreshold(*lib), 20.0);
  QString error;
  QVERIFY2(SetWornThreshold(*lib, 12.5, &error), qPrintable(error));
  QCOMPARE(WornThreshold(*lib), 12.5);
  QVERIFY2(SetWornThreshold(*lib, 15, &error), qPrintable(error)); // replaced, not added
  QCOMPARE(WornThreshold(*lib), 15.0);
  for (double bad : {-1.0, 101.0, std::nan("")}) {
    QVERIFY(!SetWornThreshold(*lib, bad, &error));
    QCOMPARE(error, QStringLiteral("The worn threshold must be a number from 0 to 100 %"));
  }
  // The refused values, NaN among them, have not replaced the 15 % stored before.
  QCOMPARE(WornThreshold(*lib), 15.0);
  // The other thresholds are left as they were.
  QCOMPARE(lib->thresholds(), Thresholds{});
}

void TestRecipes::matchingComparesOneRecipe() {
  auto lib = open("match.sqlite");
  QVERIFY(lib);
  QString error;
  Recipe low = UserRecipe(QStringLiteral("low"), QStringLiteral("12AX7"), 100, -1);
  QVERIFY(AddRecipe(*lib, low, &error));
  // A and B: the sheet's recipe, then the low one. C: the sheet's only. D: the low one only.
  auto keep = [&](const char *label, QuickResult q, int second, const QString &recipe = {}) {
    // A QVERIFY that fails here leaves only the lambda; the test is marked as failed, but the
    // calls after it still run.
    QVERIFY(lib->keepQuick(QString::fromLatin1(label), QStringLiteral("12AX7"), {}, q, kSetup, kWhen.addSecs(second), &error, recipe));
  };
  // The tests of the low recipe have about half the current of the sheet's, so the ia found in the
  // lot tells which test of a tube was taken.
  keep("A", Triode(1.0, 1.6), 0);
  keep("A", Triode(0.5, 1.1, -1, 100), 10, low.name);
  keep("B", Triode(1.02, 1.6), 0);
  keep("B", Triode(0.51, 1.1, -1, 100), 10, low.name);
  keep("C", Triode(1.01, 1.6), 0);
  keep("D", Triode(0.505, 1.1, -1, 100), 10, low.name);

  struct Case {
    const char *name;
    QString recipe;
    QString used;
    QStringList compared; // labels whose figures are those of the recipe
    double iaOfA;
  };
  // With no recipe asked, the one that is the latest test of most tubes is used: "low" for A, B
  // and D against the data sheet's for C alone.
  const Case cases[] = {
      {"the sheet's, asked", QStringLiteral("12ax7 data sheet"), QStringLiteral("12AX7 data sheet"), {"A", "B", "C"}, 1.0},
      {"the low one, asked", QStringLiteral("low"), QStringLiteral("low"), {"A", "B", "D"}, 0.5},
      {"most tubes' latest: the low one", {}, QStringLiteral("low"), {"A", "B", "D"}, 0.5},
  };
  for (const Case &c : cases) {
    QString used;
    const auto lot = MatchLot(*lib, QStringLiteral("12AX7"), &error, false, c.recipe, &used);
    QVERIFY2(lot, qPrintable(error));
    QCOMPARE(used, c.used);
    // MatchLot leaves no tube out: the one without a test of the recipe is still in the lot, and
    // it is Match that excludes it, with a reason.
    QCOMPARE(lot->size(), size_t(4));
    QCOMPARE(lot->front().sections[0].ia, c.iaOfA);
    const match::Result r = match::Match(*lot, match::Options{});
    QStringList left;
    for (const auto &e : r.excluded) {
      QCOMPARE(e.reason, match::Reason::OtherConditions);
      left << e.label;
    }
    // Taking the compared labels from all four gives those expected to be left out: C when "low"
    // is used, D when the data sheet's recipe is.
    QStringList all{"A", "B", "C", "D"};
    for (const QString &l : c.compared) all.removeAll(l);
    QCOMPARE(left, all); // the tube without a test of the recipe is left out, and said why
  }
}

// Supplies main(). The .moc include after it is needed because the Q_OBJECT class is declared in
// this source file and not in a header.
QTEST_MAIN(TestRecipes)
#include "tst_recipes.moc"
