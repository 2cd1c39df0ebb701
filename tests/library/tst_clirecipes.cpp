// SPDX-License-Identifier: GPL-3.0-or-later
// velmor-cli's recipes and a tube's history against velmor-sim: the recipes listed (also before
// there is a library), one added and refused, a recipe at a set current run and kept under
// its name; and a tube tested three times under one recipe, each time with less
// emission, whose history falls and ends "worn", while a test of another recipe stays out.
#include "RealTime.h"
#include "session/Session.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

namespace {

// A folder with a simulated double triode on com1 that logs every command; its cathode
// follows the heater at once.
struct Bench {
  QTemporaryDir dir;
  SimProcess sim;
  QString log;
  bool start() {
    log = dir.filePath(QStringLiteral("sim.log"));
    return sim.start({"--dir", dir.path(), "--port", "1", "--tube", "12AX7", "--wiring", "double", "--log", log,
                      "--heater-tau", "0"});
  }
  QString path(const QString &n) const { return dir.filePath(n); }
  int commands() const {
    QFile f(log);
    return f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\n')) : 0;
  }
};

// A setup file that heats the tube with `heaterV`: a cathode heated below its rating gives
// less emission, as a worn one does at its rated heater.
void WriteSetup(const QString &file, double heaterV) {
  Session s;
  s.setup.intMeasType = 0;
  s.SelectMeas();
  s.setup.dblConst2 = heaterV;
  s.intQTtype = 1;
  QVERIFY(s.SaveSetupFile(file).isEmpty());
}

QJsonObject Json(const QString &text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }

const QString kLow = QStringLiteral("12AX7 at 200 V");

// The program's message is one of the lines on standard error (Qt may add its own).
bool Says(const CliRun &r, const QString &line) { return r.err.split(QLatin1Char('\n')).contains(line); }

} // namespace

class TestCliRecipes : public QObject {
  Q_OBJECT
private slots:
  void listedAddedRefused();
  void atCurrentRecipe();
  void historyOfAWearingTube();
  void usage_data();
  void usage();
};

void TestCliRecipes::listedAddedRefused() {
  QTemporaryDir dir;
  // Before there is a library: the starter set's data-sheet recipes, and no file made.
  const CliRun none = RunCli(dir.path(), {"library", "recipes", "--type", "ECC83"});
  QVERIFY2(none.exit == 0, qPrintable(none.err));
  QCOMPARE(none.out, QStringLiteral("12AX7 data sheet\t12AX7\ttriode\tVa 250 V, Va2 250 V, Vg -2 V, steps 10/10/10 %\tlife test heater 90 %\n"));
  QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("velmor-library.sqlite"))));

  const CliRun add = RunCli(dir.path(), {"library", "recipes", "add", "EL34 at 400 V, 60 mA", "--type", "6CA7", "--mode",
                                         "at-current", "--va", "400", "--ia", "60", "--heater-pct", "85"});
  QVERIFY2(add.exit == 0, qPrintable(add.err));
  const CliRun again = RunCli(dir.path(), {"library", "recipes", "add", "el34 at 400 v, 60 ma", "--type", "EL34", "--va", "250",
                                           "--vg", "-20"});
  QCOMPARE(again.exit, 4);
  QVERIFY2(Says(again, QStringLiteral("The name \"el34 at 400 v, 60 ma\" is already the recipe \"EL34 at 400 V, 60 mA\"")), qPrintable(again.err));
  const CliRun beyond = RunCli(dir.path(), {"library", "recipes", "add", "too high", "--type", "EL34", "--va", "900", "--vg", "-20"});
  QCOMPARE(beyond.exit, 4);
  QVERIFY2(Says(beyond, QStringLiteral("Va 900 V is above the type's 800 V")), qPrintable(beyond.err));

  const CliRun list = RunCli(dir.path(), {"--json", "library", "recipes", "--type", "EL34"});
  QVERIFY2(list.exit == 0, qPrintable(list.err));
  const QJsonArray recipes = Json(list.out).value("recipes").toArray();
  QCOMPARE(recipes.size(), 2);
  QCOMPARE(recipes[0].toObject().value("name").toString(), QStringLiteral("EL34 data sheet"));
  QCOMPARE(recipes[0].toObject().value("data_sheet").toBool(), true);
  const QJsonObject mine = recipes[1].toObject();
  QCOMPARE(mine.keys(), (QStringList{"data_sheet", "heater_pct", "ia_ma", "kind", "mode", "name", "type", "va", "va_pct", "vg",
                                     "vg_pct", "vs", "vs_pct"}));
  QCOMPARE(mine.value("name").toString(), QStringLiteral("EL34 at 400 V, 60 mA"));
  QCOMPARE(mine.value("type").toString(), QStringLiteral("EL34"));
  QCOMPARE(mine.value("kind").toString(), QStringLiteral("pentode"));
  QCOMPARE(mine.value("mode").toString(), QStringLiteral("at-current"));
  QCOMPARE(mine.value("va").toDouble(), 400.0);
  QCOMPARE(mine.value("vs").toDouble(), 250.0); // the data sheet's where not given
  QCOMPARE(mine.value("vg").toDouble(), -13.5);
  QCOMPARE(mine.value("ia_ma").toDouble(), 60.0);
  QCOMPARE(mine.value("heater_pct").toDouble(), 85.0);
  QCOMPARE(mine.value("data_sheet").toBool(), false);

  QCOMPARE(RunCli(dir.path(), {"library", "recipes", "remove", "EL34 data sheet"}).exit, 4);
  QCOMPARE(RunCli(dir.path(), {"library", "recipes", "remove", "EL34 at 400 V, 60 mA"}).exit, 0);
  QCOMPARE(Json(RunCli(dir.path(), {"--json", "library", "recipes", "--type", "EL34"}).out).value("recipes").toArray().size(), 1);
}

