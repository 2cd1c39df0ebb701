// SPDX-License-Identifier: GPL-3.0-or-later
// The simulator's tubes against published data-sheet figures, so a mistyped parameter or a
// slip in the equations shows up before it disguises itself as a fault of the program.
#include "velmorsim/TubeModel.h"

#include <QtTest>
#include <cmath>

using namespace velmorsim;

Q_DECLARE_METATYPE(velmorsim::Tube)

class TestTubeModel : public QObject {
  Q_OBJECT

  static double relErr(double value, double expected) { return std::abs(value - expected) / expected; }

private slots:
  void ax7AtItsDataSheetPoint() {
    const TubeParams &p = tubeParams(Tube::T12AX7);
    const double va = 250.0, vg = -2.0, h = 0.05;
    const double ia = triodeCurrent(p, va, vg);
    // Koren's published fit lands at 0.95 mA here, against the data sheet's 1.2 mA: the fit
    // favours the shape of the curve family over this one point.
    QVERIFY2(relErr(ia, 1.2) < 0.25, qPrintable(QString("Ia = %1 mA").arg(ia)));

    const double gm = (triodeCurrent(p, va, vg + h) - triodeCurrent(p, va, vg - h)) / (2 * h); // mA/V
    const double ra = 2 * h / (triodeCurrent(p, va + h, vg) - triodeCurrent(p, va - h, vg));   // kohm
    const double mu = gm * ra;
    QVERIFY2(relErr(gm, 1.6) < 0.15, qPrintable(QString("gm = %1 mA/V").arg(gm)));
    QVERIFY2(relErr(ra, 62.5) < 0.15, qPrintable(QString("ra = %1 kohm").arg(ra)));
    QVERIFY2(relErr(mu, 100.0) < 0.15, qPrintable(QString("mu = %1").arg(mu)));
  }

  void dataSheetOperatingPoints_data() {
    QTest::addColumn<Tube>("tube");
    QTest::addColumn<double>("va");
    QTest::addColumn<double>("vs");
    QTest::addColumn<double>("vg");
    QTest::addColumn<double>("ia"); // mA, from the data sheet's typical operation
    QTest::newRow("12AU7") << Tube::T12AU7 << 250.0 << 0.0 << -8.5 << 10.5;
    QTest::newRow("12AT7") << Tube::T12AT7 << 250.0 << 0.0 << -2.0 << 10.0;
    QTest::newRow("6SN7") << Tube::T6SN7 << 250.0 << 0.0 << -8.0 << 9.0;
    QTest::newRow("EL84") << Tube::EL84 << 250.0 << 250.0 << -7.3 << 48.0;
    QTest::newRow("EL34") << Tube::EL34 << 250.0 << 250.0 << -13.5 << 100.0;
    QTest::newRow("6L6GC") << Tube::T6L6GC << 250.0 << 250.0 << -14.0 << 72.0;
  }

  void dataSheetOperatingPoints() {
    QFETCH(Tube, tube);
    QFETCH(double, va);
    QFETCH(double, vs);
    QFETCH(double, vg);
    QFETCH(double, ia);
    const TubeParams &p = tubeParams(tube);
    const double model = p.pentode ? pentodeAnodeCurrent(p, va, vs, vg) : triodeCurrent(p, va, vg);
    // Fits of whole curve families miss single points by up to a third; a wrong parameter
    // misses by far more.
    QVERIFY2(relErr(model, ia) < 0.35, qPrintable(QString("Ia = %1 mA, data sheet %2 mA").arg(model).arg(ia)));
    if (p.pentode) {
      const double is = pentodeScreenCurrent(p, vs, vg);
      QVERIFY2(is > 0.02 * model && is < 0.3 * model, qPrintable(QString("Is = %1 mA").arg(is)));
    }
  }

  // Above the knee a pentode's anode current hardly depends on the anode voltage; a triode's
  // does, strongly. Swapping the roles of anode and screen in the equations breaks this.
  void pentodesAreFlatAboveTheKnee_data() {
    QTest::addColumn<Tube>("tube");
    QTest::newRow("EL84") << Tube::EL84;
    QTest::newRow("EL34") << Tube::EL34;
    QTest::newRow("6L6GC") << Tube::T6L6GC;
  }

  void pentodesAreFlatAboveTheKnee() {
    QFETCH(Tube, tube);
    const TubeParams &p = tubeParams(tube);
    const double low = pentodeAnodeCurrent(p, 150.0, 250.0, -10.0);
    const double high = pentodeAnodeCurrent(p, 300.0, 250.0, -10.0);
    QVERIFY(high > low);
    QVERIFY2(relErr(high, low) < 0.10, qPrintable(QString("%1 -> %2 mA").arg(low).arg(high)));
    QVERIFY(pentodeAnodeCurrent(p, 10.0, 250.0, -10.0) < 0.5 * low); // below the knee it falls away
  }

  void cutOffAndPositiveGrid() {
    const TubeParams &p = tubeParams(Tube::T12AX7);
    const double cut = triodeCurrent(p, 250.0, -50.0);
    QVERIFY(std::isfinite(cut) && cut >= 0.0 && cut < 1e-6);
    QCOMPARE(triodeCurrent(p, 0.0, 0.0), 0.0);
    // The +Vg modes drive the grid up to 300 V: no overflow, no NaN.
    const double hot = triodeCurrent(p, 300.0, 300.0);
    QVERIFY(std::isfinite(hot) && hot > triodeCurrent(p, 300.0, 0.0));
    QCOMPARE(positiveGridCurrent(p, -1.0), 0.0);
    QVERIFY(positiveGridCurrent(p, 10.0) > positiveGridCurrent(p, 5.0));
  }

