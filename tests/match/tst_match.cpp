// SPDX-License-Identifier: GPL-3.0-or-later
// Matching a lot: random lots against every possible grouping, lots where sorting on Ia and
// taking neighbours falls short, the tubes left out and why, the JSON, and the curve distance.
#include "match/Match.h"
#include "MatchExhaustive.h"

#include <QJsonDocument>
#include <QTest>

#include <cmath>
#include <random>

using namespace match;

namespace {

const Conditions kAt{250, 0, -2};

Tube T(const QString &label, std::vector<Section> sections, Conditions at = kAt) {
  Tube t;
  t.label = label;
  t.sections = std::move(sections);
  t.conditions = at;
  return t;
}

// The tubes' compatibility as Match sees it, for the yardstick.
Compatibility CompatibilityOf(const std::vector<Tube> &lot, const Options &o) {
  Compatibility c(int(lot.size()));
  for (size_t a = 0; a < lot.size(); ++a)
    for (size_t b = a + 1; b < lot.size(); ++b)
      if (const auto m = PairMismatch(lot[a], lot[b], o)) c.set(int(a), int(b), *m);
  return c;
}

// Every group holds tubes that match, no tube twice, group plus left plus excluded = lot.
void CheckWellFormed(const std::vector<Tube> &lot, const Options &o, const Result &r, int size) {
  QStringList seen;
  for (const Group &g : r.groups) {
    QCOMPARE(int(g.tubes.size()), size);
    double spread = 0;
    for (size_t i = 0; i < g.tubes.size(); ++i)
      for (size_t j = i + 1; j < g.tubes.size(); ++j) {
        const auto m = PairMismatch(lot[size_t(g.tubes[i])], lot[size_t(g.tubes[j])], o);
        QVERIFY(m);
        spread = std::max(spread, *m);
      }
    QCOMPARE(g.spread, spread);
    seen << g.labels;
  }
  seen << r.left;
  for (const Excluded &e : r.excluded) seen << e.label;
  seen.sort();
  QStringList all;
  for (const Tube &t : lot) all << t.label;
  all.sort();
  QCOMPARE(seen, all);
}

// What a spreadsheet user does: sort on Ia, then take each run of neighbours that matches.
int NeighboursOnIa(std::vector<Tube> lot, const Options &o, int size) {
  std::sort(lot.begin(), lot.end(), [](const Tube &a, const Tube &b) { return a.sections[0].ia < b.sections[0].ia; });
  int groups = 0;
  for (size_t i = 0; i + size_t(size) <= lot.size();) {
    bool fits = true;
    for (size_t a = i; a < i + size_t(size); ++a)
      for (size_t b = a + 1; b < i + size_t(size); ++b) fits = fits && PairMismatch(lot[a], lot[b], o).has_value();
    if (fits) {
      ++groups;
      i += size_t(size);
    } else {
      ++i;
    }
  }
  return groups;
}

Options With(Arrangement a) {
  Options o;
  o.arrangement = a;
  return o;
}

} // namespace

class TestMatch : public QObject {
  Q_OBJECT
private slots:
  void randomLotsEqualExhaustiveSearch();
  void beatsSortingOnIa_data();
  void beatsSortingOnIa();
  void smallLots_data();
  void smallLots();
  void leftOutAndWhy();
  void tolerances();
  void json();
  void quadsOutOfTimeSayNotOptimal();
  void curveDistance();
  void curveToleranceGatesPairs();
};