void TestCliRecipes::atCurrentRecipe() {
  Bench b;
  QVERIFY2(b.start(), qPrintable(b.sim.errorOutput()));
  QCOMPARE(RunCli(b.dir.path(), {"library", "recipes", "add", "12AX7 at 1 mA", "--type", "12AX7", "--mode", "at-current", "--va",
                                 "250", "--ia", "1"})
               .exit,
           0);
  // A recipe that sets its grid does not take a search for one.
  const CliRun mixed = RunCli(b.dir.path(), {"quick", "--recipe", "12AX7 data sheet", "--at-current", "--warmup", "0"});
  QCOMPARE(mixed.exit, 2);
  QCOMPARE(b.commands(), 0);

  const CliRun q = RunCli(b.dir.path(), {"--json", "quick", "--recipe", "12AX7 at 1 mA", "--label", "C1", "--keep", "--warmup", "0"});
  QVERIFY2(q.exit == 0, qPrintable(q.err));
  const QJsonObject o = Json(q.out);
  QCOMPARE(o.value("mode").toString(), QStringLiteral("at-current"));
  QCOMPARE(o.value("recipe").toString(), QStringLiteral("12AX7 at 1 mA"));
  const QJsonObject first = o.value("sections").toArray()[0].toObject();
  QVERIFY2(first.value("vg").toDouble() < 0 && std::abs(first.value("ia_ma").toDouble() - 1) < 0.1, qPrintable(q.out));
  // Kept under the recipe, not under the data sheet's that shares its anode voltage.
  const CliRun h = RunCli(b.dir.path(), {"--json", "library", "history", "C1"});
  QVERIFY2(h.exit == 0, qPrintable(h.err));
  QCOMPARE(Json(h.out).value("recipe").toString(), QStringLiteral("12AX7 at 1 mA"));
  QCOMPARE(Json(h.out).value("tests").toArray().size(), 1);
}

