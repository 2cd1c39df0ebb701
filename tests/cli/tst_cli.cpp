// SPDX-License-Identifier: GPL-3.0-or-later
// velmor-cli against velmor-sim over a pty: the same bytes on the wire and the same files as the
// window program, an orderly stop on Ctrl+C, and refusals before anything is sent.
#include "Fixture.h"
#include "RealTime.h"
#include "ScriptedUi.h"
#include "gui/FrmSaveData.h"
#include "gui/Form1.h"
#include "session/Session.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>

#ifndef VELMOR_CLI_EXE
#error VELMOR_CLI_EXE must name the velmor-cli executable
#endif

namespace {
const QString kEnd = QStringLiteral("300000000000000000");
const QString kHeaterOff = QStringLiteral("400000000000000000");

QByteArray Bytes(const QString &file) {
  QFile f(file);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
QStringList Log(const QString &file) {
  return QString::fromLatin1(Bytes(file)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A fresh folder with a simulated 12AX7 on com1 that logs every command.
struct Bench {
  QTemporaryDir dir;
  SimProcess sim;
  QString log;
  bool start(const QStringList &extra = {}) {
    log = dir.filePath(QStringLiteral("sim.log"));
    return sim.start(QStringList{"--dir", dir.path(), "--port", "1", "--tube", "12AX7", "--wiring",
                                 "triode", "--heater-tau", "0", "--log", log} + extra);
  }
  QString path(const QString &n) const { return dir.filePath(n); }
};

// A setup file as the window program writes it: an anode family, by default two grid
// voltages of 5 points.
void WriteSetup(Form1 &f, ScriptedUi &ui, const QString &file, const QString &grids = QStringLiteral("-1 -2"),
                const QString &intervals = QStringLiteral("4")) {
  f.cboMeasType->setCurrentIndex(2);
  TypeAndEnter(f.txtVar2, grids);
  TypeAndEnter(f.txtMeasNintv, intervals);
  ui.fileNames.push_back(file);
  f.cmdSaveSetup_Click();
}

} // namespace

class TestCli : public QObject {
  Q_OBJECT
private slots:
  void traceWritesWhatTheWindowSaves();
  void fitNamesEachKindsParameters();
  void interruptedRunEndsSafely_data();
  void interruptedRunEndsSafely();
  void refusedBeforeAnythingIsSent_data();
  void refusedBeforeAnythingIsSent();
  void usageErrors();
};

void TestCli::traceWritesWhatTheWindowSaves() {
  // The window program: setup file, heater on, measure, and its three data files.
  Bench win;
  QVERIFY2(win.start(), qPrintable(win.sim.errorOutput()));
  const QString oldCwd = QDir::currentPath();
  QDir::setCurrent(win.dir.path());
  {
    ScriptedUi ui;
    Form1 f;
    WriteSetup(f, ui, win.path("family.vms"));
    f.cmdMeasStart_Click();
    QCOMPARE(f.session().intMeasStat, kReady);
    f.cmdMeasStart_Click();
    QCOMPARE(f.session().intMeasStat, kReady);
    ui.fileNames = {win.path("w-matrix.vmd"), win.path("w-block.vmd"), win.path("w.csv")};
    f.SaveMeasMX();
    f.cmdSave_Click();
    f.frmSaveData()->cmdSaveBlock->click();
    f.cmdSave_Click();
    f.frmSaveData()->cmdSaveCsv->click();
    QVERIFY2(ui.warnings().isEmpty(), qPrintable(ui.texts().join(" | ")));
  }
  QDir::setCurrent(oldCwd);

  // velmor-cli, with that setup file, against a fresh instrument.
  Bench cli;
  QVERIFY2(cli.start(), qPrintable(cli.sim.errorOutput()));
  const CliRun r = RunCli(cli.dir.path(), {"trace", win.path("family.vms"), "--matrix", "m.vmd",
                                           "--block", "b.vmd", "--csv", "c.csv", "--warmup", "0"});
  QVERIFY2(r.exit == 0, qPrintable(r.err));
  QCOMPARE(Bytes(cli.path("m.vmd")), Bytes(win.path("w-matrix.vmd")));
  QCOMPARE(Bytes(cli.path("b.vmd")), Bytes(win.path("w-block.vmd")));
  QCOMPARE(Bytes(cli.path("c.csv")), Bytes(win.path("w.csv")));
  // On the wire, without the wait for the cathode: the window's commands for "Heater on!" and
  // "Measure Curve", byte for byte, then the heater off.
  QCOMPARE(Log(cli.log), Log(win.log) + QStringList{kHeaterOff});
}

void TestCli::fitNamesEachKindsParameters() {
  Bench b;
  QVERIFY2(b.start(), qPrintable(b.sim.errorOutput()));
  {
    ScriptedUi ui;
    Form1 f;
    WriteSetup(f, ui, b.path("family.vms"), QStringLiteral("0 -0.5 -1 -1.5 -2"), QStringLiteral("20"));
  }
  const CliRun r = RunCli(b.dir.path(), {"trace", "family.vms", "--matrix", "m.vmd"});
  QVERIFY2(r.exit == 0, qPrintable(r.err));

  // The family fits with each triode kind, and the JSON names each kind's own parameters.
  const struct {
    const char *kind;
    QStringList params;
  } kinds[] = {{"koren-triode", {"EX", "KG1", "KP", "KVB", "MU"}},
               {"cohen-helie-triode", {"EX", "KG1", "KP", "KVB", "KVB2", "MU", "VCT"}}};
  for (const auto &k : kinds) {
    const CliRun fit = RunCli(b.dir.path(), {"--json", "fit", "m.vmd", "--kind", k.kind});
    QVERIFY2(fit.exit == 0, qPrintable(fit.err));
    const QJsonObject o = QJsonDocument::fromJson(fit.out.toUtf8()).object();
    QCOMPARE(o.value("kind").toString(), QString::fromLatin1(k.kind));
    QCOMPARE(o.value("params").toObject().keys(), k.params);
  }
}

void TestCli::interruptedRunEndsSafely_data() {
  QTest::addColumn<int>("commandsBeforeStop");
  QTest::addColumn<bool>("measuring");
  QTest::addColumn<QString>("warmup");
  // ping and settings, then three ramp steps / the whole ramp, settings and a few points /
  // the whole ramp, settings and the first reading of the warm-up
  QTest::newRow("ramp") << 5 << false << QStringLiteral("auto");
  QTest::newRow("trace") << 16 << true << QStringLiteral("0");
  QTest::newRow("warm-up") << 14 << true << QStringLiteral("auto");
}

void TestCli::interruptedRunEndsSafely() {
  QFETCH(int, commandsBeforeStop);
  QFETCH(bool, measuring);
  QFETCH(QString, warmup);
  Bench b;
  QVERIFY2(b.start({"--timing", "9600"}), qPrintable(b.sim.errorOutput()));
  {
    ScriptedUi ui;
    const QString oldCwd = QDir::currentPath();
    QDir::setCurrent(b.dir.path());
    Form1 f;
    f.cboMeasType->setCurrentIndex(2);
    TypeAndEnter(f.txtVar2, QStringLiteral("-1 -2 -3"));
    TypeAndEnter(f.txtMeasNintv, QStringLiteral("50"));
    ui.fileNames.push_back(b.path("long.vms"));
    f.cmdSaveSetup_Click();
    QDir::setCurrent(oldCwd);
  }
  QProcess p;
  p.setWorkingDirectory(b.dir.path());
  p.start(QStringLiteral(VELMOR_CLI_EXE), {"trace", "long.vms", "--csv", "out.csv", "--matrix", "out.vmd", "--warmup", warmup});
  QVERIFY(p.waitForStarted());
  QElapsedTimer t;
  t.start();
  while (Log(b.log).size() < commandsBeforeStop && t.elapsed() < 40000) QTest::qWait(50);
  QVERIFY(Log(b.log).size() >= commandsBeforeStop);
  ::kill(static_cast<pid_t>(p.processId()), SIGINT);
  QTest::qWait(30);
  ::kill(static_cast<pid_t>(p.processId()), SIGINT); // a second Ctrl+C skips nothing
  QVERIFY(p.waitForFinished(30000));
  QCOMPARE(p.exitCode(), 130);
  const QStringList log = Log(b.log);
  QCOMPARE(log.last(), kHeaterOff);
  if (measuring) QCOMPARE(log[log.size() - 2], kEnd);
  else QVERIFY(!log.contains(kEnd));
  if (QByteArray(QTest::currentDataTag()) == "warm-up") {
    // Stopped between two readings: no point of the run went out.
    QVERIFY2(log.size() <= 17, qPrintable(log.join(' ')));
    QVERIFY(log[12].startsWith(QStringLiteral("00")) && log[13].startsWith(QStringLiteral("10")));
    QCOMPARE(log.filter(QRegularExpression(QStringLiteral("^00"))).size(), 2); // ping's settings and the warm-up's
    QVERIFY(p.readAllStandardError().contains("Warming up ... Ia "));
  }
  QVERIFY(!QFile::exists(b.path("out.csv")));
  QVERIFY(!QFile::exists(b.path("out.vmd")));
}

void TestCli::refusedBeforeAnythingIsSent_data() {
  QTest::addColumn<QString>("setup");
  QTest::addColumn<int>("status");
  QTest::newRow("damaged file") << QStringLiteral("damaged") << 3;
  QTest::newRow("missing file") << QStringLiteral("missing") << 3;
  QTest::newRow("anode beyond its limit") << QStringLiteral("limits") << 4;
}

void TestCli::refusedBeforeAnythingIsSent() {
  QFETCH(QString, setup);
  QFETCH(int, status);
  Bench b;
  QVERIFY2(b.start(), qPrintable(b.sim.errorOutput()));
  const QString file = b.path("s.vms");
  if (setup == QStringLiteral("damaged")) {
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("19500 heater\r\nnot a number\r\n");
  } else if (setup == QStringLiteral("limits")) {
    Session s;
    s.SelectMeas();
    s.setup.dblVar1Stop = 5000; // far beyond what the type allows
    QVERIFY(s.SaveSetupFile(file).isEmpty());
  }
  const CliRun r = RunCli(b.dir.path(), {"trace", file, "--csv", "c.csv"});
  QCOMPARE(r.exit, status);
  QVERIFY(!r.err.isEmpty());
  QVERIFY(Log(b.log).isEmpty());
  QVERIFY(!QFile::exists(b.path("c.csv")));
}

void TestCli::usageErrors() {
  QTemporaryDir dir;
  for (const QStringList &args : {QStringList{}, QStringList{"measure"}, QStringList{"trace"},
                                  QStringList{"--port", "11", "ping"}, QStringList{"fit", "m.vmd"},
                                  QStringList{"trace", "s.vms", "--quantity", "Ib"},
                                  QStringList{"trace", "s.vms", "--warmup", "soon"},
                                  QStringList{"quick", "s.vms", "--warmup", "-2"},
                                  QStringList{"quick", "--label", "A"}})
    QCOMPARE(RunCli(dir.path(), args).exit, 2);
  QCOMPARE(RunCli(dir.path(), {"--help"}).exit, 0);
  QCOMPARE(RunCli(dir.path(), {"trace", "--help"}).exit, 0);
}

QTEST_MAIN(TestCli)
#include "tst_cli.moc"