void TestMatch::randomLotsEqualExhaustiveSearch() {
  for (unsigned seed = 1; seed <= 300; ++seed) {
    std::mt19937 rng(seed);
    auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * double(rng() % 1000001) / 1e6; };
    const int n = 4 + int(seed % 9);
    const int sections = seed % 3 == 0 ? 2 : 1;
    // Some lots on a coarse grid, so that equal figures and equal mismatches come up.
    const bool coarse = seed % 4 == 0;
    const double width = uniform(0.015, 0.07);
    std::vector<Tube> lot;
    for (int i = 0; i < n; ++i) {
      std::vector<Section> s;
      for (int k = 0; k < sections; ++k) {
        double ia = 10 * (1 + uniform(-width, width)), gm = 2 * (1 + uniform(-width, width));
        if (coarse) ia = std::round(ia * 5) / 5, gm = std::round(gm * 20) / 20;
        s.push_back({ia, gm});
      }
      lot.push_back(T(QStringLiteral("T%1").arg(i), s));
    }
    for (Arrangement a : {Arrangement::Pairs, Arrangement::Quads}) {
      Options o = With(a);
      o.tolIaPercent = uniform(3, 8);
      o.tolGmPercent = uniform(3, 8);
      const int size = a == Arrangement::Pairs ? 2 : 4;
      const Result r = Match(lot, o);
      const ExhaustiveBest best = ExhaustiveSearch(CompatibilityOf(lot, o), size);
      const QByteArray where = QStringLiteral("seed %1, %2").arg(seed).arg(size == 2 ? "pairs" : "quads").toUtf8();
      QVERIFY2(int(r.groups.size()) == best.count, where);
      QVERIFY2(std::abs(r.totalSpread - best.total) < 1e-9, where);
      QVERIFY2(r.optimal, where);
      CheckWellFormed(lot, o, r, size);
    }
  }
}

void TestMatch::beatsSortingOnIa_data() {
  QTest::addColumn<int>("size");
  QTest::addColumn<QList<double>>("ia");
  QTest::addColumn<QList<double>>("gm");
  QTest::addColumn<int>("groups");
  // Neighbours on Ia differ in gm; every other one agrees.
  QTest::newRow("pairs, gm alternating") << 2 << QList<double>{10.0, 10.2, 10.4, 10.6}
                                         << QList<double>{2.0, 2.4, 2.0, 2.4} << 2;
  // The first neighbours match and take B, which D needed; C and D do not match.
  QTest::newRow("pairs, neighbour taken") << 2 << QList<double>{10.0, 10.1, 10.2, 10.3}
                                          << QList<double>{2.0, 2.08, 1.95, 2.18} << 2;
  QTest::newRow("quads, gm alternating") << 4 << QList<double>{10.0, 10.05, 10.1, 10.15, 10.2, 10.25, 10.3, 10.35}
                                         << QList<double>{2.0, 2.4, 2.0, 2.4, 2.0, 2.4, 2.0, 2.4} << 2;
}

void TestMatch::beatsSortingOnIa() {
  QFETCH(int, size);
  QFETCH(QList<double>, ia);
  QFETCH(QList<double>, gm);
  QFETCH(int, groups);
  std::vector<Tube> lot;
  for (qsizetype i = 0; i < ia.size(); ++i) lot.push_back(T(QString(QChar(char16_t('A' + i))), {{ia[i], gm[i]}}));
  const Options o = With(size == 2 ? Arrangement::Pairs : Arrangement::Quads);
  const Result r = Match(lot, o);
  QCOMPARE(int(r.groups.size()), groups);
  QVERIFY(NeighboursOnIa(lot, o, size) < groups);
  CheckWellFormed(lot, o, r, size);
}

void TestMatch::smallLots_data() {
  QTest::addColumn<int>("size");
  QTest::addColumn<QList<double>>("ia");
  QTest::addColumn<QString>("groups"); // "P1 A B 0.02;..." with spreads to 4 places
  QTest::addColumn<QStringList>("left");
  QTest::newRow("empty lot") << 2 << QList<double>{} << QString() << QStringList{};
  QTest::newRow("one tube") << 2 << QList<double>{10} << QString() << QStringList{"A"};
  QTest::newRow("one tube, quads") << 4 << QList<double>{10} << QString() << QStringList{"A"};
  QTest::newRow("no match") << 2 << QList<double>{10, 12, 14.4, 17.3} << QString() << QStringList{"A", "B", "C", "D"};
  QTest::newRow("three for quads") << 4 << QList<double>{10, 10, 10} << QString() << QStringList{"A", "B", "C"};
  // Groups of equal spread are named in the lot's order.
  QTest::newRow("ties") << 2 << QList<double>{10, 10.2, 10, 10.2} << QString("P1 A C 0;P2 B D 0") << QStringList{};
  QTest::newRow("odd one left") << 2 << QList<double>{10, 10.1, 11.5} << QString("P1 A B 0.00995") << QStringList{"C"};
  // The closest group comes first.
  QTest::newRow("named by spread") << 2 << QList<double>{20, 20.8, 10, 10.1}
                                   << QString("P1 C D 0.00995;P2 A B 0.0392") << QStringList{};
  QTest::newRow("quad and one over") << 4 << QList<double>{10, 10.1, 10.2, 10.3, 10.1}
                                     << QString("Q1 B C D E 0.0196") << QStringList{"A"};
}

