// SPDX-License-Identifier: GPL-3.0-or-later
// Matching over a region of the anode families, the screen current as a figure, and mates
// from stock. The tubes are the simulator's: one 12AX7 (or EL84) of a batch per seed, its
// family and its test-point figures read off the simulator's own tube law.
#include "match/Match.h"
#include "MatchExhaustive.h"
#include "velmorsim/TubeModel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <random>

using namespace match;

namespace {

// The triode's anode family as a trace would measure it: grid voltages every 0.5 V from -4 V
// to 0 V, the anode swept from 20 V to 300 V in 10 V steps.
Family TriodeFamily(const velmorsim::TubeParams &p) {
  Family f;
  for (double vg = -4; vg <= 0.001; vg += 0.5)
    for (double va = 20; va <= 300.001; va += 10) f.push_back({va, vg, velmorsim::triodeCurrent(p, va, vg)});
  return f;
}

// The quick test's figures at (va, vg): the current there and gm over +-10 % of the grid.
Section PointFigures(const velmorsim::TubeParams &p, double va, double vg) {
  const double d = std::abs(vg) * 0.1;
  return {velmorsim::triodeCurrent(p, va, vg),
          (velmorsim::triodeCurrent(p, va, vg + d) - velmorsim::triodeCurrent(p, va, vg - d)) / (2 * d)};
}

const velmorsim::TubeParams &Ecc83() { return velmorsim::tubeParams(velmorsim::Tube::T12AX7); }

Tube SimTriode(unsigned seed, Conditions at) {
  const velmorsim::TubeParams p = velmorsim::sampleOfType(Ecc83(), seed);
  Tube t;
  t.label = QStringLiteral("S%1").arg(seed);
  t.sections = {PointFigures(p, at.va, at.vg)};
  t.conditions = at;
  t.family = TriodeFamily(p);
  t.familySetup = QStringLiteral("12AX7 anode family");
  return t;
}

Region Box(double va0, double va1, double vg0, double vg1) {
  Region r;
  r.vaFrom = va0, r.vaTo = va1, r.vgFrom = vg0, r.vgTo = vg1;
  return r;
}

Compatibility CompatibilityOf(const std::vector<Tube> &lot, const Options &o) {
  const Selection sel = SelectComparable(lot, o);
  Compatibility c(int(sel.comparable.size()));
  for (size_t a = 0; a < sel.comparable.size(); ++a)
    for (size_t b = a + 1; b < sel.comparable.size(); ++b) {
      const int ta = sel.comparable[a], tb = sel.comparable[b];
      if (const auto m = PairMismatch(lot[size_t(ta)], lot[size_t(tb)], o, sel.region.get(), ta, tb)) c.set(int(a), int(b), *m);
    }
  return c;
}

std::optional<double> Mismatch(const Tube &a, const Tube &b, const Options &o) {
  const std::vector<Tube> two{a, b};
  const Selection sel = SelectComparable(two, o);
  if (sel.comparable.size() != 2) return std::nullopt;
  return PairMismatch(a, b, o, sel.region.get(), 0, 1);
}

const Conditions kDataSheet{250, 0, -2};

} // namespace

class TestRegion : public QObject {
  Q_OBJECT
private slots:
  void parseRegion_data();
  void parseRegion();
  void regionFiguresOfOneLaw();
  void pointAgreesCurvesPart();
  void curvesAgreePointDiffers();
  void regionLotsEqualExhaustiveSearch();
  void loadLine();
  void tubesWithoutFamilyLeftOut();
  void pentodeScreenCurrent();
  void pentodeFamilyScreenCurrent();
  void matesEqualBruteForce();
  void matesFromStockOnly();
  void jsonFigures();
};

