// SPDX-License-Identifier: GPL-3.0-or-later
// The run control against the in-process instrument on the fake clock: the heater ramp and its
// interruptions, the measurement loop with its waits and abort, faults, the limits that guard
// every command, and a window that goes away while a loop waits.
#include "RunRig.h"
#include "base/Numbers.h"
#include "files/SetupFile.h"
#include "files/TextFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <cmath>

namespace {
const QString kFix = QStringLiteral("Fix Connection with Velmor and Restart Measurement");

int Field(const QString &cmd, int k) { return cmd.mid(2 + 4 * k, 4).toInt(nullptr, 16); }

std::vector<Wire::Command> WithCode(const std::vector<Wire::Command> &all, const char *code) {
  std::vector<Wire::Command> out;
  for (const auto &c : all)
    if (c.text.startsWith(QLatin1String(code))) out.push_back(c);
  return out;
}

QString Caption(Form1 &f) { return f.cmdMeasStart->text(); }
} // namespace

class TestRunControl : public QObject {
  Q_OBJECT
private slots:
  void heaterRamp();
  void rampInterrupted_data();
  void rampInterrupted();
  void abortWhenReady();
  void rampAfterSendEscStartsFromZero();
  void heaterSweepRampsToTheSweepStart_data();
  void heaterSweepRampsToTheSweepStart();
  void measurement();
  void waitsBeforeAndAfterEachPoint_data();
  void waitsBeforeAndAfterEachPoint();
  void abortDuringMeasurement_data();
  void abortDuringMeasurement();
  void fullBlockOf1010Points();
  void instrumentVanishesMidMeasurement();
  void valuesOutsideTheLimitsAreCorrectedFirst_data();
  void valuesOutsideTheLimitsAreCorrectedFirst();
  void heaterLimitLoweredDuringTheRamp();
  void heaterLimitFromAFileOutlivesNoCorrection();
  void windowGoesAwayWhileALoopWaits_data();
  void windowGoesAwayWhileALoopWaits();
  void closeAnsweredNoKeepsRunning();
};

void TestRunControl::heaterRamp() {
  RunRig r;
  QStringList captions;
  QList<int> bars;
  r.ui().onPump = [&](double) {
    if (captions.isEmpty() || captions.back() != Caption(r.f())) captions << Caption(r.f());
    if (bars.isEmpty() || bars.back() != r.f().ProgressBar1->value())
      bars << r.f().ProgressBar1->value();
  };
  r.f().cmdMeasStart_Click(); // type 0: Vh 6.3 V

  const auto cmds = r.wire.commands();
  QCOMPARE(r.wire.codes(), (QStringList{"00", "50", "40", "40", "40", "40", "40", "40", "40",
                                        "40", "40", "40"}));
  const auto heater = WithCode(cmds, "40");
  QCOMPARE(heater.front().text, QStringLiteral("400000000000000001"));
  QCOMPARE(heater.back().text, QStringLiteral("400000000000000070"));
  for (size_t k = 1; k < heater.size(); ++k) {
    QVERIFY(Field(heater[k].text, 3) > Field(heater[k - 1].text, 3));
    const double gap = heater[k].first - heater[k - 1].first;
    QVERIFY2(gap > 0.5 && gap < 1.5, qPrintable(QString::number(gap)));
  }
  QCOMPARE(captions, QStringList{"Heating ..."});
  QCOMPARE(bars, (QList<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90}));
  QCOMPARE(Caption(r.f()), QStringLiteral("Measure Curve"));
  QCOMPARE(r.f().ProgressBar1->value(), 100);
  QCOMPARE(r.f().session().intMeasStat, int16_t(4));
  QVERIFY(r.ui().boxes.empty());
}

