// SPDX-License-Identifier: GPL-3.0-or-later
// gm at the data-sheet current: the grid-voltage search on laws of known shape, and the whole
// run on the in-process instrument (double triode, pentodes, a worn tube that cannot reach the
// current), checked on the wire: every command within the limits, at most 8 search points.
#include "RunRig.h"
#include "library/SessionRecords.h"
#include "quicktest/AtCurrent.h"
#include "quicktest/Points.h"

#include <QTest>
#include <cmath>

using namespace quicktest;

namespace {

// The instrument's grid converter: 50 V over 1023 counts, rounded towards the less negative.
double Applied(double vg) { return std::floor(vg * -1023.0 / 50.0 + 0.00001) * -50.0 / 1023.0; }

// A command's four counts (anode, screen, grid, heater).
struct Counts {
  int a, b, c, d;
};
Counts CountsOf(const QString &cmd) {
  auto hex = [&](int at) { return int(int16_t(cmd.mid(at, 4).toUInt(nullptr, 16))); };
  return {hex(2), hex(6), hex(10), hex(14)};
}
// The electrode voltages a count stands for, by the instrument's own arithmetic.
double AnodeVolts(int count, double vsup) { return count / (6800.0 / 476800.0 * 1024.0 / 5.0) - vsup; }
double GridVolts(int count) { return count * -50.0 / 1023.0; }
double HeaterVolts(int count, double vref) { return std::sqrt(count * vref * vref / 1024.0); }

velmorsim::Options Tube(velmorsim::Tube tube, double wear = 0) {
  velmorsim::Options o = RigOptions();
  o.tube = tube;
  o.wiring = velmorsim::tubeParams(tube).pentode ? velmorsim::Wiring::Pentode : velmorsim::Wiring::Double;
  o.wear = wear;
  return o;
}

struct Point {
  double va, vs, vg, ia;
};
// The data-sheet points of the starter set.
int SetPoint(Session &s, velmorsim::Tube tube) {
  switch (tube) {
  case velmorsim::Tube::EL84: s.dblQTPVa = 250, s.dblQTPVs = 250, s.dblQTPVg = -7.3, s.dblQTPIaNom = 48; return 2;
  case velmorsim::Tube::T6L6GC: s.dblQTPVa = 250, s.dblQTPVs = 250, s.dblQTPVg = -14, s.dblQTPIaNom = 72; return 2;
  default: s.dblQTTVa1 = s.dblQTTVa2 = 250, s.dblQTTVg = -2, s.dblQTTIa1Nom = s.dblQTTIa2Nom = 1.2; return 1;
  }
}

// Every command on the wire within the quick test's bounds and the heater's.
void CheckWire(const Wire &w, double vsup, double heaterMax) {
  for (const auto &c : w.commands()) {
    const QString code = c.text.left(2);
    if (code != QLatin1String("10") && code != QLatin1String("20") && code != QLatin1String("40")) continue;
    const Counts n = CountsOf(c.text);
    QVERIFY2(HeaterVolts(n.d, vsup) <= heaterMax + 0.01, qPrintable(c.text));
    if (code == QLatin1String("40")) continue;
    QVERIFY2(GridVolts(n.c) >= -50.001 && GridVolts(n.c) <= 0.001, qPrintable(c.text));
    QVERIFY2(AnodeVolts(n.a, vsup) <= 300.5 && AnodeVolts(n.b, vsup) <= 300.5, qPrintable(c.text));
  }
}

} // namespace

class TestAtCurrent : public QObject {
  Q_OBJECT
private slots:
  void searchOnKnownLaws_data();
  void searchOnKnownLaws();
  void searchStopsWhenAPointCannotBeMeasured();
  void onTheInstrument_data();
  void onTheInstrument();
  void wornTubeCannotReachTheCurrent();
};

void TestAtCurrent::searchOnKnownLaws_data() {
  QTest::addColumn<double>("k");       // Ia = k (vg + c)^ex, mA
  QTest::addColumn<double>("c");
  QTest::addColumn<double>("ex");
  QTest::addColumn<double>("target");
  QTest::addColumn<double>("start");
  QTest::addColumn<int>("state");
  const int found = int(GridSearchState::Found);
  QTest::newRow("small triode near its point") << 0.2 << 3.5 << 1.5 << 1.2 << -2.0 << found;
  QTest::newRow("small triode from far off") << 0.2 << 3.5 << 1.5 << 1.2 << -0.2 << found;
  QTest::newRow("power pentode") << 1.1 << 24.0 << 1.4 << 72.0 << -14.0 << found;
  QTest::newRow("steep law") << 0.05 << 12.0 << 2.0 << 4.0 << -3.0 << found;
  QTest::newRow("start in cut-off") << 0.2 << 3.5 << 1.5 << 1.2 << -20.0 << found;
  QTest::newRow("start at the lowest grid voltage") << 0.2 << 30.0 << 1.5 << 10.0 << -50.0 << found;
  QTest::newRow("weak: too little at 0 V") << 0.02 << 3.5 << 1.5 << 1.2 << -2.0 << int(GridSearchState::TooWeak);
  QTest::newRow("strong: too much at -50 V") << 1.0 << 60.0 << 1.5 << 10.0 << -20.0 << int(GridSearchState::TooStrong);
}