  // The division law: a smooth onset of the grid current a little below 0 V, the grid taking
  // the more of the cathode current the lower the anode, all of it at Va = 0; at -1 V and
  // below the anode current is Koren's; finite at a grid of +300 V.
  void gridCurrentByDivision() {
    for (Tube t : {Tube::T12AX7, Tube::T12AU7, Tube::T6SN7}) {
      const TubeParams &p = tubeParams(t);
      QVERIFY(dividedTriodeCurrents(p, 200, -0.5).ig > 0);
      QVERIFY(dividedTriodeCurrents(p, 200, -0.5).ig < 1e-3 * dividedTriodeCurrents(p, 200, -0.5).ia);
      QVERIFY(relErr(dividedTriodeCurrents(p, 250, -1).ia, triodeCurrent(p, 250, -1)) < 1e-3);
      double last = 0;
      for (double vg : {-0.5, 0.0, 0.5, 2.0, 10.0}) {
        const double ig = dividedTriodeCurrents(p, 100, vg).ig;
        QVERIFY(ig > last);
        last = ig;
      }
      const DividedCurrents low = dividedTriodeCurrents(p, 5, 10), high = dividedTriodeCurrents(p, 150, 10);
      QVERIFY(low.ig > high.ig && low.ia < high.ia);
      QVERIFY(dividedTriodeCurrents(p, 0, 5).ia == 0 && dividedTriodeCurrents(p, 0, 5).ig > 0);
      const DividedCurrents hot = dividedTriodeCurrents(p, 300, 300);
      QVERIFY(std::isfinite(hot.ia) && std::isfinite(hot.ig));
    }
    QCOMPARE(dividedTriodeCurrents(tubeParams(Tube::EL34), 100, 5).ig, 0.0);
  }

  // The Cohen-Helie law against values worked out by hand from its equation; with Kvb2 and
  // Vct at 0 it is Koren's triode.
  void cohenHelieLaw() {
    const TubeParams &ch = tubeParams(Tube::T12AX7CH);
    QVERIFY(!ch.pentode && ch.kvb2 > 0 && ch.vct != 0);
    const struct {
      double va, vg, ia;
    } points[] = {{250, -2, 2.026252774296238}, {100, 0, 2.826141973179976}, {200, -3, 0.07086404521326599},
                  {10, 7, 7.643492759606399}};
    for (const auto &p : points)
      QVERIFY2(relErr(triodeCurrent(ch, p.va, p.vg), p.ia) < 1e-9, qPrintable(QString::number(triodeCurrent(ch, p.va, p.vg), 'g', 17)));
    TubeParams koren = ch;
    koren.kvb2 = koren.vct = 0;
    QCOMPARE(triodeCurrent(koren, 250, -2), triodeCurrent(tubeParams(Tube::T12AX7), 250, -2));
  }

  // A batch: every seed its own tube within the stated scatter, the same tube every time;
  // seed 0 the published law; section 2 close to section 1 but not equal to it.
  void samplesOfAType() {
    const TubeParams &type = tubeParams(Tube::EL34);
    const TubeParams same = sampleOfType(type, 0);
    QCOMPARE(same.mu, type.mu);
    QCOMPARE(same.kg1, type.kg1);
    QList<double> kg1s;
    for (unsigned seed = 1; seed <= 50; ++seed) {
      const TubeParams a = sampleOfType(type, seed), again = sampleOfType(type, seed);
      QCOMPARE(a.mu, again.mu);
      QCOMPARE(a.kg1, again.kg1);
      QVERIFY(relErr(a.mu, type.mu) <= 0.03 && relErr(a.kg1, type.kg1) <= 0.08);
      QCOMPARE(a.kp, type.kp); // the rest of the law stays
      QVERIFY(!kg1s.contains(a.kg1));
      kg1s << a.kg1;
      const TubeParams second = sampleOfType(type, seed, 1);
      QVERIFY(second.kg1 != a.kg1);
      QVERIFY(relErr(second.mu, a.mu) <= 0.0101 && relErr(second.kg1, a.kg1) <= 0.0301);
    }
    // The seeds use the whole range, not a corner of it.
    QVERIFY(*std::min_element(kg1s.begin(), kg1s.end()) < type.kg1 * 0.96);
    QVERIFY(*std::max_element(kg1s.begin(), kg1s.end()) > type.kg1 * 1.04);
  }

  void namesAndAliases_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("tube"); // -1: unknown
    QTest::newRow("12AX7") << "12AX7" << int(Tube::T12AX7);
    QTest::newRow("ecc83 lower case") << "ecc83" << int(Tube::T12AX7);
    QTest::newRow("ECC82") << "ECC82" << int(Tube::T12AU7);
    QTest::newRow("ECC81") << "ECC81" << int(Tube::T12AT7);
    QTest::newRow("6BQ5") << "6BQ5" << int(Tube::EL84);
    QTest::newRow("6CA7") << "6CA7" << int(Tube::EL34);
    QTest::newRow("6l6gc") << "6l6gc" << int(Tube::T6L6GC);
    QTest::newRow("12ax7ch") << "12ax7ch" << int(Tube::T12AX7CH);
    QTest::newRow("unknown") << "6V6" << -1;
    QTest::newRow("empty") << "" << -1;
  }

  void namesAndAliases() {
    QFETCH(QString, name);
    QFETCH(int, tube);
    const auto t = tubeFromName(name.toStdString());
    QCOMPARE(t ? int(*t) : -1, tube);
  }
};

QTEST_MAIN(TestTubeModel)
#include "tst_tubemodel.moc"