// A click during the ramp's third wait: the next step acts on it at once.
void TestRunControl::rampInterrupted_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<QString>("captionAfterClick");
  QTest::addColumn<QString>("lastHeater");
  QTest::addColumn<int>("state");
  QTest::addColumn<QString>("caption");
  QTest::addColumn<int>("bar");
  QTest::newRow("start: full heater") << "start" << "Heater 100% ..." << "0070" << 4
                                      << "Measure Curve" << 100;
  QTest::newRow("abort: heater off") << "abort" << "Heater off ..." << "0000" << 0 << "Heater on!" << 0;
  QTest::newRow("send esc: heater off") << "esc" << "Heater on!" << "0000" << 0 << "Heater on!" << 0;
}

void TestRunControl::rampInterrupted() {
  QFETCH(QString, button);
  QFETCH(QString, captionAfterClick);
  QFETCH(QString, lastHeater);
  QFETCH(int, state);
  QFETCH(QString, caption);
  QFETCH(int, bar);
  RunRig r;
  QString seen;
  bool clicked = false;
  r.ui().onPump = [&](double) {
    if (clicked || WithCode(r.wire.commands(), "40").size() < 2) return;
    clicked = true;
    if (button == "start") r.f().cmdMeasStart_Click();
    if (button == "abort") r.f().cmdMeasStop_Click();
    if (button == "esc") r.f().frmCom()->cmdEsc->click();
    seen = Caption(r.f());
  };
  const double t0 = r.ui().clock;
  r.f().cmdMeasStart_Click();
  QVERIFY(clicked);
  QCOMPARE(seen, captionAfterClick);
  const auto heater = WithCode(r.wire.commands(), "40");
  QCOMPARE(heater.size(), size_t(3));
  QCOMPARE(heater[1].text.right(4), QStringLiteral("0004")); // 20 %
  QCOMPARE(heater[2].text.right(4), lastHeater);
  QVERIFY(heater[2].first - t0 < 2.9); // no full wait after the click
  QCOMPARE(r.f().session().intMeasStat, int16_t(state));
  QCOMPARE(Caption(r.f()), caption);
  QCOMPARE(r.f().ProgressBar1->value(), bar);
}

void TestRunControl::abortWhenReady() {
  RunRig r;
  r.heaterOn();
  r.f().cmdMeasStop_Click();
  QCOMPARE(r.wire.texts(), QStringList{"400000000000000000"});
  QCOMPARE(r.f().session().intMeasStat, int16_t(0));
  QCOMPARE(Caption(r.f()), QStringLiteral("Heater on!"));
  QCOMPARE(r.f().ProgressBar1->value(), 0);
  QVERIFY(r.ui().boxes.empty());
  // Only the listed transitions exist: abort in state 0 does nothing.
  r.f().cmdMeasStop_Click();
  QCOMPARE(r.wire.commands().size(), size_t(1));
}

// "Send esc" in state 4 leaves the bar at 100; the next heater start still ramps from 10 %.
void TestRunControl::rampAfterSendEscStartsFromZero() {
  RunRig r;
  r.heaterOn();
  r.f().frmCom()->cmdEsc->click();
  QCOMPARE(Caption(r.f()), QStringLiteral("Heater on!"));
  r.f().cmdMeasStart_Click();
  const auto heater = WithCode(r.wire.commands(), "40");
  QCOMPARE(heater.size(), size_t(10));
  QCOMPARE(heater.front().text, QStringLiteral("400000000000000001"));
  QCOMPARE(r.f().session().intMeasStat, int16_t(4));
}

void TestRunControl::heaterSweepRampsToTheSweepStart_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<QString>("start");
  QTest::addColumn<QString>("lastHeater");
  QTest::newRow("type 8 from 0 V") << 8 << "" << "0000";
  QTest::newRow("type 9 from 0 V") << 9 << "" << "0000";
  QTest::newRow("type 8 from 5 V") << 8 << "5" << "0046"; // 25 * 1024 / 19^2 = 70.9
}