void TestRegion::parseRegion_data() {
  QTest::addColumn<bool>("box");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("parsed"); // empty: refused
  QTest::newRow("box") << true << "va=150..250,vg=-3..-1" << "150 250 -3 -1";
  QTest::newRow("box, limits either way") << true << "vg=-1..-3, va=250..150" << "150 250 -3 -1";
  QTest::newRow("box without vg") << true << "va=150..250" << "";
  QTest::newRow("box with a stranger") << true << "va=150..250,vg=-3..-1,x=2" << "";
  QTest::newRow("box, one voltage") << true << "va=150,vg=-3..-1" << "";
  QTest::newRow("box at 0 V") << true << "va=0..250,vg=-3..-1" << "";
  QTest::newRow("load line") << false << "bplus=300,rl=100,bias=-1.5" << "300 100 -1.5";
  QTest::newRow("load line, positive bias") << false << "bplus=300,rl=100,bias=1.5" << "";
  QTest::newRow("load line, no load") << false << "bplus=300,rl=0,bias=-1.5" << "";
  QTest::newRow("load line, twice") << false << "bplus=300,bplus=200,rl=100,bias=-1.5" << "";
  QTest::newRow("load line, no number") << false << "bplus=lots,rl=100,bias=-1.5" << "";
}

void TestRegion::parseRegion() {
  QFETCH(bool, box);
  QFETCH(QString, text);
  QFETCH(QString, parsed);
  QString error;
  const auto r = ParseRegion(box ? Region::Kind::Box : Region::Kind::LoadLine, text, &error);
  QCOMPARE(r.has_value(), !parsed.isEmpty());
  if (!r) {
    QVERIFY(!error.isEmpty());
    return;
  }
  const QString got = box ? QStringLiteral("%1 %2 %3 %4").arg(r->vaFrom).arg(r->vaTo).arg(r->vgFrom).arg(r->vgTo)
                          : QStringLiteral("%1 %2 %3").arg(r->bplus).arg(r->rlKohm).arg(r->bias);
  QCOMPARE(got, parsed);
}

void TestRegion::regionFiguresOfOneLaw() {
  // The same law scaled by 3 % in current: Ia and gm 3 % apart everywhere, whatever the
  // region; the same law compared with itself: nothing apart.
  Tube a = SimTriode(0, kDataSheet), b = a;
  b.label = QStringLiteral("B");
  for (FamilyPoint &p : *b.family) p.ia *= 1.03;
  Options o;
  o.region = Box(150, 250, -3, -1);
  const std::vector<Tube> lot{a, b, a};
  const RegionTable table(lot, *o.region);
  const auto d = table.difference(0, 1);
  QVERIFY(d);
  QVERIFY2(std::abs(d->ia - 0.03 / 1.015) < 1e-9, qPrintable(QString::number(d->ia)));
  QVERIFY2(std::abs(d->gm - 0.03 / 1.015) < 1e-9, qPrintable(QString::number(d->gm)));
  QCOMPARE(d->is, 0.0);
  QVERIFY2(d->points > 30, qPrintable(QString::number(d->points)));
  QCOMPARE(table.difference(0, 2)->ia, 0.0);
  // A family covers a region when it reaches any point of it.
  const Tube probe = a;
  QVERIFY(RegionTable(std::vector<Tube>{probe}, Box(200, 200, -1.75, -1.75)).covers(0));
  QVERIFY(RegionTable(std::vector<Tube>{probe}, Box(290, 400, -0.5, 2)).covers(0));
  QVERIFY(!RegionTable(std::vector<Tube>{probe}, Box(350, 400, -3, -1)).covers(0));
  QVERIFY(!RegionTable(std::vector<Tube>{probe}, Box(150, 250, -9, -6)).covers(0));
}

