// SPDX-License-Identifier: GPL-3.0-or-later
// Quads of seller-sized lots: 100 tubes at 1 to 10 % scatter come out proved or with their gap,
// and what the solver proves (or bounds) on parts of those lots agrees with GLPK's integer
// program over every quad of the part, solved on its own.
#include "match/Match.h"

#include <QJsonDocument>
#include <QTest>

#include <glpk.h>

#include <cmath>
#include <random>

using namespace match;

namespace {

// One type of power tube from one factory: Ia and gm scattered together (correlation 0.7).
std::vector<Tube> Lot(int n, unsigned seed, double scatter) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> z;
  std::vector<Tube> lot;
  for (int i = 0; i < n; ++i) {
    const double a = z(rng), b = 0.7 * a + std::sqrt(1 - 0.49) * z(rng);
    Tube t;
    t.label = QStringLiteral("T%1").arg(i + 1);
    t.sections = {{40.0 * (1 + scatter * a), 9.0 * (1 + scatter * b)}};
    t.conditions = {250, 250, -12};
    lot.push_back(t);
  }
  return lot;
}

Compatibility CompatibilityOf(const std::vector<Tube> &lot, const Options &o) {
  Compatibility c(int(lot.size()));
  for (size_t a = 0; a < lot.size(); ++a)
    for (size_t b = a + 1; b < lot.size(); ++b)
      if (const auto m = PairMismatch(lot[a], lot[b], o)) c.set(int(a), int(b), *m);
  return c;
}

struct Exact {
  int count = 0;
  double total = 0.0;
};

// Every quad in which every two match is a column; first the most quads, then, that many
// fixed, the smallest sum of spreads.
Exact GlpkQuads(const Compatibility &c) {
  const int n = c.size();
  std::vector<std::array<int, 4>> quads;
  std::vector<double> spread;
  for (int a = 0; a < n; ++a)
    for (int b = a + 1; b < n; ++b)
      for (int d = b + 1; d < n; ++d)
        for (int e = d + 1; e < n; ++e) {
          const double s = GroupSpread(c, {a, b, d, e});
          if (s >= 0) quads.push_back({a, b, d, e}), spread.push_back(s);
        }
  if (quads.empty()) return {};
  glp_term_out(GLP_OFF);
  const auto solve = [&](int phase, int k) {
    glp_prob *p = glp_create_prob();
    glp_set_obj_dir(p, phase == 1 ? GLP_MAX : GLP_MIN);
    glp_add_rows(p, n + 1);
    for (int t = 1; t <= n; ++t) glp_set_row_bnds(p, t, GLP_UP, 0, 1);
    if (phase == 1) glp_set_row_bnds(p, n + 1, GLP_FR, 0, 0);
    else glp_set_row_bnds(p, n + 1, GLP_FX, k, k);
    glp_add_cols(p, int(quads.size()));
    std::vector<int> ia{0}, ja{0};
    std::vector<double> ar{0};
    for (size_t q = 0; q < quads.size(); ++q) {
      const int col = int(q) + 1;
      glp_set_col_kind(p, col, GLP_BV);
      glp_set_obj_coef(p, col, phase == 1 ? 1.0 : 1000.0 * spread[q]);
      for (int t : quads[q]) ia.push_back(t + 1), ja.push_back(col), ar.push_back(1);
      ia.push_back(n + 1), ja.push_back(col), ar.push_back(1);
    }
    glp_load_matrix(p, int(ia.size()) - 1, ia.data(), ja.data(), ar.data());
    glp_iocp parm;
    glp_init_iocp(&parm);
    parm.presolve = GLP_ON;
    parm.mip_gap = 0.0;
    parm.msg_lev = GLP_MSG_OFF;
    const int rc = glp_intopt(p, &parm);
    Exact e;
    if (rc == 0 && glp_mip_status(p) == GLP_OPT)
      for (size_t q = 0; q < quads.size(); ++q)
        if (glp_mip_col_val(p, int(q) + 1) > 0.5) ++e.count, e.total += spread[q];
    glp_delete_prob(p);
    return e;
  };
  const Exact most = solve(1, 0);
  return most.count == 0 ? most : solve(2, most.count);
}

Options Quads(std::chrono::milliseconds limit = std::chrono::milliseconds(2000)) {
  Options o;
  o.arrangement = Arrangement::Quads;
  o.timeLimit = limit;
  return o;
}

} // namespace

class TestMatchQuads : public QObject {
  Q_OBJECT
private slots:
  void hundredTubes_data();
  void hundredTubes();
  void partsAgreeWithIntegerProgram_data();
  void partsAgreeWithIntegerProgram();
  void gapJson();
};

void TestMatchQuads::hundredTubes_data() {
  QTest::addColumn<double>("scatter");
  for (double s : {0.01, 0.02, 0.04, 0.06, 0.10}) QTest::newRow(qPrintable(QStringLiteral("%1 %").arg(s * 100))) << s;
}