void TestRunControl::heaterSweepRampsToTheSweepStart() {
  QFETCH(int, type);
  QFETCH(QString, start);
  QFETCH(QString, lastHeater);
  RunRig r;
  r.f().cboMeasType->setCurrentIndex(type);
  if (!start.isEmpty()) TypeAndEnter(r.f().txtMeasStart, start);
  r.ui().clear();
  r.f().cmdMeasStart_Click();
  const auto heater = WithCode(r.wire.commands(), "40");
  QCOMPARE(heater.size(), size_t(10));
  QCOMPARE(heater.back().text.right(4), lastHeater);
  QCOMPARE(r.f().session().intMeasStat, int16_t(4));
  QVERIFY(r.ui().boxes.empty());
}

void TestRunControl::measurement() {
  RunRig r;
  r.heaterOn();
  bool sawMeasuring = false, sawUnmeasuredAhead = true;
  r.ui().onPump = [&](double) {
    Form1 &f = r.f();
    sawMeasuring = f.lblInProgress->isVisibleTo(&f) && !f.cmdMeasStart->isVisibleTo(&f) &&
                   !f.cmdMeasStart->isEnabled() && Caption(f) == "In Progress ..." &&
                   f.ProgressBar1->value() == 100;
    // before each point, the points before it are measured and it is not
    const int m = r.measuredRows();
    sawUnmeasuredAhead = sawUnmeasuredAhead && f.session().dblMeasMatrix[size_t(m)][0] < 0;
  };
  r.f().cmdMeasStart_Click(); // type 0 defaults: 11 points
  QStringList want{"00"};
  for (int k = 0; k < 11; ++k) want << "10";
  want << "30";
  QCOMPARE(r.wire.codes(), want);
  QCOMPARE(r.wire.texts().back(), QStringLiteral("300000000000000000"));
  QVERIFY(sawMeasuring);
  QVERIFY(sawUnmeasuredAhead);
  QCOMPARE(r.measuredRows(), 11);
  QCOMPARE(r.composedRows(), 11);
  // the tube conducts more as the grid goes towards 0 V
  QVERIFY(r.f().session().dblMeasMatrix[10][1] > r.f().session().dblMeasMatrix[5][1]);
  QVERIFY(r.f().session().dblMeasMatrix[10][1] > 0.1);
  QCOMPARE(r.f().session().intMeasStat, int16_t(4));
  QCOMPARE(Caption(r.f()), QStringLiteral("Measure Curve"));
  QVERIFY(!r.f().lblInProgress->isVisibleTo(r.f().frmSetup));
  QVERIFY(r.ui().boxes.empty());
}

void TestRunControl::waitsBeforeAndAfterEachPoint_data() {
  QTest::addColumn<QString>("delay");
  QTest::addColumn<bool>("debug");
  QTest::newRow("delay 2") << "2" << false;
  QTest::newRow("delay 2.7 counts whole seconds") << "2.7" << false; // the field rounds to 3
  QTest::newRow("debug pause") << "0" << true;
  QTest::newRow("delay 1 and debug pause") << "1" << true;
}

void TestRunControl::waitsBeforeAndAfterEachPoint() {
  QFETCH(QString, delay);
  QFETCH(bool, debug);
  RunRig r;
  TypeAndEnter(r.f().txtDelay, delay);
  const double seconds = std::floor(r.f().session().setup.dblDelay);
  r.f().frmCom()->chkDebug->setChecked(debug);
  r.heaterOn();
  r.f().cmdMeasStart_Click();
  const auto cmds = r.wire.commands();
  QStringList want{"00"};
  for (int k = 0; k < 11; ++k) {
    if (seconds > 0) want << "20";
    want << "10";
  }
  want << "30";
  QCOMPARE(r.wire.codes(), want);
  for (size_t k = 1; k + 1 < cmds.size(); ++k) {
    const auto &c = cmds[k];
    if (c.text.startsWith("20")) {
      // the "20" carries the same point as the "10" that follows it after the delay
      QCOMPARE(cmds[k + 1].text.mid(2), c.text.mid(2));
      const double gap = cmds[k + 1].first - c.last;
      QVERIFY2(std::abs(gap - seconds) <= 0.5, qPrintable(QString::number(gap)));
    } else {
      const double gap = cmds[k + 1].first - c.last;
      const double pause = debug ? 3.0 : 0.0;
      QVERIFY2(gap >= pause - 0.5 && gap <= pause + 0.5, qPrintable(QString::number(gap)));
    }
  }
  QCOMPARE(r.measuredRows(), 11);
  QCOMPARE(r.f().session().intMeasStat, int16_t(4));
}

