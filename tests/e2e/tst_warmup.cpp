// SPDX-License-Identifier: GPL-3.0-or-later
// The cathode's warm-up on the in-process instrument, whose cathode lags its heater, on the fake
// clock: the settling rule, the wait until the readings agree, the figures of a tube measured
// after it against those of a tube that was warm all along, the cap, a fixed wait, an abort,
// and the main window's "Warm up" button with its status text.
#include "RunRig.h"
#include "measure/WarmUp.h"
#include "quicktest/Analysis.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <cmath>

using measure::WarmUpState;

namespace {
const char *StateName(WarmUpState s) {
  switch (s) {
  case WarmUpState::Settling: return "settling";
  case WarmUpState::Settled: return "settled";
  case WarmUpState::NotSettled: return "not settled";
  case WarmUpState::TimeUp: return "time up";
  }
  return "?";
}

velmorsim::Options Tube(velmorsim::Tube tube, double tau) {
  velmorsim::Options o = RigOptions();
  o.tube = tube;
  o.wiring = tube == velmorsim::Tube::EL84 ? velmorsim::Wiring::Pentode : velmorsim::Wiring::Double;
  o.heaterTauSeconds = tau;
  return o;
}

// The data-sheet point of the tube in the quick-test settings: 12AX7 250 V, -2 V, 1.2 mA;
// EL84 250 V, 250 V, -7.3 V, 48 mA.
int SetDataSheetPoint(Session &s, velmorsim::Tube tube) {
  if (tube == velmorsim::Tube::EL84) {
    s.dblQTPVa = 250, s.dblQTPVs = 250, s.dblQTPVg = -7.3, s.dblQTPIaNom = 48;
    return 2;
  }
  s.dblQTTVa1 = s.dblQTTVa2 = 250, s.dblQTTVg = -2, s.dblQTTIa1Nom = s.dblQTTIa2Nom = 1.2;
  return 1;
}

struct Figures {
  double ia = 0, gm = 0;
};
Figures QuickTest(Session &s, int kind) {
  s.intMeasStat = kMeasuring;
  if (s.RunQuickTest(kind) != PointRunEnd::Ended) return {};
  if (s.intMeasStat == kMeasuring) s.intMeasStat = kReady;
  if (kind == 1) {
    const auto r = quicktest::AnalyzeTriode(s.dblMeasMatrix, s.dblQTTIa1Nom, s.dblQTTIa2Nom);
    return {s.dblMeasMatrix[2][1], r[0].gm.exact.value_or(0)};
  }
  const auto r = quicktest::AnalyzePentode(s.dblMeasMatrix, s.dblQTPIaNom);
  return {s.dblMeasMatrix[1][1], r.gm.exact.value_or(0)};
}

Session::WarmUpEnd WarmUp(Session &s, int run, double fixedSeconds) {
  s.intMeasStat = kMeasuring;
  const Session::WarmUpEnd w = s.WarmUp(run, fixedSeconds);
  if (s.intMeasStat == kMeasuring) s.intMeasStat = kReady;
  return w;
}
} // namespace

class TestWarmUp : public QObject {
  Q_OBJECT
private slots:
  void settlingRule_data();
  void settlingRule();
  void autoWaitsForAWarmCathode_data();
  void autoWaitsForAWarmCathode();
  void givesUpAfter120Seconds();
  void fixedWait();
  void abortEndsTheRunAndKeepsNothing();
  void windowButtonShowsTheCathode();
  void warmUpOnlyWithTheHeaterOn();
};

void TestWarmUp::settlingRule_data() {
  QTest::addColumn<QList<double>>("ia");
  QTest::addColumn<double>("elapsed");
  QTest::addColumn<double>("fixed");
  QTest::addColumn<int>("state");
  const int settling = int(WarmUpState::Settling), settled = int(WarmUpState::Settled);
  QTest::newRow("two readings are too few") << QList<double>{1, 1} << 2.0 << -1.0 << settling;
  QTest::newRow("three equal") << QList<double>{1, 1, 1} << 4.0 << -1.0 << settled;
  QTest::newRow("within 0.5 %") << QList<double>{0.5, 0.996, 1.0, 0.9951} << 6.0 << -1.0 << settled;
  QTest::newRow("just over 0.5 %") << QList<double>{0.994, 1.0, 1.0} << 4.0 << -1.0 << settling;
  QTest::newRow("still rising") << QList<double>{0.90, 0.95, 0.98} << 4.0 << -1.0 << settling;
  QTest::newRow("only the last three count") << QList<double>{0.2, 1, 1, 1} << 6.0 << -1.0 << settled;
  QTest::newRow("no current agrees") << QList<double>{0, 0, 0} << 4.0 << -1.0 << settled;
  QTest::newRow("cap") << QList<double>{0.9, 0.95, 0.98} << 120.0 << -1.0 << int(WarmUpState::NotSettled);
  QTest::newRow("settled at the cap") << QList<double>{1, 1, 1} << 120.0 << -1.0 << settled;
  QTest::newRow("fixed wait ignores agreement") << QList<double>{1, 1, 1} << 4.0 << 10.0 << settling;
  QTest::newRow("fixed wait over") << QList<double>{0.9} << 10.0 << 10.0 << int(WarmUpState::TimeUp);
}