void TestAtCurrent::searchOnKnownLaws() {
  QFETCH(double, k);
  QFETCH(double, c);
  QFETCH(double, ex);
  QFETCH(double, target);
  QFETCH(double, start);
  QFETCH(int, state);
  auto law = [&](double vg) { return vg + c > 0 ? k * std::pow(vg + c, ex) : 0.0; };
  std::vector<double> asked;
  auto measure = [&](double vg) -> std::optional<GridPoint> {
    asked.push_back(vg);
    return GridPoint{Applied(vg), law(Applied(vg))};
  };
  const GridSearch g = FindGridForCurrent(target, start, kGridBounds, Applied, measure);
  QCOMPARE(int(g.state), state);
  QVERIFY(g.points.size() <= size_t(kAtCurrentMaxPoints));
  QCOMPARE(g.points.size(), asked.size());
  for (double v : asked) QVERIFY(kGridBounds.contains(v));
  if (g.state == GridSearchState::Found)
    QVERIFY2(std::abs(law(g.vg) / target - 1) <= kAtCurrentTolerance,
             qPrintable(QStringLiteral("%1 mA at %2 V").arg(law(g.vg)).arg(g.vg)));
  else
    QVERIFY(!GridSearchMessage(g, target, kGridBounds, QStringLiteral("Ia")).isEmpty());
  qInfo("%s: %zu points", QTest::currentDataTag(), g.points.size());
}

void TestAtCurrent::searchStopsWhenAPointCannotBeMeasured() {
  int calls = 0;
  auto measure = [&](double vg) -> std::optional<GridPoint> {
    if (++calls == 2) return std::nullopt;
    return GridPoint{Applied(vg), 0.5};
  };
  const GridSearch g = FindGridForCurrent(1.2, -2, kGridBounds, Applied, measure);
  QCOMPARE(int(g.state), int(GridSearchState::Stopped));
  QCOMPARE(calls, 2);
  QVERIFY(GridSearchMessage(g, 1.2, kGridBounds, QStringLiteral("Ia")).isEmpty()); // the caller says why
}

void TestAtCurrent::onTheInstrument_data() {
  QTest::addColumn<int>("tube");
  QTest::addColumn<int>("seed"); // a tube of a batch: a double triode's sections differ
  QTest::newRow("12AX7 double") << int(velmorsim::Tube::T12AX7) << 0;
  QTest::newRow("12AX7 double, sections apart") << int(velmorsim::Tube::T12AX7) << 5;
  QTest::newRow("EL84 pentode") << int(velmorsim::Tube::EL84) << 0;
  QTest::newRow("EL84 of a batch") << int(velmorsim::Tube::EL84) << 7;
  QTest::newRow("6L6GC pentode") << int(velmorsim::Tube::T6L6GC) << 0;
}