void TestRegion::pointAgreesCurvesPart() {
  // Among a batch, pairs whose figures at the data-sheet point agree within 5 % while their
  // curves part beyond 5 % towards cut-off and low anode voltage: the region match keeps them
  // apart, the point match pairs them.
  Options point;
  Options region;
  region.region = Box(100, 300, -3, -1);
  int found = 0;
  std::vector<Tube> batch;
  for (unsigned seed = 1; seed <= 60; ++seed) batch.push_back(SimTriode(seed, kDataSheet));
  for (size_t a = 0; a < batch.size() && found < 3; ++a)
    for (size_t b = a + 1; b < batch.size() && found < 3; ++b) {
      const auto p = Mismatch(batch[a], batch[b], point), r = Mismatch(batch[a], batch[b], region);
      if (!p || r) continue;
      ++found;
      const std::vector<Tube> pair{batch[a], batch[b]};
      QCOMPARE(Match(pair, point).groups.size(), size_t(1));
      const Result apart = Match(pair, region);
      QVERIFY(apart.groups.empty());
      QCOMPARE(apart.left.size(), 2);
    }
  QVERIFY2(found >= 1, "no pair of the batch agrees at the point and parts over the region");
}

void TestRegion::curvesAgreePointDiffers() {
  // The reverse: tested near cut-off, where the batch's scatter of mu shows most, two tubes
  // differ beyond 5 %, while over the region an output stage uses they agree within it.
  const Conditions nearCutOff{150, 0, -2.5};
  Options point;
  Options region;
  region.region = Box(200, 300, -1, 0);
  int found = 0;
  std::vector<Tube> batch;
  for (unsigned seed = 1; seed <= 60; ++seed) batch.push_back(SimTriode(seed, nearCutOff));
  for (size_t a = 0; a < batch.size() && found < 3; ++a)
    for (size_t b = a + 1; b < batch.size() && found < 3; ++b) {
      const auto p = Mismatch(batch[a], batch[b], point), r = Mismatch(batch[a], batch[b], region);
      if (p || !r) continue;
      ++found;
      const std::vector<Tube> pair{batch[a], batch[b]};
      QVERIFY(Match(pair, point).groups.empty());
      QCOMPARE(Match(pair, region).groups.size(), size_t(1));
    }
  QVERIFY2(found >= 1, "no pair of the batch agrees over the region and differs at the point");
}

void TestRegion::regionLotsEqualExhaustiveSearch() {
  for (unsigned lotSeed = 1; lotSeed <= 40; ++lotSeed) {
    std::mt19937 rng(lotSeed);
    const int n = 4 + int(lotSeed % 9);
    std::vector<Tube> lot;
    for (int i = 0; i < n; ++i) lot.push_back(SimTriode(1 + rng() % 500, kDataSheet));
    for (Arrangement a : {Arrangement::Pairs, Arrangement::Quads}) {
      Options o;
      o.arrangement = a;
      o.region = lotSeed % 2 ? Box(100, 300, -3, -1) : Box(150, 250, -2, 0);
      o.tolIaPercent = o.tolGmPercent = 4 + lotSeed % 5;
      const int size = a == Arrangement::Pairs ? 2 : 4;
      const Result r = Match(lot, o);
      const ExhaustiveBest best = ExhaustiveSearch(CompatibilityOf(lot, o), size);
      const QByteArray where = QStringLiteral("lot %1, %2").arg(lotSeed).arg(size).toUtf8();
      QVERIFY2(int(r.groups.size()) == best.count, where);
      QVERIFY2(std::abs(r.totalSpread - best.total) < 1e-9, where);
      QVERIFY2(r.excluded.empty(), where);
      for (const Group &g : r.groups) {
        double spread = 0;
        for (size_t x = 0; x < g.tubes.size(); ++x)
          for (size_t y = x + 1; y < g.tubes.size(); ++y) {
            const auto m = Mismatch(lot[size_t(g.tubes[x])], lot[size_t(g.tubes[y])], o);
            QVERIFY2(m, where);
            spread = std::max(spread, *m);
          }
        QVERIFY2(std::abs(spread - g.spread) < 1e-12, where);
      }
    }
  }
}

