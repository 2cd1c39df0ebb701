// SPDX-License-Identifier: GPL-3.0-or-later
// Every fault velmor-sim can inject, at each moment of a session where it can strike, over a
// real pty through the program's own serial-port adapter. For each case: the messages in order,
// the ground state with the port closed, no hang, no measured or stored data lost or altered,
// and a program that pings again once a sound instrument is back on the same link.
//
// The ui double's fake clock runs the heater ramp's one-second steps in no time; the link's
// waits block in the real port for the time they are given, so the 2 s echo and 10 s result
// time-outs are real. The table is chosen so that they add up to about a minute.
#include "Fixture.h"
#include "RealTime.h"
#include "gui/QuickTestWindows.h"
#include "gui/FrmCom.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <memory>

namespace {

const QString kWrongEcho = QStringLiteral("Error, Velmor echoed the wrong character");
const QString kNoEcho = QStringLiteral("Error, Velmor failed to echo character in reasonable time");
const QString kInterrupted = QStringLiteral("Error, The result string from the Velmor was interrupted");
const QString kFix = QStringLiteral("Fix Connection with Velmor and Restart Measurement");
const QString kLow = QStringLiteral("Supply voltage too low, Vsup set to default 19.0 V");
const QString kHigh = QStringLiteral("Supply voltage too high, Vsup set to default 19.0 V");

// The commands of a session, counted from 1 as the instrument sees them: the ping's settings
// and ping, ten heater steps, then a measurement's (or quick test's) settings, its points and
// the end command. The measurement is 3 curves of 11 points; the quick test a triode's 5.
constexpr int kPingCmd = 2, kFirstHeaterCmd = 3, kFirstPointCmd = 14;
constexpr int kCurvePoints = 33, kTriodePoints = 5;
constexpr int kMiddleRow = 16;

// Byte k (from 1) of command n, as the simulator counts its input.
QString Byte(int command, int k) { return QString::number(18 * (command - 1) + k); }
// The ping's answer is the first result; point row r's the (r + 2)-th.
QString PointResult(int row) { return QString::number(row + 2); }

enum class Moment { Ping, Ramp, FirstPoint, MiddlePoint, EndCommand, QuickTest };

struct Case {
  const char *name;
  Moment moment;
  QStringList fault;    // the simulator's options that inject it
  QStringList messages; // every box, in order
  double timeouts;      // seconds of time-outs the program must sit out
  int firstLostRow;     // measurement and quick test: the first row left unmeasured
  bool failure = true;  // the supply checks are warnings, not failures
};

QList<Case> Table() {
  const int endCmd = kFirstPointCmd + kCurvePoints;
  const int qtEndCmd = kFirstPointCmd + kTriodePoints;
  const QString twenty = QStringLiteral("20");
  return {
      {"ping: wrong echo", Moment::Ping, {"--wrong-echo-at", Byte(kPingCmd, 5)}, {kWrongEcho, kFix}, 0, 0},
      {"ping: no echo", Moment::Ping, {"--no-echo-from", Byte(kPingCmd, 1)}, {kNoEcho, kFix}, 2, 0},
      {"ping: result cut", Moment::Ping, {"--cut-result-after", twenty, "--cut-result-index", "1"},
       {kInterrupted, kFix}, 10, 0},
      {"ping: port vanishes", Moment::Ping, {"--vanish-after", QString::number(kPingCmd - 1)},
       {kNoEcho, kFix}, 0, 0},
      {"ping: supply too low", Moment::Ping, {"--supply", "16.5"}, {kLow}, 0, 0, false},
      {"ping: supply too high", Moment::Ping, {"--supply", "22.5"}, {kHigh}, 0, 0, false},

      {"ramp: wrong echo", Moment::Ramp, {"--wrong-echo-at", Byte(kFirstHeaterCmd + 4, 16)},
       {kWrongEcho, kFix}, 0, 0},
      {"ramp: no echo", Moment::Ramp, {"--no-echo-from", Byte(kFirstHeaterCmd + 6, 1)}, {kNoEcho, kFix}, 2, 0},
      {"ramp: port vanishes", Moment::Ramp, {"--vanish-after", QString::number(kFirstHeaterCmd + 2)},
       {kNoEcho, kFix}, 0, 0},

      {"first point: wrong echo", Moment::FirstPoint, {"--wrong-echo-at", Byte(kFirstPointCmd, 7)},
       {kWrongEcho, kFix}, 0, 0},
      {"first point: no echo", Moment::FirstPoint, {"--no-echo-from", Byte(kFirstPointCmd, 1)},
       {kNoEcho, kFix}, 2, 0},
      {"first point: no result", Moment::FirstPoint,
       {"--cut-result-after", "0", "--cut-result-index", PointResult(0)}, {kInterrupted, kFix}, 10, 0},
      {"first point: port vanishes", Moment::FirstPoint, {"--vanish-after", QString::number(kFirstPointCmd - 1)},
       {kNoEcho, kFix}, 0, 0},

      {"middle point: wrong echo", Moment::MiddlePoint,
       {"--wrong-echo-at", Byte(kFirstPointCmd + kMiddleRow, 18)}, {kWrongEcho, kFix}, 0, kMiddleRow},
      {"middle point: no echo", Moment::MiddlePoint,
       {"--no-echo-from", Byte(kFirstPointCmd + kMiddleRow, 9)}, {kNoEcho, kFix}, 2, kMiddleRow},
      {"middle point: result cut", Moment::MiddlePoint,
       {"--cut-result-after", twenty, "--cut-result-index", PointResult(kMiddleRow)}, {kInterrupted, kFix}, 10,
       kMiddleRow},
      {"middle point: port vanishes", Moment::MiddlePoint,
       {"--vanish-after", QString::number(kFirstPointCmd + kMiddleRow - 1)}, {kNoEcho, kFix}, 0, kMiddleRow},

      {"end command: wrong echo", Moment::EndCommand, {"--wrong-echo-at", Byte(endCmd, 2)},
       {kWrongEcho, kFix}, 0, kCurvePoints},
      {"end command: no echo", Moment::EndCommand, {"--no-echo-from", Byte(endCmd, 1)}, {kNoEcho, kFix}, 2,
       kCurvePoints},
      {"end command: port vanishes", Moment::EndCommand, {"--vanish-after", QString::number(endCmd - 1)},
       {kNoEcho, kFix}, 0, kCurvePoints},

      {"quick test: wrong echo", Moment::QuickTest, {"--wrong-echo-at", Byte(kFirstPointCmd + 2, 12)},
       {kWrongEcho, kFix}, 0, 2},
      {"quick test: no echo", Moment::QuickTest, {"--no-echo-from", Byte(qtEndCmd, 1)}, {kNoEcho, kFix}, 2,
       kTriodePoints},
      {"quick test: result cut", Moment::QuickTest,
       {"--cut-result-after", "37", "--cut-result-index", PointResult(3)}, {kInterrupted, kFix}, 10, 3},
      {"quick test: port vanishes", Moment::QuickTest,
       {"--vanish-after", QString::number(kFirstPointCmd)}, {kNoEcho, kFix}, 0, 1}, // after the first point
  };
}

// Earlier work the user would hate to lose: a measured family in the current block and a
// different one stored for comparison. Columns 1 and 2 of the rows past it carry a mark that
// only a decoded result overwrites.
constexpr double kUntouched = -777.0;
void PutEarlierData(Form1 &f) {
  auto &m = f.session().dblMeasMatrix;
  for (int r = 0; r < kBlockRows; ++r) m[size_t(r)] = {0, kUntouched, kUntouched, 6.3, -1, 200, 0};
  for (int r = 0; r < 40; ++r) m[size_t(r)] = {double(1 + r / 20), 0.05 * r, 0.01 * r, 6.3, -1.0 - r / 20, 200, 10.0 * (r % 20)};
  f.cmdStore_Click();
  for (int r = 0; r < 40; ++r) m[size_t(r)][1] += 0.5;
  m[40][0] = -1; // composed rows of an earlier set-up may follow; they are not data
}

QString Describe(const QStringList &l) { return QLatin1Char('[') + l.join(QStringLiteral(" | ")) + QLatin1Char(']'); }

// One line of the report per case.
struct Report {
  QString name;
  QStringList messages;
  double seconds;
};
QList<Report> gReport;

} // namespace

