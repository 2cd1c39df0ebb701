// SPDX-License-Identifier: GPL-3.0-or-later
// velmor-cli with the library on a PostgreSQL server of the test's own, against velmor-sim:
// --library and VELMOR_LIBRARY (the option wins), the bench kept with each test, a keep while
// the server is stopped (spooled, exit 0, the sentence on standard error), library sync while
// it is away and after it returns, and library copy from a bench's file.
#include "Backends.h"
#include "RealTime.h"
#include "session/Session.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

class TestCliShared : public QObject {
  Q_OBJECT
  Backends m_backends;
  QTemporaryDir m_config;
private slots:
  void initTestCase() { qputenv("VELMOR_SPOOL", m_config.filePath(QStringLiteral("spool.sqlite")).toUtf8()); }
  void keepOnTheServerAndWhileItIsAway();
  void copyFromABenchFile();
  void usage_data();
  void usage();
};

namespace {
void WriteSetup(const QString &file) {
  Session s;
  s.setup.intMeasType = 2;
  s.SelectMeas();
  s.intQTtype = 1;
  QVERIFY(s.SaveSetupFile(file).isEmpty());
}
QJsonObject Json(const QString &text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }
} // namespace

void TestCliShared::keepOnTheServerAndWhileItIsAway() {
  const QString shop = m_backends.fresh(QStringLiteral("postgresql"), QStringLiteral("shop"));
  QVERIFY2(!shop.isEmpty(), qPrintable(m_backends.error()));
  QTemporaryDir dir;
  SimProcess sim;
  QVERIFY2(sim.start({"--dir", dir.path(), "--port", "1", "--tube", "12AX7", "--wiring", "double", "--heater-tau", "0"}),
           qPrintable(sim.errorOutput()));
  WriteSetup(dir.filePath(QStringLiteral("s.vms")));
  const QStringList quick{"quick", "s.vms", "--type", "12AX7", "--reference", "--keep", "--label"};

  CliRun r = RunCli(dir.path(), QStringList{"--library", shop, "--bench", "bench 2"} + quick + QStringList{"V1"});
  QVERIFY2(r.exit == 0, qPrintable(r.err));
  QVERIFY2(!r.err.contains(QStringLiteral("kept on this bench")), qPrintable(r.err));
  // VELMOR_LIBRARY names the server; --library names a file instead, and wins.
  qputenv("VELMOR_LIBRARY", shop.toUtf8());
  r = RunCli(dir.path(), {"--json", "library", "list"});
  QVERIFY2(r.exit == 0, qPrintable(r.err));
  const QJsonArray tubes = Json(r.out).value("tubes").toArray();
  QCOMPARE(tubes.size(), 1);
  QCOMPARE(tubes[0].toObject().value("label").toString(), QStringLiteral("V1"));
  QCOMPARE(tubes[0].toObject().value("last").toObject().value("bench").toString(), QStringLiteral("bench 2"));
  r = RunCli(dir.path(), {"--library", "own.sqlite", "--json", "library", "list"});
  QCOMPARE(r.out.trimmed(), QStringLiteral("{\"tubes\":[]}"));

  // The server stops: the keep is spooled, the command still succeeds and says so.
  QVERIFY(m_backends.server()->stop());
  r = RunCli(dir.path(), quick + QStringList{"V2"});
  QVERIFY2(r.exit == 0, qPrintable(r.err));
  const QString shown = shop; // no password in it
  QVERIFY2(r.err.contains(QStringLiteral("kept on this bench; will be sent to %1 when it answers").arg(shown)), qPrintable(r.err));
  r = RunCli(dir.path(), {"--json", "library", "sync"});
  QCOMPARE(r.exit, 1);
  QCOMPARE(Json(r.out), QJsonObject({{"sent", 0}, {"left", 1}}));
  r = RunCli(dir.path(), {"--json", "library", "list"});
  QVERIFY2(r.exit != 0 && r.err.contains(QStringLiteral("does not answer")), qPrintable(r.err));

  QString error;
  QVERIFY2(m_backends.server()->restart(&error), qPrintable(error));
  r = RunCli(dir.path(), {"--json", "library", "sync"});
  QVERIFY2(r.exit == 0, qPrintable(r.err));
  QCOMPARE(Json(r.out), QJsonObject({{"sent", 1}, {"left", 0}}));
  r = RunCli(dir.path(), {"library", "sync"});
  QCOMPARE(r.exit, 0);
  QCOMPARE(r.out, QStringLiteral("0 tests sent to %1, 0 left\n").arg(shown));
  r = RunCli(dir.path(), {"--json", "library", "list"});
  const QJsonArray after = Json(r.out).value("tubes").toArray();
  QCOMPARE(after.size(), 2);
  QCOMPARE(after[1].toObject().value("tests").toInt(), 1);
  // Matching, group names and the export work on the server as on a file.
  r = RunCli(dir.path(), {"--json", "match", "--type", "12AX7", "--pairs", "--label-groups"});
  QVERIFY2(r.exit == 0, qPrintable(r.err));
  QCOMPARE(Json(r.out).value("groups").toArray().size(), 1);
  r = RunCli(dir.path(), {"--json", "library", "list"});
  QCOMPARE(Json(r.out).value("tubes").toArray()[0].toObject().value("group").toString(), QStringLiteral("P1"));
  r = RunCli(dir.path(), {"library", "export", "--csv", "shop.csv"});
  QVERIFY2(r.exit == 0, qPrintable(r.err));
  QFile csv(dir.filePath(QStringLiteral("shop.csv")));
  QVERIFY(csv.open(QIODevice::ReadOnly));
  QCOMPARE(csv.readAll().count("\r\n"), 3); // the header and a row per test
  qunsetenv("VELMOR_LIBRARY");
}