void TestCliRecipes::historyOfAWearingTube() {
  Bench b;
  QVERIFY2(b.start(), qPrintable(b.sim.errorOutput()));
  const CliRun add = RunCli(b.dir.path(), {"library", "recipes", "add", kLow, "--type", "ECC83", "--va", "200", "--vg", "-1.5"});
  QVERIFY2(add.exit == 0, qPrintable(add.err));
  // Three tests under the recipe, the emission lower each time; a test of the data sheet's
  // recipe between them.
  const double heaters[3] = {6.3, 5.2, 4.6};
  for (int k = 0; k < 3; ++k) {
    const QString setup = QStringLiteral("h%1.vms").arg(k);
    WriteSetup(b.path(setup), heaters[k]);
    const CliRun q = RunCli(b.dir.path(), {"--json", "quick", setup, "--recipe", kLow, "--label", "W1", "--keep", "--warmup", "0"});
    QVERIFY2(q.exit == 0, qPrintable(q.err));
    const QJsonObject o = Json(q.out);
    QCOMPARE(o.value("recipe").toString(), kLow);
    QVERIFY(std::abs(o.value("sections").toArray()[0].toObject().value("va").toDouble() - 200) < 5);
    if (k == 1) {
      const CliRun sheet = RunCli(b.dir.path(), {"quick", "--recipe", "12AX7 data sheet", "--label", "W1", "--keep", "--warmup", "0"});
      QVERIFY2(sheet.exit == 0, qPrintable(sheet.err));
    }
  }

  const CliRun h = RunCli(b.dir.path(), {"--json", "library", "history", "W1", "--recipe", kLow});
  QVERIFY2(h.exit == 0, qPrintable(h.err));
  const QJsonObject j = Json(h.out);
  QCOMPARE(j.keys(), (QStringList{"label", "recipe", "tests", "worn"}));
  QCOMPARE(j.value("label").toString(), QStringLiteral("W1"));
  QCOMPARE(j.value("recipe").toString(), kLow);
  const QJsonArray tests = j.value("tests").toArray();
  QCOMPARE(tests.size(), 3);
  double lastGm = 101, lastTime = 0;
  for (const QJsonValue &v : tests) {
    const QJsonObject t = v.toObject();
    QCOMPARE(t.keys(), (QStringList{"gm_ma_per_v", "gm_pct_of_first", "ia_ma", "ia_pct_of_first", "time"}));
    const double gm = t.value("gm_pct_of_first").toDouble();
    QVERIFY2(gm < lastGm, qPrintable(h.out)); // oldest first, each weaker
    lastGm = gm;
    const double at = double(QDateTime::fromString(t.value("time").toString(), Qt::ISODateWithMs).toMSecsSinceEpoch());
    QVERIFY(at >= lastTime);
    lastTime = at;
    QVERIFY(std::abs(t.value("gm_pct_of_first").toDouble() -
                     t.value("gm_ma_per_v").toDouble() / tests[0].toObject().value("gm_ma_per_v").toDouble() * 100) < 1e-9);
  }
  QCOMPARE(tests[0].toObject().value("ia_pct_of_first").toDouble(), 100.0);
  QVERIFY2(lastGm < 80, qPrintable(h.out));
  QCOMPARE(j.value("worn").toBool(), true);

  // Without --recipe: the recipe of the latest test, the same history.
  const CliRun latest = RunCli(b.dir.path(), {"--json", "library", "history", "W1"});
  QVERIFY2(latest.exit == 0, qPrintable(latest.err));
  QCOMPARE(latest.out, h.out);
  // The data sheet's recipe: its one test, which no wear can show.
  const CliRun sheet = RunCli(b.dir.path(), {"--json", "library", "history", "W1", "--recipe", "12ax7 DATA sheet"});
  QVERIFY2(sheet.exit == 0, qPrintable(sheet.err));
  QCOMPARE(Json(sheet.out).value("recipe").toString(), QStringLiteral("12AX7 data sheet"));
  QCOMPARE(Json(sheet.out).value("tests").toArray().size(), 1);
  QCOMPARE(Json(sheet.out).value("worn").toBool(), false);

  const CliRun text = RunCli(b.dir.path(), {"library", "history", "W1", "--recipe", kLow});
  QVERIFY2(text.exit == 0, qPrintable(text.err));
  qInfo().noquote() << text.out; // the figures, for a person reading the log
  const QStringList lines = text.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  QCOMPARE(lines.size(), 6);
  QCOMPARE(lines[0], QStringLiteral("W1, recipe 12AX7 at 200 V"));
  QVERIFY2(lines[4].startsWith(QStringLiteral("since the first test: Ia -")), qPrintable(text.out));
  QCOMPARE(lines[5], QStringLiteral("worn"));
}

void TestCliRecipes::usage_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<int>("exit");
  QTest::addColumn<QString>("err");
  QTest::newRow("history of no tube") << QStringList{"library", "history", "X9"} << 4 << "The library holds no tube \"X9\"";
  QTest::newRow("history without a label") << QStringList{"library", "history"} << 2 << "";
  QTest::newRow("add without --vg") << QStringList{"library", "recipes", "add", "r", "--type", "12AX7", "--va", "200"} << 2 << "";
  QTest::newRow("add, unknown mode")
      << QStringList{"library", "recipes", "add", "r", "--type", "12AX7", "--va", "200", "--mode", "fast"} << 2 << "";
  QTest::newRow("quick, unknown recipe") << QStringList{"quick", "--recipe", "nothing"} << 4
                                         << "The library holds no recipe \"nothing\"";
  QTest::newRow("quick, recipe of another type") << QStringList{"quick", "--recipe", "EL84 data sheet", "--type", "12AX7"} << 4
                                                 << "The recipe \"EL84 data sheet\" is for the EL84, not the 12AX7";
  QTest::newRow("recipe and reference") << QStringList{"quick", "--recipe", "EL84 data sheet", "--reference"} << 2 << "";
  QTest::newRow("match, unknown recipe") << QStringList{"match", "--type", "12AX7", "--pairs", "--recipe", "nothing"} << 4
                                         << "";
}

void TestCliRecipes::usage() {
  QFETCH(QStringList, args);
  QFETCH(int, exit);
  QFETCH(QString, err);
  QTemporaryDir dir;
  const CliRun r = RunCli(dir.path(), args);
  QCOMPARE(r.exit, exit);
  if (!err.isEmpty()) QVERIFY2(Says(r, err), qPrintable(r.err));
  QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("velmor-library.sqlite")))); // asking makes no library
}

QTEST_MAIN(TestCliRecipes)
#include "tst_clirecipes.moc"