void TestMatch::smallLots() {
  QFETCH(int, size);
  QFETCH(QList<double>, ia);
  QFETCH(QString, groups);
  QFETCH(QStringList, left);
  std::vector<Tube> lot;
  for (qsizetype i = 0; i < ia.size(); ++i) lot.push_back(T(QString(QChar(char16_t('A' + i))), {{ia[i], 2.0}}));
  const Result r = Match(lot, With(size == 2 ? Arrangement::Pairs : Arrangement::Quads));
  QStringList shown;
  for (const Group &g : r.groups)
    shown << QStringLiteral("%1 %2 %3").arg(g.name, g.labels.join(' '), QString::number(g.spread, 'g', 3));
  QCOMPARE(shown.join(';'), groups);
  QCOMPARE(r.left, left);
  QVERIFY(r.excluded.empty());
  QVERIFY(r.optimal);
}

void TestMatch::leftOutAndWhy() {
  std::vector<Tube> lot = {
      T("A", {{10, 2}, {10, 2}}),
      T("B", {{10.1, 2}, {10, 2}}),
      T("C", {{10, 2}, {10.1, 2}}, {250, 0, -2.5}), // another grid voltage
      T("D", {{10, 2}, {0, 2}}),                      // a dead section
      T("E", {{10, 2}}),                              // one section among double triodes
      T("F", {{10, 2}, {10, 2}}, {250.5, 0, -2.005}), // within 0.5 %: compared
      T("G", {{10, 2}, {10, std::nan("")}}),
      T("H", {{10, 2}, {10, 2}}),
  };
  lot[7].unbalanced = true;
  Options o;
  Result r = Match(lot, o);
  QStringList why;
  for (const Excluded &e : r.excluded) why << e.label + ": " + ReasonText(e.reason);
  QCOMPARE(why, (QStringList{"C: tested at other conditions", "D: with a zero figure",
                             "E: with another number of sections", "G: with a zero figure"}));
  QCOMPARE(ExclusionSummary(r),
           QStringLiteral("4 tubes left out: 1 tested at other conditions, 1 with another number of sections, 2 with a zero figure"));
  QCOMPARE(int(r.groups.size()), 2); // A, B, F, H
  QCOMPARE(r.conditions.vg, -2.0);

  o.leaveOutUnbalanced = true;
  r = Match(lot, o);
  QCOMPARE(r.excluded.back().label, QStringLiteral("H"));
  QCOMPARE(ReasonText(r.excluded.back().reason), QStringLiteral("with unbalanced sections"));
  QCOMPARE(r.left.size() + 2 * qsizetype(r.groups.size()), 3);

  // The conditions most tubes share win, whatever the first tube was tested at.
  std::vector<Tube> moved = {T("X", {{10, 2}}, {200, 0, -1}), T("Y", {{10, 2}}), T("Z", {{10, 2}})};
  r = Match(moved, Options{});
  QCOMPARE(r.excluded.size(), size_t(1));
  QCOMPARE(r.excluded[0].label, QStringLiteral("X"));
  QCOMPARE(ExclusionSummary(r), QStringLiteral("1 tube left out: 1 tested at other conditions"));
  // Unless the caller names them.
  Options at;
  at.conditions = Conditions{200, 0, -1};
  QCOMPARE(Match(moved, at).excluded.size(), size_t(2));
}

void TestMatch::tolerances() {
  // 5 % exactly is a match; each figure has its own tolerance; the mismatch is the largest.
  const Tube a = T("A", {{10, 2}}), b = T("B", {{10.5128205128205, 2.04}}); // Ia: 5.000 %
  Options o;
  QVERIFY(PairMismatch(a, b, o));
  QCOMPARE(*PairMismatch(a, b, o), 0.05);
  o.tolIaPercent = 4.9;
  QVERIFY(!PairMismatch(a, b, o));
  o.tolIaPercent = 5;
  o.tolGmPercent = 1.9; // gm 1.98 %
  QVERIFY(!PairMismatch(a, b, o));
  o.tolGmPercent = 2;
  QVERIFY(PairMismatch(a, b, o));
  // The second section counts as much as the first.
  QVERIFY(!PairMismatch(T("A", {{10, 2}, {10, 2}}), T("B", {{10, 2}, {11, 2}}), Options{}));
}