// Proved, with no gap; or not, and then the gap says where it is still open.
void TestMatchQuads::hundredTubes() {
  QFETCH(double, scatter);
  const std::vector<Tube> lot = Lot(100, 4242, scatter);
  const Result r = Match(lot, Quads());
  QVERIFY(!r.groups.empty());
  double total = 0.0;
  QStringList seen;
  for (const Group &g : r.groups) {
    QCOMPARE(int(g.tubes.size()), 4);
    total += g.spread;
    seen << g.labels;
  }
  seen.removeDuplicates();
  QCOMPARE(int(seen.size()), 4 * int(r.groups.size()));
  QVERIFY(std::abs(total - r.totalSpread) < 1e-12);
  QVERIFY(r.gapGroups >= 0 && r.gapSpread >= 0.0);
  QVERIFY(r.gapGroups <= 100 / 4 - int(r.groups.size()));
  const QJsonValue gap = ToJson(r).value(QStringLiteral("gap"));
  if (r.optimal) {
    QCOMPARE(r.gapGroups, 0);
    QCOMPARE(r.gapSpread, 0.0);
    QCOMPARE(gap, QJsonValue(0));
  } else {
    QVERIFY(r.gapGroups > 0 || r.gapSpread > 0.0);
    QVERIFY(r.gapSpread <= r.totalSpread + 1e-12);
    QCOMPARE(gap.toObject().value(QStringLiteral("groups")).toInt(), r.gapGroups);
    QCOMPARE(gap.toObject().value(QStringLiteral("spread")).toDouble(), r.gapSpread);
  }
  qInfo("%g %% scatter: %d quads, spread %.4f, %s, gap %d groups, %.4f spread", scatter * 100, int(r.groups.size()),
        r.totalSpread, r.optimal ? "proved" : "not proved", r.gapGroups, r.gapSpread);
}

void TestMatchQuads::partsAgreeWithIntegerProgram_data() {
  QTest::addColumn<double>("scatter");
  QTest::addColumn<int>("tubes");
  QTest::addColumn<int>("every"); // take every so many tubes of the 100
  for (double s : {0.01, 0.02, 0.04, 0.06, 0.10}) {
    QTest::newRow(qPrintable(QStringLiteral("%1 %, first 20").arg(s * 100))) << s << 20 << 1;
    QTest::newRow(qPrintable(QStringLiteral("%1 %, every 4th").arg(s * 100))) << s << 24 << 4;
  }
}

// Run long, the answer is proved and equals the integer program's; cut short, the gap it gives
// still holds the integer program's optimum.
void TestMatchQuads::partsAgreeWithIntegerProgram() {
  QFETCH(double, scatter);
  QFETCH(int, tubes);
  QFETCH(int, every);
  const std::vector<Tube> all = Lot(100, 4242, scatter);
  std::vector<Tube> lot;
  for (int i = 0; i < tubes; ++i) lot.push_back(all[size_t(i * every % 100)]);
  // Time enough for a slow machine too: the answer comes as soon as it is proved.
  const Options o = Quads(std::chrono::milliseconds(60'000));
  const Exact exact = GlpkQuads(CompatibilityOf(lot, o));
  const Result r = Match(lot, o);
  QVERIFY(r.optimal);
  QCOMPARE(int(r.groups.size()), exact.count);
  QVERIFY2(std::abs(r.totalSpread - exact.total) < 1e-9, qPrintable(QStringLiteral("%1 against %2").arg(r.totalSpread).arg(exact.total)));
  for (int ms : {0, 1, 3, 10}) {
    const Result cut = Match(lot, Quads(std::chrono::milliseconds(ms)));
    QVERIFY(exact.count <= int(cut.groups.size()) + cut.gapGroups);
    QVERIFY(int(cut.groups.size()) <= exact.count);
    if (int(cut.groups.size()) == exact.count) QVERIFY(cut.totalSpread - cut.gapSpread <= exact.total + 1e-9);
    if (cut.optimal) QVERIFY(std::abs(cut.totalSpread - exact.total) < 1e-9);
  }
}

void TestMatchQuads::gapJson() {
  // Thirty-two tubes that all match, no time: every tube in a quad, the spread not proved.
  std::vector<Tube> lot;
  for (int i = 0; i < 32; ++i) {
    Tube t;
    t.label = QStringLiteral("T%1").arg(i);
    t.sections = {{10 + 0.01 * ((i * 7) % 32), 2 + 0.001 * ((i * 5) % 32)}};
    lot.push_back(t);
  }
  const Result r = Match(lot, Quads(std::chrono::milliseconds(0)));
  QVERIFY(!r.optimal);
  QCOMPARE(r.gapGroups, 0);
  QVERIFY(r.gapSpread > 0.0);
  const QJsonObject gap = ToJson(r).value(QStringLiteral("gap")).toObject();
  QCOMPARE(gap.keys(), (QStringList{"groups", "spread"}));
  QCOMPARE(gap.value(QStringLiteral("spread")).toDouble(), r.gapSpread);
  // Proved: a plain 0.
  const Result done = Match(std::vector<Tube>(lot.begin(), lot.begin() + 4), Quads());
  QVERIFY(done.optimal);
  QCOMPARE(ToJson(done).value(QStringLiteral("gap")), QJsonValue(0));
}

QTEST_GUILESS_MAIN(TestMatchQuads)
#include "tst_matchquads.moc"