// The abort comes before point 3, or during its settling delay: point 3 is still measured.
void TestRunControl::abortDuringMeasurement_data() {
  QTest::addColumn<QString>("delay");
  QTest::newRow("between points") << "0";
  QTest::newRow("during the settling delay") << "5";
}

void TestRunControl::abortDuringMeasurement() {
  QFETCH(QString, delay);
  RunRig r;
  TypeAndEnter(r.f().txtDelay, delay);
  r.heaterOn();
  bool clicked = false;
  r.ui().onPump = [&](double) {
    if (clicked || r.measuredRows() != 3) return;
    if (delay != "0" && !(r.wire.commands().back().text.startsWith("20") &&
                          r.wire.commands().back().text.size() == 18))
      return;
    clicked = true;
    r.f().cmdMeasStop_Click();
    QCOMPARE(Caption(r.f()), QStringLiteral("Measure Curve"));
  };
  r.f().cmdMeasStart_Click();
  QVERIFY(clicked);
  const auto cmds = r.wire.commands();
  QCOMPARE(WithCode(cmds, "10").size(), size_t(4));
  QCOMPARE(cmds.back().text, QStringLiteral("300000000000000000"));
  if (delay != "0") {
    const auto wait = WithCode(cmds, "10").back().first - WithCode(cmds, "20").back().last;
    QVERIFY2(wait < 1.0, qPrintable(QString::number(wait)));
  }
  QCOMPARE(r.measuredRows(), 4);
  QVERIFY(r.f().session().dblMeasMatrix[4][0] < 0);
  QCOMPARE(r.f().session().intMeasStat, int16_t(4));
  QCOMPARE(Caption(r.f()), QStringLiteral("Measure Curve"));
  QCOMPARE(r.f().ProgressBar1->value(), 100);
  QVERIFY(r.ui().boxes.empty());
}

void TestRunControl::fullBlockOf1010Points() {
  RunRig r;
  TypeAndEnter(r.f().txtVar2, QStringLiteral("10 20 30 40 50 60 70 80 90 100"));
  TypeAndEnter(r.f().txtMeasNintv, QStringLiteral("100"));
  r.heaterOn();
  auto &m = r.f().session().dblMeasMatrix;
  for (int k = 0; k < kBlockRows; ++k) {
    m[size_t(kStoredBlock + k)] = {double(k % 7 + 1), 0.5, 0, 0, 0, 0, double(k)};
  }
  const auto stored = std::vector<MatrixRow>(m.begin() + kStoredBlock, m.begin() + kFitBlock);
  r.f().cmdMeasStart_Click();
  const auto cmds = r.wire.commands();
  QCOMPARE(cmds.size(), size_t(1 + 1000 + 1));
  QCOMPARE(WithCode(cmds, "10").size(), size_t(1000));
  QCOMPARE(cmds.back().text, QStringLiteral("300000000000000000"));
  QCOMPARE(r.measuredRows(), 1000);
  QCOMPARE(m[999][0], 10.0);
  QVERIFY(std::equal(stored.begin(), stored.end(), m.begin() + kStoredBlock));
  QCOMPARE(r.f().session().intMeasStat, int16_t(4));
}