void TestWarmUp::settlingRule() {
  QFETCH(QList<double>, ia);
  QFETCH(double, elapsed);
  QFETCH(double, fixed);
  QFETCH(int, state);
  QCOMPARE(StateName(measure::WarmUpVerdict({ia.begin(), ia.end()}, elapsed, fixed)),
           StateName(WarmUpState(state)));
}

void TestWarmUp::autoWaitsForAWarmCathode_data() {
  QTest::addColumn<int>("tube");
  QTest::newRow("12AX7") << int(velmorsim::Tube::T12AX7);
  QTest::newRow("EL84") << int(velmorsim::Tube::EL84);
}

void TestWarmUp::autoWaitsForAWarmCathode() {
  QFETCH(int, tube);
  const auto t = velmorsim::Tube(tube);
  const double tau = velmorsim::Options{}.heaterTauSeconds; // the simulator's own lag

  // A tube that was warm all along.
  RunRig warm(Tube(t, 0));
  warm.heaterOn();
  const int kind = SetDataSheetPoint(warm.f().session(), t);
  const Figures hot = QuickTest(warm.f().session(), kind);
  QVERIFY(hot.ia > 0 && hot.gm > 0);

  // Straight after the ramp the cathode is cool and the figures are low.
  {
    RunRig cold(Tube(t, tau));
    cold.heaterOn();
    SetDataSheetPoint(cold.f().session(), t);
    const Figures f = QuickTest(cold.f().session(), kind);
    QVERIFY2(f.ia < 0.95 * hot.ia, qPrintable(QStringLiteral("%1 against %2 mA").arg(f.ia).arg(hot.ia)));
  }

  // After the automatic warm-up the figures are a warm tube's.
  RunRig r(Tube(t, tau));
  r.heaterOn();
  Session &s = r.f().session();
  SetDataSheetPoint(s, t);
  const double start = r.ui().now();
  const Session::WarmUpEnd w = WarmUp(s, kind, -1);
  QString readings;
  for (double ia : w.readings) readings += QString::number(ia, 'f', 4) + QLatin1Char(' ');
  qInfo("%s: %s after %.0f s, %zu readings (mA): %s", QTest::currentDataTag(), StateName(w.state), w.elapsed,
        w.readings.size(), qPrintable(readings));
  QCOMPARE(StateName(w.state), "settled");
  QVERIFY(w.end == PointRunEnd::Ended);
  QVERIFY(w.readings.size() >= 3);
  QVERIFY(w.readings.front() < w.readings.back());
  QVERIFY(r.ui().boxes.empty());
  // The readings 2 s apart, each the first point of the test, then the end command.
  const auto cmds = r.wire.commands();
  QStringList codes = r.wire.codes();
  QCOMPARE(codes.front(), QStringLiteral("00"));
  QCOMPARE(codes.back(), QStringLiteral("30"));
  QCOMPARE(codes.count(QStringLiteral("10")), qsizetype(w.readings.size()));
  for (size_t k = 2; k + 1 < cmds.size(); ++k) {
    QCOMPARE(cmds[k].text, cmds[1].text);
    QVERIFY(std::abs(cmds[k].first - cmds[k - 1].first - 2.0) < 0.05);
  }
  QVERIFY(r.ui().now() - start < 60);

  const Figures f = QuickTest(s, kind);
  QVERIFY2(std::abs(f.ia / hot.ia - 1) < 0.01, qPrintable(QStringLiteral("Ia %1 against %2").arg(f.ia).arg(hot.ia)));
  QVERIFY2(std::abs(f.gm / hot.gm - 1) < 0.01, qPrintable(QStringLiteral("gm %1 against %2").arg(f.gm).arg(hot.gm)));
}

void TestWarmUp::givesUpAfter120Seconds() {
  // A cathode twenty times slower than the simulator's: still warming after 120 s. (One slower
  // still creeps by less than 0.5 % in 4 s and passes for settled.)
  RunRig r(Tube(velmorsim::Tube::T12AX7, 60));
  r.heaterOn();
  Session &s = r.f().session();
  SetDataSheetPoint(s, velmorsim::Tube::T12AX7);
  const Session::WarmUpEnd w = WarmUp(s, 1, -1);
  QCOMPARE(StateName(w.state), "not settled");
  QCOMPARE(w.readings.size(), size_t(61)); // at 0, 2, ... 120 s
  QVERIFY(std::abs(w.elapsed - 120) < 0.1);
  QCOMPARE(r.wire.codes().back(), QStringLiteral("30"));
  QCOMPARE(s.intMeasStat, kReady); // the heater stays on for the run
}