void TestRegion::loadLine() {
  // 300 V through 100 kohm, biased at -1.5 V: the grid swings from -3 V to 0 V. One law
  // scaled 3 % differs by 3 % along it; a law of another mu differs by more; and a load line
  // that meets none of the families covers nothing.
  Tube a = SimTriode(0, kDataSheet), b = a, c = SimTriode(0, kDataSheet);
  for (FamilyPoint &p : *b.family) p.ia *= 1.03;
  velmorsim::TubeParams other = Ecc83();
  other.mu *= 1.06;
  c.family = TriodeFamily(other);
  Region line;
  line.kind = Region::Kind::LoadLine;
  line.bplus = 300, line.rlKohm = 100, line.bias = -1.5;
  const RegionTable t({a, b, c}, line);
  QVERIFY(t.covers(0) && t.covers(1) && t.covers(2));
  const auto d = t.difference(0, 1);
  QVERIFY(d);
  QVERIFY(d->points >= 15);
  QVERIFY2(std::abs(d->ia - 0.03 / 1.015) < 2e-3, qPrintable(QString::number(d->ia)));
  QVERIFY(t.difference(0, 2)->ia > d->ia);
  Region far = line;
  far.bplus = 1000, far.rlKohm = 1, far.bias = -40; // the grid swing lies beyond every curve
  QVERIFY(!RegionTable({a}, far).covers(0));
  Options o;
  o.region = far;
  const Result r = Match({a, b}, o);
  QVERIFY(r.regionOutside);
  QCOMPARE(r.excluded.size(), size_t(2));
  QCOMPARE(r.excluded[0].reason, Reason::NoFamily);
}

void TestRegion::tubesWithoutFamilyLeftOut() {
  std::vector<Tube> lot{SimTriode(1, kDataSheet), SimTriode(2, kDataSheet), SimTriode(3, kDataSheet),
                        SimTriode(4, kDataSheet), SimTriode(5, kDataSheet)};
  lot[1].family.reset();                                  // never traced
  lot[2].familySetup = QStringLiteral("another set-up"); // traced otherwise
  for (FamilyPoint &p : *lot[3].family) p.va += 400;      // traced where the region is not
  lot[4].stock = Stock::Sold;
  Options o;
  o.region = Box(100, 300, -3, -1);
  const Result r = Match(lot, o);
  QStringList why;
  for (const Excluded &e : r.excluded) why << e.label + ": " + ReasonText(e.reason);
  QCOMPARE(why, (QStringList{"S2: with no family covering the region", "S3: with a family of another set-up",
                             "S4: with no family covering the region", "S5: not in stock"}));
  QVERIFY(!r.regionOutside);
  QCOMPARE(r.left, QStringList{"S1"});
  QCOMPARE(ExclusionSummary(r), QStringLiteral("4 tubes left out: 1 not in stock, 2 with no family covering the region, "
                                               "1 with a family of another set-up"));
}

void TestRegion::pentodeScreenCurrent() {
  // Four EL84s whose Ia and gm agree within 1 %: two pairs by the screen current (within
  // 10 %), and no pair at all when the screen's tolerance is tighter than the pairs' spread
  // of Is; a pentode without a screen current has nothing to compare by.
  auto el84 = [](const char *label, double ia, double gm, double is) {
    Tube t;
    t.label = QString::fromLatin1(label);
    t.pentode = true;
    t.sections = {{ia, gm, is}};
    t.conditions = {250, 250, -7.3};
    return t;
  };
  const std::vector<Tube> lot{el84("A", 48.0, 11.3, 5.0), el84("B", 48.2, 11.35, 6.0), el84("C", 48.1, 11.32, 5.4),
                              el84("D", 47.9, 11.28, 6.4)};
  Options o;
  Result r = Match(lot, o);
  QStringList groups;
  for (const Group &g : r.groups) groups << g.labels.join('+');
  QCOMPARE(groups, (QStringList{"B+D", "A+C"}));
  QVERIFY(std::abs(r.groups[1].spread - 0.4 / 5.2) < 1e-12); // Is sets the spread
  // A and B differ in Is only, by 18 %: no pair at 10 %, a pair at 20 %.
  QVERIFY(!PairMismatch(lot[0], lot[1], o));
  o.tolIsPercent = 20;
  QVERIFY(PairMismatch(lot[0], lot[1], o));
  o.tolIsPercent = 5;
  QVERIFY(Match(lot, o).groups.empty());
  // Triodes have no screen: its figure never counts for them.
  std::vector<Tube> triodes = lot;
  for (Tube &t : triodes) t.pentode = false;
  QCOMPARE(Match(triodes, o).groups.size(), size_t(2));
  std::vector<Tube> withDead = lot;
  withDead[3].sections[0].is = 0;
  r = Match(withDead, Options{});
  QCOMPARE(r.excluded.size(), size_t(1));
  QCOMPARE(r.excluded[0].reason, Reason::ZeroFigure);
}