// The port disappears after the third point of a second measurement: the link's message, the
// connection message, the ground state with the port closed; the points measured so far and
// the stored copy stay, and a new heater start finds no instrument without losing them.
void TestRunControl::instrumentVanishesMidMeasurement() {
  velmorsim::Options o = RigOptions();
  // heater start: 00, 50, ten 40; first measurement: 00, eleven 10, 30; then 00 and 3 points
  o.faults.vanishAfter = 12 + 13 + 1 + 3;
  RunRig r(o);
  r.heaterOn();
  r.f().cmdMeasStart_Click();
  r.f().cmdStore_Click();
  auto &m = r.f().session().dblMeasMatrix;
  const auto stored = std::vector<MatrixRow>(m.begin() + kStoredBlock, m.begin() + kFitBlock);
  QCOMPARE(r.ui().boxes.size(), size_t(0));

  r.f().cmdMeasStart_Click();
  QCOMPARE(r.ui().warnings(),
           (QStringList{"Error, Velmor failed to echo character in reasonable time", kFix}));
  QCOMPARE(r.f().session().intMeasStat, int16_t(0));
  QVERIFY(!r.f().portIsOpen());
  QCOMPARE(r.f().ProgressBar1->value(), 0);
  QCOMPARE(Caption(r.f()), QStringLiteral("Heater on!"));
  QVERIFY(r.f().lblInProgress->isHidden());
  QCOMPARE(r.measuredRows(), 3);
  const auto measured = std::vector<MatrixRow>(m.begin(), m.begin() + 3);
  QVERIFY(std::equal(stored.begin(), stored.end(), m.begin() + kStoredBlock));
  QCOMPARE(r.wire.texts().count("300000000000000000"), 1); // no end command after the fault

  r.ui().clear();
  r.f().cmdMeasStart_Click(); // "Heater on!" with the instrument gone
  QCOMPARE(r.ui().warnings().back(), kFix);
  QCOMPARE(r.f().session().intMeasStat, int16_t(0));
  QVERIFY(std::equal(measured.begin(), measured.end(), m.begin()));
  QVERIFY(std::equal(stored.begin(), stored.end(), m.begin() + kStoredBlock));
}

// Values that reached the state without the checks of a commit (a setup file): the usual
// messages, the values corrected, and no command beyond the type's limits.
void TestRunControl::valuesOutsideTheLimitsAreCorrectedFirst_data() {
  QTest::addColumn<bool>("atHeaterStart");
  QTest::addColumn<QString>("field");
  QTest::addColumn<double>("value");
  QTest::addColumn<QStringList>("messages");
  QTest::newRow("sweep stop") << false << "stop" << 5.0
                              << QStringList{"Var1 Stop value has to be less than 0"};
  QTest::newRow("stepping value") << false << "step" << 350.0
                                  << QStringList{"Stepping var has to be smaller than 300"};
  QTest::newRow("constant and stepping value")
      << false << "const1+step" << 500.0
      << QStringList{"Const1 has to be less than 300", "Stepping var has to be smaller than 300"};
  QTest::newRow("heater at the ramp") << true << "const2" << 25.0
                                      << QStringList{"Const2 has to be less than 19.5"};
}

void TestRunControl::valuesOutsideTheLimitsAreCorrectedFirst() {
  QFETCH(bool, atHeaterStart);
  QFETCH(QString, field);
  QFETCH(double, value);
  QFETCH(QStringList, messages);
  RunRig r;
  if (!atHeaterStart) r.heaterOn();
  SetupState &s = r.f().session().setup;
  if (field == "stop") s.dblVar1Stop = value;
  if (field.contains("step")) {
    s.dblVar2List[0] = 100;
    s.dblVar2List[1] = value;
    s.intVar2Count = 2;
  }
  if (field.contains("const1")) s.dblConst1 = value;
  if (field == "const2") s.dblConst2 = value;
  r.f().cmdMeasStart_Click();
  if (atHeaterStart) r.f().cmdMeasStart_Click();
  QCOMPARE(r.ui().warnings(), messages);
  QCOMPARE(r.f().session().intMeasStat, int16_t(4));
  QVERIFY(r.composedRows() > 0);
  for (int k = 0; k < r.composedRows(); ++k)
    QVERIFY(RowWithinLimits(r.f().session().dblMeasMatrix[size_t(k)], s));
  // the fields show the corrected values
  QCOMPARE(r.f().txtVar2->text(), Var2Text(s));
  QCOMPARE(r.f().txtConst1->text(), ShortestText(s.dblConst1));
  // and nothing on the wire beyond 300 V, 0..-50 V grid, 19.5 V heater
  const double vsup = r.f().session().dblVsup;
  auto countAt = [&](double v) { return int(std::floor(6800.0 / 476800 * 1024 / 5 * (v + vsup))); };
  const int heaterMax = int(std::floor(19.5 * 19.5 * 1024 / (vsup * vsup)));
  for (const QString &c : r.wire.texts()) {
    if (c.startsWith("10") || c.startsWith("20")) {
      QVERIFY2(Field(c, 0) <= countAt(300) && Field(c, 1) <= countAt(300), qPrintable(c));
      QVERIFY2(Field(c, 2) >= 0 && Field(c, 2) <= 1023, qPrintable(c));
    }
    if (c.startsWith("10") || c.startsWith("20") || c.startsWith("40"))
      QVERIFY2(Field(c, 3) <= heaterMax, qPrintable(c));
  }
}