void TestWarmUp::fixedWait() {
  RunRig r(Tube(velmorsim::Tube::T12AX7, 0));
  r.heaterOn();
  Session &s = r.f().session();
  SetDataSheetPoint(s, velmorsim::Tube::T12AX7);
  const double start = r.ui().now();
  const Session::WarmUpEnd w = WarmUp(s, 1, 5);
  QCOMPARE(StateName(w.state), "time up"); // settled or not, a fixed wait runs its time
  QCOMPARE(w.readings.size(), size_t(3));  // at 0, 2 and 4 s
  QVERIFY(std::abs(r.ui().now() - start - 5) < 0.2);
}

void TestWarmUp::abortEndsTheRunAndKeepsNothing() {
  RunRig r(Tube(velmorsim::Tube::T12AX7, 3));
  r.heaterOn();
  Session &s = r.f().session();
  SetDataSheetPoint(s, velmorsim::Tube::T12AX7);
  const MeasMatrix before = s.dblMeasMatrix;
  const double start = r.ui().now();
  r.ui().onPump = [&](double t) {
    if (t - start > 3 && s.intMeasStat == kMeasuring) r.f().cmdMeasStop->click(); // "Abort !"
  };
  const Session::WarmUpEnd w = WarmUp(s, 1, -1);
  r.ui().onPump = nullptr;
  QCOMPARE(StateName(w.state), "settling");
  QCOMPARE(w.readings.size(), size_t(2));
  QCOMPARE(r.wire.codes(), (QStringList{"00", "10", "10", "30"}));
  QVERIFY(s.dblMeasMatrix == before); // the readings are no result
  QCOMPARE(s.intMeasStat, kReady);
}

void TestWarmUp::windowButtonShowsTheCathode() {
  RunRig r(Tube(velmorsim::Tube::T12AX7, 3));
  Form1 &f = r.f();
  TypeAndEnter(f.txtMeasStart, QStringLiteral("-1")); // a first point that draws current
  r.heaterOn();
  QVERIFY(f.findChild<QPushButton *>(QStringLiteral("cmdWarmUp")) == f.cmdWarmUp);
  const MeasMatrix before = f.session().dblMeasMatrix;
  QStringList seen;
  r.ui().onPump = [&](double) {
    if (seen.isEmpty() || seen.back() != f.lblStatusHeater->text()) seen << f.lblStatusHeater->text();
  };
  f.cmdWarmUp->click();
  r.ui().onPump = nullptr;
  seen << f.lblStatusHeater->text();
  QCOMPARE(f.session().intMeasStat, kReady);
  QCOMPARE(f.cmdMeasStart->text(), QStringLiteral("Measure Curve"));
  QVERIFY(f.session().dblMeasMatrix == before);
  QVERIFY(r.ui().boxes.empty());
  const QStringList codes = r.wire.codes();
  QCOMPARE(codes.front(), QStringLiteral("00"));
  QCOMPARE(codes.back(), QStringLiteral("30"));
  QVERIFY(codes.count(QStringLiteral("10")) >= 3);
  // "Heater on, 6.3 V, 2 s at full voltage, Ia 0.97 mA, settling" ... "settled"
  static const QRegularExpression form(
      QStringLiteral("^Heater on, 6\\.3 V, \\d+ s at full voltage, Ia \\d+\\.\\d\\d mA, (settling|settled)$"));
  QStringList warming;
  for (const QString &t : seen)
    if (t.contains(QStringLiteral("full voltage"))) warming << t;
  QVERIFY2(warming.size() >= 3, qPrintable(seen.join(" | ")));
  for (const QString &t : warming) QVERIFY2(form.match(t).hasMatch(), qPrintable(t));
  QVERIFY(warming.front().endsWith(QStringLiteral("settling")));
  QVERIFY(warming.back().endsWith(QStringLiteral("settled")));
  SaveScreenshot(&f, QStringLiteral("warmup-settled"));

  // The heater off: the warm-up's text goes with it.
  f.cmdMeasStop->click();
  QCOMPARE(f.lblStatusHeater->text(), QStringLiteral("Heater off"));
}

void TestWarmUp::warmUpOnlyWithTheHeaterOn() {
  RunRig r;
  r.f().cmdWarmUp->click();
  QCOMPARE(r.ui().warnings(), QStringList{QStringLiteral("Warm up only possible when heater is on")});
  QVERIFY(r.wire.bytes.isEmpty());
}

QTEST_MAIN(TestWarmUp)
#include "tst_warmup.moc"