void TestCliShared::copyFromABenchFile() {
  const QString shop = m_backends.fresh(QStringLiteral("postgresql"), QStringLiteral("copy"));
  QVERIFY2(!shop.isEmpty(), qPrintable(m_backends.error()));
  QTemporaryDir dir;
  SimProcess sim;
  QVERIFY2(sim.start({"--dir", dir.path(), "--port", "1", "--tube", "EL84", "--wiring", "pentode", "--heater-tau", "0"}),
           qPrintable(sim.errorOutput()));
  Session s;
  s.setup.intMeasType = 2;
  s.SelectMeas();
  s.intQTtype = 2;
  QVERIFY(s.SaveSetupFile(dir.filePath(QStringLiteral("p.vms"))).isEmpty());
  CliRun r = RunCli(dir.path(), {"quick", "p.vms", "--type", "EL84", "--reference", "--keep", "--label", "P1"});
  QVERIFY2(r.exit == 0, qPrintable(r.err));
  r = RunCli(dir.path(), {"--json", "library", "copy", "--from", "velmor-library.sqlite", "--to", shop});
  QVERIFY2(r.exit == 0, qPrintable(r.err));
  QCOMPARE(Json(r.out), QJsonObject({{"types", 0}, {"recipes", 0}, {"tubes", 1}, {"tests", 1}, {"skipped", 0}}));
  r = RunCli(dir.path(), {"library", "copy", "--from", "velmor-library.sqlite", "--to", shop});
  QVERIFY2(r.exit == 0, qPrintable(r.err));
  QCOMPARE(r.out, QStringLiteral("Copied 0 types, 0 recipes, 0 tubes and 0 tests; 0 left out\n"));
  const CliRun here = RunCli(dir.path(), {"--json", "library", "list"});
  const CliRun there = RunCli(dir.path(), {"--library", shop, "--json", "library", "list"});
  QCOMPARE(there.out, here.out);
}

void TestCliShared::usage_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<int>("exit");
  QTest::addColumn<QString>("err");
  QTest::newRow("sync of a file") << QStringList{"library", "sync"} << 2 << "this one is a file";
  QTest::newRow("copy without --to") << QStringList{"library", "copy", "--from", "a.sqlite"} << 2 << "--from LOCATION --to LOCATION";
  QTest::newRow("copy from nothing") << QStringList{"library", "copy", "--from", "none.sqlite", "--to", "b.sqlite"} << 3 << "no library";
  QTest::newRow("empty bench") << QStringList{"--bench", " ", "library", "list"} << 2 << "--bench takes a name";
  QTest::newRow("bad URI") << QStringList{"--library", "postgresql://u@h:99999/x", "library", "list"} << 3 << "port";
  QTest::newRow("no database") << QStringList{"--library", "postgresql://u@h/", "library", "list"} << 3 << "names no database";
}

void TestCliShared::usage() {
  QFETCH(QStringList, args);
  QFETCH(int, exit);
  QFETCH(QString, err);
  QTemporaryDir dir;
  const CliRun r = RunCli(dir.path(), args);
  QCOMPARE(r.exit, exit);
  QVERIFY2(r.err.contains(err), qPrintable(r.err));
}

QTEST_GUILESS_MAIN(TestCliShared)
#include "tst_clishared.moc"