// The external heater voltage is lowered during the ramp: the ramp's target is then beyond
// the heater limit, and the heater is switched off instead of going on.
void TestRunControl::heaterLimitLoweredDuringTheRamp() {
  RunRig r;
  r.ui().answers = {true};
  r.f().chkExtVheat->click(); // external supply of 19.5 V
  TypeAndEnter(r.f().txtConst2, QStringLiteral("12.6"));
  r.ui().clear();
  bool changed = false;
  r.ui().onPump = [&](double) {
    if (changed || WithCode(r.wire.commands(), "40").size() < 3) return;
    changed = true;
    r.ui().answers = {true};
    TypeAndEnter(r.f().txtVheat, QStringLiteral("6.3"));
  };
  r.f().cmdMeasStart_Click();
  QVERIFY(changed);
  const auto heater = WithCode(r.wire.commands(), "40");
  QCOMPARE(heater.size(), size_t(4));
  QCOMPARE(heater.back().text, QStringLiteral("400000000000000000"));
  QCOMPARE(r.f().session().intMeasStat, int16_t(0));
  QCOMPARE(r.ui().warnings().size(), 1);
  QCOMPARE(Caption(r.f()), QStringLiteral("Heater on!"));
}

// A setup file with the external heater on and a supply voltage beyond 40 V: the check puts
// 19.5 V in its place before the run, and the heater limits must follow, or a heater sweep
// would run on past the supply (here to 30 V on a 19.5 V supply).
void TestRunControl::heaterLimitFromAFileOutlivesNoCorrection() {
  RunRig r;
  files::SetupData d;
  d.dblVheat = 148.552;
  d.chkExtVheat = 1;
  d.intMeasType = 8; // heater sweep
  d.dblVar1Start = 0;
  d.dblVar1Stop = 30;
  d.intVar1Nintv = 3;
  d.dblConst1 = 200;
  d.dblConst2 = 200;
  d.intVar2Count = 1;
  d.dblVar2List[0] = -2;
  d.hasQuickTest = false;
  QVERIFY(WriteTextFile(r.app.path("hot.vms"), files::SetupFileLines(d)));
  r.ui().fileNames.push_back(r.app.path("hot.vms"));
  r.ui().answers = {true}; // the heater source question
  r.f().cmdOpenSetup_Click();
  QVERIFY(r.f().chkExtVheat->isChecked());
  QCOMPARE(r.f().session().setup.dblVar1Stop, 30.0);

  r.f().cmdMeasStart_Click();
  r.f().cmdMeasStart_Click();
  QCOMPARE(r.ui().warnings(), (QStringList{"Var1 Stop value has to be less than 19.5",
                                          "Heater voltage must be less than 40V"}));
  QCOMPARE(r.f().session().dblVheat, 19.5);
  QCOMPARE(r.f().session().intMeasStat, int16_t(4));
  const auto points = WithCode(r.wire.commands(), "10");
  QCOMPARE(points.size(), size_t(4));
  // Heater count 1024 is the whole 19.5 V supply.
  QCOMPARE(points.back().text.right(4), QStringLiteral("0400"));
  for (const auto &c : r.wire.commands()) QVERIFY2(Field(c.text, 3) <= 1024, qPrintable(c.text));
}

