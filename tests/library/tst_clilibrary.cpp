// SPDX-License-Identifier: GPL-3.0-or-later
// velmor-cli and the tube library against velmor-sim: a quick test at the type's data-sheet
// point kept and listed as JSON with every figure unrounded, a family kept beside it, the
// report and the CSV export; and a library file that cannot be used stops --keep before the
// tube is heated.
#include "RealTime.h"
#include "library/Library.h"
#include "session/Session.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

namespace {

// A folder with a simulated tube on com1 that logs every command.
struct Bench {
  QTemporaryDir dir;
  SimProcess sim;
  QString log;
  // `tau`: the cathode's lag behind its heater, seconds (the simulator's own default: "").
  bool start(const char *tube, const char *wiring, const QString &tau = QStringLiteral("0")) {
    log = dir.filePath(QStringLiteral("sim.log"));
    QStringList args{"--dir", dir.path(), "--port", "1", "--tube", tube, "--wiring", wiring, "--log", log};
    if (!tau.isEmpty()) args << "--heater-tau" << tau;
    return sim.start(args);
  }
  QString path(const QString &n) const { return dir.filePath(n); }
  int commands() const {
    QFile f(log);
    return f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\n')) : 0;
  }
};

// A setup file with an anode family of `curves` grid voltages and its quick test of `kind`.
void WriteSetup(const QString &file, int kind, int curves = 2) {
  Session s;
  s.setup.intMeasType = 2;
  s.SelectMeas();
  s.setup.intVar1Nintv = 4;
  s.setup.intVar2Count = int16_t(curves);
  for (int k = 0; k < curves; ++k) s.setup.dblVar2List[size_t(k)] = -0.5 * (k + 1);
  s.intQTtype = int16_t(kind);
  QVERIFY(s.SaveSetupFile(file).isEmpty());
}

QJsonObject Json(const QString &text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }

} // namespace

class TestCliLibrary : public QObject {
  Q_OBJECT
private slots:
  void keepListReportExport();
  void pentodeAtItsPoint();
  void quickFromTheTypeAlone_data();
  void quickFromTheTypeAlone();
  void unusableLibraryStopsBeforeHeating_data();
  void unusableLibraryStopsBeforeHeating();
  void usage();
};