void TestRegion::pentodeFamilyScreenCurrent() {
  // Two EL84 families equal in the anode current, their screens 15 % apart: over the region
  // the screen current keeps them apart at 10 %, not at 20 %.
  const velmorsim::TubeParams &p = velmorsim::tubeParams(velmorsim::Tube::EL84);
  auto family = [&](double screenScale) {
    Family f;
    for (double vg = -12; vg <= 0.001; vg += 1)
      for (double va = 20; va <= 300.001; va += 10)
        f.push_back({va, vg, velmorsim::pentodeAnodeCurrent(p, va, 250, vg), screenScale * velmorsim::pentodeScreenCurrent(p, 250, vg)});
    return f;
  };
  Tube a, b;
  a.label = QStringLiteral("A"), b.label = QStringLiteral("B");
  a.pentode = b.pentode = true;
  a.family = family(1.0), b.family = family(1.15);
  a.familySetup = b.familySetup = QStringLiteral("EL84 anode family");
  Options o;
  o.region = Box(150, 300, -10, -4);
  const RegionTable t({a, b}, *o.region);
  const auto d = t.difference(0, 1);
  QVERIFY(d);
  QCOMPARE(d->ia, 0.0);
  QVERIFY(std::abs(d->is - 0.15 / 1.075) < 1e-9);
  QVERIFY(!Mismatch(a, b, o));
  o.tolIsPercent = 20;
  QVERIFY(Mismatch(a, b, o));
}

void TestRegion::matesEqualBruteForce() {
  for (unsigned seed = 1; seed <= 60; ++seed) {
    std::mt19937 rng(seed);
    auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * double(rng() % 1000001) / 1e6; };
    const int n = 6 + int(seed % 20);
    std::vector<Tube> lot;
    for (int i = 0; i < n; ++i) {
      Tube t;
      t.label = QStringLiteral("T%1").arg(i);
      t.sections = {{10 * (1 + uniform(-0.05, 0.05)), 2 * (1 + uniform(-0.05, 0.05))}};
      t.conditions = kDataSheet;
      // Coarse figures now and then, so that equal mismatches come up.
      if (seed % 3 == 0) t.sections[0].ia = std::round(t.sections[0].ia * 4) / 4;
      t.stock = rng() % 5 == 0 ? Stock::Sold : rng() % 6 == 0 ? Stock::Reserved : Stock::InStock;
      lot.push_back(t);
    }
    const int given = 1 + int(seed % 3);
    QStringList forLabels;
    for (int k = 0; k < given; ++k) forLabels << lot[size_t(k)].label;
    Options o;
    o.tolIaPercent = uniform(3, 8);
    o.tolGmPercent = uniform(3, 8);
    const int count = seed % 4 == 0 ? 100 : 5;
    const MateResult r = FindMates(lot, forLabels, o, count);
    QVERIFY(r.error.isEmpty());
    // Brute force: every tube in stock not given, its worst mismatch against the tubes
    // given, ascending; equal ones in the lot's order.
    std::vector<std::pair<double, int>> all;
    for (int c = given; c < n; ++c) {
      if (lot[size_t(c)].stock != Stock::InStock) continue;
      double worst = 0;
      bool fits = true;
      for (int f = 0; f < given; ++f) {
        const auto m = PairMismatch(lot[size_t(f)], lot[size_t(c)], o);
        fits = fits && m;
        if (m) worst = std::max(worst, *m);
      }
      if (fits) all.push_back({worst, c});
    }
    std::stable_sort(all.begin(), all.end(), [](const auto &x, const auto &y) { return x.first < y.first; });
    if (all.size() > size_t(count)) all.resize(size_t(count));
    QCOMPARE(r.mates.size(), all.size());
    for (size_t k = 0; k < all.size(); ++k) {
      QCOMPARE(r.mates[k].tube, all[k].second);
      QCOMPARE(r.mates[k].mismatch, all[k].first);
    }
  }
}

