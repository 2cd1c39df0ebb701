// SPDX-License-Identifier: GPL-3.0-or-later
// Judging a quick test against its type: each threshold from both sides, a zero reference, the
// weaker section of a double triode, its balance, and a test off the reference point. Then the
// reference point put into the quick-test settings, or refused with nothing set.
#include "library/SessionRecords.h"
#include "library/Verdict.h"
#include "session/Session.h"

#include <QTest>
#include <cmath>

using namespace library;

namespace {
TubeType Type(const char *name) {
  for (const TubeType &t : StarterTypes())
    if (t.name == QString::fromLatin1(name)) return t;
  qFatal("no type %s", name);
}

// A double triode's test at the 12AX7's point with these two gm and Ia.
QuickResult Ecc83(double gm1, double gm2, double ia1 = 1.2, double ia2 = 1.2) {
  QuickResult q;
  q.kind = 1;
  q.va = 250;
  q.vs = 250;
  q.vg = -2;
  q.sections = {QuickSection{ia1, {}, gm1, {}, {}, {}, {}}, QuickSection{ia2, {}, gm2, {}, {}, {}, {}}};
  return q;
}
} // namespace

class TestVerdict : public QObject {
  Q_OBJECT
private slots:
  void thresholds_data();
  void thresholds();
  void zeroReference();
  void doubleTriode_data();
  void doubleTriode();
  void offReference();
  void editedThresholds();
  void reference_data();
  void reference();
};

void TestVerdict::thresholds_data() {
  QTest::addColumn<double>("pct");
  QTest::addColumn<QString>("verdict");
  const double below = 1e-9;
  QTest::newRow("0 %") << 0.0 << "replace";
  QTest::newRow("just below 50 %") << 50 - below << "replace";
  QTest::newRow("50 %") << 50.0 << "weak";
  QTest::newRow("just below 70 %") << 70 - below << "weak";
  QTest::newRow("70 %") << 70.0 << "good";
  QTest::newRow("100 %") << 100.0 << "good";
  QTest::newRow("130 %") << 130.0 << "good";
  QTest::newRow("just above 130 %") << 130 + below << "check";
  QTest::newRow("negative") << -5.0 << "replace";
  QTest::newRow("no figure") << std::nan("") << "";
}

void TestVerdict::thresholds() {
  QFETCH(double, pct);
  QFETCH(QString, verdict);
  const auto v = Judge(std::isnan(pct) ? std::nullopt : std::optional<double>(pct), Thresholds{});
  QCOMPARE(v ? VerdictName(*v) : QString(), verdict);
}

void TestVerdict::zeroReference() {
  QVERIFY(!PercentOf(1.5, 0));
  QVERIFY(!PercentOf(std::nullopt, 1.6));
  TubeType t = Type("12AX7");
  t.ref.gm = 0;
  t.ref.iaMa = 0;
  QuickResult q = Ecc83(1.6, 1.6);
  Evaluate(q, t, {});
  QVERIFY(q.atReference);
  QVERIFY(!q.sections[0].gmPct && !q.sections[0].iaPct);
  QVERIFY(!q.verdict); // nothing to judge against
  QCOMPARE(q.balance.value_or(-1), 0.0);
}

void TestVerdict::doubleTriode_data() {
  QTest::addColumn<double>("gm1");
  QTest::addColumn<double>("gm2");
  QTest::addColumn<double>("ia1");
  QTest::addColumn<double>("ia2");
  QTest::addColumn<QString>("verdict");
  QTest::addColumn<double>("balance");
  QTest::addColumn<bool>("unbalanced");
  // gm 1.6 mA/V and Ia 1.2 mA at the reference.
  QTest::newRow("both good, equal") << 1.6 << 1.6 << 1.2 << 1.2 << "good" << 0.0 << false;
  QTest::newRow("one weak") << 1.6 << 0.96 << 1.2 << 1.2 << "weak" << 0.5 << true;
  QTest::newRow("one replace, one check") << 0.7 << 2.2 << 1.2 << 1.2 << "replace" << 1.5 / 1.45 << true;
  QTest::newRow("check beats good") << 2.1 << 1.7 << 1.2 << 1.2 << "check" << 0.4 / 1.9 << true;
  // The larger of the two differences decides: here the currents.
  QTest::newRow("current apart") << 1.6 << 1.6 << 1.0 << 1.2 << "good" << 0.2 / 1.1 << true;
  QTest::newRow("just beyond 10 %") << 1.6 << 1.6 * 1.05055 / 0.94945 << 1.2 << 1.2 << "good" << 0.1011 << true;
  QTest::newRow("just within 10 %") << 1.6 << 1.6 * 1.04945 / 0.95055 << 1.2 << 1.2 << "good" << 0.0989 << false;
  QTest::newRow("no current at all") << 0.0 << 0.0 << 0.0 << 0.0 << "replace" << -1.0 << false;
}

void TestVerdict::doubleTriode() {
  QFETCH(double, gm1);
  QFETCH(double, gm2);
  QFETCH(double, ia1);
  QFETCH(double, ia2);
  QFETCH(QString, verdict);
  QFETCH(double, balance);
  QFETCH(bool, unbalanced);
  QuickResult q = Ecc83(gm1, gm2, ia1, ia2);
  Evaluate(q, Type("12AX7"), {});
  QVERIFY(q.verdict);
  QCOMPARE(VerdictName(*q.verdict), verdict);
  if (balance < 0) {
    QVERIFY(!q.balance);
  } else {
    QVERIFY(q.balance);
    QVERIFY2(std::abs(*q.balance - balance) < 1e-12, qPrintable(QString::number(*q.balance, 'g', 17)));
  }
  QCOMPARE(q.unbalanced, unbalanced);
  QCOMPARE(*q.sections[0].gmPct, gm1 / 1.6 * 100);
  QCOMPARE(*q.sections[1].iaPct, ia2 / 1.2 * 100);
}