void TestCliLibrary::keepListReportExport() {
  Bench b;
  QVERIFY2(b.start("12AX7", "double"), qPrintable(b.sim.errorOutput()));
  WriteSetup(b.path("s.vms"), 1);
  const CliRun q = RunCli(b.dir.path(), {"--json", "quick", "s.vms", "--type", "ECC83", "--label", "V1", "--notes",
                                         "Mullard, O'Brien's box", "--reference", "--keep"});
  QVERIFY2(q.exit == 0, qPrintable(q.err));
  const QJsonObject quick = Json(q.out);
  QCOMPARE(quick.value("type").toString(), QStringLiteral("12AX7"));
  QVERIFY(quick.value("verdict").isString());
  QCOMPARE(quick.value("sections").toArray().size(), 2);

  // The family of the same tube, kept beside the quick test.
  WriteSetup(b.path("f.vms"), 1, 10);
  const CliRun t = RunCli(b.dir.path(), {"trace", "f.vms", "--type", "12AX7", "--label", "V1", "--keep"});
  QVERIFY2(t.exit == 0, qPrintable(t.err));

  const CliRun l = RunCli(b.dir.path(), {"--json", "library", "list", "--type", "7025"});
  QVERIFY2(l.exit == 0, qPrintable(l.err));
  const QJsonArray tubes = Json(l.out).value("tubes").toArray();
  QCOMPARE(tubes.size(), 1);
  const QJsonObject tube = tubes[0].toObject();
  QCOMPARE(tube.keys(), (QStringList{"group", "label", "last", "notes", "stock", "tests", "type"}));
  QCOMPARE(tube.value("stock").toString(), QStringLiteral("in"));
  QVERIFY(tube.value("group").isNull()); // no matching has grouped it yet
  QCOMPARE(tube.value("label").toString(), QStringLiteral("V1"));
  QCOMPARE(tube.value("type").toString(), QStringLiteral("12AX7"));
  QCOMPARE(tube.value("notes").toString(), QStringLiteral("Mullard, O'Brien's box"));
  QCOMPARE(tube.value("tests").toInt(), 2);
  const QJsonObject last = tube.value("last").toObject();
  QCOMPARE(last.keys(), (QStringList{"balance", "bench", "kind", "sections", "unbalanced", "va", "verdict", "vg", "vs"}));
  QCOMPARE(last.value("bench").toString(), library::DefaultBench()); // no --bench: the host's name
  QCOMPARE(last.value("kind").toString(), QStringLiteral("quick"));
  QCOMPARE(last.value("va").toDouble(), 250.0);
  QCOMPARE(last.value("vs").toDouble(), 250.0);
  QCOMPARE(last.value("vg").toDouble(), -2.0);
  QCOMPARE(last.value("verdict"), quick.value("verdict"));
  QVERIFY(last.value("balance").isDouble());
  QVERIFY(last.value("unbalanced").isBool());
  const QJsonArray sections = last.value("sections").toArray();
  QCOMPARE(sections.size(), 2);
  for (int k = 0; k < 2; ++k) {
    const QJsonObject s = sections[k].toObject(), m = quick.value("sections").toArray()[k].toObject();
    QCOMPARE(s.keys(), (QStringList{"gm_ma_per_v", "gm_pct", "ia_ma", "ia_pct", "mu", "ra_ohm"}));
    for (const char *key : {"ia_ma", "gm_ma_per_v", "ra_ohm", "mu", "ia_pct", "gm_pct"})
      QCOMPARE(s.value(key).toDouble(), m.value(key).toDouble()); // unrounded, both ways
    QCOMPARE(s.value("gm_pct").toDouble(), s.value("gm_ma_per_v").toDouble() / 1.6 * 100);
  }
  QCOMPARE(RunCli(b.dir.path(), {"--json", "library", "list", "--type", "EL84"}).out.trimmed(), QStringLiteral("{\"tubes\":[]}"));

  const CliRun r = RunCli(b.dir.path(), {"library", "report", "V1", "--pdf", "V1.pdf"});
  QVERIFY2(r.exit == 0, qPrintable(r.err));
  QProcess text;
  text.start(QStringLiteral("pdftotext"), {b.path("V1.pdf"), QStringLiteral("-")});
  if (text.waitForStarted() && text.waitForFinished()) {
    const QString page = QString::fromUtf8(text.readAllStandardOutput());
    QVERIFY2(page.contains("Tube V1") && page.contains("12AX7") && page.contains("Family of curves"), qPrintable(page));
  }
  QFile::remove(QStringLiteral(VELMOR_ARTIFACTS "/library-report.pdf"));
  QFile::copy(b.path("V1.pdf"), QStringLiteral(VELMOR_ARTIFACTS "/library-report.pdf"));
  QProcess::execute(QStringLiteral("pdftoppm"), {"-png", "-r", "100", "-singlefile", b.path("V1.pdf"), QStringLiteral(VELMOR_ARTIFACTS "/library-report")});

  QCOMPARE(RunCli(b.dir.path(), {"library", "report", "V9", "--pdf", "V9.pdf"}).exit, 4);

  // Three more of the type and a matching's quad: the group in the list, the CSV and the report.
  {
    QString error;
    auto lib = library::Library::Open(b.path("velmor-library.sqlite"), &error);
    QVERIFY2(lib, qPrintable(error));
    const auto kept = lib->tests(QStringLiteral("V1"));
    QCOMPARE(kept.size(), size_t(2));
    for (const char *label : {"V2", "V3", "V4", "X1"})
      QVERIFY2(lib->keepQuick(QString::fromLatin1(label), QStringLiteral("12AX7"), {}, *kept[0].quick, kept[0].setupLines,
                              kept[0].at.addSecs(1), &error), qPrintable(error));
    QVERIFY2(lib->setGroups(QStringLiteral("12AX7"), {{"V1", "Q1"}, {"V2", "Q1"}, {"V3", "Q1"}, {"V4", "Q1"}}, &error),
             qPrintable(error));
  }
  const QJsonArray grouped = Json(RunCli(b.dir.path(), {"--json", "library", "list"}).out).value("tubes").toArray();
  QCOMPARE(grouped.size(), 5);
  for (const QJsonValue &v : grouped) {
    const QJsonObject o = v.toObject();
    if (o.value("label").toString() == QStringLiteral("X1")) QVERIFY(o.value("group").isNull());
    else QCOMPARE(o.value("group").toString(), QStringLiteral("Q1"));
  }
  const CliRun listed = RunCli(b.dir.path(), {"library", "list"});
  QVERIFY2(listed.out.startsWith(QStringLiteral("V1\t12AX7\tQ1\t2 tests\t")), qPrintable(listed.out));
  QVERIFY2(listed.out.contains(QStringLiteral("\nX1\t12AX7\t-\t1 test\t")), qPrintable(listed.out));

  QVERIFY2(RunCli(b.dir.path(), {"library", "report", "V3", "--pdf", "V3.pdf"}).exit == 0, "report V3");
  QProcess v3;
  v3.start(QStringLiteral("pdftotext"), {b.path("V3.pdf"), QStringLiteral("-")});
  if (v3.waitForStarted() && v3.waitForFinished()) {
    const QString page = QString::fromUtf8(v3.readAllStandardOutput());
    QVERIFY2(page.contains(QStringLiteral("matched quad Q1 with V1, V2, V4")), qPrintable(page));
  }

  // The CSV: a row per kept test, its figures those the list's JSON holds, to the digits measured.
  QCOMPARE(RunCli(b.dir.path(), {"library", "export", "--csv", "all.csv"}).exit, 0);
  QFile csv(b.path("all.csv"));
  QVERIFY(csv.open(QIODevice::ReadOnly));
  QStringList rows = QString::fromUtf8(csv.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  const QStringList header = rows.takeFirst().split(QLatin1Char(','));
  QCOMPARE(rows.size(), 6); // V1's quick test and family, one test of each other tube
  auto column = [&](const QString &row, const char *name) {
    // The notes hold a comma in quotes: columns counted from the end are safe.
    const QStringList cells = row.split(QLatin1Char(','));
    return cells[cells.size() - header.size() + header.indexOf(QString::fromLatin1(name))];
  };
  QVERIFY(rows[0].startsWith(QStringLiteral("V1,12AX7,Q1,\"Mullard, O'Brien's box\",1,")));
  QCOMPARE(column(rows[0], "kind"), QStringLiteral("quick"));
  QCOMPARE(column(rows[1], "kind"), QStringLiteral("family"));
  QCOMPARE(column(rows[1], "points"), QStringLiteral("50")); // ten curves of five points
  QCOMPARE(column(rows[0], "va"), QStringLiteral("250"));
  QCOMPARE(column(rows[0], "va2"), QStringLiteral("250"));
  QCOMPARE(column(rows[0], "vg"), QStringLiteral("-2"));
  QCOMPARE(column(rows[0], "verdict"), last.value("verdict").toString());
  for (int k = 0; k < 2; ++k) {
    const QJsonObject m = sections[k].toObject();
    const QByteArray n = QByteArray::number(k + 1);
    auto near = [&](const QByteArray &name, const char *key, double digits) {
      const QString cell = column(rows[0], name.constData());
      const double want = m.value(QString::fromLatin1(key)).toDouble();
      QVERIFY2(std::abs(cell.toDouble() - want) <= std::abs(want) * digits, qPrintable(name + " " + cell.toUtf8()));
    };
    near("ia" + n + "_ma", "ia_ma", 1e-4);
    near("gm" + n + "_ma_per_v", "gm_ma_per_v", 1e-4);
    near("ra" + n + "_ohm", "ra_ohm", 1e-4);
    near("mu" + n, "mu", 1e-4);
    QCOMPARE(column(rows[0], ("gm" + n + "_pct").constData()), QString::number(m.value("gm_pct").toDouble(), 'f', 1));
  }
  QCOMPARE(column(rows[5], "group"), QString());
  QVERIFY(rows[5].startsWith(QStringLiteral("X1,12AX7,,")));
}

void TestCliLibrary::pentodeAtItsPoint() {
  Bench b;
  QVERIFY2(b.start("EL84", "pentode"), qPrintable(b.sim.errorOutput()));
  WriteSetup(b.path("s.vms"), 1); // a triode test in the file: --reference takes the type's kind
  const CliRun q = RunCli(b.dir.path(), {"quick", "s.vms", "--type", "6BQ5", "--label", "P", "--reference", "--keep"});
  QVERIFY2(q.exit == 0, qPrintable(q.err));
  QVERIFY2(q.out.contains("of the data sheet: Ia "), qPrintable(q.out));
  const QJsonObject last = Json(RunCli(b.dir.path(), {"--json", "library", "list"}).out)
                               .value("tubes").toArray()[0].toObject().value("last").toObject();
  QCOMPARE(last.value("vs").toDouble(), 250.0);
  QCOMPARE(last.value("vg").toDouble(), -7.3);
  QVERIFY(last.value("balance").isNull());
  const QJsonArray sections = last.value("sections").toArray();
  QCOMPARE(sections.size(), 1);
  QVERIFY(sections[0].toObject().value("is_ma").isDouble());

  // The setup file's own quick-test values are not the data sheet's: figures, no verdict.
  const CliRun off = RunCli(b.dir.path(), {"--json", "quick", "s.vms", "--pentode", "--type", "EL84", "--label", "P", "--keep"});
  QVERIFY2(off.exit == 0, qPrintable(off.err));
  QVERIFY(Json(off.out).value("verdict").isNull());
  const QJsonObject tube = Json(RunCli(b.dir.path(), {"--json", "library", "list"}).out).value("tubes").toArray()[0].toObject();
  QCOMPARE(tube.value("tests").toInt(), 2);
  QVERIFY(tube.value("last").toObject().value("verdict").isNull());
  QVERIFY(tube.value("last").toObject().value("sections").toArray()[0].toObject().value("gm_pct").isNull());
}

void TestCliLibrary::quickFromTheTypeAlone_data() {
  QTest::addColumn<QString>("type");
  QTest::addColumn<QString>("wiring");
  QTest::addColumn<QString>("kind");
  QTest::addColumn<double>("vg");
  QTest::newRow("12AX7") << QStringLiteral("12AX7") << QStringLiteral("double") << QStringLiteral("triode") << -2.0;
  QTest::newRow("EL84") << QStringLiteral("EL84") << QStringLiteral("pentode") << QStringLiteral("pentode") << -7.3;
}

void TestCliLibrary::quickFromTheTypeAlone() {
  // A new user's first test: no setup file, a simulated tube whose cathode lags its heater as
  // the simulator's does by default, the heater ramp, the wait for the cathode, the test at the
  // data sheet's point, kept.
  QFETCH(QString, type);
  QFETCH(QString, wiring);
  QFETCH(QString, kind);
  QFETCH(double, vg);
  Bench b;
  QVERIFY2(b.start(qPrintable(type), qPrintable(wiring), QString()), qPrintable(b.sim.errorOutput()));
  const CliRun q = RunCli(b.dir.path(), {"--json", "quick", "--type", type, "--label", "N1", "--keep"});
  QVERIFY2(q.exit == 0, qPrintable(q.err));
  QVERIFY2(q.err.contains(QStringLiteral(", settled\n")), qPrintable(q.err));
  const QJsonObject o = Json(q.out);
  QCOMPARE(o.value("kind").toString(), kind);
  QCOMPARE(o.value("type").toString(), type);
  QVERIFY(std::abs(o.value("sections").toArray()[0].toObject().value("va").toDouble() - 250) < 5); // as measured
  const double iaPct = o.value("sections").toArray()[0].toObject().value("ia_pct").toDouble();
  QVERIFY2(iaPct > 80 && iaPct < 120, qPrintable(q.out)); // a warm cathode, not a cooling one
  if (type == QStringLiteral("12AX7")) QCOMPARE(o.value("verdict").toString(), QStringLiteral("good"));
  QCOMPARE(o.value("mode").toString(), QStringLiteral("fixed-grid"));
  for (const QJsonValue &sec : o.value("sections").toArray()) QCOMPARE(sec.toObject().value("vg").toDouble(), vg);
  QVERIFY(!o.contains("life"));
  const QJsonObject last = Json(RunCli(b.dir.path(), {"--json", "library", "list"}).out)
                               .value("tubes").toArray()[0].toObject().value("last").toObject();
  QCOMPARE(last.value("vg").toDouble(), vg);
  QCOMPARE(last.value("verdict"), o.value("verdict"));

  // On the wire after the ramp: the settings, the test's first point read until it settled,
  // the end command; then the test itself.
  QFile f(b.log);
  QVERIFY(f.open(QIODevice::ReadOnly));
  const QStringList log = QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  QVERIFY(log.size() > 17);
  QVERIFY(log[12].startsWith(QStringLiteral("00")));
  int k = 13;
  while (k < log.size() && log[k] == log[13]) ++k;
  QVERIFY2(k - 13 >= 3, qPrintable(log.join(' ')));
  QCOMPARE(log[k], QStringLiteral("300000000000000000"));
  QVERIFY(log[k + 1].startsWith(QStringLiteral("00")));
  QCOMPARE(log[k + 2], log[13]); // the test's first point is the one the warm-up read
}

void TestCliLibrary::unusableLibraryStopsBeforeHeating_data() {
  QTest::addColumn<QByteArray>("content");
  QTest::addColumn<QString>("why");
  QTest::newRow("not a library") << QByteArray("a spreadsheet, really\n") << QStringLiteral("not a Velmor library");
  QTest::newRow("read-only") << QByteArray() << QStringLiteral("read-only");
}

void TestCliLibrary::unusableLibraryStopsBeforeHeating() {
  QFETCH(QByteArray, content);
  QFETCH(QString, why);
  Bench b;
  QVERIFY2(b.start("12AX7", "double"), qPrintable(b.sim.errorOutput()));
  WriteSetup(b.path("s.vms"), 1);
  const QString lib = b.path("velmor-library.sqlite");
  QFile f(lib);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(content);
  f.close();
  if (content.isEmpty()) QVERIFY(QFile::setPermissions(lib, QFileDevice::ReadOwner));
  for (const QStringList &cmd : {QStringList{"quick", "s.vms", "--type", "12AX7", "--label", "X", "--keep"},
                                 QStringList{"trace", "s.vms", "--type", "12AX7", "--label", "X", "--keep"}}) {
    const CliRun r = RunCli(b.dir.path(), cmd);
    QCOMPARE(r.exit, 3);
    QVERIFY2(r.err.contains(why) && r.err.contains("velmor-library.sqlite"), qPrintable(r.err));
    QCOMPARE(b.commands(), 0); // nothing sent: the tube was never heated
  }
  QVERIFY(f.open(QIODevice::ReadOnly));
  QCOMPARE(f.readAll(), content);
}

void TestCliLibrary::usage() {
  QTemporaryDir dir;
  for (const QStringList &args : {QStringList{"library"}, QStringList{"library", "show"}, QStringList{"library", "report", "X"},
                                  QStringList{"library", "export"}, QStringList{"quick", "s.vms", "--keep", "--label", "X"},
                                  QStringList{"quick", "s.vms", "--type", "12AX7", "--keep"},
                                  QStringList{"trace", "s.vms", "--type", "12AX7", "--label", "X", "--reference"},
                                  QStringList{"quick", "s.vms", "--life-heater", "80"},
                                  QStringList{"quick", "s.vms", "--life", "--life-heater", "40"},
                                  QStringList{"quick", "s.vms", "--life", "--life-heater", "x"}})
    QCOMPARE(RunCli(dir.path(), args).exit, 2);
  QCOMPARE(RunCli(dir.path(), {"library", "--help"}).exit, 0);
  // Looking into a folder without a library makes none.
  const CliRun l = RunCli(dir.path(), {"--json", "library", "list"});
  QCOMPARE(l.exit, 0);
  QCOMPARE(l.out, QStringLiteral("{\"tubes\":[]}\n"));
  QCOMPARE(RunCli(dir.path(), {"library", "report", "A", "--pdf", "a.pdf"}).exit, 4);
  QVERIFY(!QFile::exists(dir.filePath("velmor-library.sqlite")));
}

QTEST_MAIN(TestCliLibrary)
#include "tst_clilibrary.moc"