class TestFaults : public QObject {
  Q_OBJECT
private slots:
  void initTestCase();
  void fault_data();
  void fault();
  void cleanupTestCase();

private:
  QTemporaryDir m_dir;
  QString m_oldCwd;
};

void TestFaults::initTestCase() {
  QVERIFY(m_dir.isValid());
  m_oldCwd = QDir::currentPath();
  QDir::setCurrent(m_dir.path()); // the calibration file and the com1 link live here
}

void TestFaults::cleanupTestCase() {
  QDir::setCurrent(m_oldCwd);
  qInfo("%-30s %-7s %s", "case", "seconds", "messages");
  for (const Report &r : gReport)
    qInfo("%-30s %7.2f %s", qPrintable(r.name), r.seconds, qPrintable(Describe(r.messages)));
}

void TestFaults::fault_data() {
  QTest::addColumn<int>("index");
  const QList<Case> t = Table();
  for (int i = 0; i < t.size(); ++i) QTest::newRow(t[i].name) << i;
}

void TestFaults::fault() {
  QFETCH(int, index);
  const Case c = Table()[index];
  const QStringList base{"--dir", m_dir.path(), "--port", "1", "--tube", "12AX7", "--wiring", "double",
                         "--heater-tau", "0"};

  auto sim = std::make_unique<SimProcess>();
  QVERIFY2(sim->start(base + c.fault), qPrintable(sim->errorOutput()));

  ScriptedUi ui; // the real port; the fake clock only shortens the heater ramp
  Form1 f;
  f.cboMeasType->setCurrentIndex(2); // I (Va , Vg) with Vs, Vh constant
  TypeAndEnter(f.txtVar2, QStringLiteral("-1 -2 -3"));
  TypeAndEnter(f.txtMeasNintv, QStringLiteral("10"));
  quicktest::FrmQTtriode *qt = nullptr;
  if (c.moment == Moment::QuickTest) {
    f.cmdQT->click();
    qt = f.frmQTtriode();
  }
  PutEarlierData(f);
  ui.clear();

  const bool heaterFirst = c.moment != Moment::Ping && c.moment != Moment::Ramp;
  if (heaterFirst) {
    f.cmdMeasStart_Click();
    QVERIFY2(ui.boxes.empty(), qPrintable(Describe(ui.texts())));
    QCOMPARE(f.session().intMeasStat, int16_t(4));
    // Columns 1 and 2 past the earlier data keep their mark through a new composition.
    for (int r = 0; r < kBlockRows; ++r) f.session().dblMeasMatrix[size_t(r)][1] = f.session().dblMeasMatrix[size_t(r)][2] = kUntouched;
  }
  const MeasMatrix before = f.session().dblMeasMatrix;

  // The data as it stands when the first message comes up: the way back to the ground state
  // must not change it.
  MeasMatrix atFirstBox;
  ui.onBox = [&](const BoxRecord &) {
    if (atFirstBox.empty()) atFirstBox = f.session().dblMeasMatrix;
  };
  QElapsedTimer wall;
  wall.start();
  if (c.moment == Moment::QuickTest) qt->cmdTest->click();
  else f.cmdMeasStart_Click();
  const double seconds = wall.nsecsElapsed() / 1e9;
  ui.onBox = nullptr;
  gReport << Report{QString::fromLatin1(c.name), ui.texts(), seconds};

  QCOMPARE(ui.texts(), c.messages);
  for (const BoxRecord &b : ui.boxes) QVERIFY(b.kind == BoxRecord::Warning);
  // The time-outs are real, and nothing waits beyond them: a generous bound catches a hang
  // without making the machine's speed a condition.
  QVERIFY2(seconds >= c.timeouts * 0.75, qPrintable(QString::number(seconds)));
  QVERIFY2(seconds < c.timeouts + 20, qPrintable(QString::number(seconds)));

  const auto &m = f.session().dblMeasMatrix;
  for (int r = kStoredBlock; r < kStoredBlock + kBlockRows; ++r)
    QVERIFY2(m[size_t(r)] == before[size_t(r)], qPrintable(QStringLiteral("stored row %1 changed").arg(r)));

  if (!c.failure) {
    // The program goes on with 19.0 V; switch the heater off and let go of the port.
    QCOMPARE(f.session().intMeasStat, int16_t(4));
    QCOMPARE(f.session().dblVsup, 19.0);
    f.cmdMeasStop_Click();
    QCOMPARE(f.session().intMeasStat, int16_t(0));
    QCOMPARE(ui.texts(), c.messages);
    f.frmCom()->cmdCloseCom->click();
  } else {
    QCOMPARE(f.session().intMeasStat, int16_t(0));
    QCOMPARE(f.cmdMeasStart->text(), QStringLiteral("Heater on!"));
    QCOMPARE(f.ProgressBar1->value(), 0);
    QVERIFY(!f.portIsOpen());
    QVERIFY(!atFirstBox.empty());
    QVERIFY2(m == atFirstBox, "the return to the ground state changed the data");

    switch (c.moment) {
    case Moment::Ping: // nothing was composed or measured: the earlier work is all there
      QVERIFY(m == before);
      break;
    case Moment::Ramp: // the ramp composes the new set-up's rows; nothing is measured
      for (int r = 0; r < kCurvePoints; ++r) QVERIFY(m[size_t(r)][0] < 0);
      QCOMPARE(m[size_t(kCurvePoints)][0], 0.0);
      break;
    default: {
      // Points measured before the fault keep their results; the point in hand and those
      // after it were never decoded.
      const int points = c.moment == Moment::QuickTest ? kTriodePoints : kCurvePoints;
      for (int r = 0; r < points; ++r) {
        const auto &row = m[size_t(r)];
        const QString where = QStringLiteral("row %1: curve %2, Ia %3").arg(r).arg(row[0]).arg(row[1]);
        if (r < c.firstLostRow) {
          QVERIFY2(row[0] > 0 && row[1] != kUntouched && std::isfinite(row[1]) && row[1] >= 0, qPrintable(where));
        } else {
          QVERIFY2(row[0] < 0 && row[1] == kUntouched && row[2] == kUntouched, qPrintable(where));
        }
      }
      QCOMPARE(m[size_t(points)][0], 0.0);
      break;
    }
    }
    if (qt) {
      QCOMPARE(qt->cmdTest->text(), QStringLiteral("Test"));
      QCOMPARE(qt->lblMu1->text(), QStringLiteral("- - -")); // no analysis of a broken run
    }
  }

  // A sound instrument on the same link: the next ping finds it and reads its supply.
  sim.reset();
  sim = std::make_unique<SimProcess>();
  QVERIFY2(sim->start(base), qPrintable(sim->errorOutput()));
  ui.clear();
  f.frmCom()->cmdPing->click();
  QVERIFY2(ui.boxes.empty(), qPrintable(Describe(ui.texts())));
  QVERIFY(f.portIsOpen());
  QVERIFY2(std::abs(f.session().dblVsup - 18.66) < 0.05, qPrintable(QString::number(f.session().dblVsup)));
}

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