void TestVerdict::offReference() {
  const TubeType t = Type("12AX7");
  for (auto change : {+[](QuickResult &q) { q.va = 200; }, +[](QuickResult &q) { q.vs = 249; },
                      +[](QuickResult &q) { q.vg = -1.5; }, +[](QuickResult &q) { q.kind = 2; }}) {
    QuickResult q = Ecc83(1.6, 1.2);
    change(q);
    Evaluate(q, t, {});
    QVERIFY(!q.atReference);
    QVERIFY(!q.verdict);
    QVERIFY(!q.sections[0].gmPct && !q.sections[0].iaPct);
  }
  // A single triode keeps one section and no screen voltage.
  QuickResult q = Ecc83(5.25 * 0.6, 9);
  q.va = 250;
  q.vg = -45;
  Evaluate(q, Type("2A3"), {});
  QCOMPARE(q.sections.size(), size_t(1));
  QVERIFY(!q.vs && !q.balance);
  QCOMPARE(VerdictName(*q.verdict), QStringLiteral("weak"));
  // A pentode is at its point only with the screen at the sheet's voltage.
  QuickResult p;
  p.kind = 2;
  p.va = 250;
  p.vs = 250;
  p.vg = -7.3;
  p.sections = {QuickSection{48, 5.5, 11.3 * 1.31, {}, {}, {}, {}}};
  Evaluate(p, Type("EL84"), {});
  QCOMPARE(VerdictName(*p.verdict), QStringLiteral("check"));
  p.vs = 200;
  Evaluate(p, Type("EL84"), {});
  QVERIFY(!p.verdict);
}

void TestVerdict::editedThresholds() {
  const Thresholds t{40, 80, 120, 5};
  QVERIFY(ThresholdsFault(t).isEmpty());
  QCOMPARE(*Judge(79.9, t), Verdict::Weak);
  QCOMPARE(*Judge(39.9, t), Verdict::Replace);
  QCOMPARE(*Judge(120.1, t), Verdict::Check);
  QuickResult q = Ecc83(1.6, 1.6, 1.2, 1.27); // 5.67 % apart
  Evaluate(q, Type("12AX7"), t);
  QVERIFY(q.unbalanced);
  QVERIFY(!ThresholdsFault({80, 70, 130, 10}).isEmpty());
  QVERIFY(!ThresholdsFault({50, 70, 130, -1}).isEmpty());
}

void TestVerdict::reference_data() {
  QTest::addColumn<QString>("type");
  QTest::addColumn<double>("gridPercent");
  QTest::addColumn<QString>("refusal"); // empty: taken
  QTest::newRow("12AX7") << "12AX7" << 10.0 << "";
  QTest::newRow("EL84") << "EL84" << 10.0 << "";
  QTest::newRow("300B: anode beyond 300 V") << "300B" << 10.0 << "Va 300 V +/- 30 V";
  QTest::newRow("2A3: grid step beyond -50 V") << "2A3" << 20.0 << "Vg -45 V +/- 9 V";
  QTest::newRow("45 at the grid's end, no step") << "45" << 0.0 << "";
}

void TestVerdict::reference() {
  QFETCH(QString, type);
  QFETCH(double, gridPercent);
  QFETCH(QString, refusal);
  Session s;
  s.dblQTTVgProc = s.dblQTPVgProc = gridPercent;
  const TubeType t = Type(type.toLatin1().constData());
  const QString why = ApplyReference(s, t);
  if (!refusal.isEmpty()) {
    QVERIFY2(why.contains(refusal), qPrintable(why));
    QCOMPARE(s.dblQTTVa1, 250.0); // the start-up values stand
    QCOMPARE(s.dblQTTVg, -10.0);
    QCOMPARE(s.dblQTTIa1Nom, 1.0);
    return;
  }
  QVERIFY2(why.isEmpty(), qPrintable(why));
  if (t.kind == TypeKind::Pentode) {
    QCOMPARE(s.intQTtype, int16_t(2));
    QCOMPARE(s.dblQTPVs, *t.ref.vs);
    QCOMPARE(s.dblQTPVg, t.ref.vg);
    QCOMPARE(s.dblQTPIaNom, t.ref.iaMa);
  } else {
    QCOMPARE(s.intQTtype, int16_t(1));
    QCOMPARE(s.dblQTTVa1, t.ref.va);
    QCOMPARE(s.dblQTTVa2, t.ref.va);
    QCOMPARE(s.dblQTTVg, t.ref.vg);
    QCOMPARE(s.dblQTTIa2Nom, t.ref.iaMa);
  }
  // The type's limits are checked too: a sheet point beyond the type's own dissipation.
  TubeType hot = t;
  hot.paMaxW = t.ref.va * t.ref.iaMa / 1000 * 0.9;
  QVERIFY(ApplyReference(s, hot).contains(QStringLiteral("W at the anode")));
}

QTEST_MAIN(TestVerdict)
#include "tst_verdict.moc"