void TestMatch::json() {
  const std::vector<Tube> lot = {T("A", {{9, 2}}), T("B", {{11, 2}}), T("C", {{16, 2}}),
                                 T("D", {{10, 2}}, {300, 0, -2})};
  Options o;
  o.tolIaPercent = 20;
  const QJsonObject j = ToJson(Match(lot, o));
  QCOMPARE(QJsonDocument(j).toJson(QJsonDocument::Compact),
           QByteArray(R"({"excluded":["D"],"gap":0,"groups":[{"labels":["A","B"],"name":"P1","spread":0.2}],)"
                      R"("left":["C"],"optimal":true})"));
}

void TestMatch::quadsOutOfTimeSayNotOptimal() {
  // Thirty-two tubes that all match: many equal-count groupings for the search to sort out.
  std::vector<Tube> lot;
  for (int i = 0; i < 32; ++i)
    lot.push_back(T(QStringLiteral("T%1").arg(i), {{10 + 0.01 * ((i * 7) % 32), 2 + 0.001 * ((i * 5) % 32)}}));
  Options o = With(Arrangement::Quads);
  o.timeLimit = std::chrono::milliseconds(0);
  const Result r = Match(lot, o);
  QVERIFY(!r.optimal);
  QCOMPARE(int(r.groups.size()), 8); // the first grouping already holds every tube
  CheckWellFormed(lot, o, r, 4);
}

namespace {
// Curves of constant grid voltage from a three-halves law, every 10 V of anode voltage.
Family Law(double gridShift, double vaMin, double vaMax) {
  Family f;
  for (double vg = -4; vg <= 0; vg += 0.5)
    for (double va = vaMin; va <= vaMax; va += 10) {
      const double e = va / 80 + vg;
      f.push_back({va, vg + gridShift, e > 0 ? 0.3 * std::pow(e, 1.5) : 0.0});
    }
  return f;
}
} // namespace

void TestMatch::curveDistance() {
  const Family a = Law(0, 50, 300);
  QCOMPARE(*CurveDistance(a, a), 0.0);
  // The same curves drawn 0.3 V further up the grid: 0.3 V everywhere, either way round.
  QVERIFY(std::abs(*CurveDistance(a, Law(0.3, 50, 300)) - 0.3) < 1e-9);
  QVERIFY(std::abs(*CurveDistance(Law(0.3, 50, 300), a) - 0.3) < 1e-9);
  // Only the region both cover counts.
  QVERIFY(std::abs(*CurveDistance(a, Law(0.3, 150, 400)) - 0.3) < 1e-9);
  QVERIFY(!CurveDistance(a, Law(0, 320, 400)));
  QVERIFY(!CurveDistance(a, Family{}));
  QVERIFY(!CurveDistance(a, Family{{100, -1, 1}, {200, -1, 2}})); // one curve
}

void TestMatch::curveToleranceGatesPairs() {
  Tube a = T("A", {{10, 2}}), b = T("B", {{10, 2}});
  a.family = Law(0, 50, 300);
  b.family = Law(0.5, 50, 300);
  a.familySetup = b.familySetup = QStringLiteral("EL84 anode");
  Options o;
  QVERIFY(PairMismatch(a, b, o)); // no curve tolerance: figures only
  o.tolCurveVolts = 0.3;
  QVERIFY(!PairMismatch(a, b, o));
  o.tolCurveVolts = 0.6;
  QVERIFY(PairMismatch(a, b, o));
  o.tolCurveVolts = 0.3;
  b.familySetup = QStringLiteral("EL84 other"); // another set-up: curves not compared
  QVERIFY(PairMismatch(a, b, o));
  b.family.reset();
  b.familySetup = a.familySetup;
  QVERIFY(PairMismatch(a, b, o));
}

QTEST_GUILESS_MAIN(TestMatch)
#include "tst_match.moc"