void TestAtCurrent::onTheInstrument() {
  QFETCH(int, tube);
  QFETCH(int, seed);
  const auto t = velmorsim::Tube(tube);
  velmorsim::Options o = Tube(t);
  o.spreadSeed = unsigned(seed);
  RunRig r(o);
  r.heaterOn();
  Session &s = r.f().session();
  const int kind = SetPoint(s, t);
  const double vgSetting = kind == 1 ? s.dblQTTVg : s.dblQTPVg;
  s.intMeasStat = kMeasuring;
  ModeRun run;
  const double target = kind == 1 ? s.dblQTTIa1Nom : s.dblQTPIaNom;
  const PointRunEnd end = s.RunQuickTestAtCurrent(kind, target, kind == 1 ? target : 0, run);
  QVERIFY(end == PointRunEnd::Ended);
  QVERIFY2(run.message.isEmpty(), qPrintable(run.message));
  QVERIFY(r.ui().boxes.empty());
  QCOMPARE(kind == 1 ? s.dblQTTVg : s.dblQTPVg, vgSetting); // the settings keep their centre

  // The wire: settings, the search's points, the end; then the test (twice for a double
  // triode whose sections need different grid voltages).
  const QStringList codes = r.wire.codes();
  const qsizetype firstEnd = codes.indexOf(QStringLiteral("30"));
  QVERIFY(firstEnd > 0);
  const qsizetype searchPoints = codes.mid(0, firstEnd).count(QStringLiteral("10"));
  QCOMPARE(searchPoints, qsizetype(run.searchPoints(0) + run.searchPoints(1)));
  for (int k = 0; k < run.sections; ++k) QVERIFY(run.searchPoints(size_t(k)) <= kAtCurrentMaxPoints);
  CheckWire(r.wire, s.dblVsup, 6.3);
  // A double triode whose sections need grid voltages a converter step or more apart is
  // tested once at each.
  const bool twice = kind == 1 && std::abs(GridVolts(int(std::floor(*run.vg[0] * -1023.0 / 50.0 + 0.00001))) -
                                           GridVolts(int(std::floor(*run.vg[1] * -1023.0 / 50.0 + 0.00001)))) > 0.01;
  QCOMPARE(codes.count(QStringLiteral("30")), qsizetype(twice ? 3 : 2));
  if (seed == 5) QVERIFY(twice);

  // Ia at the grid voltage found, from the instrument itself: its current at the two grid
  // steps around it, at the test's working point, interpolated.
  const auto cmds = r.wire.commands();
  qsizetype work = -1; // the working point of the (last) test
  for (qsizetype i = firstEnd + 1, n = 0; i < qsizetype(cmds.size()); ++i)
    if (codes[i] == QLatin1String("10") && n++ == (kind == 1 ? 2 : 1)) work = i;
  QVERIFY(work > 0);
  velmorsim::Instrument &inst = r.wire.sim.instrument();
  double clock = r.ui().now() + 1;
  for (int k = 0; k < run.sections; ++k) {
    QVERIFY(run.vg[size_t(k)]);
    const double vg = *run.vg[size_t(k)];
    auto currentAt = [&](int count) {
      QString cmd = cmds[size_t(work)].text;
      cmd.replace(10, 4, QStringLiteral("%1").arg(uint16_t(count), 4, 16, QLatin1Char('0')).toUpper());
      for (QChar ch : cmd) inst.feed(ch.toLatin1(), clock += 0.001);
      return k == 0 ? inst.state().anode.currentMa : inst.state().screen.currentMa;
    };
    const int c0 = int(std::floor(vg * -1023.0 / 50.0 + 0.00001));
    const double i0 = currentAt(c0), i1 = currentAt(c0 + 1);
    const double v0 = GridVolts(c0), v1 = GridVolts(c0 + 1);
    const double ia = i0 + (i1 - i0) * (vg - v0) / (v1 - v0);
    qInfo("%s section %d: Vg %.3f V, Ia %.4f mA for %.4g mA, %d search points", QTest::currentDataTag(), k + 1,
          vg, ia, target, run.searchPoints(size_t(k)));
    QVERIFY2(std::abs(ia / target - 1) <= 0.005, qPrintable(QStringLiteral("%1 mA").arg(ia)));
  }

  // The kept result gives each section's grid voltage and passes for the data-sheet point.
  const library::QuickResult q = library::QuickFromSession(s, kind, nullptr, {}, &run);
  QVERIFY(q.mode == Mode::AtCurrent);
  for (size_t k = 0; k < q.sections.size(); ++k) QCOMPARE(q.sections[k].vg, run.vg[std::min<size_t>(k, run.sections - 1)]);
}

void TestAtCurrent::wornTubeCannotReachTheCurrent() {
  RunRig r(Tube(velmorsim::Tube::T12AX7, 0.97));
  r.heaterOn();
  Session &s = r.f().session();
  SetPoint(s, velmorsim::Tube::T12AX7);
  s.intMeasStat = kMeasuring;
  ModeRun run;
  const PointRunEnd end = s.RunQuickTestAtCurrent(1, 1.2, 1.2, run);
  QVERIFY(end == PointRunEnd::Ended);
  QVERIFY2(run.message.startsWith(QStringLiteral("The tube cannot reach Ia1 1.2 mA")), qPrintable(run.message));
  QVERIFY(!run.vg[0] && !run.vg[1]);
  QVERIFY(run.searchPoints(0) <= kAtCurrentMaxPoints);
  // Nothing after the search: its end command is the last, and nothing beyond the limits.
  const QStringList codes = r.wire.codes();
  QCOMPARE(codes.back(), QStringLiteral("30"));
  QCOMPARE(codes.count(QStringLiteral("30")), qsizetype(1));
  CheckWire(r.wire, s.dblVsup, 6.3);
  QCOMPARE(s.intMeasStat, kMeasuring); // the caller ends the run as after any test
  QCOMPARE(s.heaterOn(), true);
}

QTEST_MAIN(TestAtCurrent)
#include "tst_atcurrent.moc"