void TestRegion::matesFromStockOnly() {
  auto tube = [](const char *label, double ia, Stock s) {
    Tube t;
    t.label = QString::fromLatin1(label);
    t.sections = {{ia, 2.0}};
    t.conditions = kDataSheet;
    t.stock = s;
    return t;
  };
  // The customer's tube was sold: it still is the one matched to. The closest tubes are
  // reserved or sold and are never offered.
  const std::vector<Tube> lot{tube("C1", 10.0, Stock::Sold), tube("R1", 10.0, Stock::Reserved), tube("X1", 10.01, Stock::Sold),
                              tube("A1", 10.2, Stock::InStock), tube("A2", 10.1, Stock::InStock), tube("A3", 12.0, Stock::InStock),
                              tube("A4", 10.1, Stock::InStock)};
  MateResult r = FindMates(lot, {"C1"}, Options{}, 5);
  QVERIFY(r.error.isEmpty());
  QStringList labels;
  for (const Mate &m : r.mates) labels << lot[size_t(m.tube)].label;
  QCOMPARE(labels, (QStringList{"A2", "A4", "A1"}));
  QStringList out;
  for (const Excluded &e : r.excluded) out << e.label + ": " + ReasonText(e.reason);
  QCOMPARE(out, (QStringList{"R1: not in stock", "X1: not in stock"}));
  QCOMPARE(FindMates(lot, {"C1"}, Options{}, 1).mates.size(), size_t(1));
  // Two given: a mate matches both.
  r = FindMates(lot, {"C1", "A1"}, Options{}, 5);
  labels.clear();
  for (const Mate &m : r.mates) labels << lot[size_t(m.tube)].label;
  QCOMPARE(labels, (QStringList{"A2", "A4"}));
  QVERIFY(std::abs(r.mates[0].mismatch - 0.1 / 10.05) < 1e-12); // against C1, the farther of the two
  QVERIFY(FindMates(lot, {"Z9"}, Options{}, 5).error.contains(QStringLiteral("Z9")));
  QJsonObject j = MatesJson(FindMates(lot, {"C1"}, Options{}, 1), lot);
  QJsonArray mates = j.value("mates").toArray();
  QJsonObject first = mates[0].toObject();
  QCOMPARE(first.value("mismatch").toDouble(), 0.1 / 10.05);
  first.remove("mismatch");
  mates[0] = first;
  j["mates"] = mates;
  QCOMPARE(QJsonDocument(j).toJson(QJsonDocument::Compact),
           QByteArray(R"({"for":["C1"],"mates":[{"figures":{"gm":[2],"ia":[10.1],"is":null},"label":"A2"}]})"));
}

void TestRegion::jsonFigures() {
  Tube a, b;
  a.label = QStringLiteral("A"), b.label = QStringLiteral("B");
  a.pentode = b.pentode = true;
  a.sections = {{40, 10, 5}}, b.sections = {{40, 10, 5}};
  a.conditions = b.conditions = {250, 250, -7};
  const std::vector<Tube> lot{a, b};
  const QJsonObject j = ToJson(Match(lot, Options{}), &lot);
  const QJsonArray figures = j.value("groups").toArray()[0].toObject().value("figures").toArray();
  QCOMPARE(QJsonDocument(figures).toJson(QJsonDocument::Compact),
           QByteArray(R"([{"gm":[10],"ia":[40],"is":[5],"label":"A"},{"gm":[10],"ia":[40],"is":[5],"label":"B"}])"));
}

QTEST_GUILESS_MAIN(TestRegion)
#include "tst_region.moc"