// Closing the window while a loop waits asks first; Yes ends the run as Abort does and then
// switches the heater off before the window goes. Deleting the window: nothing more goes out,
// the loop returns, nothing crashes.
void TestRunControl::windowGoesAwayWhileALoopWaits_data() {
  QTest::addColumn<QString>("phase");
  QTest::addColumn<bool>("remove");
  for (const char *phase : {"ramp", "between points", "settling delay", "debug pause"}) {
    QTest::addRow("%s, closed", phase) << QString::fromLatin1(phase) << false;
    QTest::addRow("%s, deleted", phase) << QString::fromLatin1(phase) << true;
  }
}

void TestRunControl::windowGoesAwayWhileALoopWaits() {
  QFETCH(QString, phase);
  QFETCH(bool, remove);
  RunRig r;
  Form1 *w = r.app.form.get();
  if (phase == "settling delay") TypeAndEnter(w->txtDelay, QStringLiteral("3"));
  if (phase == "debug pause") w->frmCom()->chkDebug->setChecked(true);
  if (phase != "ramp") r.heaterOn();
  r.ui().answers.push_back(true); // "Switch it off and quit?"

  qsizetype sentAtClose = -1;
  r.ui().onPump = [&](double) {
    if (sentAtClose >= 0) return;
    const auto cmds = r.wire.commands();
    const QString last = cmds.empty() ? QString() : cmds.back().text;
    bool now = false;
    if (phase == "ramp") now = WithCode(cmds, "40").size() == 2;
    else if (phase == "between points") now = r.measuredRows() == 2;
    else if (phase == "settling delay") now = r.measuredRows() == 2 && last.startsWith("20");
    else now = r.measuredRows() == 3 && last.startsWith("10") && WithCode(cmds, "10").size() == 4;
    if (!now) return;
    sentAtClose = r.wire.bytes.size();
    if (remove) r.app.form.reset();
    else w->close();
  };
  w->cmdMeasStart_Click();
  QVERIFY(sentAtClose >= 0);
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  if (remove) {
    QCOMPARE(r.wire.bytes.size(), sentAtClose);
    QVERIFY(!r.app.form);
  } else {
    const auto cmds = r.wire.commands();
    QVERIFY(cmds.size() >= 2);
    QCOMPARE(cmds.back().text, QStringLiteral("400000000000000000"));
    if (phase != "ramp") QCOMPARE(cmds[cmds.size() - 2].text, QStringLiteral("300000000000000000"));
    QCOMPARE(w->session().intMeasStat, int16_t(0));
    QVERIFY(!w->portIsOpen());
    QVERIFY(!w->isVisible());
    QCOMPARE(r.ui().texts(), QStringList{QStringLiteral("The heater is on. Switch it off and quit?")});
  }
}

// Closing during a run and answering No: the question only; the run goes on to its end.
void TestRunControl::closeAnsweredNoKeepsRunning() {
  RunRig r;
  Form1 *w = r.app.form.get();
  r.heaterOn();
  r.ui().answers.push_back(false);
  bool asked = false;
  r.ui().onPump = [&](double) {
    if (!asked && r.measuredRows() == 2) {
      asked = true;
      w->close();
    }
  };
  w->cmdMeasStart_Click();
  QCoreApplication::processEvents();
  QVERIFY(asked);
  QVERIFY(w->isVisible());
  QCOMPARE(w->session().intMeasStat, int16_t(4));
  QCOMPARE(r.wire.commands().back().text, QStringLiteral("300000000000000000"));
  QCOMPARE(r.measuredRows(), w->session().pointCount());
  QCOMPARE(r.ui().texts(), QStringList{QStringLiteral("The heater is on. Switch it off and quit?")});
}

QTEST_MAIN(TestRunControl)
#include "tst_runcontrol.moc"
